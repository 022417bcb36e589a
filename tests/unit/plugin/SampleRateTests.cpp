#include <gtest/gtest.h>

#include "support/ProcessorHelpers.h"

#include <cmath>

// Every rate a host may choose, every block pattern, with the startup preset and with every
// section on and every knob at full: the output stays finite and bounded, and its tail dies away
// once the input stops.
namespace
{
using namespace testing_support;

constexpr double allRates[] = { 8000.0,  11025.0, 16000.0,  20000.0,  22050.0,  32000.0,  44100.0,
                                48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0, 768000.0 };

constexpr float inputPeak = 0.9f;

// A long render plays the sound, then silence, and compares the tail's peak in its first and last
// windows. Single-sample and 7-sample blocks cost far more per second of audio, so they play a
// fixed number of blocks and are judged on finiteness and level only; the higher the rate, the
// shorter the long render. The delay (1/32 note at 120 bpm, 62.5 ms) still repeats within it.
struct Pattern
{
    const char* name;
    int block; // 0: sizes varying from 1 to 777
    bool longRender;
};

constexpr Pattern patterns[] = {
    { "block 1", 1, false },      { "block 7", 7, false },       { "block 64", 64, true },
    { "block 512", 512, true },   { "block 4096", 4096, true },  { "varying blocks", 0, true },
};

constexpr int shortRenderBlocks = 4096;

struct Timing
{
    int soundSamples, totalSamples, window;
};

Timing timingFor (double rate, const Pattern& pattern)
{
    if (! pattern.longRender)
    {
        const auto total = shortRenderBlocks * pattern.block;
        return { total / 2, total, 0 };
    }

    // A marginal filter (a corner at Nyquist) grows out of the reverb's last whispers only about a
    // second after the sound has stopped, so the cheap low rates listen longest.
    const auto seconds = [rate] (double s) { return static_cast<int> (rate * s); };
    if (rate > 100000.0)
        return { seconds (0.1), seconds (0.4), seconds (0.1) };
    if (rate > 50000.0)
        return { seconds (0.25), seconds (1.0), seconds (0.15) };
    return { seconds (0.25), seconds (2.0), seconds (0.25) };
}

// Bools on (bypass off), every knob at its maximum, the shortest delay note so the feedback loop
// at 0.95 circulates within the render.
void turnEverythingToFull (tolvo::PluginProcessor& p)
{
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (1.0f);
    p.bypass->setValueNotifyingHost (0.0f);
    p.delayTime->setValueNotifyingHost (0.0f);
}

struct Levels
{
    bool finite = true;
    float peak = 0.0f, firstTailPeak = 0.0f, lastTailPeak = 0.0f;
};

Levels render (tolvo::PluginProcessor& processor, double rate, const Pattern& pattern, const Timing& timing)
{
    const auto maxBlock = pattern.block == 0 ? 777 : pattern.block;
    juce::MidiBuffer midi;
    juce::Random sizes (3);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    Levels levels;

    for (int done = 0; done < timing.totalSamples && levels.finite;)
    {
        const auto n = juce::jmin (timing.totalSamples - done, pattern.block == 0 ? 1 + sizes.nextInt (maxBlock) : maxBlock);
        buffer.setSize (2, n, false, false, true);
        if (done < timing.soundSamples)
            fillVoice (buffer, done, rate, inputPeak);
        else
            buffer.clear();

        processor.processBlock (buffer, midi);
        levels.finite = allFinite (buffer);

        for (int i = 0; i < n; ++i)
        {
            const auto at = done + i;
            const auto level = juce::jmax (std::abs (buffer.getSample (0, i)), std::abs (buffer.getSample (1, i)));
            levels.peak = juce::jmax (levels.peak, level);
            if (at >= timing.soundSamples && at < timing.soundSamples + timing.window)
                levels.firstTailPeak = juce::jmax (levels.firstTailPeak, level);
            if (at >= timing.totalSamples - timing.window)
                levels.lastTailPeak = juce::jmax (levels.lastTailPeak, level);
        }
        done += n;
    }
    return levels;
}

std::string rateName (const ::testing::TestParamInfo<double>& rate)
{
    return std::to_string (static_cast<int> (rate.param)) + "Hz";
}

class EveryRate : public ::testing::TestWithParam<double>
{
};

TEST_P (EveryRate, OutputStaysFiniteBoundedAndItsTailDies)
{
    const auto rate = GetParam();

    for (const auto full : { false, true })
    {
        for (const auto& pattern : patterns)
        {
            // The short renders run only at full: the startup preset's per-block paths are a subset.
            if (! full && ! pattern.longRender)
                continue;

            auto processor = makePrepared (rate, pattern.block == 0 ? 777 : pattern.block);
            if (full)
                turnEverythingToFull (*processor);

            const auto timing = timingFor (rate, pattern);
            const auto levels = render (*processor, rate, pattern, timing);

            const auto name = juce::String (rate) + " Hz, " + pattern.name + (full ? ", all at full" : ", startup preset");
            ASSERT_TRUE (levels.finite) << name << ": every sample finite";
            EXPECT_LT (levels.peak, 8.0f * inputPeak) << name << ": peak under 8x the input's";
            EXPECT_GT (levels.peak, 0.1f * inputPeak) << name << ": sound comes out (above -20 dB of the input)";
            if (pattern.longRender)
            {
                EXPECT_LT (levels.lastTailPeak, 0.5f * levels.firstTailPeak) << name << ": tail falls by 6 dB or more";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (ProcessorChain, EveryRate, ::testing::ValuesIn (allRates), rateName);
} // namespace
