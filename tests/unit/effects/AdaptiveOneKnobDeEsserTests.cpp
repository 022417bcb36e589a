/*
 * Tests a two-band dynamic de-esser driven by a single amount, together with the polynomial
 * arctangent used in its reduction law. Each band cuts with a peak filter: the high band at 8300
 * Hz with Q 0.9, the mid band at 4200 Hz with Q 1.1. Each filter's gain follows a per-channel
 * envelope with a 1.5 ms attack and a 30 ms release. Public per-channel meters expose the gain
 * reduction, a sibilance index, and the band and reference levels. The tests feed sine blocks to
 * process and compare output and meters against targetReductionDb, the peak filter's own
 * magnitude, or a freshly prepared instance.
 */
#include <gtest/gtest.h>

#include "effects/AdaptiveOneKnobDeEsser.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using tolvo::AdaptiveOneKnobDeEsser;

// Continues the sine across calls through sampleIndex, so consecutive blocks join without a phase
// jump. Every channel gets the same samples.
void fillSine (juce::AudioBuffer<float>& buffer, double frequencyHz, double sampleRate, float amplitude, int& sampleIndex)
{
    const double step = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;

    for (int i = 0; i < buffer.getNumSamples(); ++i, ++sampleIndex)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, amplitude * (float) std::sin (step * sampleIndex));
}

// Sums in double so that rounding over a block does not disturb the ratios compared at 0.01.
float rmsOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    double sum = 0.0;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);

    return (float) std::sqrt (sum / buffer.getNumSamples());
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

// Magnitude at atHz of a peak filter designed like one of the de-esser's cuts, with gainDb
// converted to a linear factor. It predicts how far a settled cut lowers a tone.
float peakCutMagnitude (double sampleRate, float centreHz, float q, float gainDb, double atHz)
{
    juce::dsp::IIR::Coefficients<float> design (
        juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (sampleRate, centreHz, q, std::pow (10.0f, gainDb / 20.0f)));
    return (float) design.getMagnitudeForFrequency (atHz, sampleRate);
}

