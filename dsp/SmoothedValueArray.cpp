#include "dsp/SmoothedValueArray.h"

#include "dsp/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zuna
{
namespace
{
    int rampLengthInSteps (double sampleRate, double rampLengthInSeconds)
    {
        const double product = sampleRate * rampLengthInSeconds;

        // Also catches NaN: a NaN or infinity converted to int is undefined behaviour.
        if (! (product >= 1.0))
            return 0;

        return static_cast<int> (std::min (std::floor (product), static_cast<double> (std::numeric_limits<int>::max())));
    }

    // Cuts or grows the vectors to one entry, which keeps the first target (0 for an empty array).
    template <typename... Vectors>
    void keepOneEntry (std::vector<float>& target, std::vector<int>& countdown, Vectors&... others)
    {
        if (target.size() == 1)
            return;

        const float kept = target.empty() ? 0.0f : target.front();
        target.assign (1, kept);
        countdown.assign (1, 0);
        (others.assign (1, 0.0f), ...);
    }
} // namespace

SmoothedValueArray::SmoothedValueArray()
    : currentValue (1, 0.0f), target (1, 0.0f), step (1, 0.0f), countdown (1, 0)
{
}

void SmoothedValueArray::reset (double sampleRate, double rampLengthInSeconds)
{
    keepOneEntry (target, countdown, currentValue, step);
    stepsToTarget = rampLengthInSteps (sampleRate, rampLengthInSeconds);
    currentValue[0] = target[0];
    countdown[0] = 0;
}

void SmoothedValueArray::setTargetValue (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    for (size_t i = 0; i < target.size(); ++i)
    {
        if (target[i] == newValue)
            continue;

        target[i] = newValue;
        countdown[i] = stepsToTarget;

        if (stepsToTarget < 1)
            currentValue[i] = newValue;
        else
            step[i] = (newValue - currentValue[i]) / static_cast<float> (stepsToTarget);
    }
}

void SmoothedValueArray::setCurrentAndTargetValue (float newValue)
{
    std::fill (currentValue.begin(), currentValue.end(), newValue);
    std::fill (target.begin(), target.end(), newValue);
    std::fill (countdown.begin(), countdown.end(), 0);
}

float SmoothedValueArray::getNextValue (int entry) noexcept
{
    const auto i = static_cast<size_t> (entry);

    if (countdown[i] <= 0)
        return target[i];

    --countdown[i];
    currentValue[i] += step[i];
    return currentValue[i];
}

void SmoothedValueArray::applyEntryToChannel (size_t entry, float* channel, size_t numSamples) noexcept
{
    if (countdown[entry] <= 0)
    {
        vsmul (channel, 1, &target[entry], channel, 1, numSamples);
        return;
    }

    for (size_t n = 0; n < numSamples; ++n)
        channel[n] *= getNextValue (static_cast<int> (entry));
}

void SmoothedValueArray::applyGain (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (target.size() == 1 && numChannels > 1)
    {
        if (countdown[0] <= 0)
        {
            for (size_t c = 0; c < numChannels; ++c)
                vsmul (block.getChannelPointer (c), 1, &target[0], block.getChannelPointer (c), 1, numSamples);
            return;
        }

        // One entry serves every channel: it advances once per sample, not once per channel.
        for (size_t n = 0; n < numSamples; ++n)
        {
            const float gain = getNextValue (0);
            for (size_t c = 0; c < numChannels; ++c)
                block.getChannelPointer (c)[n] *= gain;
        }
        return;
    }

    const auto channelsToScale = std::min (target.size(), numChannels);
    for (size_t c = 0; c < channelsToScale; ++c)
        applyEntryToChannel (c, block.getChannelPointer (c), numSamples);
}

// ---------------------------------------------------------------------------------------------

ExponentialSmoothedValueArray::ExponentialSmoothedValueArray()
    : currentValue (1, 0.0f), weight (1, 0.0f), target (1, 0.0f), start (1, 0.0f), countdown (1, 0),
      weightStart (std::pow (10.0f, -4.0f)),
      weightReference (std::pow (10.0f, -2.0f)),
      referenceRatio ((weightReference - weightStart) / (1.0f - weightStart))
{
}

void ExponentialSmoothedValueArray::reset (double sampleRate, double rampLengthInSeconds)
{
    keepOneEntry (target, countdown, currentValue, weight, start);
    stepsToTarget = rampLengthInSteps (sampleRate, rampLengthInSeconds);

    const auto steps = static_cast<double> (stepsToTarget);

    if (stepsToTarget >= 1)
    {
        // r^N = (1/c - 1)^2 = 1/a: the weight rises by equal ratios from a to 1 over the ramp;
        // k corrects the rounding of r so that N steps land on 1.
        growthFactor = static_cast<float> (std::pow (1.0 / static_cast<double> (referenceRatio) - 1.0, 2.0 / steps));
        const double r = growthFactor;
        const double rToN = std::pow (r, steps);
        // For ramps of some 10^8 samples r rounds to exactly 1 in single precision.
        growthOffset = rToN != 1.0 ? static_cast<float> ((r - 1.0) * (1.0 - static_cast<double> (weightStart) * rToN) / (rToN - 1.0))
                                   : 0.0f;
    }
    else
    {
        // Every change jumps: no growth is used, and (1/c - 1)^(2/0) would be infinite.
        growthFactor = 1.0f;
        growthOffset = 0.0f;
    }

    weight[0] = 1.0f;
    currentValue[0] = target[0];
    countdown[0] = 0;
}

void ExponentialSmoothedValueArray::setTargetValue (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    for (size_t i = 0; i < target.size(); ++i)
    {
        if (target[i] == newValue)
            continue;

        target[i] = newValue;
        countdown[i] = stepsToTarget;

        if (stepsToTarget < 1)
        {
            currentValue[i] = newValue;
            weight[i] = 1.0f;
        }
        else
        {
            start[i] = currentValue[i];
            weight[i] = weightStart;
        }
    }
}

float ExponentialSmoothedValueArray::getNextValue (int entry) noexcept
{
    const auto i = static_cast<size_t> (entry);

    if (countdown[i] <= 0)
        return target[i];

    if (--countdown[i] == 0)
    {
        // Single-precision growth ends within a few ulps of 1; the last step snaps so the next
        // ramp starts from the exact target.
        weight[i] = 1.0f;
        currentValue[i] = target[i];
        return currentValue[i];
    }

    weight[i] = weight[i] * growthFactor + growthOffset;
    currentValue[i] = start[i] + (target[i] - start[i]) * weight[i];
    return currentValue[i];
}
} // namespace zuna
