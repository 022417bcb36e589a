/*
 * Tests an adaptive equaliser that combines a high shelf and a peak filter. An intensity control
 * sets the shelf gain, and the boost fades with the side-chain level measured against a history of
 * recent block levels. Each run feeds identical blocks of a sine with a four-sample period, so
 * every block measures the same level. The run then reads back the smoothed shelf gain, the
 * history size and the filter coefficients. The expected values come from closed-form rules: a
 * smoothstep fade, a one-pole step closing 20 % of the gap per block, and a history capped near
 * two seconds.
 */
#include <gtest/gtest.h>

#include "effects/AdaptiveAirEq.h"

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A 12 kHz sine at 48 kHz repeats every 4 samples, so every 512-sample block measures the same
// side-chain level once the high-pass has settled.
void fillSine (juce::AudioBuffer<float>& buffer, float amplitude, int& phase)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++phase)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, amplitude * std::sin (juce::MathConstants<float>::halfPi * static_cast<float> (phase % 4) + 0.3f));
}

// Holds one run's results. The coefficients are copied into new objects so they outlive the
// equaliser that runSteady destroys on return.
struct Run
{
    float smoothedShelfDb;
    int historySize;
    juce::dsp::IIR::Coefficients<float>::Ptr shelf, peak;
};

// setIntensity is called before every block, so the case's intensity applies from the first
// processed block.
Run runSteady (float intensity, float amplitude, int blocks)
{
    tolvo::AdaptiveAirEq eq;
    eq.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });

    juce::AudioBuffer<float> buffer (2, blockSize);
    int phase = 0;
    for (int b = 0; b < blocks; ++b)
    {
        fillSine (buffer, amplitude, phase);
        eq.setIntensity (intensity);
        eq.process (buffer);
    }

    return { eq.getSmoothedShelfDb(), eq.getHistorySize(),
             new juce::dsp::IIR::Coefficients<float> (eq.getShelfCoefficients()),
             new juce::dsp::IIR::Coefficients<float> (eq.getPeakCoefficients()) };
}

// Converts the filter's linear magnitude at hz into dB at the fixed test rate.
double magnitudeDb (const juce::dsp::IIR::Coefficients<float>& coefficients, double hz)
{
    return 20.0 * std::log10 (coefficients.getMagnitudeForFrequency (hz, sampleRate));
}

