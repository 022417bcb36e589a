/*
 * Checks the reverb voice's three preset Settings against a fixed table, and then how a prepared
 * voice behaves: its impulse tail rises and falls, its output stays finite and bounded across
 * sample rates and block sizes, reset matches a fresh voice, the gains and wet mix act as plain
 * scaling, and unusual calls are handled. Every test prepares a voice and then sets its parameters
 * through prepareVoice, before any processing. Audio then runs through processInBlocks, which
 * hands the voice in-place views of one buffer. The remaining helpers build reproducible impulse
 * and noise input, sum energy per window, or compare two buffers sample by sample.
 */
#include <gtest/gtest.h>

#include "effects/ReverbVoice.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Settings = tolvo::ReverbVoice::Settings;

// Pairs a label for failure messages with one preset, so each behaviour test can loop over all
// three voices.
struct VoiceCase
{
    const char* name;
    Settings settings;
};

// The order Small, Big, Lush matters: the impulse test compares the collected tail ratios by index
// 0, 1 and 2.
const VoiceCase voiceCases[] = {
    { "Small", Settings::small() },
    { "Big", Settings::big() },
    { "Lush", Settings::lush() },
};

// Defaults are 48 kHz, 512-sample blocks and stereo. The block size passed to prepare is the
// largest block the voice expects, and parameters are set only after prepare.
void prepareVoice (tolvo::ReverbVoice& voice, const Settings& settings, double rate = 48000.0, int blockSize = 512,
                   int numChannels = 2)
{
    voice.prepare ({ rate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });
    voice.setParameters (settings);
}

void processInBlocks (tolvo::ReverbVoice& voice, juce::AudioBuffer<float>& buffer, int blockSize)
{
    // Walks the buffer in steps of blockSize, and the last piece may be shorter: 1000 samples at
    // 256 give 256, 256, 256 and 232.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, buffer.getNumSamples() - start);
        // The sub-block is a view into the caller's buffer, so the voice's output replaces the
        // input in place.
        voice.process (juce::dsp::AudioBlock<float> (buffer).getSubBlock (static_cast<size_t> (start), static_cast<size_t> (length)));
    }
}

// A unit sample at index 0 of every channel, with zeros everywhere else.
juce::AudioBuffer<float> impulse (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    for (int channel = 0; channel < numChannels; ++channel)
        buffer.setSample (channel, 0, 1.0f);
    return buffer;
}

// A given seed always yields the same sequence, so two calls with one seed give identical input.
// Values lie in [-1, 1).
juce::AudioBuffer<float> noise (int numChannels, int numSamples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

// Energy of both channels in consecutive windows.
std::vector<double> windowEnergies (const juce::AudioBuffer<float>& buffer, int windowLength)
{
    // Only whole windows are counted and a trailing partial window is dropped. For example, 4 s at
    // 48 kHz is 192000 samples, which gives 20 windows of 9600.
    std::vector<double> energies;
    for (int start = 0; start + windowLength <= buffer.getNumSamples(); start += windowLength)
    {
        double energy = 0.0;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = start; i < start + windowLength; ++i)
                energy += static_cast<double> (buffer.getSample (channel, i)) * buffer.getSample (channel, i);
        energies.push_back (energy);
    }
    return energies;
}

void expectBuffersEqual (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, float tolerance,
                         const std::string& name)
{
    // Channel counts must match, and samples are compared over actual's length. The first mismatch
    // ends the helper with a recorded failure.
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels()) << name;
    for (int channel = 0; channel < actual.getNumChannels(); ++channel)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            ASSERT_NEAR (actual.getSample (channel, i), expected.getSample (channel, i), tolerance)
                << name << ", channel " << channel << ", sample " << i;
}

