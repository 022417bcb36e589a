#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>

namespace tolvo
{
namespace
{
bool isOn (const juce::AudioParameterBool* parameter)
{
    return parameter->get();
}

float normalised (const juce::RangedAudioParameter& parameter)
{
    return parameter.getValue();
}

// The buffer's first numSamples samples on the channels the filters were prepared for; a block
// of no channels when there is nothing to filter.
juce::dsp::AudioBlock<float> preparedBlock (juce::AudioBuffer<float>& buffer, int preparedChannels, int numSamples)
{
    const auto channels = juce::jmin (buffer.getNumChannels(), preparedChannels);
    if (channels <= 0 || numSamples <= 0)
        return {};

    return { buffer.getArrayOfWritePointers(), static_cast<size_t> (channels), static_cast<size_t> (numSamples) };
}

float decibelsToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// The chain's compressors: no expansion (ratio 1), no flags.
Compressor::Settings compressorSettings (float thresholdDb, float ratio, float knee, float attackMs,
                                         float releaseMs, float makeupDb, float mix)
{
    Compressor::Settings settings;
    settings.thresholdDb = thresholdDb;
    settings.ratio = ratio;
    settings.knee = knee;
    settings.attackMs = attackMs;
    settings.releaseMs = releaseMs;
    settings.makeupGain = decibelsToGain (makeupDb);
    settings.mix = mix;
    return settings;
}
} // namespace

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    copyMonoInputToStereo (buffer);

    if (bypass->get())
        return;

    // A host that processes before preparing gets its audio back untouched: nothing is sized yet.
    if (preparedBlockSize <= 0)
        return;

    const auto numSamples = buffer.getNumSamples();
    if (numSamples <= preparedBlockSize)
    {
        processChunk (buffer);
        return;
    }

    // A host that sends more than it announced in prepare gets the block in prepared-size pieces,
    // so no work buffer is ever overrun and nothing allocates. Each piece measures its own peak;
    // the meters publish the largest, as for one block.
    auto inputPeak = 0.0f;
    auto outputPeak = 0.0f;
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const auto length = juce::jmin (preparedBlockSize, numSamples - start);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processChunk (chunk);
        inputPeak = juce::jmax (inputPeak, inputMeter.peak.load());
        outputPeak = juce::jmax (outputPeak, outputMeter.peak.load());
    }
    inputMeter.peak.exchange (inputPeak);
    outputMeter.peak.exchange (outputPeak);
}

void PluginProcessor::processChunk (juce::AudioBuffer<float>& buffer)
{
    applyInputGain (buffer);
    silenceInputOutOfReach (buffer);
    processDoubler (buffer);
    inputMeter.measure (buffer, buffer.getNumSamples());
    processRumbleFilter (buffer);
    processCompressors (buffer);
    processEqSection (buffer);
    processFixedTonePeaks (buffer);
    processCompDriveAndLimiter (buffer);
    processFxSection (buffer);
    processDelay (buffer);
    processReverbSection (buffer);
    processOutputHighPass (buffer);
    applyOutputGain (buffer);
    recoverFromSamplesOutOfReach (buffer, true);
    outputMeter.measure (buffer, buffer.getNumSamples());
}

namespace
{
// +120 dBFS. No microphone, converter or mix bus gets near it (float mixes run hot by some tens
// of dB at most), so a sample beyond it is garbage from a broken buffer, never sound, and a stage
// that puts one out has run away. Let through, a single 1e10 sample left the delay and the
// spaces ringing at 1e7 a second later; 1e30 kept them near 1e25 for seconds.
constexpr float absurdLevel = 1.0e6f;

// False for a NaN, an infinity or a sample beyond the absurd level: a NaN fails every comparison.
// With no early exit and an int flag (a bool one is not) the loop vectorises: the check costs
// next to nothing.
bool allWithinReach (const float* samples, int numSamples) noexcept
{
    auto within = 1;
    for (int i = 0; i < numSamples; ++i)
        within &= static_cast<int> (std::abs (samples[i]) <= absurdLevel);
    return within != 0;
}

// Returns true when a channel held a sample out of reach, after setting each such sample to 0.
bool silenceOutOfReach (juce::AudioBuffer<float>& buffer)
{
    auto found = false;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        if (allWithinReach (samples, buffer.getNumSamples()))
            continue;

        found = true;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! (std::abs (samples[i]) <= absurdLevel))
                samples[i] = 0.0f;
    }
    return found;
}
} // namespace

