/*
 * Gets the processor ready for a sample rate and block size, and then lets it go. prepareToPlay
 * builds one spec for the output channels and one single-channel spec. It sizes the scratch
 * buffers, reallocating only when needed, prepares each stage and designs the fixed filters from
 * the rate. It then gives the three reverb voices their settings and turns the tail and idle
 * durations into sample counts. releaseResources clears the stages' states and both meters.
 */
#include "plugin/PluginProcessor.h"

#include "effects/EqDesigns.h"

#include <cmath>

namespace tolvo
{
namespace
{
// The framework's default Q for its plain low- and high-pass designs.
constexpr float butterworthQ = 0.70710678118654752f;

// Rounds to the nearest whole sample: 0.25 s at 48000 Hz gives 12000 samples, and 2 s gives 96000.
int roundedSamples (double seconds, double sampleRate)
{
    return juce::roundToInt (seconds * sampleRate);
}
} // namespace

void PluginProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto fs = sampleRate;
    const auto fsf = static_cast<float> (fs);
    // A block size below 1 becomes 1 and a negative channel count becomes 0, so the unsigned spec
    // fields never wrap.
    const auto maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);
    const auto numChannels = juce::jmax (0, getTotalNumOutputChannels());
    const juce::dsp::ProcessSpec spec { fs, static_cast<juce::uint32> (maxBlock), static_cast<juce::uint32> (numChannels) };
    const juce::dsp::ProcessSpec monoSpec { fs, static_cast<juce::uint32> (maxBlock), 1 };

    // Only the stored rate falls back to 44100 when the host gives none; the stages below are
    // still prepared with fs as given.
    preparedSampleRate = fs > 0.0 ? fs : 44100.0;
    preparedBlockSize = maxBlock;
    preparedChannels = numChannels;

    // On resize the contents are neither kept nor zeroed, which is why the clear that follows is
    // needed.
    dryBuffer.setSize (numChannels, maxBlock, false, false, true);
    dryBuffer.clear();
    for (auto* chorusBuffer : { &chorusBufferLeft, &chorusBufferRight })
    {
        chorusBuffer->setSize (1, maxBlock, false, false, true);
        chorusBuffer->clear();
    }

    rumbleFilter.prepare (spec);
    rumbleFilter.reset();
    designHighPass (*rumbleFilter.state, fs, 90.0f, butterworthQ);

    for (auto* meter : { &inputMeter, &outputMeter })
    {
        meter->window.prepare (fs);
        meter->reset();
    }

    compressorA.prepare (fs);
    compressorB.prepare (fs);

    for (auto* filter : { &eqLowFilter, &eqMidFilter, &eqHighFilter, &fixedPeakFilter1 })
        filter->prepare (spec);
    // The gains are decibels turned into linear factors: -2.5 dB gives about 0.750, and -1 dB
    // about 0.891.
    designPeak (*fixedPeakFilter1.state, fs, 527.0f, 0.45f, std::pow (10.0f, -2.5f / 20.0f));
    fixedPeakFilter2.prepare (spec);
    designPeak (*fixedPeakFilter2.state, fs, 10000.0f, 1.5f, std::pow (10.0f, -1.0f / 20.0f));

    deEssDetector.prepare (spec);
    deEsser.prepare (maxBlock, numChannels, fs);

    limiter.prepare (fs);

    phoneLowPass.prepare (spec);
    phoneHighPass.prepare (spec);

    // Each chorus side runs on its own one-channel spec and buffer.
    chorusLeft.prepare (monoSpec);
    chorusRight.prepare (monoSpec);

    delayUnit.prepare (spec);

    convolution.prepare (spec);

    for (auto& voice : reverbVoices)
        voice.prepare (spec);

    reverbWorkBuffer.setSize (numChannels, maxBlock, false, false, true);
    reverbSumBuffer.setSize (numChannels, maxBlock, false, false, true);

    for (auto* lowPass : { &reverbLowPass2, &reverbLowPass1 })
    {
        lowPass->prepare (spec);
        designLowPass (*lowPass->state, fs, 5000.0f, butterworthQ);
    }

    outputHighPass.prepare (spec);
    designHighPass (*outputHighPass.state, fs, 100.0f, butterworthQ);

    reverbDucker.prepare (fs);

    airEq.prepare (spec);

    doubler.prepare (fs, maxBlock);

    multibandCompressor.prepare (fs, maxBlock);

    for (int index = 1; index <= 4; ++index)
        updateFilter (index);

    reverbVoices[0].setParameters (ReverbVoice::Settings::small());
    reverbVoices[1].setParameters (ReverbVoice::Settings::big());
    reverbVoices[2].setParameters (ReverbVoice::Settings::lush());

    doublerTailLength = roundedSamples (0.25, fs);
    chorusTailLength = roundedSamples (2.0, fs);
    deEsserTailLength = roundedSamples (0.25, fs);
    // Each tail count starts at its full length, for example 96000 samples for the chorus at 48
    // kHz.
    doublerTailCount = doublerTailLength;
    chorusTailCount = chorusTailLength;
    deEsserTailCount = deEsserTailLength;
    reverbIdleLimit = roundedSamples (2.0, fs);
    reverbIdleCounters.fill (reverbIdleLimit);

    juce::ignoreUnused (fsf);
}

void PluginProcessor::releaseResources()
{
    clearStageStates();

    // Each meter drops its window contents as well as its readings.
    for (auto* meter : { &inputMeter, &outputMeter })
    {
        meter->window.clear();
        meter->reset();
    }
}
} // namespace tolvo
