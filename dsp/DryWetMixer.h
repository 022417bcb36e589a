#pragma once

#include "dsp/DelayLine.h"
#include "dsp/SmoothedValueArray.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace zuna
{
// How a wet proportion m (0 to 1) becomes a dry and a wet gain.
enum class DryWetMixingRule : int
{
    linear = 0,      // 1 - m, m
    balanced,        // 2 min(0.5, 1 - m), 2 min(0.5, m): both at unity in the middle
    sin3dB,          // sin(pi/2 (1 - m)), sin(pi/2 m): constant power
    sin4p5dB,        // the sines to the power 1.5
    sin6dB,          // the sines squared
    squareRoot3dB,   // sqrt(1 - m), sqrt(m)
    squareRoot4p5dB, // the roots to the power 1.5
    sin3p6dB         // the sines to the power 1.2
    // any other value: min(0.5, 1 - m), min(0.5, m)
};

struct DryWetGains
{
    float dry = 0.0f;
    float wet = 1.0f;
};

// The dry/wet gain state of a two-channel mixing stage: a wet proportion, a mixing rule that turns
// it into a dry and a wet gain, linear and exponential ramps to those gains (50 ms), and a dry path
// through a delay line and a dry buffer.
//
// Mixing: pushDrySamples with the unprocessed block, process the block, then mixWetSamples on it
// with the same length: block = wetGain x block + dryGain x dry, both ramped per sample.
class DryWetMixer
{
public:
    DryWetMixer();
    ~DryWetMixer();

    // Clamped to [0, 1] (a NaN keeps the proportion it had), then update().
    void setWetMixProportion (float proportion);

    void setMixingRule (DryWetMixingRule rule);

    // Sets the rule's gains for the current proportion as the targets of all four ramps.
    void update();

    // Always two channels whatever the host's layout; sizes the dry path, then update() and reset().
    void prepare (int maximumBlockSize, double newSampleRate);

    // Every ramp jumps to its target; the dry delay line is cleared.
    void reset();

    // Copies up to two channels and up to the prepared block size into the dry buffer.
    void pushDrySamples (juce::dsp::AudioBlock<const float> drySamples) noexcept;

    // Applies the wet ramp to the block and adds the dry buffer under the dry ramp (the first two
    // channels, up to the prepared block size).
    void mixWetSamples (juce::dsp::AudioBlock<float> wetSamples) noexcept;

    // The gains of a rule at a proportion; a proportion outside [0, 1] is clamped.
    static DryWetGains computeGains (DryWetMixingRule rule, float proportion) noexcept;

    float getWetMixProportion() const noexcept { return mix; }
    DryWetMixingRule getMixingRule() const noexcept { return static_cast<DryWetMixingRule> (mixingRule); }
    float getDryGain() const noexcept { return dryVolume.getTargetValue(); }
    float getWetGain() const noexcept { return wetVolume.getTargetValue(); }
    double getSampleRate() const noexcept { return sampleRate; }
    double getRampLengthInSeconds() const noexcept { return rampLengthInSeconds; }

    const SmoothedValueArray& getDryVolume() const noexcept { return dryVolume; }
    const SmoothedValueArray& getWetVolume() const noexcept { return wetVolume; }
    const ExponentialSmoothedValueArray& getDryVolumeExponential() const noexcept { return dryVolumeExponential; }
    const ExponentialSmoothedValueArray& getWetVolumeExponential() const noexcept { return wetVolumeExponential; }
    const juce::AudioBuffer<float>& getDryBuffer() const noexcept { return bufferDry; }

private:
    SmoothedValueArray dryVolume, wetVolume;
    ExponentialSmoothedValueArray dryVolumeExponential, wetVolumeExponential;
    DelayLine<float, DelayLineInterpolationTypes::Thiran> dryDelayLine { 0 };
    juce::AudioBuffer<float> bufferDry;
    float mix = 1.0f;
    int mixingRule = static_cast<int> (DryWetMixingRule::linear);
    double sampleRate = 44100.0;
    double rampLengthInSeconds = 0.05;
};
} // namespace zuna
