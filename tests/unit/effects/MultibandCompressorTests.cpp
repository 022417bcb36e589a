/*
 * Checks the coefficients that the band splitter, per-band compressor, multiband stage and de-ess
 * detector derive from their public settings, rather than any processed audio. Each test builds a
 * fresh object, sets fields or calls prepare, updateCoefficients, configureForDeEss or reset, then
 * reads the results back through getters. It compares them with closed-form values recomputed
 * here. The splitter tests also fix which filter indices belong to which crossover, and the stage
 * tests fix which bands the de-ess preset touches.
 */
#include <gtest/gtest.h>

#include "effects/DeEssDetector.h"
#include "effects/MultibandCompressor.h"

#include <cmath>

namespace
{
using tolvo::BandCompressor;
using tolvo::BandSplitter;
using tolvo::MultibandCompressor;

// Double-precision pi, so the expected tan and exp values are recomputed more precisely than the
// tolerances they are checked with.
constexpr double pi = 3.14159265358979323846;

// Recomputes a crossover filter's coefficients for a cutoff: the prewarped g = tan(pi fc / fs), h
// = 1 / (1 + sqrt2 g + g²) and R2plusG = sqrt2 + g. For 2000 Hz at 44.1 kHz, g ≈ 0.1434. g is
// checked relative to itself because it grows steeply toward Nyquist, while h and R2plusG use an
// absolute tolerance.
void expectCrossoverAt (const BandSplitter::CrossoverFilter& filter, double cutoffHz, double sampleRate, const std::string& name)
{
    const double g = std::tan (pi * cutoffHz / sampleRate);
    EXPECT_NEAR (filter.g, g, 1.0e-6 * g) << name << ": g";
    EXPECT_NEAR (filter.h, 1.0 / (1.0 + std::sqrt (2.0) * g + g * g), 1.0e-6) << name << ": h";
    EXPECT_NEAR (filter.R2plusG, std::sqrt (2.0) + g, 1.0e-6) << name << ": R2plusG";
}

TEST (BandSplitter, CrossoverLayoutAndCoefficients)
{
    BandSplitter splitter;
    // Coefficients already exist before prepare: filter 17, the last of eighteen, holds 2000 Hz at
    // 44.1 kHz.
    expectCrossoverAt (splitter.getFilter (17), 2000.0, 44100.0, "construction");

    // Index of each crossover's first filter. Crossovers 1 to 3 own two filters each and 4 to 7
    // own three, so crossover 5 starts at 6 + 3 = 9 and the last filter is 15 + 2 = 17.
    const int firstFilters[] = { 0, 2, 4, 6, 9, 12, 15 };
    for (int k = 1; k <= 7; ++k)
    {
        EXPECT_EQ (BandSplitter::firstFilterOfCrossover (k), firstFilters[k - 1]) << "crossover " << k;
        EXPECT_EQ (BandSplitter::filterCountOfCrossover (k), k <= 3 ? 2 : 3) << "crossover " << k;
    }

    splitter.prepare (48000.0, 256, 2);
    // The filter state is sized by channel count, so two channels give 2 × 4 values.
    EXPECT_EQ (splitter.getFilter (5).state.size(), 8u) << "four state values per channel";

    // After prepare at 48 kHz, every filter of every crossover k must be tuned to
    // crossoverFrequencies[k - 1]. These are read from the splitter itself, so its defaults need
    // not be restated here.
    for (int k = 1; k <= 7; ++k)
        for (int f = BandSplitter::firstFilterOfCrossover (k); f < BandSplitter::firstFilterOfCrossover (k) + BandSplitter::filterCountOfCrossover (k); ++f)
            expectCrossoverAt (splitter.getFilter (f), splitter.crossoverFrequencies[(size_t) k - 1], 48000.0,
                               "eight bands, filter " + std::to_string (f));

    // With three bands only crossovers 1 and 2 are recomputed; the rest keep their coefficients.
    splitter.crossoverFrequencies[0] = 12000.0f;
    splitter.crossoverFrequencies[1] = 5500.0f;
    splitter.crossoverFrequencies[2] = 3000.0f;
    // bandCount decides how many crossovers updateCoefficients revisits; three bands need two.
    splitter.bandCount = 3;
    splitter.updateCoefficients();
    // Filter 1 is the second filter of crossover 1 and filter 3 the second of crossover 2. Filter
    // 4, the first of crossover 3, ignores the new 3000 Hz and keeps the 10000 Hz it got in the
    // eight-band pass above.
    expectCrossoverAt (splitter.getFilter (1), 12000.0, 48000.0, "three bands, crossover 1");
    expectCrossoverAt (splitter.getFilter (3), 5500.0, 48000.0, "three bands, crossover 2");
    expectCrossoverAt (splitter.getFilter (4), 10000.0, 48000.0, "three bands, crossover 3 untouched");
}

TEST (BandCompressor, DerivedValuesFollowTheSettings)
{
    // One parameter set and the values updateCoefficients must derive from it: linear is the
    // threshold as a gain, and lower and upper are the knee edges as gains.
    struct Row
    {
        const char* name;
        float thresholdDb, ratio, kneeDb;
        int mode;
        bool halfMakeup, fullMakeup, squared;
        float linear, slope, makeup, lower, upper;
    };

    // l25 ≈ 0.0562 is -25 dB as a gain and k2 ≈ 1.259 is 2 dB, so a 2 dB knee around -25 dB spans
    // -27 to -23 dB, the lower and upper columns.
    const float l25 = std::pow (10.0f, -25.0f / 20.0f), k2 = std::pow (10.0f, 2.0f / 20.0f);
    // Slope is 1/ratio, except that full make-up and the limiter ratio expect 0. Full make-up
    // cancels the threshold (+25 dB), and half make-up gives 25 × (1 - 1/4) / 2 = 9.375 dB. Mode 1
    // keeps unity make-up with both flags set. The squared domain reads -20 dB as a power, 0.01,
    // and -200 dB yields a zero threshold.
    const Row rows[] = {
        { "construction defaults", 0.0f, 1.0f, 0.0f, 0, false, false, false, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f },
        { "de-ess at 0.5", -25.0f, 4.03f, 2.0f, 0, false, false, false, l25, 1.0f / 4.03f, 1.0f, l25 / k2, l25 * k2 },
        { "full make-up", -25.0f, 4.0f, 2.0f, 0, false, true, false, l25, 0.0f, std::pow (10.0f, 25.0f / 20.0f), l25 / k2, l25 * k2 },
        { "half make-up", -25.0f, 4.0f, 2.0f, 0, true, false, false, l25, 0.25f, std::pow (10.0f, 25.0f * 0.75f / 40.0f), l25 / k2, l25 * k2 },
        { "make-up ignored in mode 1", -25.0f, 4.0f, 2.0f, 1, true, true, false, l25, 0.25f, 1.0f, l25 / k2, l25 * k2 },
        { "limiter ratio", -10.0f, 20000.0f, 0.0f, 0, false, false, false, std::pow (10.0f, -0.5f), 0.0f, 1.0f,
          std::pow (10.0f, -0.5f), std::pow (10.0f, -0.5f) },
        { "squared domain", -20.0f, 2.0f, 0.0f, 0, false, false, true, 0.01f, 0.5f, 1.0f, 0.01f, 0.01f },
        { "threshold off", -200.0f, 2.0f, 0.0f, 0, false, false, false, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        // A fresh compressor per row, so no derived value carries over from the previous row.
        BandCompressor compressor;
        compressor.thresholdDb = row.thresholdDb;
        compressor.ratio = row.ratio;
        compressor.kneeDb = row.kneeDb;
        compressor.mode = row.mode;
        compressor.halfMakeup = row.halfMakeup;
        compressor.fullMakeup = row.fullMakeup;
        compressor.squaredDomain = row.squared;
        compressor.updateCoefficients();

        const auto& d = compressor.getDerived();
        // The tolerance scales with the threshold but never drops below 1e-5, which covers the
        // zero threshold of the last row.
        EXPECT_NEAR (d.linearThreshold, row.linear, 1.0e-5f * std::max (1.0f, row.linear)) << row.name;
        // A zero linear threshold must give 1e10 in place of an infinite inverse.
        EXPECT_NEAR (d.inverseThreshold, row.linear == 0.0f ? 1.0e10f : 1.0f / row.linear, 1.0e-4f * d.inverseThreshold) << row.name;
        EXPECT_NEAR (d.slope, row.slope, 1.0e-6f) << row.name;
        EXPECT_NEAR (d.makeupGain, row.makeup, 1.0e-5f * row.makeup) << row.name;
        EXPECT_NEAR (d.kneeLower, row.lower, 1.0e-5f) << row.name;
        EXPECT_NEAR (d.kneeUpper, row.upper, 1.0e-5f) << row.name;

        if (row.mode == 0)
        {
            // The knee polynomial passes through the lower knee edge with unit slope.
            const float edge = row.thresholdDb - row.kneeDb;
            // The 0.0001 keeps a zero knee from dividing by zero. For the de-ess row, (1/4.03 - 1)
            // / (4 × 2.0001) ≈ -0.0940.
            const float a = (d.slope - 1.0f) / (4.0f * (row.kneeDb + 0.0001f));
            EXPECT_NEAR (d.kneeA, a, 1.0e-5f) << row.name;
            // The polynomial is evaluated at dB values such as -27, so the loose 1e-2 tolerance
            // absorbs float rounding of the squared term.
            EXPECT_NEAR (d.kneeA * edge * edge + d.kneeB * edge + d.kneeC, edge, 1.0e-2f) << row.name << ": y(T - K)";
            EXPECT_NEAR (2.0f * d.kneeA * edge + d.kneeB, 1.0f, 1.0e-4f) << row.name << ": y'(T - K)";
        }
    }
}

TEST (BandCompressor, TimeCoefficientsAndPrepare)
{
    // settleMs is the settle time that the derived settleCoef must match for that row.
    struct Row { double sampleRate; float attackMs, releaseMs, settleMs; };

    // The 96 kHz row sets zero attack and release, which must give coefficients of exactly 0, an
    // immediate response.
    for (const Row row : { Row { 44100.0, 1.0f, 100.0f, 19.0f }, Row { 48000.0, 5.0f, 20.21f, 20.0f }, Row { 96000.0, 0.0f, 0.0f, 9.0f } })
    {
        BandCompressor compressor;
        compressor.attackMs = row.attackMs;
        compressor.releaseMs = row.releaseMs;
        // Mode 1 is chosen so that the gain state starts at 0, as checked below.
        compressor.mode = 1;
        compressor.prepare ({ row.sampleRate, 128, 2 });

        // t is one sample period in milliseconds, and each coefficient is exp(-2π t / time). At
        // 44.1 kHz with 1 ms attack, t ≈ 0.02268 and the coefficient ≈ 0.8672.
        const double t = 1000.0 / row.sampleRate;
        const auto& d = compressor.getDerived();
        const std::string name = "rate " + std::to_string (row.sampleRate) + " attack " + std::to_string (row.attackMs);
        EXPECT_NEAR (d.attackCoef, row.attackMs == 0.0f ? 0.0 : std::exp (-2.0 * pi * t / row.attackMs), 1.0e-6) << name;
        EXPECT_NEAR (d.releaseCoef, row.releaseMs == 0.0f ? 0.0 : std::exp (-2.0 * pi * t / row.releaseMs), 1.0e-6) << name;
        EXPECT_NEAR (d.settleCoef, std::exp (-2.0 * pi * t / row.settleMs), 1.0e-6) << name;

        // prepare sizes the gain state per channel and a zeroed work buffer of the block size; the
        // last sample of channel 1 is checked.
        ASSERT_EQ (compressor.getGainState().size(), 2u) << name;
        EXPECT_EQ (compressor.getGainState()[1], 0.0f) << name << ": mode 1 starts at 0";
        EXPECT_EQ (compressor.getWorkBuffer().getNumSamples(), 128) << name;
        EXPECT_EQ (compressor.getWorkBuffer().getSample (1, 127), 0.0f) << name;
    }

    // The smoother's G = g / (1 + g) is its gain on the first sample of a step from rest.
    BandCompressor fresh;
    fresh.prepare ({ 44100.0, 64, 2 });
    // auto makes a copy, so resetting and driving it leaves fresh untouched.
    auto smoother = fresh.getSideChainSmoother();
    smoother.reset (0.0f);
    // At 44.1 kHz, g = tan(π × 1000 / 44100) ≈ 0.07136, so G ≈ 0.07136 / 1.07136 ≈ 0.06661.
    EXPECT_NEAR (smoother.processSample (0, 1.0f), 0.06660578f, 1.0e-6f) << "1000 Hz smoother at 44.1 kHz";
}

TEST (MultibandCompressor, DeEssConfiguration)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        MultibandCompressor stage;
        stage.prepare (rate, 512);
        // The preset is applied after prepare, and its time coefficients are checked against this
        // rate.
        stage.configureForDeEss (0.5f);
        const std::string name = "rate " + std::to_string (rate);

        EXPECT_EQ (stage.getBandCount(), 3) << name;
        EXPECT_EQ (stage.getNumChannels(), 2) << name;
        // The work buffer keeps 16 channels and the full block even though only three bands are
        // active.
        EXPECT_EQ (stage.getWorkBuffer().getNumChannels(), 16) << name;
        EXPECT_EQ (stage.getWorkBuffer().getNumSamples(), 512) << name;
        // Filters 0 and 2 are the first filters of crossovers 1 and 2.
        expectCrossoverAt (stage.getSplitter().getFilter (0), 12000.0, rate, name + " crossover 1");
        expectCrossoverAt (stage.getSplitter().getFilter (2), 5500.0, rate, name + " crossover 2");

        // Only band 1, the middle of three, gets the de-ess settings; band 2 keeps its 0 dB
        // threshold.
        const auto& band1 = stage.getBandCompressor (1);
        EXPECT_FLOAT_EQ (band1.thresholdDb, -25.0f) << name;
        EXPECT_FLOAT_EQ (band1.ratio, 4.03f) << name;
        EXPECT_FLOAT_EQ (band1.kneeDb, 2.0f) << name;
        EXPECT_FLOAT_EQ (band1.reservedSetting, 10.0f) << name;
        EXPECT_FLOAT_EQ (band1.releaseMs, 20.21f) << name;
        EXPECT_NEAR (band1.getDerived().releaseCoef, std::exp (-2.0 * pi * (1000.0 / rate) / 20.21), 1.0e-6) << name;
        // The settle time is 19 ms, and the side-chain smoother runs at 200 Hz instead of the 1000
        // Hz seen on a fresh compressor.
        EXPECT_NEAR (band1.getDerived().settleCoef, std::exp (-2.0 * pi * (1000.0 / rate) / 19.0), 1.0e-6) << name;
        EXPECT_FLOAT_EQ (band1.getSideChainSmoother().getCutoffFrequency(), 200.0f) << name;
        EXPECT_FLOAT_EQ (stage.getBandCompressor (2).thresholdDb, 0.0f) << name << ": other bands untouched";

        // Only the middle band is switched on and mixed in fully. Both smoother banks, at index
        // band and band + 8, target unity gain.
        const bool switches[] = { false, true, false };
        for (int band = 0; band < 3; ++band)
        {
            EXPECT_EQ (stage.getBandSwitch (band), switches[band]) << name << " band " << band;
            EXPECT_FLOAT_EQ (stage.getBandMix (band), switches[band] ? 1.0f : 0.0f) << name << " band " << band;
            EXPECT_FLOAT_EQ (stage.getGainSmoother (band).getTargetValue(), 1.0f) << name << " band " << band;
            EXPECT_FLOAT_EQ (stage.getGainSmoother (band + 8).getTargetValue(), 1.0f) << name << " second smoother " << band;
        }

        // reset returns the band's gain state to 1 and zeroes the splitter; state[3] is the last
        // of channel 0's four state values.
        stage.reset();
        EXPECT_FLOAT_EQ (stage.getBandCompressor (1).getGainState()[0], 1.0f) << name << ": reset restores the gain state";
        EXPECT_FLOAT_EQ (stage.getSplitter().getFilter (0).state[3], 0.0f) << name << ": reset clears the splitter";
    }
}