void PluginProcessor::silenceInputOutOfReach (juce::AudioBuffer<float>& buffer)
{
    // After the input gain, so a sample that the gain takes out of reach goes the same way.
    silenceOutOfReach (buffer);
}

void PluginProcessor::recoverFromSamplesOutOfReach (juce::AudioBuffer<float>& buffer, bool atChainEnd)
{
    if (! silenceOutOfReach (buffer))
        return;

    // Before the drive, only the stages this block has passed can hold the bad value. The delay,
    // the spaces and the chorus have not seen it and keep the sound they hold; they are also
    // what made a whole clear cost 0.28-0.32 ms at 48 kHz, against 0.014 ms for the stages here.
    if (atChainEnd)
        clearChainState();
    else
        clearStagesBeforeDrive();
}

void PluginProcessor::clearStagesBeforeDrive()
{
    clearStageStatesBeforeDrive();
    for (auto* compressor : { &compressorA, &compressorB, &limiter })
        compressor->reset();
}

void PluginProcessor::clearStageStatesBeforeDrive()
{
    doubler.reset();
    rumbleFilter.reset();
    for (auto* filter : { &eqLowFilter, &eqMidFilter, &eqHighFilter, &fixedPeakFilter1, &fixedPeakFilter2 })
        filter->reset();
    airEq.reset();
    deEssDetector.clearEnvelopesAndMeters();
    deEsser.reset();
    multibandCompressor.reset();
}

void PluginProcessor::clearStageStates()
{
    clearStageStatesBeforeDrive();

    for (auto* filter : { &reverbLowPass1, &reverbLowPass2 })
        filter->reset();
    chorusLeft.reset();
    chorusRight.reset();
    delayUnit.resetOnSwitchOff();
    convolution.reset();
    for (auto& voice : reverbVoices)
        voice.reset();
}

void PluginProcessor::clearChainState()
{
    clearStageStates();

    for (auto* compressor : { &compressorA, &compressorB, &limiter })
        compressor->reset();
    phoneLowPass.reset();
    phoneHighPass.reset();
    outputHighPass.reset();
    reverbDucker.reset();
}

