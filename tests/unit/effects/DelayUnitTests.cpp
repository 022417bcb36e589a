#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "effects/DelayUnit.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
using Signal = std::vector<std::vector<float>>; // [channel][sample]

constexpr double sampleRate = 48000.0;

tolvo::DelayUnit::Settings settingsWith (float delayMs, float mix, float feedback, int pingPong = 0)
{
    tolvo::DelayUnit::Settings settings;
    settings.pingPong = pingPong;
    settings.delayMs = delayMs;
    settings.feedback = feedback;
    settings.mix = mix;
    return settings;
}

// Settings given before prepare take effect at once: the ramps start at their targets.
void prepareWith (tolvo::DelayUnit& unit, const tolvo::DelayUnit::Settings& settings, double rate = sampleRate,
                  int blockSize = 512, int channels = 2)
{
    unit.setParameters (settings);
    unit.prepare ({ rate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (channels) });
}

Signal impulses (int channels, int length, std::vector<float> heights)
{
    Signal signal (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (length), 0.0f));
    for (size_t c = 0; c < signal.size(); ++c)
        signal[c][0] = heights[c];
    return signal;
}

Signal run (tolvo::DelayUnit& unit, const Signal& input, int blockSize)
{
    const auto channels = static_cast<int> (input.size());
    const auto length = static_cast<int> (input[0].size());
    Signal output = input;
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, length - start);
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            std::copy_n (input[static_cast<size_t> (c)].begin() + start, n, buffer.getWritePointer (c));

        unit.process (buffer);

        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output[static_cast<size_t> (c)].begin() + start);
    }
    return output;
}

void advance (tolvo::DelayUnit& unit, int numSamples)
{
    run (unit, Signal (2, std::vector<float> (static_cast<size_t> (numSamples), 0.0f)), 512);
}

// A unit impulse through the feedback-loop filters (high-pass, then low-pass) the given number
// of times: the shape every echo must have.
std::vector<float> loopFilterResponse (int passes, int length, double rate = sampleRate, float highPassHz = 20.0f,
                                       float lowPassHz = 20000.0f)
{
    std::vector<float> signal (static_cast<size_t> (length), 0.0f);
    signal[0] = 1.0f;

    for (int pass = 0; pass < passes; ++pass)
    {
        juce::dsp::StateVariableTPTFilter<float> highPass, lowPass;
        for (auto* filter : { &highPass, &lowPass })
            filter->prepare ({ rate, 512, 1 });
        highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        highPass.setCutoffFrequency (highPassHz);
        lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        lowPass.setCutoffFrequency (lowPassHz);

        for (auto& sample : signal)
            sample = lowPass.processSample (0, highPass.processSample (0, sample));
    }
    return signal;
}

// Checks output[start + k] == scale * shape[k] over the shape's length.
void expectEcho (const std::vector<float>& output, int start, float scale, const std::vector<float>& shape,
                 const std::string& name)
{
    for (size_t k = 0; k < shape.size(); ++k)
        ASSERT_NEAR (output[static_cast<size_t> (start) + k], scale * shape[k], 1.0e-5f)
            << name << ", sample " << k << " of the echo at " << start;
}

float peakIn (const std::vector<float>& signal, int from, int to)
{
    auto peak = 0.0f;
    for (auto i = from; i < to; ++i)
        peak = juce::jmax (peak, std::abs (signal[static_cast<size_t> (i)]));
    return peak;
}

TEST (DelayUnitTempo, NoteLengthsAt120Bpm)
{
    struct Case
    {
        const char* name;
        int index;
        float expectedMs;
    };
    const Case cases[] = { { "1/32T", 0, 41.6667f }, { "1/8D", 8, 375.0f },   { "1/4", 10, 500.0f },
                           { "1/1T", 15, 1333.33f }, { "2/1D", 20, 6000.0f }, { "below the table", -1, 0.0f },
                           { "past the table", 21, 0.0f } };

    for (const auto& c : cases)
        EXPECT_NEAR (tolvo::delayTimeMs (c.index, 120.0), c.expectedMs, 0.01f) << c.name;

    EXPECT_EQ (tolvo::delayNoteLengths.size(), 21u);
}