//==============================================================================
TEST (FastAtan, FollowsItsPolynomialAndFold)
{
    // x - x^3/3 + x^5/5 - x^7/7 up to 1, pi/2 minus that of 1/|x| above.
    struct Row { float x, expected; };
    // Check: 1 − 1/3 + 1/5 − 1/7 = 0.72380952. For x = 2 the fold gives 1.5707963 − 0.46346726
    // (the series at 0.5) = 1.10732906, and x = -4 mirrors the series at 0.25.
    const Row rows[] = {
        { 0.0f, 0.0f },
        { 0.25f, 0.24497826f },
        { 0.5f, 0.46346726f },
        { 1.0f, 0.72380952f },
        { -1.0f, -0.72380952f },
        { 2.0f, 1.10732906f },
        { -4.0f, -1.32581807f },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (tolvo::fastAtan (row.x), row.expected, 1.0e-6f) << "x = " << row.x;

    // The fold starts strictly above 1, so the curve steps there.
    EXPECT_NEAR (tolvo::fastAtan (1.0f), 0.7238095f, 1.0e-6f) << "x = 1 takes the polynomial";
    // The looser tolerance allows for the series at 1/1.0001 lying slightly below its value at 1.
    EXPECT_NEAR (tolvo::fastAtan (1.0001f), 1.5707964f - 0.7238095f, 2.0e-4f) << "x just above 1 takes the fold";

    // Near zero the four-term series stays close to the true arctangent, so these arguments must
    // agree within 0.005.
    for (float x = -0.6f; x <= 0.6f; x += 0.05f)
        EXPECT_NEAR (tolvo::fastAtan (x), std::atan (x), 5.0e-3f) << "small argument " << x;
}

// targetReductionDb takes the band RMS, a maximum reduction of -35 dB × amount, and a -60 dB
// threshold. The expected values follow maxDb × fastAtan(angle) / (pi/2), where the angle in
// degrees is the band level in dB above -60. At 0 dB the angle is 60 degrees, fastAtan(1.047) ≈
// 0.851, and −35 × 0.851 / 1.5708 ≈ −18.96.
TEST (AdaptiveOneKnobDeEsser, ReductionLawTable)
{
    struct Row { const char* name; float amount, bandRms, expectedDb; };
    const Row rows[] = {
        { "amount 1 just above the -40 dB qualification edge", 1.0f, 0.0100001f, -7.48f },
        { "amount 1 at 0 dB", 1.0f, 1.0f, -18.96f },
        { "amount 0.35 just above the qualification edge", 0.35f, 0.0100001f, -2.62f },
        { "amount 0.35 at 0 dB", 0.35f, 1.0f, -6.63f },
        { "amount 0.5 at -20 dB", 0.5f, 0.1f, -17.5f * tolvo::fastAtan (40.0f * 3.1415927f / 180.0f) / 1.5707964f },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (AdaptiveOneKnobDeEsser::targetReductionDb (row.bandRms, -35.0f * row.amount, -60.0f), row.expectedDb, 0.01f)
            << row.name;
}

// The default amount 0.35 gives −35 × 0.35 = −12.25 dB. Before prepare, the time constants are
// built for 44.1 kHz. setAmount clamps 1.5 to 1 and −0.2 to 0, maps NaN to 0, and rescales the
// maximum reduction every time.
TEST (AdaptiveOneKnobDeEsser, DefaultsAndSetAmount)
{
    AdaptiveOneKnobDeEsser deEsser;
    EXPECT_FLOAT_EQ (deEsser.getAmount(), 0.35f) << "default amount";
    EXPECT_NEAR (deEsser.getMaxReductionDb(), -12.25f, 1.0e-5f) << "default maximum reduction";
    EXPECT_FLOAT_EQ (deEsser.getThresholdDb(), -60.0f) << "default threshold";
    // Each coefficient is exp(−1 / (time × rate)). At 44.1 kHz the 1.5 ms attack spans about 66
    // samples.
    EXPECT_NEAR (deEsser.getAttackCoef(), std::exp (-1.0 / (0.0015 * 44100.0)), 1.0e-6) << "attack at 44.1 kHz";
    EXPECT_NEAR (deEsser.getReleaseCoef(), std::exp (-1.0 / (0.03 * 44100.0)), 1.0e-6) << "release at 44.1 kHz";

    struct Row { float value, amount; };
    for (const Row row : { Row { 0.5f, 0.5f }, Row { 1.0f, 1.0f }, Row { 1.5f, 1.0f }, Row { -0.2f, 0.0f },
                           Row { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
    {
        deEsser.setAmount (row.value);
        EXPECT_FLOAT_EQ (deEsser.getAmount(), row.amount) << "setAmount " << row.value;
        EXPECT_NEAR (deEsser.getMaxReductionDb(), -35.0f * row.amount, 1.0e-5f) << "setAmount " << row.value;
    }

    deEsser.prepare (256, 2, 96000.0);
    EXPECT_NEAR (deEsser.getAttackCoef(), std::exp (-1.0 / (0.0015 * 96000.0)), 1.0e-6) << "attack follows prepare's rate";
    EXPECT_NEAR (deEsser.getReleaseCoef(), std::exp (-1.0 / (0.03 * 96000.0)), 1.0e-6) << "release follows prepare's rate";
}

// An 8 kHz tone at amplitude 0.25 runs for 20 blocks so the envelopes settle.
TEST (AdaptiveOneKnobDeEsser, CutsASibilantToneByTheLaw)
{
    struct Row { const char* name; double sampleRate; float amount; };

    for (const Row row : { Row { "44.1 kHz amount 1", 44100.0, 1.0f }, Row { "48 kHz amount 0.5", 48000.0, 0.5f } })
    {
        AdaptiveOneKnobDeEsser deEsser;
        deEsser.prepare (512, 2, row.sampleRate);
        deEsser.setAmount (row.amount);

        juce::AudioBuffer<float> block (2, 512);
        int sampleIndex = 0;

        for (int run = 0; run < 20; ++run)
        {
            fillSine (block, 8000.0, row.sampleRate, 0.25f, sampleIndex);
            deEsser.process (block);
        }

        // The meters are per-channel atomics read directly. Channel 0's reduction must equal the
        // law evaluated at channel 0's own measured RMS.
        const float highDb = deEsser.grHigh[0];
        const float expectedHighDb = AdaptiveOneKnobDeEsser::targetReductionDb (deEsser.highRms[0], -35.0f * row.amount, -60.0f);
        EXPECT_NEAR (highDb, expectedHighDb, 0.01f) << row.name << ": the 1.5 ms attack settles within a block";
        EXPECT_LT (highDb, -3.0f) << row.name << ": an 8 kHz tone at -12 dBFS is sibilant";
        EXPECT_GT (deEsser.indexHigh[0], 15.0f) << row.name;
        EXPECT_FLOAT_EQ (deEsser.grHigh[1], highDb) << row.name << ": identical channels";

        // In the steady state the tone passes both cuts at their settled gains.
        const float midDb = deEsser.grMid[0];
        juce::AudioBuffer<float> input (2, 512);
        // Copying the index lets the same next samples go once into input, kept untouched as the
        // reference, and once into block.
        int replayIndex = sampleIndex;
        fillSine (input, 8000.0, row.sampleRate, 0.25f, replayIndex);
        block.makeCopyOf (input);
        deEsser.process (block);

        // With both cuts settled, the tone's gain is the product of the two peak filters'
        // magnitudes at 8 kHz.
        const float expectedGain = peakCutMagnitude (row.sampleRate, 8300.0f, 0.9f, highDb, 8000.0)
                                   * peakCutMagnitude (row.sampleRate, 4200.0f, 1.1f, midDb, 8000.0);
        EXPECT_NEAR (rmsOf (block, 0) / rmsOf (input, 0), expectedGain, 0.01f) << row.name << ": output level of the tone";
        EXPECT_LT (rmsOf (block, 0) / rmsOf (input, 0), 0.7f) << row.name << ": audible reduction";
    }
}

TEST (AdaptiveOneKnobDeEsser, TransparentWhenNothingToDo)
{
    // Amount 0: untouched bit for bit, meters unchanged.
    AdaptiveOneKnobDeEsser deEsser;
    deEsser.prepare (512, 2, 44100.0);
    juce::AudioBuffer<float> block (2, 512);
    int sampleIndex = 0;
    fillSine (block, 8000.0, 44100.0, 0.25f, sampleIndex);
    deEsser.process (block);

    // Meter values after one normal block, used to show that amount 0 skips metering as well as
    // filtering.
    const float meters[] = { deEsser.grHigh[0], deEsser.indexHigh[0], deEsser.highRms[0], deEsser.grMid[1] };
    deEsser.setAmount (0.0f);
    fillSine (block, 8000.0, 44100.0, 0.25f, sampleIndex);
    juce::AudioBuffer<float> original (block);
    deEsser.process (block);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (c, i), original.getSample (c, i)) << "amount 0, channel " << c << " sample " << i;

    const float after[] = { deEsser.grHigh[0], deEsser.indexHigh[0], deEsser.highRms[0], deEsser.grMid[1] };
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ (after[m], meters[m]) << "amount 0 leaves meter " << m << " alone";

    // A band that never qualifies leaves the cuts flat.
    AdaptiveOneKnobDeEsser quiet;
    quiet.prepare (512, 2, 44100.0);
    quiet.setAmount (1.0f);
    sampleIndex = 0;

    for (int run = 0; run < 5; ++run)
    {
        // A loud 1 kHz tone lies outside both bands. Its output must stay within 1e-5 of the
        // input, a looser check than the exact match required at amount 0.
        fillSine (block, 1000.0, 44100.0, 0.5f, sampleIndex);
        original.makeCopyOf (block);
        quiet.process (block);

        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (block.getSample (0, i), original.getSample (0, i), 1.0e-5f) << "1 kHz tone, block " << run << " sample " << i;
    }

    EXPECT_EQ (quiet.grHigh[0].load(), 0.0f) << "1 kHz tone is not sibilant";
}

// After four sibilant blocks, the silent block lets the band-pass ringing pass. Each later silent
// block must then shrink the envelope by release^length.
TEST (AdaptiveOneKnobDeEsser, ReductionReleasesPerSampleAndReachesZero)
{
    AdaptiveOneKnobDeEsser deEsser;
    deEsser.prepare (512, 2, 44100.0);
    deEsser.setAmount (1.0f);

    juce::AudioBuffer<float> block (2, 512);
    int sampleIndex = 0;

    for (int run = 0; run < 4; ++run)
    {
        fillSine (block, 8000.0, 44100.0, 0.25f, sampleIndex);
        deEsser.process (block);
    }

    // The first silent block still holds the band-pass ringing; from the second on nothing qualifies.
    block.clear();
    deEsser.process (block);

    const double release = deEsser.getReleaseCoef();

    // Lengths 300, 512 and 17 show that the release depends on the sample count, not on the number
    // of process calls.
    for (const int length : { 300, 512, 17 })
    {
        // getChannelState exposes the envelope, which must still hold some reduction before each
        // block.
        const float before = deEsser.getChannelState (0).highEnvelope;
        ASSERT_GT (before, 0.0f) << "a reduction to release before a block of " << length;

        juce::AudioBuffer<float> silence (2, length);
        silence.clear();
        deEsser.process (silence);

        EXPECT_EQ (deEsser.indexHigh[0].load(), 0.0f) << "silence has index 0, block of " << length;
        // At 44.1 kHz the release is about 0.99924 per sample, so a 300-sample block leaves about
        // 0.797 of the reduction. The meter reports the negated envelope.
        EXPECT_NEAR (-deEsser.grHigh[0], before * std::pow (release, length), 1.0e-4 * before)
            << "release over a block of " << length;
    }

    // Up to 400 more silent blocks. The loop ends once the meter reads 0, which must be reached
    // exactly rather than approached.
    for (int run = 0; run < 400 && deEsser.grHigh[0] != 0.0f; ++run)
        deEsser.process (block);

    EXPECT_EQ (deEsser.grHigh[0].load(), 0.0f) << "a released reduction ends at exactly 0";
    EXPECT_EQ (deEsser.grMid[0].load(), 0.0f) << "a released mid reduction ends at exactly 0";
}

// reset must zero the envelopes, the reduction and index meters and midRms, while leaving refRms
// and highRms as they were. It must also restore the filter state, so that output matches a fresh
// instance bit for bit.
TEST (AdaptiveOneKnobDeEsser, ResetClearsStateButKeepsBandLevels)
{
    AdaptiveOneKnobDeEsser deEsser, fresh;
    deEsser.prepare (512, 2, 44100.0);
    fresh.prepare (512, 2, 44100.0);
    deEsser.setAmount (1.0f);
    fresh.setAmount (1.0f);

    juce::AudioBuffer<float> block (2, 512);
    int sampleIndex = 0;

    for (int run = 0; run < 3; ++run)
    {
        fillSine (block, 7000.0, 44100.0, 0.3f, sampleIndex);
        deEsser.process (block);
    }

    const float refLevel = deEsser.refRms[0], highLevel = deEsser.highRms[1];
    ASSERT_LT (deEsser.grHigh[0].load(), 0.0f) << "a reduction to clear";
    deEsser.reset();

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ (deEsser.grHigh[c].load(), 0.0f) << "grHigh channel " << c;
        EXPECT_EQ (deEsser.indexHigh[c].load(), 0.0f) << "indexHigh channel " << c;
        EXPECT_EQ (deEsser.grMid[c].load(), 0.0f) << "grMid channel " << c;
        EXPECT_EQ (deEsser.indexMid[c].load(), 0.0f) << "indexMid channel " << c;
        EXPECT_EQ (deEsser.midRms[c].load(), 0.0f) << "midRms channel " << c;
        EXPECT_EQ (deEsser.getChannelState ((int) c).highEnvelope, 0.0f) << "envelope channel " << c;
    }

    EXPECT_EQ (deEsser.refRms[0].load(), refLevel) << "refRms survives reset";
    EXPECT_EQ (deEsser.highRms[1].load(), highLevel) << "highRms survives reset";

    // After reset the filters and envelopes behave like a freshly prepared de-esser's.
    juce::AudioBuffer<float> a (2, 512), b (2, 512);
    int indexA = 0, indexB = 0;

    for (int run = 0; run < 3; ++run)
    {
        fillSine (a, 8000.0, 44100.0, 0.25f, indexA);
        fillSine (b, 8000.0, 44100.0, 0.25f, indexB);
        deEsser.process (a);
        fresh.process (b);

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (a.getSample (1, i), b.getSample (1, i)) << "reset against fresh, block " << run << " sample " << i;
    }
}

// A one-channel buffer on a two-channel setup: only channel 0's meters move, and channel 1's stay
// at their initial 0.
TEST (AdaptiveOneKnobDeEsser, MonoBufferMeasuresChannelZeroOnly)
{
    AdaptiveOneKnobDeEsser deEsser;
    deEsser.prepare (512, 2, 44100.0);
    deEsser.setAmount (1.0f);

    juce::AudioBuffer<float> mono (1, 512);
    int sampleIndex = 0;

    for (int run = 0; run < 3; ++run)
    {
        fillSine (mono, 8000.0, 44100.0, 0.25f, sampleIndex);
        deEsser.process (mono);
    }

    EXPECT_LT (deEsser.grHigh[0].load(), -3.0f) << "channel 0 is measured";
    EXPECT_EQ (deEsser.grHigh[1].load(), 0.0f) << "channel 1 keeps its value";
    EXPECT_EQ (deEsser.highRms[1].load(), 0.0f) << "channel 1 keeps its value";
}

// Sizes the caller must respect are guarded: nothing is written out of range, and the signal is
// still de-essed.
TEST (AdaptiveOneKnobDeEsser, GuardsSizesAndBadInput)
{
    {
        // process before prepare leaves the buffer as it is.
        AdaptiveOneKnobDeEsser unprepared;
        juce::AudioBuffer<float> block (2, 64);
        int sampleIndex = 0;
        fillSine (block, 8000.0, 44100.0, 0.25f, sampleIndex);
        juce::AudioBuffer<float> original (block);
        unprepared.process (block);
        EXPECT_EQ (block.getSample (0, 10), original.getSample (0, 10)) << "before prepare the buffer is untouched";
    }

    {
        // A 1000-sample block on a 256-sample setup must equal the same audio run through a second
        // instance as pieces of 256, 256, 256 and 232 samples.
        AdaptiveOneKnobDeEsser longBlocks, pieces;
        longBlocks.prepare (256, 2, 44100.0);
        pieces.prepare (256, 2, 44100.0);
        longBlocks.setAmount (1.0f);
        pieces.setAmount (1.0f);

        juce::AudioBuffer<float> whole (2, 1000);
        int sampleIndex = 0;
        fillSine (whole, 8000.0, 44100.0, 0.25f, sampleIndex);
        juce::AudioBuffer<float> copy (whole);
        longBlocks.process (whole);

        for (int start = 0; start < 1000; start += 256)
        {
            const int count = std::min (256, 1000 - start);
            // This buffer refers to copy's memory from start, so processing a piece writes
            // straight into copy.
            juce::AudioBuffer<float> piece (copy.getArrayOfWritePointers(), 2, start, count);
            pieces.process (piece);
        }

        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (whole.getSample (0, i), copy.getSample (0, i)) << "a long block is worked in prepared-size pieces, sample " << i;
        EXPECT_LT (longBlocks.grHigh[0].load(), -3.0f) << "the long block is de-essed";
    }

    {
        // Prepared for one channel but given three, the de-esser must return channels 1 and 2
        // unchanged.
        AdaptiveOneKnobDeEsser monoSetUp;
        monoSetUp.prepare (128, 1, 44100.0);
        monoSetUp.setAmount (1.0f);
        juce::AudioBuffer<float> stereo (3, 128);
        int sampleIndex = 0;
        fillSine (stereo, 8000.0, 44100.0, 0.25f, sampleIndex);
        juce::AudioBuffer<float> original (stereo);
        monoSetUp.process (stereo);

        for (int c = 1; c < 3; ++c)
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ (stereo.getSample (c, i), original.getSample (c, i)) << "unprepared channel " << c << " sample " << i;
    }

    {
        AdaptiveOneKnobDeEsser deEsser;
        deEsser.prepare (512, 2, 44100.0);
        deEsser.setAmount (1.0f);
        juce::AudioBuffer<float> block (2, 512);
        int sampleIndex = 0;
        fillSine (block, 8000.0, 44100.0, 0.25f, sampleIndex);
        // A NaN on one channel and an infinity on the other. The three clean blocks that follow
        // must give only finite samples and meters.
        block.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        block.setSample (1, 200, std::numeric_limits<float>::infinity());
        deEsser.process (block);

        for (int run = 0; run < 3; ++run)
        {
            fillSine (block, 8000.0, 44100.0, 0.25f, sampleIndex);
            deEsser.process (block);
            EXPECT_TRUE (allFinite (block)) << "a NaN and an infinity do not poison later blocks, block " << run;
            EXPECT_TRUE (std::isfinite (deEsser.grHigh[0].load())) << "meters stay finite, block " << run;
        }
    }

    // Extreme and invalid setups, including zero or negative rate, channel count and block size,
    // must still give finite output for a 2 x 300 buffer of noise in −1..1. The fixed seed 3 makes
    // the noise repeatable.
    struct RateRow { double rate; int channels; int blockSize; };
    for (const RateRow row : { RateRow { 8000.0, 2, 64 }, RateRow { 11025.0, 1, 1 }, RateRow { 16000.0, 2, 512 },
                               RateRow { 192000.0, 2, 4096 }, RateRow { 0.0, 0, 0 }, RateRow { -5.0, 7, -3 } })
    {
        AdaptiveOneKnobDeEsser deEsser;
        deEsser.prepare (row.blockSize, row.channels, row.rate);
        deEsser.setAmount (1.0f);
        juce::AudioBuffer<float> block (2, 300);
        juce::Random random (3);

        for (int run = 0; run < 10; ++run)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 300; ++i)
                    block.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

            deEsser.process (block);
            ASSERT_TRUE (allFinite (block)) << "rate " << row.rate << " block " << row.blockSize << " run " << run;
        }
    }
}
} // namespace