void PluginProcessor::copyMonoInputToStereo (juce::AudioBuffer<float>& buffer) const
{
    if (getTotalNumInputChannels() == 1 && getTotalNumOutputChannels() == 2 && buffer.getNumChannels() >= 2
        && buffer.getNumSamples() > 0 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
}

void PluginProcessor::processFilter (IirFilter& filter, juce::AudioBuffer<float>& buffer) const
{
    processFilter (filter, buffer, buffer.getNumSamples());
}

void PluginProcessor::processFilter (IirFilter& filter, juce::AudioBuffer<float>& buffer, int numSamples) const
{
    auto block = preparedBlock (buffer, preparedChannels, numSamples);
    if (block.getNumChannels() > 0)
        filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void PluginProcessor::applyInputGain (juce::AudioBuffer<float>& buffer)
{
    buffer.applyGain (decibelsToGain (3.0f));
    buffer.applyGain (inputGain->get());
}

void PluginProcessor::processDoubler (juce::AudioBuffer<float>& buffer)
{
    if (! isOn (fxSection) || buffer.getNumChannels() != 2)
        return;

    const auto v = normalised (*doublerIntensity);
    doubler.intensity = v;

    // After the knob reaches 0 the stage keeps running for its tail, so the mixer's ramp and the
    // delayed copy fade out instead of stopping dead.
    bool run = false;
    if (v > 0.0f)
    {
        doublerTailCount = 0;
        run = doublerTailLength >= 1;
    }
    else
    {
        run = doublerTailCount < doublerTailLength;
    }

    if (! run)
        return;

    doubler.process (buffer, buffer.getNumSamples());

    if (v == 0.0f)
        doublerTailCount += buffer.getNumSamples();
}

void PluginProcessor::processRumbleFilter (juce::AudioBuffer<float>& buffer)
{
    // The first recursive stage, the one that meets a DC input whole: it runs in double (see
    // WideBiquad).
    rumbleFilter.process (preparedBlock (buffer, preparedChannels, buffer.getNumSamples()));
}

void PluginProcessor::processCompressors (juce::AudioBuffer<float>& buffer)
{
    // Two fixed stages; "Comp" only sets how much of the first one is heard, then lifts the level.
    const auto comp = main->get();

    compressorA.settings = compressorSettings (-33.0f, 10.0f, 0.3f, 0.0f, 80.0f, 2.7f, comp);
    compressorB.settings = compressorSettings (-18.0f, 4.0f, 0.3f, 0.9f, 100.0f, 3.8f, 1.0f);

    compressorA.process (buffer, buffer);
    compressorB.process (buffer, buffer);
    buffer.applyGain (1.0f + comp);
}

namespace
{
// Filters that follow one another directly run as one cascade: the same output as one pass each,
// with the recursions of all stages overlapping.
void processFilterCascade (std::initializer_list<zuna::IirDuplicator*> stages, juce::AudioBuffer<float>& buffer,
                           int numSamples, int preparedChannels)
{
    const auto block = preparedBlock (buffer, preparedChannels, numSamples);
    if (block.getNumChannels() > 0)
        zuna::IirDuplicator::processCascade (stages.begin(), stages.size(), block);
}
} // namespace

void PluginProcessor::processEqSection (juce::AudioBuffer<float>& buffer)
{
    if (! isOn (eqSection))
        return;

    processFilterCascade ({ &eqLowFilter, &eqMidFilter, &eqHighFilter }, buffer, buffer.getNumSamples(), preparedChannels);

    airEq.setIntensity (normalised (*airEqIntensity));
    airEq.process (buffer);
}

void PluginProcessor::processFixedTonePeaks (juce::AudioBuffer<float>& buffer)
{
    processFilterCascade ({ &fixedPeakFilter1, &fixedPeakFilter2 }, buffer, buffer.getNumSamples(), preparedChannels);
}

void PluginProcessor::processCompDriveAndLimiter (juce::AudioBuffer<float>& buffer)
{
    // 0 dB at 0, +5 dB at the knob's middle, +10 dB at full.
    static const float skew = std::log (0.5f) / std::log ((decibelsToGain (5.0f) - 1.0f) / (decibelsToGain (10.0f) - 1.0f));
    const auto c = juce::jlimit (0.0f, 1.0f, main->get());
    buffer.applyGain (1.0f + (decibelsToGain (10.0f) - 1.0f) * std::pow (c, 1.0f / skew));

    // Ratio 31 is the compressor's "limit" setting.
    limiter.settings = compressorSettings (-1.0f, 31.0f, 0.0f, 2.4f, 80.0f, 7.0f, 1.0f);
    limiter.process (buffer, buffer);

    const auto comp = static_cast<double> (main->get());
    if (comp >= 0.86)
        buffer.applyGain (static_cast<float> (std::pow (10.0, (comp - 0.86) * 6.0 / (1.0 - 0.86) / 20.0)));
}

void PluginProcessor::processFxSection (juce::AudioBuffer<float>& buffer)
{
    if (! isOn (fxSection))
        return;

    processDeEsser (buffer);
    processDrive (buffer);
    processPhone (buffer);
    processChorus (buffer);
}

void PluginProcessor::processDeEsser (juce::AudioBuffer<float>& buffer)
{
    if (deesserThreshold->get() > 0.0f)
        deEsser.process (buffer);
}

void PluginProcessor::processDrive (juce::AudioBuffer<float>& buffer)
{
    const auto d = drive->get();
    if (! (d > 0.0f))
        return;

    // The hard clip below would turn a NaN or a runaway value left by an earlier stage into a
    // steady full-scale signal that the check at the chain's end never sees.
    recoverFromSamplesOutOfReach (buffer, false);

    const auto numSamples = buffer.getNumSamples();
    const auto channels = juce::jmin (buffer.getNumChannels(), dryBuffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    const auto g = 1.0f + (decibelsToGain (15.0f) - 1.0f) * d;
    buffer.applyGain (g);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clip (buffer.getWritePointer (ch), buffer.getReadPointer (ch), -1.0f, 1.0f, numSamples);
    buffer.applyGain (d / (g / 2.5f + 0.6f));

    if (1.0f - d != 0.0f)
        for (int ch = 0; ch < channels; ++ch)
            buffer.addFrom (ch, 0, dryBuffer, ch, 0, numSamples, 1.0f - d);
}

void PluginProcessor::processPhone (juce::AudioBuffer<float>& buffer)
{
    const auto amount = telephone->get();
    if (! (amount > 0.0f))
        return;

    const auto channels = juce::jmin (buffer.getNumChannels(), preparedChannels);
    if (channels <= 0)
        return;

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), static_cast<size_t> (channels),
                                        static_cast<size_t> (buffer.getNumSamples()));
    phoneLowPass.process (juce::dsp::ProcessContextReplacing<float> (block));
    phoneHighPass.process (juce::dsp::ProcessContextReplacing<float> (block));
    buffer.applyGain (1.0f + 0.7f * amount);
}

void PluginProcessor::processChorus (juce::AudioBuffer<float>& buffer)
{
    const auto amount = chorus->get();
    const auto numSamples = buffer.getNumSamples();

    bool run = false;
    if (amount > 0.0f)
    {
        chorusTailCount = 0;
        run = chorusTailLength >= 1;
    }
    else
    {
        run = chorusTailCount < chorusTailLength;
    }

    if (! run || numSamples > chorusBufferLeft.getNumSamples())
        return;

    const bool stereo = buffer.getNumChannels() == 2;
    chorusBufferLeft.copyFrom (0, 0, buffer, 0, 0, numSamples);
    if (stereo)
        chorusBufferRight.copyFrom (0, 0, buffer, 1, 0, numSamples);

    const auto runOne = [&] (juce::dsp::Chorus<float>& unit, juce::AudioBuffer<float>& work, float rateHz)
    {
        unit.setMix (0.5f * amount);
        unit.setRate (rateHz);
        unit.setFeedback (0.2f);
        unit.setCentreDelay (5.7f);
        unit.setDepth (0.25f);
        juce::dsp::AudioBlock<float> block (work.getArrayOfWritePointers(), 1, static_cast<size_t> (numSamples));
        unit.process (juce::dsp::ProcessContextReplacing<float> (block));
        work.applyGain (0, 0, numSamples, 1.0f + 0.2f * amount);
    };

    runOne (chorusLeft, chorusBufferLeft, 0.6f);
    runOne (chorusRight, chorusBufferRight, 0.65f);

    buffer.copyFrom (0, 0, chorusBufferLeft, 0, 0, numSamples);
    if (stereo)
        buffer.copyFrom (1, 0, chorusBufferRight, 0, 0, numSamples);

    if (amount == 0.0f)
        chorusTailCount += numSamples;
}

void PluginProcessor::processDelay (juce::AudioBuffer<float>& buffer)
{
    const auto on = isOn (delaySection);
    // Clearing the lines as the section goes off means old echoes never come back when it returns.
    if (delaySectionWasOn && ! on)
        delayUnit.resetOnSwitchOff();
    delaySectionWasOn = on;

    if (! on)
        return;

    juce::Optional<double> bpm;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            bpm = position->getBpm();

    delayUnit.setParameters (makeDelaySettings (isOn (delayPingPong) ? 1.0f : 0.0f,
                                                static_cast<float> (delayTime->getIndex()),
                                                hostTempoOr120 (bpm),
                                                delayFeedback->get(),
                                                delayMix->get(),
                                                delayFilter->get()));
    delayUnit.process (buffer);
}

namespace
{
// The send level into one reverb space: linear up to 0.8 of the knob, then a steeper last fifth.
float spaceLevel (const juce::AudioParameterFloat& level, const juce::AudioParameterBool& enable, float a, float b)
{
    const auto x = level.get();
    const auto lowEnd = std::pow (10.0f, a);
    const auto highEnd = std::pow (10.0f, b);
    const auto value = x <= 0.8f ? lowEnd * x / 0.8f : lowEnd + (x - 0.8f) * (highEnd - lowEnd) / (1.0f - 0.8f);
    return enable.get() ? value : 0.0f;
}

// Any sample above the threshold? Every 16th sample, then every sample of the last 16.
bool hasSignal (const juce::dsp::AudioBlock<float>& block, float threshold)
{
    const auto n = static_cast<int> (block.getNumSamples());
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* x = block.getChannelPointer (ch);
        for (int i = 0; i < n; i += (i >= n - 16 ? 1 : 16))
            if (std::abs (x[i]) > threshold)
                return true;
    }
    return false;
}
} // namespace