// Pins every preset field to a literal, so any change to a preset shows up here.
TEST (ReverbVoiceSettings, FixedSetsOfTheThreeVoices)
{
    struct Row
    {
        const char* field;
        float small, big, lush;
        // A pointer to a float member lets one loop read the same field from each of the three
        // presets.
        float Settings::*member;
    };

    const Row rows[] = {
        { "preGain", 1, 1, 1, &Settings::preGain },
        { "postGain", 1, 1, 1, &Settings::postGain },
        { "preLowPassHz", 6782, 8770, 5561, &Settings::preLowPassHz },
        { "preHighPassHz", 269, 152, 400, &Settings::preHighPassHz },
        { "damping", 0.56f, 0.566f, 0.573f, &Settings::damping },
        { "postLowPassHz", 5103, 6749, 5000, &Settings::postLowPassHz },
        { "postHighPassHz", 263, 302, 460, &Settings::postHighPassHz },
        { "peakGain", 1, 1, 1, &Settings::peakGain },
        { "decay", 0.42f, 0.67f, 0.84f, &Settings::decay },
        { "inputDiffusion1", 0.569f, 0.75f, 0.567f, &Settings::inputDiffusion1 },
        { "inputDiffusion2", 0.551f, 0.671f, 0.661f, &Settings::inputDiffusion2 },
        { "decayDiffusion1", 0.468f, 0.53f, 0.541f, &Settings::decayDiffusion1 },
        { "decayDiffusion2", 0.516f, 0.57f, 0.52f, &Settings::decayDiffusion2 },
        { "bandwidth", 0.805f, 0.87f, 0.417f, &Settings::bandwidth },
        { "excursion", 0.232f, 0.303f, 0.251f, &Settings::excursion },
        { "lfoRateHz", 1, 1, 1, &Settings::lfoRateHz },
        { "wetMix", 1, 1, 1, &Settings::wetMix },
    };

    for (const auto& row : rows)
    {
        // Exact float equality: the preset must hold the very float the literal rounds to.
        EXPECT_EQ (Settings::small().*row.member, row.small) << "Small, " << row.field;
        EXPECT_EQ (Settings::big().*row.member, row.big) << "Big, " << row.field;
        EXPECT_EQ (Settings::lush().*row.member, row.lush) << "Lush, " << row.field;
    }
}

TEST (ReverbVoice, ImpulseTailFallsAndNeverGrows)
{
    // Window energies are taken over 200 ms, which is 9600 samples at this rate.
    const int rate = 48000;
    const int window = rate / 5; // 200 ms
    std::vector<double> tailAtOneSecond;

    for (const auto& voiceCase : voiceCases)
    {
        tolvo::ReverbVoice voice;
        prepareVoice (voice, voiceCase.settings);

        auto buffer = impulse (2, 4 * rate);
        processInBlocks (voice, buffer, 512);
        const auto energies = windowEnergies (buffer, window);

        // Index of the loudest window, where ties keep the earliest one.
        size_t peak = 0;
        for (size_t w = 1; w < energies.size(); ++w)
            if (energies[w] > energies[peak])
                peak = w;

        // peak * window is the first sample of the loudest window. Below 12000 it allows only
        // window 0 (sample 0) or window 1 (sample 9600).
        EXPECT_LT (peak * static_cast<size_t> (window), static_cast<size_t> (rate / 4)) << voiceCase.name << ": the tail builds up within 250 ms";
        // The floor rules out a voice that outputs near silence.
        EXPECT_GT (energies[peak], 1.0e-4) << voiceCase.name << ": an impulse makes a tail";

        // Modulation lets neighbouring windows wobble a little; over two windows the tail falls.
        // Modulation makes neighbouring 50 ms windows wobble by a few percent; from one 200 ms
        // window to the next the Lush tail, the slowest, falls by 30 % or more.
        for (size_t w = peak + 1; w < energies.size(); ++w)
            EXPECT_LT (energies[w], energies[w - 1]) << voiceCase.name << ", window " << w;

        // The last window covers 3.8 to 4.0 s. An energy ratio of 1e-3 is 30 dB.
        EXPECT_LT (energies.back(), energies[peak] * 1.0e-3) << voiceCase.name << ": 30 dB down after four seconds";
        // rate / window is 5, so the window starting at 1.0 s is taken relative to the peak. A
        // smaller ratio means a faster decay.
        tailAtOneSecond.push_back (energies[static_cast<size_t> (rate / window)] / energies[peak]);
    }

    EXPECT_LT (tailAtOneSecond[0], tailAtOneSecond[1]) << "Small decays faster than Big";
    EXPECT_LT (tailAtOneSecond[1], tailAtOneSecond[2]) << "Big decays faster than Lush";
}

// One sample rate and one block size for the parameterised format test.
struct FormatCase
{
    double rate;
    int blockSize;
};

