/*
 * Turns a wet proportion and a mixing rule into dry and wet gain targets, then blends a copy of
 * the unprocessed input, passed through the dry delay line into bufferDry, back into the processed
 * block. Setters refresh the targets at once through update, and the ramps move toward them sample
 * by sample as mixWetSamples applies them, so each block needs pushDrySamples before
 * mixWetSamples.
 */
#include "dsp/DryWetMixer.h"

#include <algorithm>
#include <cmath>

namespace zuna
{
namespace
{
    // The dry path is sized for this many channels only; channels above it in a block get the wet
    // gain and no dry signal.
    constexpr int mixerChannels = 2;
} // namespace

DryWetMixer::DryWetMixer()
{
    // update comes before reset so the ramps start at the default proportion's gains instead of
    // gliding to them over the first block.
    update();
    reset();
}

DryWetMixer::~DryWetMixer() = default;

// Worked at m = 0.25: linear gives dry 0.75, wet 0.25; balanced gives 1.0, 0.5; sin3dB gives
// sin(3pi/8) = 0.924, sin(pi/8) = 0.383; squareRoot4p5dB is the proportion to the power 0.75, so
// wet 0.354.
DryWetGains DryWetMixer::computeGains (DryWetMixingRule rule, float proportion) noexcept
{
    // Outside [0, 1] the roots and the fractional powers of negative sines are NaN.
    const float m = std::isnan (proportion) ? 0.0f : std::clamp (proportion, 0.0f, 1.0f);
    const float rest = 1.0f - m;
    const double halfPi = juce::MathConstants<double>::halfPi;

    const auto sinePower = [&] (double power) -> DryWetGains
    {
        return { static_cast<float> (std::pow (std::sin (halfPi * rest), power)),
                 static_cast<float> (std::pow (std::sin (halfPi * m), power)) };
    };

    switch (rule)
    {
        case DryWetMixingRule::linear:
            return { rest, m };
        case DryWetMixingRule::balanced:
            return { 2.0f * std::min (0.5f, rest), 2.0f * std::min (0.5f, m) };
        case DryWetMixingRule::sin3dB:
            return sinePower (1.0);
        case DryWetMixingRule::sin4p5dB:
            return sinePower (1.5);
        case DryWetMixingRule::sin6dB:
            return sinePower (2.0);
        case DryWetMixingRule::squareRoot3dB:
            return { std::sqrt (rest), std::sqrt (m) };
        case DryWetMixingRule::squareRoot4p5dB:
            return { static_cast<float> (std::pow (std::sqrt (static_cast<double> (rest)), 1.5)),
                     static_cast<float> (std::pow (static_cast<double> (std::sqrt (m)), 1.5)) };
        case DryWetMixingRule::sin3p6dB:
            return sinePower (1.2);
    }

    // Reached only when rule holds no listed enumerator, which the int-to-enum cast in update can
    // produce; neither gain then exceeds 0.5.
    return { std::min (0.5f, rest), std::min (0.5f, m) };
}

void DryWetMixer::setWetMixProportion (float proportion)
{
    if (! std::isnan (proportion))
        mix = std::clamp (proportion, 0.0f, 1.0f);

    update();
}

void DryWetMixer::setMixingRule (DryWetMixingRule rule)
{
    mixingRule = static_cast<int> (rule);
    update();
}

void DryWetMixer::update()
{
    const auto gains = computeGains (static_cast<DryWetMixingRule> (mixingRule), mix);
    dryVolume.setTargetValue (gains.dry);
    dryVolumeExponential.setTargetValue (gains.dry);
    wetVolume.setTargetValue (gains.wet);
    wetVolumeExponential.setTargetValue (gains.wet);
}

void DryWetMixer::prepare (int maximumBlockSize, double newSampleRate)
{
    // A negative size is taken as zero, leaving an empty dry buffer, so later pushes and mixes
    // touch no samples.
    const auto blockSize = std::max (0, maximumBlockSize);
    sampleRate = newSampleRate;
    dryDelayLine.prepare (blockSize, mixerChannels, newSampleRate);
    bufferDry.setSize (mixerChannels, blockSize, false, false, true);
    // sampleRate is stored first because reset uses it for the ramp lengths; update precedes reset
    // so the ramps snap to the current gains.
    update();
    reset();
}

void DryWetMixer::reset()
{
    dryVolume.reset (sampleRate, rampLengthInSeconds);
    wetVolume.reset (sampleRate, rampLengthInSeconds);
    dryVolumeExponential.reset (sampleRate, rampLengthInSeconds);
    wetVolumeExponential.reset (sampleRate, rampLengthInSeconds);
    dryDelayLine.reset();
}

void DryWetMixer::pushDrySamples (juce::dsp::AudioBlock<const float> drySamples) noexcept
{
    const auto numChannels = std::min (static_cast<int> (drySamples.getNumChannels()), bufferDry.getNumChannels());
    const auto numSamples = std::min (static_cast<int> (drySamples.getNumSamples()), bufferDry.getNumSamples());
    jassert (static_cast<int> (drySamples.getNumSamples()) <= bufferDry.getNumSamples());

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* in = drySamples.getChannelPointer (static_cast<size_t> (c));
        auto* out = bufferDry.getWritePointer (c);

        // Each sample is pushed into and read back from the delay line in turn, so the buffer
        // holds the line's output; samples past the prepared size are dropped, with an assertion
        // in debug builds.
        for (int n = 0; n < numSamples; ++n)
        {
            dryDelayLine.pushSample (c, in[n]);
            out[n] = dryDelayLine.popSample (c);
        }
    }
}

void DryWetMixer::mixWetSamples (juce::dsp::AudioBlock<float> wetSamples) noexcept
{
    jassert (static_cast<int> (wetSamples.getNumSamples()) <= bufferDry.getNumSamples());
    const auto numSamples = std::min (wetSamples.getNumSamples(), static_cast<size_t> (bufferDry.getNumSamples()));
    const auto dryChannels = std::min (wetSamples.getNumChannels(), static_cast<size_t> (bufferDry.getNumChannels()));

    auto wet = wetSamples.getSubBlock (0, numSamples);
    // The wet gain is applied before the early return, so a block with no dry data still gets it;
    // samples past the dry buffer's length are left untouched.
    wetVolume.applyGain (wet);

    if (dryChannels == 0 || numSamples == 0)
        return;

    auto dry = juce::dsp::AudioBlock<float> (bufferDry).getSubsetChannelBlock (0, dryChannels).getSubBlock (0, numSamples);
    // The dry gain scales bufferDry in place, so the buffer no longer holds the raw dry signal
    // after this call.
    dryVolume.applyGain (dry);
    wet.getSubsetChannelBlock (0, dryChannels).add (dry);
}
} // namespace zuna