void PluginProcessor::processReverbSection (juce::AudioBuffer<float>& buffer)
{
    const auto on = isOn (reverbSection);
    if (reverbWasOn && ! on)
    {
        convolution.reset();
        for (auto& voice : reverbVoices)
            voice.reset();
        // The low-passes hold the last moment of the return; left alone they would replay it as
        // a click when the section comes back on.
        reverbLowPass1.reset();
        reverbLowPass2.reset();
    }
    reverbWasOn = on;

    const auto numSamples = buffer.getNumSamples();
    const auto channels = juce::jmin (buffer.getNumChannels(), reverbWorkBuffer.getNumChannels());
    if (! on || channels <= 0 || numSamples > reverbWorkBuffer.getNumSamples())
        return;

    const float levels[4] = {
        spaceLevel (*reverbGainShort, *reverbEnableShort, 0.5f, 0.75f),
        spaceLevel (*reverbGainSmall, *reverbEnableSmall, -0.5f, -0.25f),
        spaceLevel (*reverbGainBig, *reverbEnableBig, -0.5f, -0.25f),
        spaceLevel (*reverbGainLush, *reverbEnableLush, -0.25f, 0.0f),
    };
    const auto silence = std::pow (10.0f, -5.5f);

    juce::dsp::AudioBlock<float> work (reverbWorkBuffer.getArrayOfWritePointers(), static_cast<size_t> (channels),
                                       static_cast<size_t> (numSamples));
    juce::dsp::AudioBlock<float> sum (reverbSumBuffer.getArrayOfWritePointers(), static_cast<size_t> (channels),
                                      static_cast<size_t> (numSamples));
    juce::dsp::AudioBlock<float> dry (buffer.getArrayOfWritePointers(), static_cast<size_t> (channels),
                                      static_cast<size_t> (numSamples));

    for (int space = 0; space < 4; ++space)
    {
        work.replaceWithProductOf (dry, levels[space]);

        auto& idle = reverbIdleCounters[(size_t) space];
        if (hasSignal (work, silence))
            idle = 0;

        if (idle < reverbIdleLimit)
        {
            if (space == 0)
                convolution.process (work);
            else
                reverbVoices[(size_t) space - 1].process (work);

            // Samples since the last one above the silence level: found from the end of the
            // block instead of stepping the counter through every sample.
            const auto* out = work.getChannelPointer (0);
            auto last = numSamples - 1;
            while (last >= 0 && ! (std::abs (out[last]) > silence))
                --last;
            idle = last >= 0 ? numSamples - 1 - last : idle + numSamples;
        }

        if (space == 0)
            sum.copyFrom (work);
        else
            sum.add (work);
    }

    if (std::all_of (reverbIdleCounters.begin(), reverbIdleCounters.end(), [this] (int c) { return c >= reverbIdleLimit; }))
        return;

    processFilterCascade ({ &reverbLowPass2, &reverbLowPass1 }, reverbSumBuffer, numSamples, preparedChannels);

    reverbDucker.setParameters (20.0f, 250.0f, std::pow (10.0f, -0.75f), std::pow (10.0f, -0.125f));
    reverbDucker.process (sum, dry);

    dry.add (sum);
}

void PluginProcessor::processOutputHighPass (juce::AudioBuffer<float>& buffer)
{
    processFilter (outputHighPass, buffer);
}

void PluginProcessor::applyOutputGain (juce::AudioBuffer<float>& buffer)
{
    buffer.applyGain (decibelsToGain (-12.0f));
    buffer.applyGain (outputGain->get());
}
} // namespace tolvo
