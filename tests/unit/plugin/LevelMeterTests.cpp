/*
 * Tests RmsWindow and LevelMeterSource by calling prepare, pushSamples, computeRms and measure
 * directly, then reading the public length and writeIndex fields and the atomic rms, peak and clip
 * results. The tests cover window sizing from the sample rate, wraparound of the ring, an RMS
 * taken from channel 0 against a peak taken over all channels, a sticky clip flag cleared from
 * another thread, and recovery after huge or non-finite samples.
 */
#include <gtest/gtest.h>

#include "plugin/LevelMeter.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Builds a 1 kHz sine at 48 kHz. An onlyChannel of -1 fills every channel, and any other index
// leaves the remaining channels at the zeros written by clear().
juce::AudioBuffer<float> sine (int channels, int samples, float amplitude, int onlyChannel = -1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    for (int ch = 0; ch < channels; ++ch)
        if (onlyChannel < 0 || ch == onlyChannel)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, amplitude * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * i / 48000.0f));
    return buffer;
}
} // namespace

TEST (RmsWindow, PrepareSizesTheWindowAndRestarts)
{
    tolvo::RmsWindow window;
    // Before prepare the window is sized for 44.1 kHz, and 0.3 s × 44100 = 13230 samples; at 48
    // kHz the same 0.3 s gives 14400.
    EXPECT_EQ (window.length, 13230);

    window.prepare (48000.0);
    EXPECT_EQ (window.length, 14400);
    const float samples[] = { 1.0f, 2.0f, 3.0f };
    window.pushSamples (samples, 3);
    EXPECT_EQ (window.writeIndex, 3);

    // Re-preparing must resize the window, reset writeIndex and zero the ring, so that samples
    // pushed at the old rate never leak into the new window.
    window.prepare (44100.0);
    EXPECT_EQ (window.length, 13230);
    EXPECT_EQ (window.writeIndex, 0);
    EXPECT_EQ (window.computeRms(), 0.0f) << "prepare clears the ring";
}

TEST (RmsWindow, LongBlocksWrap)
{
    tolvo::RmsWindow window;
    window.prepare (100.0); // 30 samples
    std::vector<float> ones (95, 1.0f);
    window.pushSamples (ones.data(), static_cast<int> (ones.size()));
    // 95 samples into a 30-sample ring wrap three times, leaving writeIndex at 95 − 90 = 5; every
    // slot holds 1.0, so the RMS is exactly 1.
    EXPECT_EQ (window.writeIndex, 95 % 30);
    EXPECT_NEAR (window.computeRms(), 1.0f, 1.0e-6f);
}

TEST (LevelMeterSource, FullScaleSineOnChannelZero)
{
    tolvo::LevelMeterSource meter;
    meter.window.prepare (48000.0);
    meter.reset();

    // 14400 samples of a 1 kHz tone at 48 kHz are exactly 300 periods, so the full window gives
    // the textbook sine RMS of 1/√2 ≈ 0.7071 and a peak of 1.
    const auto block = sine (2, 14400, 1.0f);
    meter.measure (block, block.getNumSamples());
    EXPECT_NEAR (meter.rms.load(), 0.70710678f, 1.0e-3f);
    EXPECT_NEAR (meter.peak.load(), 1.0f, 1.0e-4f);

    tolvo::LevelMeterSource rightOnly;
    rightOnly.window.prepare (48000.0);
    // Only channel 1 carries the tone, at 0.5, while channel 0 stays silent.
    const auto right = sine (2, 14400, 0.5f, 1);
    rightOnly.measure (right, right.getNumSamples());
    EXPECT_EQ (rightOnly.rms.load(), 0.0f) << "the RMS follows channel 0 only";
    EXPECT_NEAR (rightOnly.peak.load(), 0.5f, 1.0e-4f) << "the peak covers every channel";
}

TEST (LevelMeterSource, ClipStaysUntilClearedAndAClearIsNotUndone)
{
    tolvo::LevelMeterSource meter;
    meter.window.prepare (48000.0);

    // A 1.5 amplitude peaks above full scale and sets clip.
    auto loud = sine (2, 512, 1.5f);
    meter.measure (loud, 512);
    EXPECT_TRUE (meter.clip.load());

    const auto quiet = sine (2, 512, 0.1f);
    meter.measure (quiet, 512);
    EXPECT_TRUE (meter.clip.load()) << "quiet blocks keep the flag";

    // The clip flag is the only link the meter keeps with a clear, so a later quiet measure must
    // not rewrite it with stale state.
    meter.clip.store (false); // the editor's click
    meter.measure (quiet, 512);
    EXPECT_FALSE (meter.clip.load()) << "a quiet block after the clear leaves it cleared";
}

TEST (LevelMeterSource, EmptyBlockRecomputesFromTheRing)
{
    tolvo::LevelMeterSource meter;
    meter.window.prepare (48000.0);
    const auto block = sine (1, 14400, 1.0f);
    meter.measure (block, block.getNumSamples());
    // Zeroing rms by hand shows that the next value comes from recomputing the ring and not from
    // keeping the old result.
    meter.rms.store (0.0f);

    juce::AudioBuffer<float> empty (2, 0);
    // A zero-length block adds no samples, but the ring still holds the full sine, so the RMS
    // returns to about 0.7071, and with no samples in the block the peak reads 0.
    meter.measure (empty, 0);
    EXPECT_NEAR (meter.rms.load(), 0.7071f, 1.0e-3f);
    EXPECT_EQ (meter.peak.load(), 0.0f);
}