TEST (DelayUnitTempo, UnusableHostTempoFallsBackTo120)
{
    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        double expected;
    };
    const auto inf = std::numeric_limits<double>::infinity();
    const Case cases[] = { { "no tempo", std::nullopt, 120.0 },
                           { "zero", 0.0, 120.0 },
                           { "negative", -90.0, 120.0 },
                           { "NaN", std::numeric_limits<double>::quiet_NaN(), 120.0 },
                           { "infinite", inf, 120.0 },
                           { "minus infinite", -inf, 120.0 },
                           { "beyond float range", 1.0e300, 120.0 },
                           { "a real tempo", 98.5, 98.5 } };

    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (tolvo::hostTempoOr120 (c.bpm), c.expected) << c.name;

        // The delay time itself never becomes infinite or NaN, whatever reaches it.
        const auto ms = tolvo::delayTimeMs (10, c.bpm.value_or (0.0));
        EXPECT_NEAR (ms, 60000.0f / static_cast<float> (c.expected), 1.0e-3f) << c.name << ", quarter note";
    }

    EXPECT_DOUBLE_EQ (tolvo::hostTempoOr120 (juce::Optional<double>()), 120.0) << "play head without a tempo";
    EXPECT_DOUBLE_EQ (tolvo::hostTempoOr120 (juce::Optional<double> (0.0)), 120.0) << "play head with tempo 0";
    EXPECT_DOUBLE_EQ (tolvo::hostTempoOr120 (juce::Optional<double> (90.0)), 90.0) << "play head at 90 BPM";
}

TEST (DelayUnitTempo, SettingsFromParameterValues)
{
    struct Case
    {
        const char* name;
        float pingPong, index, mix, filter;
        tolvo::DelayUnit::Settings expected;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "defaults", 0.0f, 10.0f, 0.0f, 0.0f, { 0, 500.0f, 0.3f, 0.0f, 20.0f, 20000.0f } },
        { "full mix, narrowest band", 1.0f, 10.4f, 1.0f, 1.0f, { 1, 500.0f, 0.3f, 0.5f, 750.0f, 950.0f } },
        // 0.5 x 0.5^2.5; 20 + 730 x 0.5^(1/0.34); 950 + 19050 x 0.5^2
        { "half way", 0.5f, 8.0f, 0.5f, 0.5f, { 1, 375.0f, 0.3f, 0.0883883f, 115.0475f, 5712.5f } },
        { "out of range", 0.49f, 7.0f, 2.0f, -1.0f, { 0, 250.0f, 0.3f, 0.5f, 20.0f, 20000.0f } },
        { "NaN counts as 0", nan, nan, nan, nan, { 0, 0.0f, 0.3f, 0.0f, 20.0f, 20000.0f } },
    };

    for (const auto& c : cases)
    {
        const auto s = tolvo::makeDelaySettings (c.pingPong, c.index, 120.0, 0.3f, c.mix, c.filter);
        EXPECT_EQ (s.pingPong, c.expected.pingPong) << c.name;
        EXPECT_NEAR (s.delayMs, c.expected.delayMs, 1.0e-3f) << c.name;
        EXPECT_NEAR (s.feedback, c.expected.feedback, 1.0e-6f) << c.name;
        EXPECT_NEAR (s.mix, c.expected.mix, 1.0e-6f) << c.name;
        EXPECT_NEAR (s.highPassHz, c.expected.highPassHz, 0.01f) << c.name;
        EXPECT_NEAR (s.lowPassHz, c.expected.lowPassHz, 0.01f) << c.name;
    }
}

TEST (DelayUnitRamps, DelayTimeGlidesLinearlyOverHalfASecondAndRepeatsStartNoRamp)
{
    tolvo::DelayUnit unit;
    prepareWith (unit, settingsWith (500.0f, 0.5f, 0.0f));
    EXPECT_NEAR (unit.getCurrentDelayMs(), 500.0f, 1.0e-6f) << "start";

    unit.setParameters (settingsWith (250.0f, 0.5f, 0.0f));
    for (int k = 1; k <= 4; ++k)
    {
        advance (unit, 6000);
        // The ramp adds a float step every sample, so it drifts by a little float rounding.
        EXPECT_NEAR (unit.getCurrentDelayMs(), 500.0f - 62.5f * static_cast<float> (k), 0.25f)
            << "after " << 6000 * k << " samples of the glide";

        // The processor hands over the same settings every block.
        unit.setParameters (settingsWith (250.0f, 0.5f, 0.0f));
    }

    advance (unit, 6000);
    EXPECT_NEAR (unit.getCurrentDelayMs(), 250.0f, 1.0e-6f) << "after the glide";

    // A NaN time is ignored rather than sent into the ramp.
    unit.setParameters (settingsWith (std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f));
    advance (unit, 6000);
    EXPECT_NEAR (unit.getCurrentDelayMs(), 250.0f, 1.0e-6f) << "after a NaN delay time";
    EXPECT_NEAR (unit.getSettings().delayMs, 250.0f, 1.0e-6f) << "stored time after a NaN";
}