namespace
{
// The 50 ms sibilant of the self-check: the law yields about 8.9 dB of measured and 7.3 dB of
// reported reduction there, which is why two of the self-check's 10 dB checks fail by design.
TEST (AdaptiveOneKnobDeEsser, SelfCheckSibilantFigures)
{
    tolvo::AdaptiveOneKnobDeEsser deEsser;
    deEsser.prepare (512, 2, 44100.0);
    deEsser.setAmount (0.5f);

    juce::AudioBuffer<float> signal (2, 2205);
    int sampleIndex = 0;
    // Amplitude 10^−0.6 ≈ 0.251 is a peak of −12 dBFS. The 2205 samples last 50 ms at 44.1 kHz and
    // are processed as four 512-sample pieces and one of 157.
    fillSine (signal, 8000.0, 44100.0, (float) std::pow (10.0, -0.6), sampleIndex);
    const float inputRms = rmsOf (signal, 0);

    for (int start = 0; start < 2205; start += 512)
    {
        juce::AudioBuffer<float> piece (signal.getArrayOfWritePointers(), 2, start, std::min (512, 2205 - start));
        deEsser.process (piece);
    }

    // The measured change is 20 log10 of the RMS ratio over all 2205 samples, so it includes the
    // attack at the start of the tone.
    EXPECT_NEAR (20.0f * std::log10 (rmsOf (signal, 0) / inputRms), -8.93f, 0.05f) << "measured reduction";
    EXPECT_NEAR (deEsser.grHigh[0].load(), -7.3f, 0.1f) << "reported high-band reduction";
    EXPECT_NEAR (deEsser.indexHigh[0].load(), 60.3f, 0.5f) << "high-band index";
}
} // namespace

