// Behaviour of the whole chain seen through the processor: what each section adds, where the
// echoes land, when the reverb runs, what "Comp" lifts, and what construction and release leave.

#include <gtest/gtest.h>

#include "support/ProcessorHelpers.h"

#include <BinaryResources.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace testing_support;

namespace
{
using Processor = tolvo::PluginProcessor;
// Every test here runs at 48 kHz in 256-sample blocks. Sample offsets below are worked out from
// these two values.
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// A prepared processor passed through makeNeutral, used as the baseline that each test changes one
// section of.
std::unique_ptr<Processor> makeNeutralProcessor (int inputs = 2, int outputs = 2)
{
    auto p = makePrepared (rate, blockSize, inputs, outputs);
    makeNeutral (*p);
    return p;
}

// Forwards to processInBlocks at the fixed block size. Judging by the callbacks here, beforeBlock
// receives each block's start sample.
void process (Processor& p, juce::AudioBuffer<float>& audio, const std::function<void (int)>& beforeBlock = {})
{
    processInBlocks (p, audio, blockSize, beforeBlock);
}

// A zeroed buffer of the given length, rounded to whole samples.
juce::AudioBuffer<float> silence (double seconds, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, juce::roundToInt (seconds * rate));
    buffer.clear();
    return buffer;
}

// Voice for `voiceSeconds`, then silence up to `totalSeconds`.
juce::AudioBuffer<float> voiceThenSilence (double voiceSeconds, double totalSeconds, float level = 0.5f)
{
    // The total length sets the buffer size. With equal durations, as in voiceThenSilence (0.5,
    // 0.5), the buffer is voice throughout.
    auto buffer = silence (totalSeconds);
    juce::AudioBuffer<float> voice (2, juce::roundToInt (voiceSeconds * rate));
    fillVoice (voice, 0, rate, level);
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, voice, ch, 0, voice.getNumSamples());
    return buffer;
}

// The first sample of largest magnitude in [start, end). An empty range returns start.
int indexOfPeak (const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
{
    int best = start;
    for (int i = start; i < end; ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;
    return best;
}

// The peak magnitude of one channel over [start, end).
float peakIn (const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
{
    return buffer.getMagnitude (channel, start, end - start);
}

// RMS over every channel together: the summed squares are divided by channels times the sample
// count.
float rmsOf (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            sum += static_cast<double> (buffer.getSample (ch, i)) * buffer.getSample (ch, i);
    return static_cast<float> (std::sqrt (sum / (buffer.getNumChannels() * (end - start))));
}

// Computes a minus b for each sample over a's size. This isolates what one setting adds to the
// output.
juce::AudioBuffer<float> difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> d (a);
    for (int ch = 0; ch < d.getNumChannels(); ++ch)
        d.addFrom (ch, 0, b, ch, 0, d.getNumSamples(), -1.0f);
    return d;
}

// Exact equality per sample in [start, end), with the first mismatch ending the helper.
void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int end,
                      const std::string& what)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << what << ": channel " << ch << " sample " << i;
}

// Reports whatever position the test stores. An empty Optional stands for a host that gives no
// position.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};
} // namespace