// The half-second glide lasts 0.5 x rate samples rounded, halves to the even neighbour.
TEST (DelayUnitRamps, DelayTimeGlideLengthRoundsHalvesToEven)
{
    struct Case
    {
        double rate;
        int glideSamples;
    };
    const Case cases[] = { { 44101.0, 22050 }, { 48001.0, 24000 }, { 44103.0, 22052 }, { 48000.0, 24000 } };

    for (const auto& c : cases)
    {
        tolvo::DelayUnit unit;
        prepareWith (unit, settingsWith (0.0f, 0.5f, 0.0f), c.rate);
        unit.setParameters (settingsWith (1000.0f, 0.5f, 0.0f));

        // The ramp adds a float step every sample and lands exactly on its target at the end, so
        // one sample earlier it is still about a step (45 us) away.
        advance (unit, c.glideSamples - 1);
        EXPECT_GT (std::abs (unit.getCurrentDelayMs() - 1000.0f), 1.0e-3f) << c.rate << " Hz, one sample before the end of the glide";
        advance (unit, 1);
        EXPECT_NEAR (unit.getCurrentDelayMs(), 1000.0f, 1.0e-4f) << c.rate << " Hz, at the end of the glide";
    }
}

TEST (DelayUnitRamps, SendGainFollowsMixOverFiftyMilliseconds)
{
    tolvo::DelayUnit unit;
    prepareWith (unit, settingsWith (500.0f, 0.5f, 0.0f));
    EXPECT_NEAR (unit.getCurrentSendGain(), 1.0f, 1.0e-6f) << "mix 0.5";

    unit.setParameters (settingsWith (500.0f, 0.0f, 0.0f));
    advance (unit, 1200);
    EXPECT_NEAR (unit.getCurrentSendGain(), 0.5f, 1.0e-4f) << "half way down (25 ms)";
    advance (unit, 1200);
    EXPECT_NEAR (unit.getCurrentSendGain(), 0.0f, 1.0e-6f) << "at 50 ms";
}

// An impulse on each channel of the plain path: the dry signal passes at unity, the first echo
// arrives at the delay time scaled by the send gain, and each repeat comes back inverted and once
// more through the loop filters. The fed-back sample enters the line one sample after it left, so
// each repeat comes one sample later than a whole multiple of the delay.
TEST (DelayUnitPlain, ImpulseEchoesAtTheDelayTimeWithSendGainAndInvertedRepeats)
{
    struct Case
    {
        const char* name;
        float mix;
        float sendGain;
    };
    const Case cases[] = { { "mix 0", 0.0f, 0.0f }, { "mix 0.125", 0.125f, 0.25f }, { "mix 0.5", 0.5f, 1.0f } };

    constexpr int delay = 24000; // 500 ms
    constexpr float feedback = 0.5f;
    const auto once = loopFilterResponse (1, 256);
    const auto twice = loopFilterResponse (2, 256);

    for (const auto& c : cases)
    {
        tolvo::DelayUnit unit;
        prepareWith (unit, settingsWith (500.0f, c.mix, feedback));
        const std::vector<float> heights { 1.0f, -0.5f };
        const auto out = run (unit, impulses (2, 2 * delay + 512, heights), 512);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto name = std::string (c.name) + ", channel " + std::to_string (ch);
            EXPECT_NEAR (out[ch][0], heights[ch], 1.0e-6f) << name << ": dry at unity";
            EXPECT_NEAR (peakIn (out[ch], 1, delay), 0.0f, 1.0e-7f) << name << ": silence before the echo";
            expectEcho (out[ch], delay, heights[ch] * c.sendGain, once, name + ", first echo");
            expectEcho (out[ch], 2 * delay + 1, -feedback * heights[ch] * c.sendGain, twice, name + ", inverted repeat");
        }
    }
}

