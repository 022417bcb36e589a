#include <gtest/gtest.h>

#include "effects/Ducker.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
const float threshold = std::pow (10.0f, -15.0f / 20.0f);
const float duckedGain = std::pow (10.0f, -5.0f / 20.0f);

// A dry signal that is silent, then a 0.5-amplitude sine (RMS 0.354) from onsetSample, then silent
// again from stopSample.
std::vector<float> burst (int length, int onsetSample, int stopSample)
{
    std::vector<float> dry (static_cast<size_t> (length), 0.0f);
    for (int i = onsetSample; i < stopSample; ++i)
        dry[static_cast<size_t> (i)] = 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * static_cast<float> (i) / 48000.0f);
    return dry;
}

// Runs the dry signal in blocks of blockSize and returns the wet gain of every sample (a wet
// signal of ones on two channels; both must carry the same gain).
std::vector<float> wetGains (tolvo::Ducker& ducker, const std::vector<float>& dry, int blockSize, float silentRightDry = 0.0f)
{
    const auto length = static_cast<int> (dry.size());
    std::vector<float> gains;
    juce::AudioBuffer<float> wet (2, blockSize), dryBuffer (2, blockSize);

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, length - start);
        for (int i = 0; i < n; ++i)
        {
            wet.setSample (0, i, 1.0f);
            wet.setSample (1, i, 1.0f);
            dryBuffer.setSample (0, i, dry[static_cast<size_t> (start + i)]);
            dryBuffer.setSample (1, i, silentRightDry);
        }

        ducker.process (juce::dsp::AudioBlock<float> (wet).getSubBlock (0, static_cast<size_t> (n)),
                        juce::dsp::AudioBlock<float> (dryBuffer).getSubBlock (0, static_cast<size_t> (n)));

        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (wet.getSample (0, i), wet.getSample (1, i)) << "both wet channels, sample " << start + i;
            gains.push_back (wet.getSample (0, i));
        }
    }
    return gains;
}

int firstIndex (const std::vector<float>& gains, int from, bool (*test) (float))
{
    for (auto i = static_cast<size_t> (from); i < gains.size(); ++i)
        if (test (gains[i]))
            return static_cast<int> (i);
    return -1;
}

tolvo::Ducker preparedDucker (float ducked = duckedGain)
{
    tolvo::Ducker ducker;
    ducker.prepare (sampleRate);
    ducker.setParameters (20.0f, 250.0f, threshold, ducked);
    return ducker;
}

TEST (Ducker, OnsetDucksFullyTwentyMillisecondsAfterTheAttackStarts)
{
    struct Case
    {
        const char* name;
        int blockSize;
        // Samples after the onset by which the window RMS passes the threshold: 0.354 * sqrt(k /
        // 14400) > 0.178 needs k of about 3640 measured samples. Blocks of 16 measure only every
        // other block, so the same count takes twice as long.
        int expectedAttackDelay;
    };

    const Case cases[] = {
        { "blocks of 512", 512, 3610 },
        { "blocks of 16", 16, 7260 },
    };

    constexpr int onset = 24000;
    for (const auto& c : cases)
    {
        auto ducker = preparedDucker();
        const auto gains = wetGains (ducker, burst (48000, onset, 48000), c.blockSize);

        const auto attackStart = firstIndex (gains, 0, [] (float g) { return g < 1.0f; });
        const auto fullyDucked = firstIndex (gains, 0, [] (float g) { return g <= duckedGain + 1.0e-6f; });

        ASSERT_GE (attackStart, 0) << c.name;
        EXPECT_EQ (attackStart % 32, 0) << c.name << ": attack starts at an evaluation";
        EXPECT_NEAR (attackStart - onset, c.expectedAttackDelay, 64) << c.name;
        // 960 samples of ramp at 48 kHz; the first ramped sample already carries one step.
        EXPECT_NEAR (fullyDucked - attackStart, 959, 1) << c.name;
        EXPECT_NEAR (gains.back(), duckedGain, 1.0e-6f) << c.name;
    }
}

