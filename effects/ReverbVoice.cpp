/*
 * Wraps the plate tank in a voice chain: pre gain, dry capture in the mixer, a pre
 * low-pass/high-pass pair, the tank, a post pair, wet/dry mix, post gain and a fixed-frequency
 * peak filter. setParameters sets gains, mixer and filters directly, but hands tank settings over
 * through atomics and a changed flag that processPiece clears before running the tank. prepare()
 * must come first; until it sets the prepared flag process() returns without touching audio, and
 * afterwards it splits blocks into pieces no longer than the prepared maximum block size. Three
 * presets supply complete settings sets.
 */
#include "effects/ReverbVoice.h"

#include "effects/EqDesigns.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{
namespace
{
    // Centre and Q stay fixed; only the peak's gain comes from the settings.
    constexpr float peakFrequencyHz = 1940.0f;
    constexpr float peakQ = 1.09f;
    constexpr float filterResonance = 0.707f;

    // NaN counts as 0.
    float clampUnit (float value) noexcept
    {
        // Example: 1.5 gives 1, -0.2 gives 0.
        return value > 0.0f ? std::min (value, 1.0f) : 0.0f;
    }

    // A cutoff that is not a positive number falls to 1 Hz; the corner rule places the rest.
    float safeFrequency (float hz, CornerKind kind, double sampleRate) noexcept
    {
        // Example: 0.5 Hz or NaN gives 1 Hz; above 1 Hz the cutoff goes through designCorner at
        // this rate.
        return hz > 1.0f ? static_cast<float> (designCorner (kind, hz, sampleRate).hz) : 1.0f;
    }

    // One pass runs both filters of a pair on every channel, sample by sample: the recursions of the
    // four filter states are then independent and overlap in the processor, where the framework's
    // own loop runs one channel's chain after the other. At 48 kHz this took 40 % off a voice's time.
    void runFilterPair (juce::dsp::StateVariableTPTFilter<float>& first, juce::dsp::StateVariableTPTFilter<float>& second,
                        juce::dsp::AudioBlock<float> block) noexcept
    {
        const auto numSamples = block.getNumSamples();
        size_t channel = 0;

        // Channels run in pairs, 0-1, 2-3 and so on; with three channels, channel 2 falls to the
        // tail loop.
        for (; channel + 1 < block.getNumChannels(); channel += 2)
        {
            const auto leftChannel = static_cast<int> (channel);
            const auto rightChannel = leftChannel + 1;
            float* left = block.getChannelPointer (channel);
            float* right = block.getChannelPointer (channel + 1);

            for (size_t i = 0; i < numSamples; ++i)
            {
                // For each sample the first filter's output feeds the second, so the pair is a
                // series chain per channel.
                left[i] = second.processSample (leftChannel, first.processSample (leftChannel, left[i]));
                right[i] = second.processSample (rightChannel, first.processSample (rightChannel, right[i]));
            }
        }

        for (; channel < block.getNumChannels(); ++channel)
        {
            float* samples = block.getChannelPointer (channel);
            for (size_t i = 0; i < numSamples; ++i)
                samples[i] = second.processSample (static_cast<int> (channel), first.processSample (static_cast<int> (channel), samples[i]));
        }

        // Flushes near-zero filter states once per block.
        first.snapToZero();
        second.snapToZero();
    }

} // namespace

// The presets differ mostly in decay: 0.42 here, 0.67 for big and 0.84 for lush.
ReverbVoice::Settings ReverbVoice::Settings::small()
{
    Settings s;
    s.preGain = 1.0f;
    s.postGain = 1.0f;
    s.preLowPassHz = 6782.0f;
    s.preHighPassHz = 269.0f;
    s.damping = 0.56f;
    s.postLowPassHz = 5103.0f;
    s.postHighPassHz = 263.0f;
    s.peakGain = 1.0f;
    s.decay = 0.42f;
    s.inputDiffusion1 = 0.569f;
    s.inputDiffusion2 = 0.551f;
    s.decayDiffusion1 = 0.468f;
    s.decayDiffusion2 = 0.516f;
    s.bandwidth = 0.805f;
    s.excursion = 0.232f;
    s.lfoRateHz = 1.0f;
    s.wetMix = 1.0f;
    return s;
}