TEST (ChainBehaviour, FxSectionOffSoundsLikeEveryEffectAtZeroWhileDelayAndReverbRun)
{
    // Sets the same delay and reverb amounts on a processor and turns both sections on or off.
    const auto withDelayAndReverb = [] (Processor& p, bool on)
    {
        setSwitch (*p.delaySection, on);
        setReal (*p.delayMix, 0.6f);
        setReal (*p.delayFeedback, 0.4f);
        setSwitch (*p.reverbSection, on);
        setReal (*p.reverbGainShort, 0.5f);
        setReal (*p.reverbGainBig, 0.6f);
    };

    auto switchedOff = makeNeutralProcessor();
    // The effect amounts are raised to 0.7, but fxSection is never switched on, so they must have
    // no effect.
    for (auto* amount : { switchedOff->deesserThreshold, switchedOff->drive, switchedOff->telephone,
                          switchedOff->chorus, switchedOff->doublerIntensity })
        setReal (*amount, 0.7f);
    withDelayAndReverb (*switchedOff, true);

    // The FX section is on, with its amounts left as makeNeutral set them.
    auto atZero = makeNeutralProcessor();
    setSwitch (*atZero->fxSection, true);
    withDelayAndReverb (*atZero, true);

    // Delay and reverb are both off, to show that they contribute in the other two.
    auto dry = makeNeutralProcessor();
    withDelayAndReverb (*dry, false);

    const auto input = voiceThenSilence (1.0, 1.5);
    auto a = input, b = input, c = input;
    process (*switchedOff, a);
    process (*atZero, b);
    process (*dry, c);

    // Bit-exact: the section switch alone must decide whether the effects run.
    expectIdentical (a, b, 0, a.getNumSamples(), "FX off against every effect at 0");
    // Without this check, both outputs could match only because nothing ran at all.
    EXPECT_GT (rmsOf (difference (b, c), 0, b.getNumSamples()), 1.0e-3f) << "delay and reverb add nothing";
}

TEST (ChainBehaviour, DriveFollowsItsCurveOnTheSignalThatReachesIt)
{
    // Only linear stages follow the drive here once the output high-pass is made a wire, so the
    // undriven output divided by the output trim is exactly what reached the drive.
    const auto makeDriven = [] (float amount)
    {
        auto p = makeNeutralProcessor();
        setSwitch (*p->fxSection, true);
        setReal (*p->drive, amount);
        *p->outputHighPass.state = juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        return p;
    };

    // A 0.5 s voice in a 0.5 s buffer, so every sample is voice at level 0.8.
    const auto input = voiceThenSilence (0.5, 0.5, 0.8f);
    auto reference = input;
    process (*makeDriven (0.0f), reference);
    // -12 dB is a factor of about 0.251. Dividing by it recovers the signal before the trim.
    const auto trim = std::pow (10.0f, -12.0f / 20.0f);

    for (const auto d : { 0.25f, 0.5f, 1.0f })
    {
        auto driven = input;
        process (*makeDriven (d), driven);

        // The pre-gain runs from 1 at d = 0 to 10^(15/20), about 5.623, at d = 1. For example, d =
        // 0.5 gives about 3.31.
        const auto g = 1.0f + (std::pow (10.0f, 15.0f / 20.0f) - 1.0f) * d;
        float peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const auto x = reference.getSample (ch, i) / trim;
                // The model clips g x to ±1, divides by g / 2.5 + 0.6 and blends with the dry x by
                // d. At d = 1 the divisor is 5.623 / 2.5 + 0.6, about 2.849.
                const auto expected = d * juce::jlimit (-1.0f, 1.0f, g * x) / (g / 2.5f + 0.6f) + (1.0f - d) * x;
                ASSERT_NEAR (driven.getSample (ch, i) / trim, expected, 2.0e-6f) << "drive " << d << ", sample " << i;
                peak = juce::jmax (peak, std::abs (driven.getSample (ch, i) / trim));
            }
        }

        // At full drive the dry term is gone, so any sample that clips reaches exactly 1 /
        // 2.84937.
        if (d == 1.0f)
        {
            EXPECT_NEAR (peak, 1.0f / 2.84937f, 1.0e-5f) << "full drive clips to 1 / 2.84937";
        }
    }
}