// An empty fixture: it exists only so that TEST_P can receive a FormatCase through GetParam.
class ReverbVoiceFormats : public testing::TestWithParam<FormatCase>
{
};

TEST_P (ReverbVoiceFormats, OutputStaysFiniteAndBounded)
{
    const auto format = GetParam();
    // A quarter second per segment, truncated, for example 22050 / 4 gives 5512.
    const int numSamples = static_cast<int> (format.rate / 4);

    for (const auto& voiceCase : voiceCases)
    {
        // The label carries voice, rate and block size, so a failure names its exact format.
        const auto name = std::string (voiceCase.name) + " at " + std::to_string (format.rate) + " Hz, block "
                          + std::to_string (format.blockSize);

        tolvo::ReverbVoice voice;
        prepareVoice (voice, voiceCase.settings, format.rate, format.blockSize);

        // Full-scale noise, then a full-scale step held, then silence for the tail.
        auto buffer = noise (2, 3 * numSamples, 11);
        // The buffer is laid out as noise in [0, n), a constant 1.0 in [n, 2n) and silence in [2n,
        // 3n), so the tail after the step is heard as well.
        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = numSamples; i < 2 * numSamples; ++i)
                buffer.setSample (channel, i, 1.0f);
            buffer.clear (channel, 2 * numSamples, numSamples);
        }

        processInBlocks (voice, buffer, format.blockSize);

        float peak = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto x = buffer.getSample (channel, i);
                // The first non-finite sample ends the test with its position.
                ASSERT_TRUE (std::isfinite (x)) << name << ", channel " << channel << ", sample " << i;
                peak = std::max (peak, std::abs (x));
            }

        // The bound of 8 is about 18 dB above full scale, which leaves room for the resonant
        // build-up from a held full-scale input.
        EXPECT_LT (peak, 8.0f) << name;
        // Guards against a voice that stays silent, which would pass the bound trivially.
        EXPECT_GT (peak, 1.0e-3f) << name << ": the voice makes sound";
    }
}

// Block sizes of 1 and 7 make processing cross block edges at odd points. Rates run from 22050 to
// 192000 Hz.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, ReverbVoiceFormats,
                          testing::Values (FormatCase { 22050.0, 1 }, FormatCase { 22050.0, 7 }, FormatCase { 22050.0, 512 },
                                           FormatCase { 44100.0, 7 }, FormatCase { 48000.0, 1 }, FormatCase { 48000.0, 512 },
                                           FormatCase { 88200.0, 7 }, FormatCase { 96000.0, 512 },
                                           FormatCase { 176400.0, 7 }, FormatCase { 192000.0, 1 },
                                           FormatCase { 192000.0, 7 }, FormatCase { 192000.0, 512 }),
                          [] (const testing::TestParamInfo<FormatCase>& format)
                          {
                              // Test names come from the truncated rate and block size, for
                              // example "44100Hz_block7". Every pair listed is distinct, so the
                              // names are too.
                              return std::to_string (static_cast<int> (format.param.rate)) + "Hz_block"
                                     + std::to_string (format.param.blockSize);
                          });

TEST (ReverbVoice, ResetMatchesAFreshVoice)
{
    for (const auto& voiceCase : voiceCases)
    {
        // Both voices are prepared identically. Only used has history before reset.
        tolvo::ReverbVoice used, fresh;
        prepareVoice (used, voiceCase.settings);
        prepareVoice (fresh, voiceCase.settings);

        // Seeds 3 and 5 keep the history apart from the compared input.
        auto history = noise (2, 30000, 3);
        processInBlocks (used, history, 512);
        used.reset();

        auto fromUsed = noise (2, 20000, 5);
        // A copy gives both voices the same input samples.
        auto fromFresh = fromUsed;
        processInBlocks (used, fromUsed, 512);
        processInBlocks (fresh, fromFresh, 512);

        // A tolerance of 0 demands bit-exact output, so any state left over from the history makes
        // this fail.
        expectBuffersEqual (fromUsed, fromFresh, 0.0f, voiceCase.name);
    }
}