TEST (DelayUnitPingPong, EchoesAlternateLeftRightLeft)
{
    constexpr int delay = 4800; // 100 ms
    constexpr float feedback = 0.5f;
    const auto once = loopFilterResponse (1, 256);
    const auto twice = loopFilterResponse (2, 256);

    tolvo::DelayUnit unit;
    prepareWith (unit, settingsWith (100.0f, 0.5f, feedback, 1));
    const auto out = run (unit, impulses (2, 4 * delay + 512, { 1.0f, 0.0f }), 512);

    // The mono sum (half the left impulse) goes left after one delay, right after two; the
    // fed-back echo follows inverted after three and four (one sample later, as it re-enters on
    // the next sample).
    expectEcho (out[0], delay, 0.5f, once, "left after one delay");
    expectEcho (out[1], 2 * delay, 0.5f, once, "right after two delays");
    expectEcho (out[0], 3 * delay + 1, -0.5f * feedback, twice, "left after three delays");
    expectEcho (out[1], 4 * delay + 1, -0.5f * feedback, twice, "right after four delays");

    EXPECT_NEAR (peakIn (out[1], 0, 2 * delay - 2), 0.0f, 1.0e-7f) << "right is silent until its first echo";
    // Left only carries the 20 Hz high-pass's slow tail of its first echo (about 4e-4) there.
    EXPECT_NEAR (peakIn (out[0], 2 * delay - 2, 2 * delay + 256), 0.0f, 1.0e-3f) << "left while right echoes";
    EXPECT_NEAR (peakIn (out[1], 3 * delay - 2, 3 * delay + 256), 0.0f, 1.0e-3f) << "right while left repeats";

    // With one channel there is no pair to alternate over: the plain path runs, at full send.
    tolvo::DelayUnit mono;
    prepareWith (mono, settingsWith (100.0f, 0.5f, feedback, 1), sampleRate, 512, 1);
    const auto monoOut = run (mono, impulses (1, delay + 512, { 1.0f }), 512);
    expectEcho (monoOut[0], delay, 1.0f, once, "one-channel ping-pong");
}

// Near the 10 s maximum a third-order Lagrange read spans samples beyond the delay; with a line
// only just long enough those wrap onto the newest input, which then leaks straight out.
TEST (DelayUnitLongest, TenSecondEchoReturnsOnceWithNoLeakOfTheNewestInput)
{
    struct Case
    {
        const char* name;
        float delayMs;
        double expectedDelaySamples;
    };
    constexpr double rate = 44100.0;
    const Case cases[] = { { "a fractional delay just under 10 s", 9999.99f, 9999.99 * 44.1 },
                           { "a longer delay clamps to 10 s", 12000.0f, 441000.0 } };

    for (const auto& c : cases)
    {
        tolvo::DelayUnit unit;
        prepareWith (unit, settingsWith (c.delayMs, 0.5f, 0.0f), rate);
        const auto out = run (unit, impulses (2, 441000 + 4096, { 1.0f, 1.0f }), 4096);
        const auto echoStart = static_cast<int> (std::floor (c.expectedDelaySamples)) - 2;

        EXPECT_NEAR (out[0][0], 1.0f, 1.0e-6f) << c.name << ": only the dry impulse at the start";
        EXPECT_NEAR (peakIn (out[0], 1, echoStart), 0.0f, 1.0e-7f) << c.name << ": nothing before the echo";
        EXPECT_GT (peakIn (out[0], echoStart, echoStart + 8), 0.4f) << c.name << ": the echo arrives (> 0.4)";
        EXPECT_NEAR (peakIn (out[1], 1, echoStart), 0.0f, 1.0e-7f) << c.name << ": right channel before the echo";
    }
}

TEST (DelayUnitSwitching, EchoesInTheLinesNeverReturnAfterSwitchingOff)
{
    constexpr int delay = 4800;
    for (const auto switchOff : { false, true })
    {
        const auto name = switchOff ? std::string ("switched off and on") : std::string ("left on");
        tolvo::DelayUnit unit;
        prepareWith (unit, settingsWith (100.0f, 0.5f, 0.9f));
        run (unit, impulses (2, delay + delay / 2, { 1.0f, 1.0f }), 512);

        if (switchOff)
            unit.resetOnSwitchOff();

        const auto later = run (unit, impulses (2, 5 * delay, { 0.0f, 0.0f }), 512);
        const auto peak = juce::jmax (peakIn (later[0], 0, 5 * delay), peakIn (later[1], 0, 5 * delay));

        if (switchOff)
            EXPECT_EQ (peak, 0.0f) << name << ": exactly silent (no tolerance)";
        else
            EXPECT_GT (peak, 0.1f) << name << ": the feedback keeps echoing (> 0.1)";
    }
}