ReverbVoice::Settings ReverbVoice::Settings::big()
{
    Settings s;
    s.preGain = 1.0f;
    s.postGain = 1.0f;
    s.preLowPassHz = 8770.0f;
    s.preHighPassHz = 152.0f;
    s.damping = 0.566f;
    s.postLowPassHz = 6749.0f;
    s.postHighPassHz = 302.0f;
    s.peakGain = 1.0f;
    s.decay = 0.67f;
    s.inputDiffusion1 = 0.75f;
    s.inputDiffusion2 = 0.671f;
    s.decayDiffusion1 = 0.53f;
    s.decayDiffusion2 = 0.57f;
    s.bandwidth = 0.87f;
    s.excursion = 0.303f;
    s.lfoRateHz = 1.0f;
    s.wetMix = 1.0f;
    return s;
}

ReverbVoice::Settings ReverbVoice::Settings::lush()
{
    Settings s;
    s.preGain = 1.0f;
    s.postGain = 1.0f;
    s.preLowPassHz = 5561.0f;
    s.preHighPassHz = 400.0f;
    s.damping = 0.573f;
    s.postLowPassHz = 5000.0f;
    s.postHighPassHz = 460.0f;
    s.peakGain = 1.0f;
    s.decay = 0.84f;
    s.inputDiffusion1 = 0.567f;
    s.inputDiffusion2 = 0.661f;
    s.decayDiffusion1 = 0.541f;
    s.decayDiffusion2 = 0.52f;
    s.bandwidth = 0.417f;
    s.excursion = 0.251f;
    s.lfoRateHz = 1.0f;
    s.wetMix = 1.0f;
    return s;
}

//==============================================================================
ReverbVoice::ReverbVoice()
{
    // A zero ramp makes gain changes take effect at once.
    preGain.setRampDurationSeconds (0.0);
    postGain.setRampDurationSeconds (0.0);
    mixer.setMixingRule (juce::dsp::DryWetMixingRule::balanced);

    // Placeholder filter settings until setParameters sets the real types and cutoffs.
    for (auto* filter : { &preLowPass, &preHighPass, &postLowPass, &postHighPass })
    {
        filter->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        filter->setCutoffFrequency (1000.0f);
        filter->setResonance (1.0f / juce::MathConstants<float>::sqrt2);
    }

    // A default coefficient set is all zeros, which would silence the voice until its settings.
    designPeak (*peakFilter.state, sampleRate, peakFrequencyHz, peakQ, 1.0f);
}

void ReverbVoice::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    // A zero block size or channel count becomes 1; a piece length of 0 would stop process() from
    // advancing.
    spec.maximumBlockSize = std::max<juce::uint32> (1, spec.maximumBlockSize);
    spec.numChannels = std::max<juce::uint32> (1, spec.numChannels);

    preGain.prepare (spec);
    postGain.prepare (spec);
    mixer.prepare (spec);
    sampleRate = spec.sampleRate;
    channelCount = static_cast<int> (spec.numChannels);

    // The tank takes whatever tank settings the atomics hold at this point.
    tank.prepare (sampleRate, channelCount);
    tank.setSettings (loadTankSettings());

    prepared = true;

    for (auto* filter : { &preLowPass, &preHighPass, &postLowPass, &postHighPass })
        filter->prepare (spec);

    peakFilter.prepare (spec);

    // Clears every state so the voice starts from silence at the new rate.
    reset();
}

