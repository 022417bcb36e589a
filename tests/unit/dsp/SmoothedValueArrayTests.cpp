/*
 * Tests the linear SmoothedValueArray and the exponential ExponentialSmoothedValueArray through
 * reset, retargeting, sample-by-sample advance and block gain. One table of rates and lengths
 * drives both ramp tests; its expected step counts include zero-step cases that must jump straight
 * to the target. The checks are exact where a value must land on its target and toleranced where
 * single-precision accumulation drifts.
 */
#include <gtest/gtest.h>

#include "dsp/SmoothedValueArray.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// steps is the ramp length in samples the array must report after reset with this rate and
// duration.
struct RampCase
{
    const char* name;
    double sampleRate;
    double rampSeconds;
    int steps;
};

// For example, 48000 × 0.05 gives 2400 steps and 80 × 0.05 gives 4. At 10 Hz the length is half a
// sample, which gives 0 steps, as do a zero duration and a NaN or negative rate.
const RampCase rampCases[] = {
    { "48 kHz, 50 ms", 48000.0, 0.05, 2400 },
    { "44.1 kHz, 50 ms", 44100.0, 0.05, 2205 },
    { "96 kHz, 50 ms", 96000.0, 0.05, 4800 },
    { "four steps", 80.0, 0.05, 4 },
    { "one step", 20.0, 0.05, 1 },
    { "length 0 jumps", 48000.0, 0.0, 0 },
    { "sub-sample length jumps", 10.0, 0.05, 0 },
    { "NaN rate jumps", std::numeric_limits<double>::quiet_NaN(), 0.05, 0 },
    { "negative rate jumps", -48000.0, 0.05, 0 },
};

TEST (SmoothedValueArray, LinearRampReachesTheTargetExactlyAfterItsLength)
{
    constexpr float from = 0.25f, to = 1.0f;

    for (const auto& c : rampCases)
    {
        zuna::SmoothedValueArray array;
        array.setTargetValue (from);
        array.reset (c.sampleRate, c.rampSeconds);
        EXPECT_EQ (array.getNumSteps(), c.steps) << c.name << " (exact)";
        EXPECT_EQ (array.getCurrentValue(), from) << c.name << ": reset snaps to the target (exact)";
        EXPECT_FALSE (array.isSmoothing()) << c.name << ": no ramp after reset";

        array.setTargetValue (to);
        // std::max keeps the divisor at least 1 for zero-step cases. The loop then runs no times,
        // and the next value must already be the target. At 48 kHz each step is 0.75 / 2400 =
        // 0.0003125.
        const float step = (to - from) / static_cast<float> (std::max (1, c.steps));

        // The ramp sums its steps in single precision: up to half an ulp of drift per advance.
        for (int k = 1; k <= c.steps; ++k)
            ASSERT_NEAR (array.getNextValue(), from + static_cast<float> (k) * step, 5e-4f) << c.name << ", advance " << k;

        EXPECT_EQ (array.getNextValue(), to) << c.name << ": the advance after the ramp returns the target (exact)";
        EXPECT_FALSE (array.isSmoothing()) << c.name << ": ramp over";
    }
}