// At 22.05 kHz the widest low-pass corner (20 kHz) lies beyond Nyquist; the loop must still
// filter, not ring up.
TEST (DelayUnitRates, FullFeedbackStaysFiniteAndBoundedAtLowRates)
{
    struct Case
    {
        const char* name;
        double rate;
        float delayFilter;
    };
    const Case cases[] = { { "22.05 kHz, open band", 22050.0, 0.0f },
                           { "22.05 kHz, narrow band", 22050.0, 1.0f },
                           { "8 kHz, open band", 8000.0, 0.0f },
                           { "192 kHz, open band", 192000.0, 0.0f } };

    for (const auto& c : cases)
    {
        tolvo::DelayUnit unit;
        prepareWith (unit, tolvo::makeDelaySettings (0.0f, 0.0f, 120.0, 0.95f, 1.0f, c.delayFilter), c.rate, 256);

        juce::Random random (7);
        const auto length = static_cast<int> (3.0 * c.rate);
        Signal noise (2, std::vector<float> (static_cast<size_t> (length)));
        for (auto& channel : noise)
            for (auto& sample : channel)
                sample = random.nextFloat() - 0.5f;

        const auto out = run (unit, noise, 256);
        auto allFinite = true;
        auto peak = 0.0f;
        for (const auto& channel : out)
            for (const auto sample : channel)
            {
                allFinite = allFinite && std::isfinite (sample);
                peak = juce::jmax (peak, std::abs (sample));
            }

        EXPECT_TRUE (allFinite) << c.name;
        EXPECT_LT (peak, 20.0f) << c.name << ": peak below 20";
    }
}

// Blocks longer than prepared are taken in pieces (no growth of the work buffer, no overrun of the
// mixer's dry store) and sound exactly like the same audio in prepared-size blocks; channels
// beyond those prepared pass through untouched.
TEST (DelayUnitBlocks, LongBlocksAndExtraChannelsAreHandledWithoutGrowing)
{
    constexpr int length = 5000;
    juce::Random random (3);
    Signal input (2, std::vector<float> (length));
    for (auto& channel : input)
        for (auto& sample : channel)
            sample = random.nextFloat() - 0.5f;

    tolvo::DelayUnit reference, longBlocks;
    prepareWith (reference, settingsWith (20.0f, 0.4f, 0.6f), sampleRate, 64);
    prepareWith (longBlocks, settingsWith (20.0f, 0.4f, 0.6f), sampleRate, 64);

    const auto expected = run (reference, input, 64);
    const auto actual = run (longBlocks, input, 1000);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < static_cast<size_t> (length); ++i)
            ASSERT_EQ (actual[c][i], expected[c][i]) << "channel " << c << ", sample " << i << " (exact)";

    tolvo::DelayUnit stereo;
    prepareWith (stereo, settingsWith (20.0f, 0.4f, 0.6f), sampleRate, 64);
    Signal threeChannels = input;
    threeChannels.push_back (input[0]);
    const auto out = run (stereo, threeChannels, 64);
    for (size_t i = 0; i < static_cast<size_t> (length); ++i)
        ASSERT_EQ (out[2][i], input[0][i]) << "third channel passes through, sample " << i << " (exact)";
}

TEST (DelayUnitBlocks, ProcessAndSettingsAllocateNothing)
{
    BRELVA_REQUIRE_ALLOCATION_COUNTER();
    struct Case
    {
        const char* name;
        int preparedChannels, bufferChannels, blockSize;
        int pingPong;
    };
    const Case cases[] = { { "stereo, prepared size", 2, 2, 512, 0 },
                           { "ping-pong, longer than prepared", 2, 2, 2000, 1 },
                           { "one channel of two", 2, 1, 100, 1 },
                           { "three channels of two", 2, 3, 512, 0 } };

    for (const auto& c : cases)
    {
        tolvo::DelayUnit unit;
        prepareWith (unit, settingsWith (300.0f, 0.3f, 0.8f, c.pingPong), sampleRate, 512, c.preparedChannels);
        juce::AudioBuffer<float> buffer (c.bufferChannels, c.blockSize);
        juce::Random random (11);
        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);

        brelva::test::ScopedAllocationCounter counter;
        for (int block = 0; block < 8; ++block)
        {
            unit.setParameters (tolvo::makeDelaySettings (static_cast<float> (c.pingPong), static_cast<float> (block + 5),
                                                          97.0, 0.9f, 0.7f, 0.1f * static_cast<float> (block)));
            unit.process (buffer);
        }
        unit.resetOnSwitchOff();
        EXPECT_EQ (counter.count(), 0u) << c.name << ": allocations while processing (none allowed)";
    }
}
} // namespace