// The audio thread measures while the editor clears the flag from the message thread: a clear
// that lands between blocks, or in the middle of one that does not clip, stays cleared.
TEST (LevelMeterSource, AClearFromAnotherThreadIsNeverUndoneByQuietBlocks)
{
    tolvo::LevelMeterSource meter;
    meter.window.prepare (48000.0);
    juce::AudioBuffer<float> loud (2, 1), quiet (2, 1);
    loud.clear();
    loud.setSample (0, 0, 1.5f);
    quiet.clear();

    std::atomic<int> clipRequests { 0 }, clipsDone { 0 };
    std::atomic<long> quietBlocks { 0 };
    std::atomic<bool> stop { false };
    // The audio thread plays one loud block for each pending clip request and a quiet block on
    // every pass, so quiet blocks keep running around the clear.
    std::thread audio ([&]
                       {
                           while (! stop.load())
                           {
                               if (clipsDone.load() < clipRequests.load())
                               {
                                   meter.measure (loud, 1);
                                   ++clipsDone;
                               }
                               meter.measure (quiet, 1);
                               ++quietBlocks;
                           }
                       });

    int undone = 0;
    for (int round = 1; round <= 2000; ++round)
    {
        ++clipRequests;
        // Waits until the loud block for this round has been measured, so the clear always follows
        // the clip it answers.
        while (clipsDone.load() < round)
            std::this_thread::yield();
        meter.clip.store (false); // the editor's click
        const auto after = quietBlocks.load();
        // Waits for three more quiet blocks after the clear, which gives any block that straddled
        // the clear time to finish and to restore the flag if it were going to.
        while (quietBlocks.load() < after + 3)
            std::this_thread::yield();
        // Counts any round in which a quiet block set clip again after the clear.
        undone += meter.clip.load() ? 1 : 0;
    }
    stop = true;
    audio.join();

    EXPECT_EQ (undone, 0) << "clears undone by quiet blocks, out of 2000";
}

// A huge or non-finite sample in the ring: the level stays finite while it is there, and once it
// has left, the window reads the RMS of the samples it holds. A running sum that adds and
// subtracts squares loses the small ones to a huge one and read 0 after it left.
TEST (RmsWindow, ReadsRightOnceAHugeOrNonFiniteSampleHasLeft)
{
    struct Case
    {
        const char* name;
        float bad;
        int count;
    };
    const auto inf = std::numeric_limits<float>::infinity();
    // Each case writes count copies of bad at sample 5000 into an otherwise small signal, and the
    // NaN burst checks that a run of bad values also leaves the window cleanly.
    const Case cases[] = { { "1e8", 1.0e8f, 1 },
                           { "-1e20", -1.0e20f, 1 },
                           { "largest float", std::numeric_limits<float>::max(), 1 },
                           { "infinity", inf, 1 },
                           { "minus infinity", -inf, 1 },
                           { "NaN", std::numeric_limits<float>::quiet_NaN(), 1 },
                           { "burst of 300 NaN", std::numeric_limits<float>::quiet_NaN(), 300 } };

    constexpr int length = 14400; // 0.3 s at 48 kHz
    constexpr int badAt = 5000;
    constexpr int block = 32;
    // The voice signal stays near 0.05 in amplitude and adds a small stepped offset, so the window
    // holds many small, uneven squares that a single huge value could swamp.
    const auto voice = [] (int i) { return 0.05f * std::sin (0.0137f * static_cast<float> (i)) + 0.001f * static_cast<float> (i % 7); };

    for (const auto& c : cases)
    {
        tolvo::RmsWindow window;
        window.prepare (48000.0);
        ASSERT_EQ (window.length, length) << c.name;

        // The signal runs for two full windows past the bad samples, so every case has many blocks
        // whose window holds only clean samples.
        std::vector<float> signal (static_cast<size_t> (badAt + c.count + 2 * length));
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = i >= badAt && i < static_cast<size_t> (badAt + c.count) ? c.bad : voice (static_cast<int> (i));

        for (int start = 0; start + block <= static_cast<int> (signal.size()); start += block)
        {
            window.pushSamples (signal.data() + start, block);
            const auto rms = window.computeRms();
            const auto end = start + block;
            ASSERT_TRUE (std::isfinite (rms)) << c.name << ", after " << end << " samples";

            // The check starts only once the oldest sample in the window lies past the last bad
            // one. With one bad sample this first holds at end = 19232, the first multiple of 32
            // at or beyond 5001 + 14400.
            if (end - length >= badAt + c.count)
            {
                // The reference RMS is summed in double over the same 14400 samples, and the check
                // then allows a relative error of 1e-5.
                auto sum = 0.0;
                for (int i = end - length; i < end; ++i)
                    sum += static_cast<double> (signal[static_cast<size_t> (i)]) * signal[static_cast<size_t> (i)];
                const auto expected = static_cast<float> (std::sqrt (sum / length));
                ASSERT_NEAR (rms, expected, 1.0e-5f * expected) << c.name << ", after " << end << " samples";
            }
        }
    }
}