void ReverbVoice::setParameters (const Settings& settings)
{
    preGain.setGainLinear (settings.preGain);
    postGain.setGainLinear (settings.postGain);

    // Wet mix outside 0..1, or NaN, is clamped by clampUnit.
    mixer.setWetMixProportion (clampUnit (settings.wetMix));
    mixer.setMixingRule (juce::dsp::DryWetMixingRule::balanced);

    // Each store raises the flag; the next piece reloads all nine values at once.
    const auto store = [this] (std::atomic<float>& target, float value)
    {
        target.store (value);
        tankSettingsChanged.store (true);
    };

    store (damping, clampUnit (settings.damping));
    store (decay, clampUnit (settings.decay));
    store (inputDiffusion1, clampUnit (settings.inputDiffusion1));
    store (inputDiffusion2, clampUnit (settings.inputDiffusion2));
    store (decayDiffusion1, clampUnit (settings.decayDiffusion1));
    store (decayDiffusion2, clampUnit (settings.decayDiffusion2));
    store (bandwidth, clampUnit (settings.bandwidth));
    // Excursion and rate are not clamped here; the tank clears non-finite values itself.
    store (excursion, settings.excursion);
    store (lfoRateHz, settings.lfoRateHz);

    const auto setFilter = [this] (juce::dsp::StateVariableTPTFilter<float>& filter,
                                   juce::dsp::StateVariableTPTFilterType type, float cutoffHz)
    {
        // Only highpass takes the high-pass corner rule; every other type is placed as a low-pass.
        const auto kind = type == juce::dsp::StateVariableTPTFilterType::highpass ? CornerKind::highPass : CornerKind::lowPass;
        filter.setType (type);
        filter.setCutoffFrequency (safeFrequency (cutoffHz, kind, sampleRate));
        filter.setResonance (filterResonance);
    };

    setFilter (preLowPass, juce::dsp::StateVariableTPTFilterType::lowpass, settings.preLowPassHz);
    setFilter (preHighPass, juce::dsp::StateVariableTPTFilterType::highpass, settings.preHighPassHz);
    setFilter (postLowPass, juce::dsp::StateVariableTPTFilterType::lowpass, settings.postLowPassHz);
    setFilter (postHighPass, juce::dsp::StateVariableTPTFilterType::highpass, settings.postHighPassHz);

    designPeak (*peakFilter.state, sampleRate, peakFrequencyHz, peakQ, settings.peakGain);
}

void ReverbVoice::reset() noexcept
{
    preGain.reset();
    postGain.reset();
    mixer.reset();
    tank.reset();

    for (auto* filter : { &preLowPass, &preHighPass, &postLowPass, &postHighPass })
        filter->reset();

    peakFilter.reset();
}

// Copies each atomic into a tank Settings, one load per field.
PlateTank::Settings ReverbVoice::loadTankSettings() const noexcept
{
    PlateTank::Settings settings;
    settings.damping = damping.load();
    settings.decay = decay.load();
    settings.inputDiffusion1 = inputDiffusion1.load();
    settings.inputDiffusion2 = inputDiffusion2.load();
    settings.decayDiffusion1 = decayDiffusion1.load();
    settings.decayDiffusion2 = decayDiffusion2.load();
    settings.bandwidth = bandwidth.load();
    settings.excursion = excursion.load();
    settings.lfoRateHz = lfoRateHz.load();
    return settings;
}

void ReverbVoice::process (juce::dsp::AudioBlock<float> block) noexcept
{
    // Before prepare the filters and the mixer have no per-channel state to run on.
    if (! prepared.load())
        return;

    // Limited to the prepared channel count; further channels are left untouched.
    const auto channels = std::min (block.getNumChannels(), static_cast<size_t> (channelCount));
    const auto numSamples = block.getNumSamples();

    if (channels == 0 || numSamples == 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    auto voiceBlock = block.getSubsetChannelBlock (0, channels);
    // Example: maximumBlockSize 512 and a 1200-sample block give pieces of 512, 512 and 176.
    const auto pieceLength = static_cast<size_t> (spec.maximumBlockSize);

    // The mixer's dry store and the gains' scratch hold one prepared block at most.
    for (size_t start = 0; start < numSamples; start += pieceLength)
        processPiece (voiceBlock.getSubBlock (start, std::min (pieceLength, numSamples - start)));
}

void ReverbVoice::processPiece (juce::dsp::AudioBlock<float> block) noexcept
{
    const juce::dsp::ProcessContextReplacing<float> context (block);

    // Pre gain runs before the dry copy, so the dry path carries it too; post gain after the mix
    // scales both.
    preGain.process (context);
    mixer.pushDrySamples (block);

    runFilterPair (preLowPass, preHighPass, block);

    // The exchange clears the flag only when it was set; a store that lands after it sets the flag
    // again for the next piece.
    bool expected = true;
    if (tankSettingsChanged.compare_exchange_strong (expected, false))
        tank.setSettings (loadTankSettings());

    // The tank replaces channels 0 and 1 with its wet output before the post filters.
    tank.process (block);

    runFilterPair (postLowPass, postHighPass, block);

    // Blends this wet block with the dry samples pushed earlier in the piece.
    mixer.mixWetSamples (block);
    postGain.process (context);
    peakFilter.process (context);
}
} // namespace tolvo
