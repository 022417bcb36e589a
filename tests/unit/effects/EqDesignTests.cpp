/*
 * Checks the filter designs in EqDesigns against measured magnitudes, the framework's own
 * coefficient factories and biquad stability. Responses are read from the designed coefficients
 * with getMagnitudeForFrequency and converted to decibels, while stability is judged from the
 * normalised feedback terms alone. The cases cover the three EQ bands across rates and gains,
 * rejected band numbers, a zero rate and non-finite gains. They also cover the telephone cutoffs
 * and the four-stage phone chains. Last comes the rule that pulls a corner above 0.49 of the
 * sample rate back to that limit or drops the filter, by kind.
 */
#include <gtest/gtest.h>

#include "effects/EqDesigns.h"

#include <cmath>
#include <limits>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;
using Stage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, Coefficients>;
using PhoneChain = juce::dsp::ProcessorChain<Stage, Stage, Stage, Stage>;

// These are 10^(±15/20) = 10^±0.75, about 0.1778 and 5.623 as linear gains.
const float minGain = std::pow (10.0f, -0.75f); // -15 dB
const float maxGain = std::pow (10.0f, 0.75f);  // +15 dB

// A magnitude of exactly 0 gives minus infinity here, which still compares below any finite floor
// such as -100 dB.
double magnitudeDb (const Coefficients& coefficients, double frequencyHz, double sampleRate)
{
    return 20.0 * std::log10 (coefficients.getMagnitudeForFrequency (frequencyHz, sampleRate));
}

// A biquad is stable when both poles lie inside the unit circle (the stability triangle).
bool isStable (const Coefficients& coefficients)
{
    const auto* c = coefficients.getRawCoefficients(); // b0 b1 b2 a1 a2, normalised
    const auto a1 = c[3], a2 = c[4];
    // |a2| is the product of the pole magnitudes and must stay below 1. For example, a1 = -1.8 and
    // a2 = 0.81 (a double pole at 0.9) pass, since 1.8 < 1.81. Poles exactly on the circle fail,
    // because both tests are strict.
    return std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2;
}