TEST (ChainBehaviour, DelayTakesTheHostTempoOr120)
{
    using Position = juce::AudioPlayHead::PositionInfo;
    // Builds a position whose only field set is the tempo.
    const auto withTempo = [] (double bpm)
    {
        Position position;
        position.setBpm (bpm);
        return juce::Optional<Position> (position);
    };

    const struct
    {
        const char* name;
        bool hasPlayHead;
        juce::Optional<Position> position;
        int note;
        // The expected delay for note index 10 is 500 ms at 120 BPM. Index 8 gives 375 ms and
        // index 15 gives 4000 / 3 ms, while index 10 at 90 BPM gives 60000 / 90, about 666.7 ms. A
        // missing, zero, NaN, negative or infinite tempo expects the 120 BPM value.
        double expectedMs;
    } cases[] = {
        { "no play head, 1/4", false, {}, 10, 500.0 },
        { "no play head, 1/8D", false, {}, 8, 375.0 },
        { "no play head, 1/1T", false, {}, 15, 4000.0 / 3.0 },
        { "play head without a position", true, {}, 10, 500.0 },
        { "position without a tempo", true, juce::Optional<Position> (Position {}), 10, 500.0 },
        { "120 BPM", true, withTempo (120.0), 10, 500.0 },
        { "90 BPM", true, withTempo (90.0), 10, 2000.0 / 3.0 },
        { "tempo 0", true, withTempo (0.0), 10, 500.0 },
        { "NaN tempo", true, withTempo (std::numeric_limits<double>::quiet_NaN()), 10, 500.0 },
        { "negative tempo", true, withTempo (-90.0), 10, 500.0 },
        { "infinite tempo", true, withTempo (std::numeric_limits<double>::infinity()), 10, 500.0 },
    };

    for (const auto& c : cases)
    {
        auto p = makeNeutralProcessor();
        FakePlayHead head;
        head.position = c.position;
        if (c.hasPlayHead)
            p->setPlayHead (&head);

        setSwitch (*p->delaySection, true);
        setReal (*p->delayMix, 1.0f);
        setReal (*p->delayTime, static_cast<float> (c.note));

        // The delay time glides for 0.5 s from where prepare left it.
        auto warmUp = silence (0.6);
        process (*p, warmUp);

        // Long enough to hold the expected echo plus 0.3 s.
        auto audio = silence (c.expectedMs / 1000.0 + 0.3);
        audio.setSample (0, 0, 0.5f);
        audio.setSample (1, 0, 0.5f);
        process (*p, audio);
        p->setPlayHead (nullptr);

        ASSERT_TRUE (allFinite (audio)) << c.name;
        // The dry impulse is searched in the first 10 ms and the echo from 50 ms on, so neither
        // search can pick up the other.
        const auto dry = indexOfPeak (audio, 0, 0, 480);
        const auto echo = indexOfPeak (audio, 0, 2400, audio.getNumSamples());
        // The gap between the peaks must be within 2 samples of the delay time. For example, 500
        // ms is 24000 samples.
        EXPECT_NEAR (echo - dry, c.expectedMs * rate / 1000.0, 2.0) << c.name;
        // With delayMix at 1, the echo must reach at least half the dry peak.
        EXPECT_GT (peakIn (audio, 0, echo, echo + 1), 0.5f * peakIn (audio, 0, dry, dry + 1)) << c.name << ": echo missing";
    }
}