TEST (Ducker, ReleaseReturnsToUnityOverTwoHundredFiftyMilliseconds)
{
    constexpr int stop = 48000;
    auto ducker = preparedDucker();
    const auto gains = wetGains (ducker, burst (96000, 0, stop), 256);

    ASSERT_NEAR (gains[stop - 1], duckedGain, 1.0e-6f) << "ducked before the stop";

    // The window must refill with about 10760 quiet samples before its RMS drops below the
    // threshold; from there the gain rises back to 1 over 12000 samples.
    const auto releaseStart = firstIndex (gains, stop, [] (float g) { return g > duckedGain + 1.0e-6f; });
    const auto unity = firstIndex (gains, stop, [] (float g) { return g >= 1.0f; });
    EXPECT_NEAR (releaseStart - stop, 10750, 64) << "release start";
    EXPECT_NEAR (unity - releaseStart, 11999, 2) << "release length";
    EXPECT_EQ (ducker.getState(), tolvo::Ducker::idle) << "state after release";
}

TEST (Ducker, DuckedGainSetsTheDepth)
{
    struct Case
    {
        const char* name;
        float duckedGain;
        float expectedGain;
    };

    const Case cases[] = {
        { "ducked gain 1 never ducks", 1.0f, 1.0f },
        { "ducked gain 0 mutes", 0.0f, 0.0f },
        { "ducked gain above 1 is clamped", 1.5f, 1.0f },
        { "negative ducked gain is clamped", -1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto ducker = preparedDucker (c.duckedGain);
        const auto gains = wetGains (ducker, burst (24000, 0, 24000), 128);
        EXPECT_NEAR (gains.back(), c.expectedGain, 1.0e-6f) << c.name;
    }
}

TEST (Ducker, OnlyDryChannelZeroIsMeasured)
{
    auto ducker = preparedDucker();
    const auto gains = wetGains (ducker, std::vector<float> (24000, 0.0f), 128, 0.9f);
    EXPECT_EQ (gains.back(), 1.0f) << "loud right dry channel";
    EXPECT_EQ (ducker.getState(), tolvo::Ducker::idle) << "state with a silent channel 0";
}

TEST (Ducker, FreshDuckerGoesIdleOnQuietInput)
{
    auto ducker = preparedDucker();
    EXPECT_EQ (ducker.getState(), tolvo::Ducker::attack) << "after construction";

    const auto gains = wetGains (ducker, std::vector<float> (1, 0.0f), 1);
    EXPECT_EQ (ducker.getState(), tolvo::Ducker::idle) << "after the first sample";
    EXPECT_EQ (gains[0], 1.0f) << "first sample";
}

TEST (Ducker, ResetKeepsTheDuckAmount)
{
    auto ducker = preparedDucker();
    wetGains (ducker, burst (24000, 0, 24000), 128);
    ASSERT_EQ (ducker.getState(), tolvo::Ducker::ducked) << "before reset";

    ducker.reset();
    EXPECT_EQ (ducker.getState(), tolvo::Ducker::ducked) << "state after reset";
    EXPECT_EQ (ducker.getRamp(), 1.0f) << "ramp after reset";

    // The cleared window reads silence at the next evaluation, so the release starts at once.
    const auto gains = wetGains (ducker, std::vector<float> (32, 0.0f), 32);
    EXPECT_EQ (ducker.getState(), tolvo::Ducker::release) << "state after the first evaluation";
    EXPECT_GT (gains[0], duckedGain) << "first sample after reset";
}

TEST (Ducker, NonsenseTimesJumpInsteadOfStalling)
{
    struct Case
    {
        const char* name;
        float attackMs;
    };

    const Case cases[] = { { "zero", 0.0f }, { "negative", -5.0f }, { "NaN", std::nanf ("") } };

    for (const auto& c : cases)
    {
        tolvo::Ducker ducker;
        ducker.prepare (sampleRate);
        ducker.setParameters (c.attackMs, 250.0f, 0.0f, duckedGain);

        // Threshold 0: any non-silent window ducks at the first evaluation.
        const auto gains = wetGains (ducker, std::vector<float> (64, 0.5f), 64);
        EXPECT_NEAR (gains[0], duckedGain, 1.0e-6f) << c.name;
        EXPECT_TRUE (std::isfinite (gains.back())) << c.name;
    }
}
} // namespace
