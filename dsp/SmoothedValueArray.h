#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace zuna
{
// A linearly ramped value held as one entry per channel. After reset the array holds one entry,
// which then serves every channel of a block and advances once per sample.
class SmoothedValueArray
{
public:
    SmoothedValueArray();

    // Ramp length = floor(sampleRate x rampLengthInSeconds) samples (0 for a non-finite or
    // sub-sample length, so every change jumps); keeps one entry and snaps it to its target.
    void reset (double sampleRate, double rampLengthInSeconds);

    // Starts a ramp on every entry whose target differs; an entry already heading there keeps its
    // ramp. A non-finite value is ignored, so a NaN can never reach the audio through a gain.
    void setTargetValue (float newValue);

    void setCurrentAndTargetValue (float newValue);

    // The ramp's next value, or the target once it has ended (exactly the target then).
    float getNextValue (int entry = 0) noexcept;

    // Multiplies the block by the ramp; one vector multiply per channel when no ramp runs.
    void applyGain (juce::dsp::AudioBlock<float> block) noexcept;

    float getCurrentValue (int entry = 0) const noexcept { return currentValue[static_cast<size_t> (entry)]; }
    float getTargetValue (int entry = 0) const noexcept { return target[static_cast<size_t> (entry)]; }
    bool isSmoothing (int entry = 0) const noexcept { return countdown[static_cast<size_t> (entry)] > 0; }
    int getNumSteps() const noexcept { return stepsToTarget; }
    int getNumEntries() const noexcept { return static_cast<int> (target.size()); }

private:
    void applyEntryToChannel (size_t entry, float* channel, size_t numSamples) noexcept;

    std::vector<float> currentValue, target, step;
    std::vector<int> countdown;
    int stepsToTarget = 0;
};

// A value whose ramp weight w grows by equal ratios over 80 dB, from 10^-4 to 1, in the ramp
// length: w <- w * growthFactor + growthOffset at each step, and the value is
// start + (target - start) * w. It stays near its old value for most of the ramp and moves late,
// which suits a gain heard in decibels.
class ExponentialSmoothedValueArray
{
public:
    ExponentialSmoothedValueArray();

    // As the linear array's reset, and derives the weight's growth for the ramp length.
    void reset (double sampleRate, double rampLengthInSeconds);

    // Starts a ramp from the current value on every entry whose target differs (non-finite
    // values are ignored); with a ramp length of 0 the value jumps.
    void setTargetValue (float newValue);

    // The ramp's next value; the last step lands on the target exactly.
    float getNextValue (int entry = 0) noexcept;

    float getCurrentValue (int entry = 0) const noexcept { return currentValue[static_cast<size_t> (entry)]; }
    float getTargetValue (int entry = 0) const noexcept { return target[static_cast<size_t> (entry)]; }
    float getWeight (int entry = 0) const noexcept { return weight[static_cast<size_t> (entry)]; }
    float getStart (int entry = 0) const noexcept { return start[static_cast<size_t> (entry)]; }
    bool isSmoothing (int entry = 0) const noexcept { return countdown[static_cast<size_t> (entry)] > 0; }
    int getNumSteps() const noexcept { return stepsToTarget; }
    float getGrowthFactor() const noexcept { return growthFactor; }
    float getGrowthOffset() const noexcept { return growthOffset; }

private:
    std::vector<float> currentValue, weight, target, start;
    std::vector<int> countdown;
    int stepsToTarget = 0;
    float weightStart, weightReference, referenceRatio;
    float growthFactor = 1.0f, growthOffset = 0.0f;
};
} // namespace zuna
