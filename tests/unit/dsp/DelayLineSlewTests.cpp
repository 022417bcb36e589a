/*
 * Checks the slewing delay line with linear interpolation. A ramp input lets each read's actual
 * delay be recovered from the output, so the tests can see the delay after reset, the glide toward
 * a new target and how its speed depends on the smoothing cutoff. They also check that a target
 * passed on one channel drives both, and that nonsense rates and huge delays keep reads inside the
 * ring.
 */
#include <gtest/gtest.h>

#include "dsp/DelayLine.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
using SlewLine = zuna::DelayLineSlew<float, zuna::DelayLineInterpolationTypes::Linear>;

// A ramp input makes a linear read exact at any fractional delay: the output of period n is
// n - (the read delay used), so the read delay can be recovered from the audio itself.
float readDelayFromRamp (float output, int n)
{
    // For output 290 at period 300 the read delay is 10.
    return static_cast<float> (n) - output;
}

struct Glide
{
    std::vector<float> readDelay; // one per period after the jump
};

// Settles the line at from for 300 periods, then asks for to and records the read delay of each
// following period. With keepPassingTarget false only the first pop passes the target and the rest
// pass -1, which must not stop the glide.
Glide glide (double cutoffHz, float from, float to, int periods, bool keepPassingTarget)
{
    SlewLine line (200);
    line.setSmoothingCutoffHz (cutoffHz);
    line.prepare (64, 1, 48000.0);
    line.setDelay (from);
    // Reset after setDelay makes the first reads sit at from with no glide, as the reset test
    // checks.
    line.reset();

    int n = 0;
    // The warm-up periods fill the history that is read at delay from.
    for (; n < 300; ++n)
    {
        line.pushSample (0, static_cast<float> (n));
        line.popSample (0);
    }

    Glide result;
    for (int i = 0; i < periods; ++i, ++n)
    {
        line.pushSample (0, static_cast<float> (n));
        const float asked = (i == 0 || keepPassingTarget) ? to : -1.0f;
        result.readDelay.push_back (readDelayFromRamp (line.popSample (0, asked), n));
    }

    EXPECT_EQ (line.getDelay(), to) << "the line keeps the unsmoothed target (exact)";
    return result;
}

TEST (DelayLineSlew, AfterResetReadsExactlyAtTheStoredDelay)
{
    // 37.25 tests a fractional read; 201 lies past the 200 passed to the constructor.
    for (float delay : { 0.0f, 10.0f, 37.25f, 201.0f })
    {
        SlewLine line (200);
        line.prepare (64, 1, 44100.0);
        line.setDelay (delay);
        line.reset();

        for (int n = 0; n < 500; ++n)
        {
            line.pushSample (0, static_cast<float> (n));
            const float y = line.popSample (0);
            // Periods before delay + 1 would read samples not yet pushed, so only later ones are
            // checked.
            if (static_cast<float> (n) >= delay + 1.0f)
            {
                ASSERT_NEAR (readDelayFromRamp (y, n), delay, 1e-3f) << "delay " << delay << ", period " << n;
            }
        }
    }
}

TEST (DelayLineSlew, DelayGlidesTowardANewTargetFasterWithAHigherCutoff)
{
    struct Case { double cutoffHz; };
    const Case cases[] = { { 30.0 }, { 126.4 }, { 1000.0 }, { 5000.0 } };
    constexpr float from = 10.0f, to = 90.0f;
    constexpr int periods = 4000;

    std::vector<float> progressAfter20;
    for (const auto& c : cases)
    {
        for (bool keepPassingTarget : { true, false })
        {
            const auto name = std::to_string (c.cutoffHz) + " Hz, " + (keepPassingTarget ? "target on every pop" : "then negative pops");
            const auto g = glide (c.cutoffHz, from, to, periods, keepPassingTarget);

            // The glide must start on the very first pop, yet not reach the target there.
            EXPECT_GT (g.readDelay.front(), from + 1e-3f) << name << ": first pop already moves";
            EXPECT_LT (g.readDelay.front(), to - 1.0f) << name << ": first pop does not jump";

            for (size_t i = 1; i < g.readDelay.size(); ++i)
            {
                ASSERT_GE (g.readDelay[i], g.readDelay[i - 1] - 1e-3f) << name << ": monotonic, period " << i;
                ASSERT_LE (g.readDelay[i], to + 1e-3f) << name << ": no overshoot, period " << i;
            }

            // After 4000 periods the read delay has settled within 0.01 of the target.
            EXPECT_NEAR (g.readDelay.back(), to, 1e-2f) << name << ": settles on the target";

            // Only the target-on-every-pop runs are kept, one per cutoff in ascending order, so
            // progress at period 20 must rise from row to row.
            if (keepPassingTarget)
                progressAfter20.push_back (g.readDelay[20]);
        }
    }

    for (size_t i = 1; i < progressAfter20.size(); ++i)
        EXPECT_GT (progressAfter20[i], progressAfter20[i - 1]) << "cutoff row " << i << " is faster than row " << i - 1;
}

TEST (DelayLineSlew, EachChannelGlidesOnItsOwnSmoother)
{
    SlewLine stereo (100);
    stereo.prepare (64, 2, 44100.0);
    stereo.setDelay (5.0f);
    stereo.reset();

    for (int n = 0; n < 400; ++n)
    {
        // The target 60 is passed once, on channel 0 at period 150; channel 1 never passes one,
        // yet its output must follow the same glide.
        const float asked = n == 150 ? 60.0f : -1.0f;
        stereo.pushSample (0, static_cast<float> (n));
        const float left = stereo.popSample (0, asked);
        stereo.pushSample (1, static_cast<float> (n));
        const float right = stereo.popSample (1);

        ASSERT_NEAR (left, right, 1e-3f) << "both channels read the same glide, period " << n;
    }
}

TEST (DelayLineSlew, PrepareOnANonsenseRateKeepsReadsInsideTheRing)
{
    // Zero, negative and NaN rates; the alternating targets of 40 and 1e9 include one far beyond
    // the ring.
    for (double rate : { 0.0, -44100.0, std::nan ("") })
    {
        SlewLine line (50);
        line.prepare (64, 1, rate);
        for (int n = 0; n < 200; ++n)
        {
            line.pushSample (0, 1.0f);
            const float y = line.popSample (0, n % 2 == 0 ? 40.0f : 1e9f);
            ASSERT_TRUE (std::isfinite (y)) << "rate " << rate << ", period " << n;
            // The integer part of the delay must stay at most one below the ring's total size.
            ASSERT_LE (line.getDelayInt(), line.getTotalSize() - 1) << "rate " << rate << ", period " << n;
        }
    }
}
} // namespace