TEST (AdaptiveAirEq, ShelfConvergesToTheLevelRule)
{
    // A steady level sits 12 dB below its own reference, that is 10 dB into the 44 dB fade
    // window: t = 10 / 44, boost = 14 * (1 - t^2 (3 - 2t)).
    const auto t = 10.0f / 44.0f;
    // With t = 10/44 ≈ 0.227, the smoothstep term is about 0.131, so the faded boost is about
    // 12.16 dB instead of 14 dB.
    const auto fadedBoost = 14.0f * (1.0f - t * t * (3.0f - 2.0f * t));

    struct Case
    {
        const char* name;
        float intensity, amplitude;
        float expectedShelfDb, expectedPeakDb;
    };

    // Before the fade, intensity maps linearly from -14 dB at 0, through 0 dB at 0.5, to +14 dB at
    // 1. Only boosts fade with level. The peak dips only for boosts, reaching -3 dB at full
    // intensity and -1.5 dB at three quarters.
    const Case cases[] = {
        { "full boost, loud", 1.0f, 0.5f, fadedBoost, -3.0f },
        { "full boost, moderate", 1.0f, 0.02f, fadedBoost, -3.0f },
        { "full boost, below -50 dB keeps the whole boost", 1.0f, 0.001f, 14.0f, -3.0f },
        { "three quarters", 0.75f, 0.5f, 7.0f * (fadedBoost / 14.0f), -1.5f },
        { "centre is flat", 0.5f, 0.5f, 0.0f, 0.0f },
        { "full cut ignores the level", 0.0f, 0.5f, -14.0f, 0.0f },
        { "quarter cut keeps the peak flat", 0.25f, 0.5f, -7.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // 200 blocks of 512 samples are over two seconds of audio, long enough for the smoother
        // and the history to settle.
        const auto run = runSteady (c.intensity, c.amplitude, 200);
        EXPECT_NEAR (run.smoothedShelfDb, c.expectedShelfDb, 0.01f) << c.name;

        // Cookbook shelves are exact at Nyquist; the peak is exact at its centre.
        EXPECT_NEAR (magnitudeDb (*run.shelf, sampleRate / 2.0), c.expectedShelfDb, 0.02) << c.name << ", shelf";
        EXPECT_NEAR (magnitudeDb (*run.peak, 5670.0), c.expectedPeakDb, 0.02) << c.name << ", peak";
    }
}

TEST (AdaptiveAirEq, SmoothsOncePerBlock)
{
    // From 0 dB towards a -14 dB target, 20 % of the gap closes per block.
    for (const auto blocks : { 1, 2, 5 })
    {
        // Intensity 0 is a cut, which ignores the level, so the target is -14 dB from the first
        // block. After 2 blocks the gain is -14 × (1 − 0.64) = −5.04 dB.
        const auto run = runSteady (0.0f, 0.5f, blocks);
        EXPECT_NEAR (run.smoothedShelfDb, -14.0f * (1.0f - std::pow (0.8f, static_cast<float> (blocks))), 1.0e-4f)
            << blocks << " blocks";
    }
}

TEST (AdaptiveAirEq, HistoryKeepsAboutTwoSecondsOfLevels)
{
    // int(2 * 48000 / 512) = 187 blocks.
    EXPECT_EQ (runSteady (1.0f, 0.5f, 150).historySize, 150) << "filling";
    // 2 × 48000 / 512 = 187.5, truncated to 187 entries.
    EXPECT_EQ (runSteady (1.0f, 0.5f, 400).historySize, 187) << "full";
    // An amplitude of 0.0005 keeps the side chain below the -50 dB floor, so no block enters the
    // history.
    EXPECT_EQ (runSteady (1.0f, 0.0005f, 50).historySize, 0) << "blocks below -50 dB";
}

TEST (AdaptiveAirEq, LoudBlockAgainstAQuietHistoryWithdrawsTheBoost)
{
    tolvo::AdaptiveAirEq eq;
    eq.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 1 });
    eq.setIntensity (1.0f);

    juce::AudioBuffer<float> buffer (1, blockSize);
    int phase = 0;
    for (int b = 0; b < 200; ++b)
    {
        fillSine (buffer, 0.005f, phase); // about -49 dB in the side chain
        eq.process (buffer);
    }

    // 40 dB louder: above the reference + 22 dB, so the target is 0 dB.
    const auto before = eq.getSmoothedShelfDb();
    fillSine (buffer, 0.5f, phase);
    eq.process (buffer);
    // The target jumps to 0 dB, so one smoothing step closes 20 % of the gap and leaves 0.8 of the
    // previous value.
    EXPECT_NEAR (eq.getSmoothedShelfDb(), 0.8f * before, 1.0e-4f) << "one loud block";
}

TEST (AdaptiveAirEq, LongerBlocksThanPreparedMatchShortOnes)
{
    auto runInBlocks = [] (int preparedSize, int processedSize)
    {
        tolvo::AdaptiveAirEq eq;
        eq.prepare ({ sampleRate, static_cast<juce::uint32> (preparedSize), 1 });
        eq.setIntensity (1.0f);
        juce::AudioBuffer<float> buffer (1, processedSize);
        int phase = 0;
        for (int b = 0; b < 20; ++b)
        {
            fillSine (buffer, 0.1f, phase);
            eq.process (buffer);
        }
        return eq.getSmoothedShelfDb();
    };

    // One equaliser is prepared for 128 samples but fed 1024 per call, the other is prepared for
    // 1024. Both must end at the same smoothed gain, so the smoother advances once per process
    // call however the side chain is split.
    EXPECT_NEAR (runInBlocks (128, 1024), runInBlocks (1024, 1024), 1.0e-5f) << "side chain run in pieces";
}

TEST (AdaptiveAirEq, NonFiniteInputRecovers)
{
    tolvo::AdaptiveAirEq eq;
    eq.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });
    eq.setIntensity (1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    int phase = 0;
    fillSine (buffer, 0.1f, phase);
    // A single infinite sample in channel 0 must leave the level sum, the smoothed gain and every
    // output sample finite after four clean blocks.
    buffer.setSample (0, 100, std::numeric_limits<float>::infinity());
    eq.process (buffer);

    for (int b = 0; b < 4; ++b)
    {
        fillSine (buffer, 0.1f, phase);
        eq.process (buffer);
    }

    EXPECT_TRUE (std::isfinite (eq.getLevelSum())) << "level history sum";
    EXPECT_TRUE (std::isfinite (eq.getSmoothedShelfDb())) << "smoothed shelf";
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "channel " << c << ", sample " << i;
}
} // namespace
