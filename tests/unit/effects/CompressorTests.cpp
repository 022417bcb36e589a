#include <gtest/gtest.h>

#include "effects/Compressor.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double sampleRate = 48000.0;
// Every instance lifts its wet path by 2 dB at rest (two gain stages referenced to +1 dB).
const float restingGain = std::pow (10.0f, 2.0f / 20.0f);

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

// Runs a constant (DC) input through a fresh compressor and returns the last output sample. With
// zero time constants the reductions sit on the static curve from the first sample.
float processDc (const tolvo::Compressor::Settings& settings, float input, int channels = 1)
{
    tolvo::Compressor compressor;
    compressor.prepare (sampleRate);
    compressor.settings = settings;
    auto buffer = constantBuffer (channels, 16, input);
    compressor.process (buffer, buffer);
    return buffer.getSample (0, 15);
}

tolvo::Compressor::Settings stageA()
{
    tolvo::Compressor::Settings s;
    s.thresholdDb = -33.0f;
    s.ratio = 10.0f;
    s.knee = 0.3f;
    return s;
}

tolvo::Compressor::Settings hardKnee (float thresholdDb, float ratio)
{
    tolvo::Compressor::Settings s;
    s.thresholdDb = thresholdDb;
    s.ratio = ratio;
    return s;
}

tolvo::Compressor::Settings expander (float thresholdDb, float ratio)
{
    tolvo::Compressor::Settings s;
    s.expanderThresholdDb = thresholdDb;
    s.expanderRatio = ratio;
    return s;
}

struct CurveCase
{
    const char* name;
    tolvo::Compressor::Settings settings;
    float levelDb;
    float reductionDb; // total of compressor and expander reduction on the static curves
};

// Reductions worked out by hand from the curve: the knee of stage A runs from -35.025 dB
// (threshold - 2.025) to -32.7975 dB (threshold + 2.025 / 10), and above it the ratio applies
// from the knee start.
const CurveCase curveCases[] = {
    { "below knee", stageA(), -40.0f, 0.0f },
    { "at knee start", stageA(), -35.025f, 0.0f },
    { "inside knee", stageA(), -34.0f, 0.424495f },
    { "at threshold", stageA(), -33.0f, 1.656818f },
    { "above knee", stageA(), -20.0f, 13.5225f },
    { "hard knee below threshold", hardKnee (-20.0f, 4.0f), -24.0f, 0.0f },
    { "hard knee above threshold", hardKnee (-20.0f, 4.0f), -8.0f, 9.0f },
    { "ratio 31 limits as 200", hardKnee (-1.0f, 31.0f), 0.0f, 0.995f },
    { "ratio 200", hardKnee (-1.0f, 200.0f), 0.0f, 0.995f },
    { "expander below threshold", expander (-30.0f, 2.0f), -40.0f, 10.0f },
    { "expander above threshold", expander (-30.0f, 2.0f), -25.0f, 0.0f },
    { "expander ratio 8", expander (-30.0f, 8.0f), -33.0f, 21.0f },
    { "expander ratio 9 gates as 100", expander (-30.0f, 9.0f), -30.5f, 49.5f },
    { "expander ratio 100", expander (-30.0f, 100.0f), -30.5f, 49.5f },
    { "quiet signal floors at -60 dB", stageA(), -70.0f, 0.0f },
};

TEST (Compressor, StaticCurveMatchesWorkedValues)
{
    for (const auto& c : curveCases)
    {
        const auto input = dbToGain (c.levelDb);
        const auto output = processDc (c.settings, input);
        const auto gainDb = 20.0f * std::log10 (output / input);
        EXPECT_NEAR (gainDb, 2.0f - c.reductionDb, 1.0e-3f) << c.name;
    }
}

TEST (Compressor, ExpanderCanUseTheCompressorThreshold)
{
    auto settings = expander (0.0f, 2.0f);
    settings.thresholdDb = -30.0f;
    settings.useCompressorThreshold = true;

    // Compression above -30 dB does not reach a level of -40 dB; the expander below -30 dB does.
    const auto input = dbToGain (-40.0f);
    const auto gainDb = 20.0f * std::log10 (processDc (settings, input) / input);
    EXPECT_NEAR (gainDb, 2.0f - 10.0f, 1.0e-3f) << "expander at the compressor threshold";
}

TEST (Compressor, MakeupMixAndAutoMakeupScaleTheWetPath)
{
    struct Case
    {
        const char* name;
        float makeupGain, mix;
        bool autoMakeup;
        float expectedGain; // output / input for a signal below every threshold
    };

    // Auto makeup with threshold -20 dB and ratio 4: 1 + 3 / 1000 * (10 - 1) = 1.027.
    const Case cases[] = {
        { "unity", 1.0f, 1.0f, false, restingGain },
        { "makeup 2", 2.0f, 1.0f, false, 2.0f * restingGain },
        { "mix 0 leaves the signal", 2.0f, 0.0f, false, 1.0f },
        { "mix 0.25", 2.0f, 0.25f, false, 0.75f + 0.25f * 2.0f * restingGain },
        { "auto makeup", 1.0f, 1.0f, true, 1.027f * restingGain },
    };

    for (const auto& c : cases)
    {
        auto settings = hardKnee (-20.0f, 4.0f);
        settings.makeupGain = c.makeupGain;
        settings.mix = c.mix;
        settings.autoMakeup = c.autoMakeup;

        const auto input = dbToGain (-50.0f);
        EXPECT_NEAR (processDc (settings, input) / input, c.expectedGain, 1.0e-5f) << c.name;
    }
}