TEST (DeEssDetector, PrepareAndConfiguration)
{
    tolvo::DeEssDetector detector;
    // The sample rate stays 0 until prepare.
    EXPECT_EQ (detector.getSampleRate(), 0.0) << "unprepared";
    EXPECT_FLOAT_EQ (detector.getDetectionFrequencyHz(), 6000.0f) << "construction";
    EXPECT_FLOAT_EQ (detector.getLowPass().getCutoffFrequency(), 2000.0f) << "construction";

    // The detector is prepared with one channel, yet each of the four work buffers has two.
    detector.prepare ({ 48000.0, 256, 1 });
    EXPECT_EQ (detector.getBlockSize(), 256) << "prepared";
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ (detector.getWorkBuffer (b).getNumChannels(), 2) << "work buffer " << b;
        EXPECT_EQ (detector.getWorkBuffer (b).getNumSamples(), 256) << "work buffer " << b;
    }

    detector.configureForDeEss (0.5f);
    EXPECT_FLOAT_EQ (detector.getDetectionFrequencyHz(), 5000.0f) << "configured";
    EXPECT_FLOAT_EQ (detector.getThresholdDb(), -15.0f) << "configured";
    // These coefficients use exp(-1 / (seconds × rate)), without the 2π of the compressor's form:
    // 3 ms at 48 kHz is 144 samples, giving ≈ 0.99308.
    EXPECT_NEAR (detector.getAttackCoef(), std::exp (-1.0 / (0.003 * 48000.0)), 1.0e-7) << "3 ms attack";
    EXPECT_NEAR (detector.getReleaseCoef(), std::exp (-1.0 / (0.025 * 48000.0)), 1.0e-7) << "25 ms release";
    // All three switches stay off after the preset.
    for (int s = 0; s < 3; ++s)
        EXPECT_FALSE (detector.getSwitch (s)) << "switch " << s;
}
} // namespace