namespace
{
// A band whose centre lies above the corner limit does not exist at that rate: loud sound at the
// top of the band reduces nothing there, where the same band at 44.1 kHz reduces its own centre.
TEST (AdaptiveOneKnobDeEsser, ABandAboveTheCornerLimitNeverCuts)
{
    struct Row
    {
        const char* name;
        double sampleRate;
        double toneHz;
        bool expectHighCut;
    };
    // Nyquist is 8 kHz at a 16 kHz rate and 4 kHz at 8 kHz. The 8300 Hz band lies above it in
    // both, and so does the 4200 Hz band at 8 kHz. Each tone sits just below its rate's Nyquist.
    const Row rows[] = { { "8300 Hz band at 44.1 kHz", 44100.0, 8300.0, true },
                         { "8300 Hz band at 16 kHz", 16000.0, 7500.0, false },
                         { "4200 and 8300 Hz bands at 8 kHz", 8000.0, 3800.0, false } };

    for (const auto& row : rows)
    {
        AdaptiveOneKnobDeEsser deEsser;
        deEsser.prepare (256, 1, row.sampleRate);
        deEsser.setAmount (1.0f);
        juce::AudioBuffer<float> block (1, 256);
        int sampleIndex = 0;
        // Tracks the deepest reduction seen over 40 blocks, so a cut in any single block counts.
        auto deepestHigh = 0.0f, deepestMid = 0.0f;

        for (int run = 0; run < 40; ++run)
        {
            fillSine (block, row.toneHz, row.sampleRate, 0.5f, sampleIndex);
            deEsser.process (block);
            deepestHigh = std::min (deepestHigh, deEsser.grHigh[0].load());
            deepestMid = std::min (deepestMid, deEsser.grMid[0].load());
        }

        if (row.expectHighCut)
        {
            EXPECT_LT (deepestHigh, -1.0f) << row.name << ": the band cuts more than 1 dB";
        }
        else
        {
            EXPECT_EQ (deepestHigh, 0.0f) << row.name << ": no cut from the missing band (exact)";
        }
        // The mid band is checked only at 8 kHz, where its 4200 Hz centre lies above Nyquist.
        if (row.sampleRate < 9000.0)
        {
            EXPECT_EQ (deepestMid, 0.0f) << row.name << ": no cut from the missing mid band (exact)";
        }
    }
}
} // namespace