TEST (Compressor, DetectorAveragesSignedChannels)
{
    tolvo::Compressor compressor;
    compressor.prepare (sampleRate);
    compressor.settings = hardKnee (-20.0f, 4.0f);

    // Full-scale stereo in opposite phase detects as silence: only the resting gains apply.
    juce::AudioBuffer<float> buffer (2, 8);
    for (int i = 0; i < 8; ++i)
    {
        buffer.setSample (0, i, 1.0f);
        buffer.setSample (1, i, -1.0f);
    }
    compressor.process (buffer, buffer);

    EXPECT_NEAR (buffer.getSample (0, 7), restingGain, 1.0e-5f) << "left of an opposite-phase pair";
    EXPECT_NEAR (buffer.getSample (1, 7), -restingGain, 1.0e-5f) << "right of an opposite-phase pair";
}

TEST (Compressor, ExternalSidechainDrivesTheReduction)
{
    tolvo::Compressor compressor;
    compressor.prepare (sampleRate);
    compressor.settings = hardKnee (-20.0f, 4.0f);
    compressor.settings.externalSidechain = true;

    auto buffer = constantBuffer (1, 8, 0.01f);
    auto sidechain = constantBuffer (2, 8, dbToGain (-8.0f));
    compressor.process (buffer, sidechain);

    // -8 dB on the side chain reduces by 9 dB; the quiet main signal only carries that gain.
    EXPECT_NEAR (20.0f * std::log10 (buffer.getSample (0, 7) / 0.01f), 2.0f - 9.0f, 1.0e-3f) << "side-chained";
    EXPECT_NEAR (compressor.getCompressorGain(), dbToGain (1.0f - 9.0f), 1.0e-5f) << "published compressor gain";
    EXPECT_NEAR (compressor.getExpanderGain(), dbToGain (1.0f), 1.0e-5f) << "published expander gain";
}

TEST (Compressor, TimeConstantsFollowOnePoleCurves)
{
    struct Case
    {
        const char* name;
        float attackMs, releaseMs;
        float fromDb, toDb; // detector levels before and after the step
        int samplesAfterStep;
        float expectedReductionDb;
    };

    // Hard knee at -20 dB, ratio 4: -8 dB reduces by 9 dB, -40 dB by nothing.
    const auto releaseCoef = std::exp (-1.0 / (0.08 * sampleRate)); // 80 ms
    const auto attackCoef = std::exp (-1.0 / (0.001 * sampleRate));  // 1 ms
    const Case cases[] = {
        { "release 80 ms", 0.0f, 80.0f, -8.0f, -40.0f, 3840, static_cast<float> (9.0 * std::pow (releaseCoef, 3840)) },
        { "instant attack", 0.0f, 80.0f, -40.0f, -8.0f, 1, 9.0f },
        { "attack 1 ms", 1.0f, 80.0f, -40.0f, -8.0f, 48, static_cast<float> (9.0 * (1.0 - std::pow (attackCoef, 48))) },
        { "instant release", 1.0f, 0.0f, -8.0f, -40.0f, 1, 0.0f },
    };

    for (const auto& c : cases)
    {
        tolvo::Compressor compressor;
        compressor.prepare (sampleRate);
        compressor.settings = hardKnee (-20.0f, 4.0f);

        // Settle on the first level with zero time constants, then switch them on for the step.
        auto before = constantBuffer (1, 4, dbToGain (c.fromDb));
        compressor.process (before, before);
        compressor.settings.attackMs = c.attackMs;
        compressor.settings.releaseMs = c.releaseMs;

        auto after = constantBuffer (1, c.samplesAfterStep, dbToGain (c.toDb));
        compressor.process (after, after);
        EXPECT_NEAR (compressor.getCompressorReductionDb(), c.expectedReductionDb, 5.0e-3f) << c.name;
    }
}

TEST (Compressor, NonFiniteInputDoesNotPoisonLaterSamples)
{
    tolvo::Compressor compressor;
    compressor.prepare (sampleRate);
    compressor.settings = stageA();
    compressor.settings.releaseMs = 80.0f;

    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto buffer = constantBuffer (2, 64, 0.1f);
        buffer.setSample (0, 10, bad);
        compressor.process (buffer, buffer);

        EXPECT_TRUE (std::isfinite (compressor.getCompressorReductionDb())) << "reduction after " << bad;
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, 63))) << "last sample after " << bad;
        EXPECT_TRUE (std::isfinite (buffer.getSample (1, 10))) << "other channel at the bad sample, " << bad;
    }
}

TEST (Compressor, DegenerateSettingsStayFinite)
{
    struct Case
    {
        const char* name;
        tolvo::Compressor::Settings settings;
    };

    auto zeroWidthKnee = stageA();
    zeroWidthKnee.thresholdDb = -60.0f;
    auto zeroRatio = hardKnee (-20.0f, 0.0f);
    auto negativeRatio = stageA();
    negativeRatio.ratio = -3.0f;

    const Case cases[] = {
        { "soft knee at -60 dB threshold", zeroWidthKnee },
        { "ratio 0", zeroRatio },
        { "negative ratio", negativeRatio },
    };

    for (const auto& c : cases)
        for (const auto level : { 0.0005f, 0.01f, 0.5f })
            EXPECT_TRUE (std::isfinite (processDc (c.settings, level))) << c.name << " at " << level;
}
} // namespace