TEST (ChainBehaviour, EchoesLandOnTheirChannelsWithAlternatingPolarity)
{
    constexpr int period = 24000; // "1/4" at 120 BPM
    const struct
    {
        const char* name;
        int channels;
        bool pingPong;
        bool impulseOnBothChannels;
        // Repeat k (1, 2, 3) is expected on this channel, -1 for none.
        int channelOfRepeat[3];
    } cases[] = {
        { "ping-pong", 2, true, true, { 0, 1, 0 } },
        { "plain, left input only", 2, false, false, { 0, 0, 0 } },
        { "ping-pong on one channel", 1, true, true, { 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        // Input and output have the same channel count, so the one-channel case runs mono
        // throughout.
        auto p = makeNeutralProcessor (c.channels, c.channels);
        setSwitch (*p->delaySection, true);
        setSwitch (*p->delayPingPong, c.pingPong);
        setReal (*p->delayMix, 1.0f);
        setReal (*p->delayFeedback, 0.5f);
        setReal (*p->delayTime, 10.0f);

        auto warmUp = silence (0.1, c.channels);
        process (*p, warmUp);

        // 3.3 periods is 79200 samples, which holds three repeats and their search windows.
        auto audio = silence (3.3 * period / rate, c.channels);
        audio.setSample (0, 0, 0.5f);
        if (c.impulseOnBothChannels && c.channels == 2)
            audio.setSample (1, 0, 0.5f);
        process (*p, audio);

        const auto dryPeak = audio.getSample (0, indexOfPeak (audio, 0, 0, 480));
        float firstEcho = 0.0f;
        for (int k = 1; k <= 3; ++k)
        {
            const auto target = c.channelOfRepeat[k - 1];
            // Each repeat is searched within ±480 samples (10 ms) of k periods, on the channel the
            // case expects.
            const auto start = k * period - 480, end = k * period + 480;
            const auto at = indexOfPeak (audio, target, start, end);
            const auto echo = audio.getSample (target, at);
            // Each pass through the loop's filters adds about a sample and a half of group delay.
            EXPECT_NEAR (at, k * period, 4) << c.name << ", repeat " << k;
            if (k == 1)
                firstEcho = echo;

            // The feedback is subtracted at the line input: every pass through the loop turns the
            // echo over. Ping-pong passes the loop once per two repeats.
            const auto passes = c.pingPong && c.channels == 2 ? (k - 1) / 2 : k - 1;
            // For stereo ping-pong, repeats 1 to 3 give 0, 0 and 1 passes, so the signs are +, +
            // and -. Otherwise the passes are 0, 1 and 2, giving +, - and +.
            const auto sign = passes % 2 == 0 ? 1.0f : -1.0f;
            EXPECT_GT (sign * echo * dryPeak, 0.0f) << c.name << ", repeat " << k << " polarity";
            if (k > 1)
            {
                // With feedback 0.5, each pass halves the level relative to the first echo, within
                // 0.1.
                EXPECT_NEAR (std::abs (echo / firstEcho), std::pow (0.5f, static_cast<float> (passes)), 0.1f)
                    << c.name << ", repeat " << k << " level";
            }

            if (c.channels == 2)
            {
                // The other channel must stay below 5 % of the echo in the same window.
                EXPECT_LT (peakIn (audio, 1 - target, start, end), 0.05f * std::abs (echo))
                    << c.name << ", repeat " << k << " leaks to the other channel";
            }
        }
    }
}

TEST (ChainBehaviour, SwitchingTheDelayOffClearsItsEchoesForGood)
{
    auto p = makeNeutralProcessor();
    setSwitch (*p->delaySection, true);
    setReal (*p->delayMix, 1.0f);
    // At feedback 0.9, echoes would still be loud seconds later if the line kept its contents.
    setReal (*p->delayFeedback, 0.9f);
    setReal (*p->delayTime, 10.0f);

    // The send gain glides for 50 ms from where prepare left it.
    auto warmUp = silence (0.1);
    process (*p, warmUp);

    auto audio = silence (3.0);
    audio.setSample (0, 0, 0.5f);
    audio.setSample (1, 0, 0.5f);
    // offAt is 25600 and onAt is 25856, one block later. The first echo, at 24000, has already
    // been heard by then.
    const auto offAt = 100 * blockSize, onAt = 101 * blockSize; // just after the first echo, at 24000
    process (*p, audio, [&] (int start)
             {
                 if (start == offAt)
                     setSwitch (*p->delaySection, false);
                 if (start == onAt)
                     setSwitch (*p->delaySection, true);
             });

    EXPECT_GT (peakIn (audio, 0, 24000 - 100, 24000 + 100), 0.05f) << "the first echo";
    // From about 100 ms after the switch comes back on to the end, both channels stay below 1e-6.
    // Switching the section off must empty the line.
    EXPECT_LT (peakIn (audio, 0, onAt + 4800, audio.getNumSamples()), 1.0e-6f) << "an echo came back";
    EXPECT_LT (peakIn (audio, 1, onAt + 4800, audio.getNumSamples()), 1.0e-6f) << "an echo came back";
}

TEST (ChainBehaviour, ReverbAtZeroLevelsLeavesTheBlockAsTheSectionOffDoes)
{
    auto on = makeNeutralProcessor();
    setSwitch (*on->reverbSection, true);
    auto off = makeNeutralProcessor();

    const auto input = voiceThenSilence (0.5, 0.8);
    auto a = input, b = input;
    process (*on, a);
    process (*off, b);
    // Every reverb level is left at its neutral value, so switching the section on must change no
    // sample.
    expectIdentical (a, b, 0, a.getNumSamples(), "every reverb level at 0");
}

TEST (ChainBehaviour, ReverbReturnScalesWithItsLevelCurve)
{
    // Each space is linear in its input, so the return (the output minus the section-off output)
    // scales exactly with the send level: A x / 0.8 up to 0.8, then on to B at 1.
    const auto a = std::pow (10.0f, 0.25f);
    const struct
    {
        const char* name;
        int space; // Short, Small, Big, Lush
        float lower, upper, ratio;
    } cases[] = {
        { "Short 0.4 to 0.8", 0, 0.4f, 0.8f, 2.0f },
        { "Short 0.8 to 1.0", 0, 0.8f, 1.0f, a },
        { "Small 0.8 to 0.9", 1, 0.8f, 0.9f, (1.0f + a) / 2.0f },
        { "Big 0.8 to 1.0", 2, 0.8f, 1.0f, a },
        { "Lush 0.8 to 1.0", 3, 0.8f, 1.0f, a },
    };

    const auto input = voiceThenSilence (0.5, 0.6);
    auto dry = input;
    process (*makeNeutralProcessor(), dry);

    for (const auto& c : cases)
    {
        // Each call builds a fresh processor with only one space's level raised. It returns the
        // RMS of the output minus the section-off output.
        const auto returnAt = [&] (float level)
        {
            auto p = makeNeutralProcessor();
            setSwitch (*p->reverbSection, true);
            juce::AudioParameterFloat* levels[] = { p->reverbGainShort, p->reverbGainSmall, p->reverbGainBig,
                                                    p->reverbGainLush };
            setReal (*levels[c.space], level);
            auto out = input;
            process (*p, out);
            return rmsOf (difference (out, dry), 0, out.getNumSamples());
        };

        const auto lower = returnAt (c.lower);
        // The lower return must be audible, or the ratio below would only be comparing noise.
        ASSERT_GT (lower, 1.0e-4f) << c.name;
        // The tolerance is 0.1 % of the expected ratio.
        EXPECT_NEAR (returnAt (c.upper) / lower, c.ratio, 1.0e-3f * c.ratio) << c.name;
    }
}

TEST (ChainBehaviour, ASpaceWakesOnInputAndSleepsTwoSecondsAfterItGoesQuiet)
{
    auto on = makeNeutralProcessor();
    setSwitch (*on->reverbSection, true);
    setReal (*on->reverbGainBig, 0.8f);
    auto off = makeNeutralProcessor();

    // Right after prepare, the counter for the Big space already stands at its limit.
    ASSERT_EQ (on->reverbIdleCounters[2], on->reverbIdleLimit) << "idle after prepare";
    const auto limit = on->reverbIdleLimit;
    // 96000 samples is 2 s at 48 kHz.
    EXPECT_EQ (limit, 96000);

    const auto voiceEnd = juce::roundToInt (0.5 * rate);
    auto a = voiceThenSilence (0.5, 10.0);
    auto b = a;
    int wokeAt = -1, sleptAt = -1;
    // The callback runs before the block at start, so the counter it reads reflects the previous
    // block. That is why start - blockSize is recorded.
    process (*on, a, [&] (int start)
             {
                 const auto counter = on->reverbIdleCounters[2];
                 if (wokeAt < 0 && counter < limit)
                     wokeAt = start - blockSize;
                 if (wokeAt >= 0 && sleptAt < 0 && counter >= limit)
                     sleptAt = start - blockSize;
             });
    process (*off, b);

    EXPECT_EQ (wokeAt, 0) << "the first block with input wakes the space";
    ASSERT_GT (sleptAt, 0) << "the space never went idle";
    // It needs 2 s of quiet output after its own tail has fallen below 10^-5.5 (about 6 s here).
    EXPECT_GE (sleptAt, voiceEnd + limit - blockSize);

    // Once idle nothing is added; the output high-pass rings out what the last return left in it.
    expectIdentical (a, b, sleptAt + juce::roundToInt (0.1 * rate), a.getNumSamples(), "after the space went idle");
}

TEST (ChainBehaviour, SwitchingTheReverbOffCutsTheReturnAndItComesBackSilent)
{
    const auto makeReverb = []
    {
        auto p = makeNeutralProcessor();
        setSwitch (*p->reverbSection, true);
        setReal (*p->reverbGainLush, 1.0f);
        setReal (*p->reverbGainShort, 0.5f);
        return p;
    };

    auto running = makeReverb();
    auto switched = makeReverb();
    auto off = makeNeutralProcessor();

    // cutAt is 20480 and the voice ends at 15840, so the cut falls about 0.097 s into the tail.
    // backAt is 30720.
    const auto cutAt = 80 * blockSize; // in the tail, 0.1 s after the voice
    const auto backAt = 120 * blockSize;
    auto a = voiceThenSilence (0.33, 2.0);
    auto b = a, c = a;
    process (*running, a);
    process (*switched, b, [&] (int start)
             {
                 if (start == cutAt)
                     setSwitch (*switched->reverbSection, false);
                 if (start == backAt)
                     setSwitch (*switched->reverbSection, true);
             });
    process (*off, c);

    // The output high-pass rings out what it held of the return within a few milliseconds.
    const auto from = cutAt + juce::roundToInt (0.01 * rate), to = from + juce::roundToInt (0.05 * rate);
    // a minus c is the return of a reverb left running, which serves as the reference.
    const auto tail = rmsOf (difference (a, c), from, to);
    ASSERT_GT (tail, 1.0e-3f) << "there is a tail to cut";
    // After the cut, the return must fall below 1 % of the running tail.
    EXPECT_LT (rmsOf (difference (b, c), from, to), 0.01f * tail) << "the return goes on after the switch";
    // Once the section is back on, nothing of the old tail may reappear, down to 1e-7.
    EXPECT_LT (peakIn (difference (b, c), 0, backAt, b.getNumSamples()), 1.0e-7f) << "old reverb came back";
    EXPECT_LT (peakIn (difference (b, c), 1, backAt, b.getNumSamples()), 1.0e-7f) << "old reverb came back";
}

TEST (ChainBehaviour, CompAddsItsExtraGainFromEightySixPercent)
{
    // A quiet sine stays below every knee, so the chain is a fixed gain that depends on "Comp"
    // alone. Its slope in dB per unit of "Comp" turns up by 6 dB / 0.14 at exactly 0.86, where
    // the extra gain starts; the other "Comp" gains bend it far less over these steps.
    const auto gainDbAt = [] (float comp)
    {
        // main is the control the test calls "Comp".
        auto p = makeNeutralProcessor();
        setReal (*p->main, comp);
        juce::AudioBuffer<float> audio (2, juce::roundToInt (0.5 * rate));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.005f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate)));
        process (*p, audio);
        // Only the second half is measured, after the chain has settled.
        return juce::Decibels::gainToDecibels (rmsOf (audio, audio.getNumSamples() / 2, audio.getNumSamples()));
    };

    // The slope is the gain change in dB per unit of "Comp" between two fresh processors.
    const auto slope = [&] (float from, float to) { return (gainDbAt (to) - gainDbAt (from)) / (to - from); };
    const auto below = slope (0.85f, 0.86f);
    const auto above = slope (0.86f, 0.87f);

    EXPECT_NEAR (slope (0.84f, 0.85f), below, 0.5f) << "extra gain below 0.86";
    // The extra 6 dB spread over 0.86 to 1 adds about 42.9 dB per unit to the slope.
    EXPECT_NEAR (above - below, 6.0f / 0.14f, 1.0f) << "extra gain from 0.86";
    // The same slope for 0.98 to 0.99 and for 0.99 to 1 shows no further bend near the top.
    EXPECT_NEAR (slope (0.99f, 1.0f) - slope (0.98f, 0.99f), 0.0f, 0.5f) << "extra gain runs on straight to 1";
}