// reset comes before any target here, so the ramp starts from the default value of 0 toward 1.
TEST (SmoothedValueArray, RetargetingTheSameValueLeavesARunningRampAlone)
{
    zuna::SmoothedValueArray array;
    array.reset (48000.0, 0.05);
    array.setTargetValue (1.0f);

    for (int k = 0; k < 100; ++k)
        array.getNextValue();

    array.setTargetValue (1.0f);
    // After 101 advances a running ramp stands at 101 / 2400. A restart would instead take one
    // step of (1 − 100/2400) / 2400 from 100 / 2400, giving a different value.
    EXPECT_NEAR (array.getNextValue(), 101.0f / 2400.0f, 1e-6f) << "same target: the ramp goes on";

    // A different target restarts the full length from where the ramp stood.
    const float stood = array.getCurrentValue();
    array.setTargetValue (0.0f);
    // Heading to 0 from stood over 2400 steps, each step is −stood / 2400.
    EXPECT_NEAR (array.getNextValue(), stood - stood / 2400.0f, 1e-7f) << "new target: first step from the current value";
    for (int k = 1; k < 2400; ++k)
        array.getNextValue();
    EXPECT_TRUE (! array.isSmoothing()) << "new target: ramp of 2400 advances";

    array.setTargetValue (std::numeric_limits<float>::quiet_NaN());
    array.setTargetValue (std::numeric_limits<float>::infinity());
    // The target stays at the 0 set earlier.
    EXPECT_EQ (array.getTargetValue(), 0.0f) << "non-finite targets are ignored (exact)";

    array.setTargetValue (0.5f);
    // This overrides the pending ramp toward 0.5 at once.
    array.setCurrentAndTargetValue (0.75f);
    EXPECT_FALSE (array.isSmoothing()) << "setCurrentAndTargetValue stops the ramp";
    EXPECT_EQ (array.getNextValue(), 0.75f) << "setCurrentAndTargetValue jumps (exact)";
}

TEST (SmoothedValueArray, ApplyGainScalesEveryChannelWithOneEntry)
{
    // Each channel holds the constant 2 + ch, so a gain applied to the wrong channel or at the
    // wrong time shows up.
    struct Case { const char* name; int channels; bool ramping; };
    const Case cases[] = {
        { "stereo, resting", 2, false },
        { "stereo, ramping", 2, true },
        { "mono, resting", 1, false },
        { "mono, ramping", 1, true },
        { "five channels, ramping", 5, true },
    };
    constexpr int blockLength = 64;

    for (const auto& c : cases)
    {
        zuna::SmoothedValueArray array;
        array.setTargetValue (0.5f);
        array.reset (48000.0, 0.05);
        if (c.ramping)
            array.setTargetValue (1.0f); // steps of 0.5 / 2400

        juce::AudioBuffer<float> buffer (c.channels, blockLength);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int n = 0; n < blockLength; ++n)
                buffer.setSample (ch, n, 2.0f + static_cast<float> (ch));

        array.applyGain (juce::dsp::AudioBlock<float> (buffer));

        for (int ch = 0; ch < c.channels; ++ch)
        {
            for (int n = 0; n < blockLength; ++n)
            {
                // Sample n gets the value after n + 1 advances: the first sample already takes one
                // step, giving 0.5 + 0.5/2400.
                const float gain = c.ramping ? 0.5f + static_cast<float> (n + 1) * 0.5f / 2400.0f : 0.5f;
                ASSERT_NEAR (buffer.getSample (ch, n), (2.0f + static_cast<float> (ch)) * gain, 1e-5f)
                    << c.name << ", channel " << ch << ", sample " << n;
            }
        }

        // All channels share each sample's advance, so after 64 samples the next call is the 65th
        // step rather than 64 × channels.
        const float next = c.ramping ? 0.5f + static_cast<float> (blockLength + 1) * 0.5f / 2400.0f : 0.5f;
        EXPECT_NEAR (array.getNextValue(), next, 1e-6f) << c.name << ": one advance per sample, not per channel";
    }
}

// ---------------------------------------------------------------------------------------------