TEST (ReverbVoice, GainsAndMix)
{
    // One noise buffer is shared by both sub-tests, each of which processes its own copy.
    const auto input = noise (2, 8192, 9);

    // Fully dry, the voice is its two gains and a flat peak filter.
    {
        auto settings = Settings::big();
        // With the wet mix at 0, the output should be the input times preGain * postGain, that is
        // 0.5 * 3.0 = 1.5.
        settings.wetMix = 0.0f;
        settings.preGain = 0.5f;
        settings.postGain = 3.0f;

        tolvo::ReverbVoice voice;
        prepareVoice (voice, settings);
        auto buffer = input;
        processInBlocks (voice, buffer, 512);

        // The mixer glides from its prepared fully wet state over its 50 ms ramp first.
        const int ramp = 2400;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = ramp; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (buffer.getSample (channel, i), 1.5f * input.getSample (channel, i), 1.0e-5f)
                    << "wet mix 0, channel " << channel << ", sample " << i;
    }

    // The post gain scales the output and nothing else.
    {
        // The two voices differ only in postGain.
        auto doubled = Settings::lush();
        doubled.postGain = 2.0f;

        tolvo::ReverbVoice unity, twice;
        prepareVoice (unity, Settings::lush());
        prepareVoice (twice, doubled);

        auto fromUnity = input, fromTwice = input;
        processInBlocks (unity, fromUnity, 512);
        processInBlocks (twice, fromTwice, 512);
        // The unity output is doubled afterwards. Matching it shows postGain acts as a plain
        // factor on the output.
        fromUnity.applyGain (2.0f);

        // 1e-6 allows for float rounding where the gain is applied.
        expectBuffersEqual (fromTwice, fromUnity, 1.0e-6f, "post gain 2");
    }
}

TEST (ReverbVoice, OddCallsAreSafe)
{
    // Before prepare there is nothing to run: the block passes untouched.
    {
        // setParameters is called without prepare.
        tolvo::ReverbVoice voice;
        voice.setParameters (Settings::small());
        auto buffer = noise (2, 600, 1);
        const auto original = buffer;
        // One call with the whole 600-sample block, with no splitting by the test.
        voice.process (juce::dsp::AudioBlock<float> (buffer));
        expectBuffersEqual (buffer, original, 0.0f, "unprepared");
    }

    // A block longer than prepared runs in prepared-size pieces; extra channels pass untouched.
    {
        // Both voices are prepared for at most 256 samples and two channels.
        tolvo::ReverbVoice whole, pieces;
        prepareVoice (whole, Settings::big(), 48000.0, 256);
        prepareVoice (pieces, Settings::big(), 48000.0, 256);

        // Three channels of 1000 samples, which is more than prepared in both length and channel
        // count.
        auto input = noise (3, 1000, 4);
        auto fromWhole = input;
        whole.process (juce::dsp::AudioBlock<float> (fromWhole));

        // The reference gets only the two prepared channels, processed in the 256, 256, 256, 232
        // pieces from processInBlocks.
        juce::AudioBuffer<float> fromPieces (2, 1000);
        for (int channel = 0; channel < 2; ++channel)
            fromPieces.copyFrom (channel, 0, input, channel, 0, 1000);
        processInBlocks (pieces, fromPieces, 256);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ (fromWhole.getSample (channel, i), fromPieces.getSample (channel, i))
                    << "long block against pieces, channel " << channel << ", sample " << i;

        // The third channel must still hold the input, unchanged.
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (fromWhole.getSample (2, i), input.getSample (2, i)) << "channel beyond the prepared two, sample " << i;
    }

    // Settings that are not numbers fall back to safe values.
    {
        const auto nan = std::numeric_limits<float>::quiet_NaN();
        Settings settings = Settings::lush();
        settings.decay = nan;
        settings.excursion = nan;
        settings.lfoRateHz = std::numeric_limits<float>::infinity();
        settings.preLowPassHz = nan;
        // 1e9 Hz is far above the 11025 Hz Nyquist frequency at the 22050 Hz rate used below.
        settings.postLowPassHz = 1.0e9f;
        settings.peakGain = nan;

        tolvo::ReverbVoice voice;
        // The low rate puts the out-of-range cutoff as far above Nyquist as possible.
        prepareVoice (voice, settings, 22050.0);
        auto buffer = noise (2, 22050, 8);
        processInBlocks (voice, buffer, 512);

        // Only finiteness is checked, not level.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i))) << "non-numeric settings, channel " << channel << ", sample " << i;
    }
}
} // namespace