TEST (ChainBehaviour, ANewProcessorHoldsTheStartupPreset)
{
    Processor p;
    // The startup preset is embedded as XML in the binary resources.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (BinaryResources::Tolvo_Startup_Vocal_brelva_preset,
                                                             BinaryResources::Tolvo_Startup_Vocal_brelva_presetSize));
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getStringAttribute ("name"), "Tolvo Startup Vocal");

    int listed = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        auto* parameter = p.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // A PARAM without a value is expected at the parameter's default. convertFrom0to1 turns
        // normalised values into the parameter's real range.
        const auto expected = child->hasAttribute ("value")
                                  ? static_cast<float> (child->getDoubleAttribute ("value"))
                                  : parameter->convertFrom0to1 (parameter->getDefaultValue());
        // The tolerance is relative for values above 1 and 1e-5 absolute otherwise.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), expected, 1.0e-5f * juce::jmax (1.0f, expected)) << id;
        ++listed;
    }
    // Requires at least 28 PARAM entries, so a truncated preset cannot pass by listing little.
    EXPECT_GE (listed, 28);

    // The index is checked to be in range before it is used to read the preset list.
    ASSERT_LT (static_cast<size_t> (p.presetManager.currentPresetIndex), p.presetManager.presets.size());
    EXPECT_EQ (p.presetManager.presets[static_cast<size_t> (p.presetManager.currentPresetIndex)]["name"].toString(),
               "Tolvo Startup Vocal");
}