TEST (ExponentialSmoothedValueArray, WeightRisesByEqualRatiosOver80Decibels)
{
    // The distance from 0.25 to 1.25 is exactly 1, so each value minus 0.25 equals the weight,
    // which lets the test read the curve directly.
    for (const auto& c : rampCases)
    {
        zuna::ExponentialSmoothedValueArray array;
        array.setTargetValue (0.25f);
        array.reset (c.sampleRate, c.rampSeconds);
        EXPECT_EQ (array.getNumSteps(), c.steps) << c.name << " (exact)";
        EXPECT_EQ (array.getWeight(), 1.0f) << c.name << ": at rest after reset (exact)";
        EXPECT_EQ (array.getCurrentValue(), 0.25f) << c.name << ": reset snaps to the target (exact)";
        // The growth values must stay finite even for the NaN-rate and zero-length cases.
        EXPECT_TRUE (std::isfinite (array.getGrowthFactor()) && std::isfinite (array.getGrowthOffset())) << c.name << ": finite growth";

        array.setTargetValue (1.25f);

        // With no steps, setting the target moves both the current and the next value there at
        // once.
        if (c.steps == 0)
        {
            EXPECT_EQ (array.getCurrentValue(), 1.25f) << c.name << ": jumps (exact)";
            EXPECT_EQ (array.getNextValue(), 1.25f) << c.name << ": jumps (exact)";
            continue;
        }

        // The weight rises from 1e-4 (−80 dB) to 1 over N steps, so r = 10^(4/N) = 100^(2/N). At N
        // = 2400 that is about 1.00384 per step.
        EXPECT_NEAR (array.getGrowthFactor(), std::pow (100.0, 2.0 / c.steps), 1e-6 * std::pow (100.0, 2.0 / c.steps)) << c.name << ": r";
        EXPECT_NEAR (array.getGrowthOffset(), 0.0f, 1e-6f) << c.name << ": k";
        EXPECT_NEAR (array.getWeight(), 1e-4f, 1e-9f) << c.name << ": weight at the start";
        EXPECT_EQ (array.getStart(), 0.25f) << c.name << ": start holds the previous value (exact)";

        float previous = 0.25f;
        for (int k = 1; k < c.steps; ++k)
        {
            const float value = array.getNextValue();
            // After k steps the weight is 10^(−4 + 4k/N); at k = N/2 that is 1e-2.
            const double expectedWeight = std::pow (10.0, -4.0 + 4.0 * k / c.steps);
            // Single-precision growth drifts by up to N float roundings of r (3e-4 relative at N = 4800).
            ASSERT_NEAR (array.getWeight(), expectedWeight, 2e-3 * expectedWeight) << c.name << ", weight at step " << k;
            ASSERT_NEAR (value, 0.25f + array.getWeight(), 1e-6f) << c.name << ", value at step " << k;
            ASSERT_GE (value, previous) << c.name << ", monotonic at step " << k;
            previous = value;
        }

        // Only the last of the N steps is checked for exact equality with the target.
        EXPECT_EQ (array.getNextValue(), 1.25f) << c.name << ": last step lands on the target (exact)";
        EXPECT_FALSE (array.isSmoothing()) << c.name << ": ramp over";
        EXPECT_EQ (array.getNextValue(), 1.25f) << c.name << ": stays at the target (exact)";
    }
}

// N = 4 gives r = 10, so from 1e-4 the weight goes 1e-3, 1e-2, 1e-1, 1. With the default start of
// 0 and a target of 1, the values equal the weights, and the fifth advance stays at 1.
TEST (ExponentialSmoothedValueArray, FourStepRampGrowsTenfoldPerStep)
{
    zuna::ExponentialSmoothedValueArray array;
    array.reset (80.0, 0.05);
    EXPECT_NEAR (array.getGrowthFactor(), 10.0f, 1e-5f) << "r for N = 4";
    EXPECT_NEAR (array.getGrowthOffset(), 0.0f, 1e-6f) << "k for N = 4";

    array.setTargetValue (1.0f);
    const float expected[] = { 1e-3f, 1e-2f, 1e-1f, 1.0f, 1.0f };
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR (array.getNextValue(), expected[k], 1e-6f) << "step " << k + 1;

    // Same target again: no new ramp.
    array.setTargetValue (1.0f);
    EXPECT_FALSE (array.isSmoothing()) << "same target does not restart";
    array.setTargetValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (array.getTargetValue(), 1.0f) << "NaN target ignored (exact)";
}
} // namespace