TEST (EqDesigns, BandsReachTheirGainAtTheCentre)
{
    struct Case
    {
        const char* name;
        int band;
        double measureHz;
        double expectedDbPerDbOfGain; // a shelf reaches half its gain at its corner
        double toleranceDb;           // single-precision coefficients lose accuracy near DC
    };

    // The plateau is read at 0.2 Hz, far below the 100 Hz corner, so its wider tolerance covers
    // the near-DC loss noted above.
    const Case cases[] = {
        { "low shelf plateau", 1, 0.2, 1.0, 0.08 },
        { "low shelf corner", 1, 100.0, 0.5, 0.02 },
        { "mid peak centre", 2, 700.0, 1.0, 0.02 },
        { "high peak centre", 3, 3900.0, 1.0, 0.02 },
    };

    // At 0 dB (gain 1) every case expects 0 dB, so the middle gain also checks flatness at each
    // measuring point.
    for (const auto sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
            for (const auto gain : { minGain, 1.0f, maxGain })
            {
                Coefficients coefficients;
                ASSERT_TRUE (tolvo::designEqBand (c.band, gain, sampleRate, coefficients)) << c.name;

                // For example, the low-shelf corner at +15 dB expects 0.5 × 20 × 0.75 = 7.5 dB.
                const auto expectedDb = c.expectedDbPerDbOfGain * 20.0 * std::log10 (gain);
                EXPECT_NEAR (magnitudeDb (coefficients, c.measureHz, sampleRate), expectedDb, c.toleranceDb)
                    << c.name << ", gain " << gain << ", " << sampleRate << " Hz";
            }
}

TEST (EqDesigns, UnityGainIsFlat)
{
    for (int band = 1; band <= 3; ++band)
    {
        Coefficients coefficients;
        tolvo::designEqBand (band, 1.0f, 48000.0, coefficients);
        for (const auto hz : { 20.0, 100.0, 1000.0, 10000.0, 20000.0 })
            EXPECT_NEAR (magnitudeDb (coefficients, hz, 48000.0), 0.0, 1.0e-4) << "band " << band << " at " << hz << " Hz";
    }
}

TEST (EqDesigns, MatchTheFrameworkFactories)
{
    constexpr double rate = 48000.0;
    const auto gain = 2.5f;

    struct Case
    {
        const char* name;
        int band;
        Coefficients::Ptr reference;
    };

    // The corner frequencies and Q values (100 Hz and 0.45, 700 Hz and 0.35, 3900 Hz and 0.25) pin
    // down the band designs. EXPECT_EQ below demands bit-identical coefficients, not close ones.
    const Case cases[] = {
        { "low shelf", 1, Coefficients::makeLowShelf (rate, 100.0f, 0.45f, gain) },
        { "mid peak", 2, Coefficients::makePeakFilter (rate, 700.0f, 0.35f, gain) },
        { "high peak", 3, Coefficients::makePeakFilter (rate, 3900.0f, 0.25f, gain) },
    };

    for (const auto& c : cases)
    {
        Coefficients designed;
        tolvo::designEqBand (c.band, gain, rate, designed);
        ASSERT_EQ (designed.coefficients.size(), c.reference->coefficients.size()) << c.name;
        for (int i = 0; i < designed.coefficients.size(); ++i)
            EXPECT_EQ (designed.coefficients[i], c.reference->coefficients[i]) << c.name << ", coefficient " << i;
    }

    // A telephone amount of 0.5 gives the 12935 Hz corner. It is compared with makeLowPass at its
    // default Q.
    Coefficients lowPass;
    lowPass = tolvo::phoneLowPassStage (0.5f, rate);
    const auto reference = Coefficients::makeLowPass (rate, 12935.0f);
    for (int i = 0; i < lowPass.coefficients.size(); ++i)
        EXPECT_EQ (lowPass.coefficients[i], reference->coefficients[i]) << "phone low-pass, coefficient " << i;
}

TEST (EqDesigns, OtherBandNumbersChangeNothing)
{
    for (const auto band : { 0, 4, 5, -1 })
    {
        // Arbitrary non-default coefficients make any write by a rejected band visible.
        Coefficients coefficients (1.0f, 2.0f, 3.0f, 1.0f, 0.5f, 0.25f);
        const auto before = coefficients.coefficients;
        EXPECT_FALSE (tolvo::designEqBand (band, 2.0f, 48000.0, coefficients)) << "band " << band;
        EXPECT_EQ (coefficients.coefficients, before) << "band " << band;
    }
}

TEST (EqDesigns, UnknownRateDesignsAt44100)
{
    Coefficients atZero, at44100;
    // A rate of 0 must produce exactly the 44.1 kHz design.
    tolvo::designEqBand (2, maxGain, 0.0, atZero);
    tolvo::designEqBand (2, maxGain, 44100.0, at44100);
    EXPECT_EQ (atZero.coefficients, at44100.coefficients) << "rate 0";
}

TEST (EqDesigns, PhoneCutoffsFollowTheAmount)
{
    struct Case
    {
        float telephone, lowPassHz, highPassHz;
    };

    // The cases fit straight lines in the amount t: low-pass 20000 - 14130 t and high-pass 20 +
    // 805 t, so t = 0.5 gives 12935 and 422.5. The results at -1 and 2 equal those at 0 and 1, so
    // t is clamped.
    const Case cases[] = {
        { 0.0f, 20000.0f, 20.0f },
        { 0.5f, 12935.0f, 422.5f },
        { 1.0f, 5870.0f, 825.0f },
        { -1.0f, 20000.0f, 20.0f },
        { 2.0f, 5870.0f, 825.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (tolvo::phoneLowPassCutoffHz (c.telephone), c.lowPassHz, 1.0e-3f) << "low-pass at " << c.telephone;
        EXPECT_NEAR (tolvo::phoneHighPassCutoffHz (c.telephone), c.highPassHz, 1.0e-3f) << "high-pass at " << c.telephone;
    }
}

TEST (EqDesigns, PhoneChainsAreTwelveDecibelsDownAtTheirCutoffs)
{
    constexpr double rate = 48000.0;

    for (const auto telephone : { 0.0f, 0.5f, 1.0f })
    {
        PhoneChain lowPass, highPass;
        tolvo::designPhoneChains (lowPass, highPass, telephone, rate);

        // Adding the four stages' dB equals the dB of the cascade, since the magnitudes multiply.
        const auto chainDb = [&] (PhoneChain& chain, double hz)
        {
            return magnitudeDb (*chain.get<0>().state, hz, rate) + magnitudeDb (*chain.get<1>().state, hz, rate)
                 + magnitudeDb (*chain.get<2>().state, hz, rate) + magnitudeDb (*chain.get<3>().state, hz, rate);
        };

        const auto lowHz = tolvo::phoneLowPassCutoffHz (telephone);
        const auto highHz = tolvo::phoneHighPassCutoffHz (telephone);
        // -12.04 dB is four stages each 3.01 dB down at the shared cutoff.
        EXPECT_NEAR (chainDb (lowPass, lowHz), -12.04, 0.02) << "low-pass at its cut-off, t " << telephone;
        EXPECT_NEAR (chainDb (highPass, highHz), -12.04, 0.02) << "high-pass at its cut-off, t " << telephone;
        EXPECT_NEAR (chainDb (highPass, highHz * 10.0), 0.0, 0.01) << "high-pass a decade up, t " << telephone;
        // One octave below, four second-order Butterworth-like high-pass stages reach about 4 ×
        // -12.3 = -49 dB, so a weaker slope fails.
        EXPECT_LT (chainDb (highPass, highHz / 2.0), -45.0) << "high-pass an octave down, t " << telephone;

        // The three later low-pass stages must repeat stage 0 exactly; the high-pass stages are
        // not compared.
        const juce::Array<float>* stages[] = { &lowPass.get<1>().state->coefficients,
                                               &lowPass.get<2>().state->coefficients,
                                               &lowPass.get<3>().state->coefficients };
        for (const auto* stage : stages)
            EXPECT_EQ (*stage, lowPass.get<0>().state->coefficients) << "low-pass stages equal, t " << telephone;
    }
}

TEST (EqDesigns, CornersStayBelowNyquistAtLowRates)
{
    struct Case
    {
        double sampleRate;
        bool limited; // whether the 20 kHz low-pass corner has to move
    };

    // The limit is 0.49 × rate: 10804.5 Hz at 22.05 kHz and 15680 Hz at 32 kHz force the 20 kHz
    // corner down, while 21609 Hz at 44.1 kHz already clears it.
    const Case cases[] = { { 22050.0, true }, { 32000.0, true }, { 44100.0, false }, { 48000.0, false }, { 192000.0, false } };

    for (const auto& c : cases)
    {
        Coefficients lowPass;
        lowPass = tolvo::phoneLowPassStage (0.0f, c.sampleRate);
        EXPECT_TRUE (isStable (lowPass)) << "phone low-pass at " << c.sampleRate;

        const auto unlimited = Coefficients::makeLowPass (c.sampleRate, 20000.0f);
        // Any exact difference from makeLowPass at 20 kHz counts as the corner having moved.
        EXPECT_EQ (lowPass.coefficients != unlimited->coefficients, c.limited) << "corner moved at " << c.sampleRate;

        for (int band = 1; band <= 3; ++band)
        {
            Coefficients eq;
            tolvo::designEqBand (band, maxGain, c.sampleRate, eq);
            EXPECT_TRUE (isStable (eq)) << "band " << band << " at " << c.sampleRate;
        }
    }

    EXPECT_FLOAT_EQ (static_cast<float> (tolvo::cornerLimitHz (32000.0)), 15680.0f) << "limit at 32 kHz";
}

// Above the corner limit each kind of design becomes what the rule says: a low-pass, high-pass or
// low shelf at the limit, a peak or high shelf left out (flat), a band-pass left out (silent).
// At or below the limit every design is the framework's, untouched.
TEST (EqDesigns, TheCornerRuleByKind)
{
    using Design = void (*) (Coefficients&, double, float);
    enum Outcome { framework, atLimit, flat, silent };

    struct Case
    {
        const char* name;
        Design design;
        Coefficients::Ptr (*reference) (double, float);
        Outcome aboveLimit;
    };

    // One Q and one gain are shared by all six kinds, so each design can be compared bit for bit
    // with its factory at either frequency.
    constexpr float q = 0.8f, gain = 3.0f;
    const Case cases[] = {
        { "low-pass", [] (Coefficients& c, double r, float f) { tolvo::designLowPass (c, r, f, q); },
          [] (double r, float f) { return Coefficients::makeLowPass (r, f, q); }, atLimit },
        { "high-pass", [] (Coefficients& c, double r, float f) { tolvo::designHighPass (c, r, f, q); },
          [] (double r, float f) { return Coefficients::makeHighPass (r, f, q); }, atLimit },
        { "low shelf", [] (Coefficients& c, double r, float f) { tolvo::designLowShelf (c, r, f, q, gain); },
          [] (double r, float f) { return Coefficients::makeLowShelf (r, f, q, gain); }, atLimit },
        { "peak", [] (Coefficients& c, double r, float f) { tolvo::designPeak (c, r, f, q, gain); },
          [] (double r, float f) { return Coefficients::makePeakFilter (r, f, q, gain); }, flat },
        { "high shelf", [] (Coefficients& c, double r, float f) { tolvo::designHighShelf (c, r, f, q, gain); },
          [] (double r, float f) { return Coefficients::makeHighShelf (r, f, q, gain); }, flat },
        { "band-pass", [] (Coefficients& c, double r, float f) { tolvo::designBandPass (c, r, f, q); },
          [] (double r, float f) { return Coefficients::makeBandPass (r, f, q); }, silent },
    };

    struct Corner
    {
        double rate;
        float hz;
    };
    // 10 kHz at 22.05 kHz lies just below the limit (10804.5 Hz); the others lie above it, at
    // Nyquist (20 kHz) or beyond.
    const Corner corners[] = { { 22050.0, 10000.0f }, { 20000.0, 10000.0f }, { 16000.0, 10000.0f }, { 8000.0, 5000.0f } };

    for (const auto& c : cases)
        for (const auto& corner : corners)
        {
            // This mirrors the rule: the limit is 0.49 × rate, taken in float, and only a corner
            // strictly above it is changed.
            const auto limit = static_cast<float> (0.49 * corner.rate);
            const auto above = corner.hz > limit;
            const auto outcome = above ? c.aboveLimit : framework;
            const auto name = juce::String (c.name) + ", " + juce::String (corner.hz) + " Hz at " + juce::String (corner.rate);

            Coefficients designed;
            c.design (designed, corner.rate, corner.hz);
            EXPECT_TRUE (isStable (designed)) << name;

            const juce::Array<float>* expected = nullptr;
            const auto atFramework = c.reference (corner.rate, corner.hz);
            const auto atTheLimit = c.reference (corner.rate, limit);
            // The flat set passes input unchanged (b0 = 1, a0 = 1). The silent set has an all-zero
            // numerator, so a dropped band-pass outputs nothing.
            const Coefficients flatSet (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f), silentSet (0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            switch (outcome)
            {
                case framework: expected = &atFramework->coefficients; break;
                case atLimit: expected = &atTheLimit->coefficients; break;
                case flat: expected = &flatSet.coefficients; break;
                case silent: expected = &silentSet.coefficients; break;
            }
            EXPECT_EQ (designed.coefficients, *expected) << name << " (exact coefficients)";
        }
}

// The rule itself, for every kind: unchanged below the limit; above it (or for a corner that is
// not a number) at the limit, in band or left out by kind. Crossovers have no biquad design of
// their own (the doubler and the multiband split take tan of the corner), so they are held here.
TEST (EqDesigns, TheCornerRuleItself)
{
    using Kind = tolvo::CornerKind;
    struct Case
    {
        const char* name;
        Kind kind;
        bool inBandAbove;
    };
    const Case cases[] = { { "low-pass", Kind::lowPass, true },   { "high-pass", Kind::highPass, true },
                           { "crossover", Kind::crossover, true }, { "low shelf", Kind::lowShelf, true },
                           { "peak", Kind::peak, false },          { "high shelf", Kind::highShelf, false },
                           { "band-pass", Kind::bandPass, false } };

    for (const auto& c : cases)
    {
        // 7840 Hz is exactly 0.49 × 16000, so the limit itself still counts as in band and keeps
        // its value.
        const auto below = tolvo::designCorner (c.kind, 7840.0, 16000.0);
        EXPECT_EQ (below.hz, 7840.0) << c.name << " at the limit (exact)";
        EXPECT_TRUE (below.inBand) << c.name << " at the limit";

        // Half a hertz over the limit already moves the corner, and a NaN corner is handled like
        // one above the limit.
        for (const auto hz : { 7840.5, 8000.0, 12000.0, std::numeric_limits<double>::quiet_NaN() })
        {
            const auto above = tolvo::designCorner (c.kind, hz, 16000.0);
            // Every kind reports the limit as its frequency. Only inBand differs: true where the
            // corner is pulled in, false for the kinds that are dropped.
            EXPECT_EQ (above.hz, 0.49 * 16000.0) << c.name << ", " << hz << " Hz at 16 kHz (exact)";
            EXPECT_EQ (above.inBand, c.inBandAbove) << c.name << ", " << hz << " Hz at 16 kHz";
        }
    }
}

TEST (EqDesigns, NonFiniteGainDesignsFlat)
{
    Coefficients coefficients;
    tolvo::designEqBand (2, std::numeric_limits<float>::infinity(), 48000.0, coefficients);
    // An infinite gain must leave the mid peak at 0 dB at its centre rather than yielding NaN
    // coefficients.
    EXPECT_NEAR (magnitudeDb (coefficients, 700.0, 48000.0), 0.0, 1.0e-4) << "infinite gain";

    // Zero gain on the high peak must give finite coefficients and a centre response more than 100
    // dB down.
    tolvo::designEqBand (3, 0.0f, 48000.0, coefficients);
    for (const auto value : coefficients.coefficients)
        EXPECT_TRUE (std::isfinite (value)) << "zero gain coefficient";
    EXPECT_LT (magnitudeDb (coefficients, 3900.0, 48000.0), -100.0) << "zero gain floors, not NaN";
}
} // namespace