TEST (ChainBehaviour, ReleaseClearsTheMetersButNotTheCompressorEnvelopes)
{
    // This processor is not made neutral: it is left as prepared, so the raised input gain drives
    // the dynamics stages.
    auto p = makePrepared (rate, blockSize);
    setReal (*p->inputGain, 4.0f);
    auto audio = voiceThenSilence (0.3, 0.3, 1.0f);
    process (*p, audio);

    const auto reductionA = p->compressorA.getCompressorReductionDb();
    const auto reductionB = p->compressorB.getCompressorReductionDb();
    const auto reductionLimiter = p->limiter.getCompressorReductionDb();
    // A nonzero reduction here keeps the equality checks below from trivially comparing zeros.
    ASSERT_GT (reductionA, 0.0f);
    ASSERT_GT (p->outputMeter.rms.load(), 0.0f);

    p->releaseResources();

    // Exact equality: releaseResources must leave the envelope states as they were.
    EXPECT_EQ (p->compressorA.getCompressorReductionDb(), reductionA);
    EXPECT_EQ (p->compressorB.getCompressorReductionDb(), reductionB);
    EXPECT_EQ (p->limiter.getCompressorReductionDb(), reductionLimiter);
    // Both meters must read zero with no clip flag after release.
    for (auto* meter : { &p->inputMeter, &p->outputMeter })
    {
        EXPECT_EQ (meter->peak.load(), 0.0f);
        EXPECT_EQ (meter->rms.load(), 0.0f);
        EXPECT_FALSE (meter->clip.load());
    }
}
