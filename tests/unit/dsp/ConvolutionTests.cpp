/*
 * Exercises the Convolution front end from file data to output: WAV data made by the test-support
 * helpers are loaded, prepared at a processing spec, and fed unit impulses so the output shows the
 * response actually in use. The tests cover normalisation, resampling, trimming, non-finite
 * samples, the loader thread and its queue, the cross-fade when a response changes, reset, and
 * specs outside normal ranges. Several tests poll block by block with short sleeps, because loads
 * requested after prepare are finished on another thread and only picked up by later process
 * calls.
 */
#include <gtest/gtest.h>

#include "dsp/Convolution.h"
#include "support/ImpulseResponseFiles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Runs the buffer through the convolution in blocks, in place.
void processInBlocks (zuna::Convolution& convolution, juce::AudioBuffer<float>& buffer, int blockSize)
{
    // The last chunk is shorter when blockSize does not divide the length; each view covers every
    // channel at the same offset.
    for (int offset = 0; offset < buffer.getNumSamples(); offset += blockSize)
    {
        const int count = std::min (blockSize, buffer.getNumSamples() - offset);
        convolution.process (juce::dsp::AudioBlock<float> (buffer.getArrayOfWritePointers(), static_cast<size_t> (buffer.getNumChannels()),
                                                           static_cast<size_t> (offset), static_cast<size_t> (count)));
    }
}

// A 1 at sample 0 on every channel, so a processed buffer holds the response each channel
// convolves with.
juce::AudioBuffer<float> impulses (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    for (int channel = 0; channel < numChannels; ++channel)
        buffer.setSample (channel, 0, 1.0f);
    return buffer;
}
} // namespace

// Whether or not the loader thread got to the queued load first, prepare's engine is built from it.
TEST (Convolution, PrepareRunsTheQueuedLoadItself)
{
    const auto response = testsupport::decayingNoise (2, 3000, 1u);
    const auto file = testsupport::encodeWav (response, 48000.0);
    // The reference is the decoded file normalised by the test-support helper, matching the
    // normalise flag passed to the load.
    const auto expected = testsupport::normalised (testsupport::decodeWav (file));

    // The loader thread's timing differs between runs, so several attempts make it likelier that
    // both orders are seen.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        zuna::Convolution convolution (1024);
        // The last argument turns normalisation on, as the normalise loop in the unreadable-stream
        // test shows.
        convolution.loadImpulseResponse (file.getData(), file.getSize(), true, false, 0, true);
        convolution.prepare ({ 48000.0, 256, 2 });
        EXPECT_EQ (convolution.getLatency(), 0) << "attempt " << attempt;
        EXPECT_EQ (convolution.getCurrentIRSize(), 3000) << "attempt " << attempt;

        // 4096 samples cover the 3000-sample response and leave 1096 that must be silent.
        auto buffer = impulses (2, 4096);
        processInBlocks (convolution, buffer, 256);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 4096; ++i)
                ASSERT_NEAR (buffer.getSample (channel, i), i < 3000 ? expected.getSample (channel, i) : 0.0f, 1.0e-6)
                    << "attempt " << attempt << ", channel " << channel << ", sample " << i;
    }
}

TEST (Convolution, NormalisedResponseHasEnergyOneSixtyFourth)
{
    auto response = testsupport::decayingNoise (2, 36000, 2u);
    response.applyGain (1, 0, 36000, 0.5f); // the right channel is quieter
    const auto file = testsupport::encodeWav (response, 48000.0);

    zuna::Convolution convolution (1024);
    convolution.loadImpulseResponse (file.getData(), file.getSize(), true, false, 0, true);
    convolution.prepare ({ 48000.0, 512, 2 });

    // 36864 is 72 blocks of 512, enough to hold the whole 36000-sample response.
    auto buffer = impulses (2, 36864);
    processInBlocks (convolution, buffer, 512);

    // Summing the squared output of a unit impulse gives the energy of the response as actually
    // used.
    double energies[2] = {};
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            energies[channel] += double (buffer.getSample (channel, i)) * buffer.getSample (channel, i);

    const auto decoded = testsupport::decodeWav (file);
    const double rawLeft = decoded.getRMSLevel (0, 0, 36000), rawRight = decoded.getRMSLevel (1, 0, 36000);
    // 1/64 is 0.125 squared, the same gain an unreadable stream gets under normalisation in a
    // later test.
    EXPECT_NEAR (energies[0], 1.0 / 64.0, 1.0e-6) << "louder channel";
    // The quieter channel's expected energy is 1/64 times the ratio of its raw mean square to the
    // louder channel's, which holds only if one gain is applied to both channels.
    EXPECT_NEAR (energies[1], (rawRight * rawRight) / (rawLeft * rawLeft) / 64.0, 1.0e-6) << "quieter channel keeps its balance";
}

TEST (Convolution, ResponseIsResampledToTheProcessingRate)
{
    const auto file = testsupport::encodeWav (testsupport::decayingNoise (2, 36000, 3u), 48000.0);
    const struct
    {
        double rate;
        int expectedLength;
    } cases[] = { { 48000.0, 36000 }, { 44100.0, 33075 }, { 96000.0, 72000 } };

    for (const auto& c : cases)
    {
        zuna::Convolution convolution (1024);
        convolution.loadImpulseResponse (file.getData(), file.getSize(), true, false, 0, true);
        convolution.prepare ({ c.rate, 512, 2 });
        EXPECT_EQ (convolution.getCurrentIRSize(), c.expectedLength) << c.rate << " Hz";
    }
}

// An unreadable stream becomes a unit impulse with no sample rate of its own; no rate may be
// divided by zero, and the output stays finite.
TEST (Convolution, UnreadableStreamActsAsUnitImpulse)
{
    std::vector<char> garbage (1000);
    // Filled deterministically, so every run loads the same bytes.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char> ((i * 37) & 0xff);

    for (const bool normalise : { true, false })
    {
        for (const double rate : { 44100.0, 48000.0 })
        {
            zuna::Convolution convolution (1024);
            convolution.loadImpulseResponse (garbage.data(), garbage.size(), true, false, 0, normalise);
            convolution.prepare ({ rate, 128, 2 });
            // The unit impulse is one sample long.
            EXPECT_EQ (convolution.getCurrentIRSize(), 1) << "normalise " << normalise << ", " << rate << " Hz";

            const auto input = testsupport::decayingNoise (2, 1000, 4u);
            auto buffer = input;
            processInBlocks (convolution, buffer, 100);

            // With normalisation the unit impulse becomes 0.125; without it the output equals the
            // input.
            const float gain = normalise ? 0.125f : 1.0f;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 1000; ++i)
                    ASSERT_NEAR (buffer.getSample (channel, i), gain * input.getSample (channel, i), 1.0e-6)
                        << "normalise " << normalise << ", " << rate << " Hz, channel " << channel << ", sample " << i;
        }
    }
}

TEST (Convolution, TrimDropsLeadingSilence)
{
    // Taps at 100 and 103 with silence on both sides.
    juce::AudioBuffer<float> response (1, 400);
    response.clear();
    response.setSample (0, 100, 0.5f);
    response.setSample (0, 103, 0.25f);
    const auto file = testsupport::encodeWav (response, 48000.0);

    zuna::Convolution convolution;
    // Here the second flag turns trimming on and normalisation stays off, so the kept taps keep
    // their gains.
    convolution.loadImpulseResponse (file.getData(), file.getSize(), false, true, 0, false);
    convolution.prepare ({ 48000.0, 64, 1 });
    // Samples 100 to 103 make four.
    EXPECT_EQ (convolution.getCurrentIRSize(), 4) << "only the span above -80 dB is kept";

    auto buffer = impulses (1, 64);
    processInBlocks (convolution, buffer, 64);
    EXPECT_NEAR (buffer.getSample (0, 0), 0.5f, 1.0e-5) << "first kept sample comes first";
    EXPECT_NEAR (buffer.getSample (0, 3), 0.25f, 1.0e-5) << "last kept sample";
}

TEST (Convolution, NothingHappensBeforePrepareAndResetClearsTheTail)
{
    const auto file = testsupport::encodeWav (testsupport::decayingNoise (2, 5000, 5u), 48000.0);
    zuna::Convolution convolution (1024);
    convolution.loadImpulseResponse (file.getData(), file.getSize(), true, false, 0, true);

    auto untouched = impulses (2, 256);
    processInBlocks (convolution, untouched, 256);
    EXPECT_EQ (untouched.getSample (0, 0), 1.0f) << "before prepare the block passes unchanged (exact)";

    convolution.prepare ({ 48000.0, 256, 2 });
    auto buffer = impulses (2, 1024);
    processInBlocks (convolution, buffer, 256);
    // The impulse's tail is still ringing when reset is called, since the 5000-sample response
    // outlasts the 1024 samples processed.
    convolution.reset();

    // 8192 samples outlast the response, so any state surviving reset would show.
    juce::AudioBuffer<float> silence (2, 8192);
    silence.clear();
    processInBlocks (convolution, silence, 256);
    EXPECT_EQ (silence.getMagnitude (0, 8192), 0.0f) << "no tail survives reset (exact)";
}

// A load requested after prepare is built on the loader thread, picked up by a block, and
// cross-faded in: the two responses' outputs always add up to one.
TEST (Convolution, LaterLoadIsPickedUpAndCrossFaded)
{
    // Single taps at 0 and 5 make each response's gain readable at its own output sample.
    juce::AudioBuffer<float> first (1, 8), second (1, 8);
    first.clear();
    second.clear();
    first.setSample (0, 0, 1.0f);
    second.setSample (0, 5, 1.0f);
    const auto firstFile = testsupport::encodeWav (first, 48000.0);
    const auto secondFile = testsupport::encodeWav (second, 48000.0);

    zuna::Convolution convolution;
    convolution.loadImpulseResponse (firstFile.getData(), firstFile.getSize(), false, false, 0, false);
    // 480 samples are 10 ms at 48000 Hz, so the 2400-step, 50 ms ramp spans five blocks.
    convolution.prepare ({ 48000.0, 480, 1 });
    // Queued after prepare, this load is built on the loader thread.
    convolution.loadImpulseResponse (secondFile.getData(), secondFile.getSize(), false, false, 0, false);

    bool sawFade = false, finished = false;

    for (int blockIndex = 0; blockIndex < 400 && ! finished; ++blockIndex)
    {
        // A fresh impulse every block: sample 0 shows the first response's gain and sample 5 the
        // second's.
        auto buffer = impulses (1, 480);
        convolution.process (juce::dsp::AudioBlock<float> (buffer));
        const float a = buffer.getSample (0, 0), b = buffer.getSample (0, 5);

        // The gains are read 5 samples apart on a ramp of 2400 steps: they may differ by 5/2400.
        ASSERT_NEAR (a + b, 1.0f, 2.2e-3f) << "block " << blockIndex << ": the fade's two gains add up to one";
        // A fade counts as seen once both gains are clearly nonzero in the same block.
        sawFade = sawFade || (a > 0.01f && b > 0.01f);
        finished = b > 0.9999f;

        // While only the first response plays, the sleep gives the loader thread time to finish
        // the second.
        if (a > 0.9999f)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    EXPECT_TRUE (finished) << "the second response is playing alone within 2 s";
    EXPECT_TRUE (sawFade) << "the change went through a cross-fade";
}

// A load still queued behind a long one when the convolution is destroyed must never read its
// data: the data are made unreadable before the destruction, so a read kills the process.
TEST (ConvolutionDeathTest, ALoadQueuedAtDestructionNeverReadsItsData)
{
    // The threadsafe style runs the death-test body in a freshly started process, so the loader
    // thread there starts from scratch.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // In the child, the slow load of 480000 two-channel samples keeps the loader busy during the
    // 30 ms sleep. The quick load's bytes sit in an anonymous mapping rounded up to whole pages,
    // which mprotect makes unreadable right after queuing. The convolution is then destroyed, and
    // the 50 ms sleep gives the loader time to reach the queued load. Exit code 0 means the data
    // were never read, since a read faults and ends the child on a signal.
    EXPECT_EXIT (
        {
            const auto slow = testsupport::encodeWav (testsupport::decayingNoise (2, 480000, 6u), 48000.0);
            const auto quick = testsupport::encodeWav (testsupport::decayingNoise (1, 64, 7u), 48000.0);
            const auto pageSize = static_cast<size_t> (sysconf (_SC_PAGESIZE));
            const auto mappedSize = (quick.getSize() / pageSize + 1) * pageSize;
            auto* pages = mmap (nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            std::memcpy (pages, quick.getData(), quick.getSize());
            {
                zuna::Convolution convolution;
                convolution.loadImpulseResponse (slow.getData(), slow.getSize(), true, false, 0, false);
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
                convolution.loadImpulseResponse (pages, quick.getSize(), false, false, 0, false);
                mprotect (pages, mappedSize, PROT_NONE);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

// A response made while a cross-fade runs waits until the fade has ended: the outputs of the
// responses playing always add up to one, and every gain moves at most one block's worth of the
// 50 ms ramp from one block to the next, so a third response never cuts into a fade between two.
TEST (Convolution, NoNewResponseJoinsAFadeInProgress)
{
    // Each response is a single unit tap at the given sample of a 12-sample response, so its gain
    // shows at that output sample.
    const auto tapAt = [] (int position)
    {
        juce::AudioBuffer<float> response (1, 12);
        response.clear();
        response.setSample (0, position, 1.0f);
        return testsupport::encodeWav (response, 48000.0);
    };
    // Taps at 0, 5 and 9 keep the three gains apart within each output block.
    const auto first = tapAt (0), second = tapAt (5), third = tapAt (9);

    zuna::Convolution convolution;
    convolution.loadImpulseResponse (first.getData(), first.getSize(), false, false, 0, false);
    convolution.prepare ({ 48000.0, 480, 1 });
    convolution.loadImpulseResponse (second.getData(), second.getSize(), false, false, 0, false);

    bool thirdQueued = false, finished = false;
    // The first response plays alone before any fade, so its gain starts at 1.
    float previous[3] = { 1.0f, 0.0f, 0.0f };
    for (int blockIndex = 0; blockIndex < 400 && ! finished; ++blockIndex)
    {
        auto buffer = impulses (1, 480);
        convolution.process (juce::dsp::AudioBlock<float> (buffer));
        const float gains[3] = { buffer.getSample (0, 0), buffer.getSample (0, 5), buffer.getSample (0, 9) };
        // The sum allows the same 2.2e-3 slack as the two-response test, for gains read a few
        // samples apart on the ramp.
        ASSERT_NEAR (gains[0] + gains[1] + gains[2], 1.0f, 2.2e-3f) << "block " << blockIndex;
        for (int r = 0; r < 3; ++r)
        {
            // One block is 480 of the ramp's 2400 steps, a step of 0.2, with 2e-3 of slack.
            ASSERT_LE (std::abs (gains[r] - previous[r]), 480.0f / 2400.0f + 2.0e-3f)
                << "block " << blockIndex << ": response " << r << " jumped from " << previous[r] << " to " << gains[r];
            previous[r] = gains[r];
        }

        // Queued as the first fade starts; it is built long before that fade (5 blocks) ends.
        if (! thirdQueued && gains[1] > 1.0e-3f)
        {
            convolution.loadImpulseResponse (third.getData(), third.getSize(), false, false, 0, false);
            thirdQueued = true;
        }
        finished = gains[2] > 0.9999f;
        // Each block waits 20 ms so the loader thread can build queued loads between blocks.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    EXPECT_TRUE (finished) << "the third response plays alone in the end";
}

// While a long load keeps the loader busy, a thousand loads fill its queue; the last one is
// refused and must reach the loader through the blocks that follow.
TEST (Convolution, ALoadTheFullQueueRefusedIsOfferedAgainByTheNextBlocks)
{
    // A unit tap at sample 0 of a response of the given length, so only getCurrentIRSize tells the
    // loads apart.
    const auto ofLength = [] (int length)
    {
        juce::AudioBuffer<float> response (1, length);
        response.clear();
        response.setSample (0, 0, 1.0f);
        return testsupport::encodeWav (response, 48000.0);
    };
    // 480000 two-channel samples keep the loader busy while the queue fills.
    const auto slow = testsupport::encodeWav (testsupport::decayingNoise (2, 480000, 10u), 48000.0);
    const auto filler = ofLength (8), last = ofLength (12);

    zuna::Convolution convolution;
    // Prepare comes first here, so the loads below go to the loader thread.
    convolution.prepare ({ 48000.0, 480, 1 });
    convolution.loadImpulseResponse (slow.getData(), slow.getSize(), true, false, 0, false);
    for (int i = 0; i < 1000; ++i)
        convolution.loadImpulseResponse (filler.getData(), filler.getSize(), false, false, 0, false);
    convolution.loadImpulseResponse (last.getData(), last.getSize(), false, false, 0, false);

    // Prepare runs what the queue holds: the refused load is not among it.
    convolution.prepare ({ 48000.0, 480, 1 });
    // The last filler, 8 samples long, is what plays after this prepare.
    ASSERT_EQ (convolution.getCurrentIRSize(), 8) << "the last load was refused by the full queue";

    // Polls up to 200 blocks, sleeping 5 ms after each, until the 12-sample response is current.
    for (int blockIndex = 0; blockIndex < 200 && convolution.getCurrentIRSize() != 12; ++blockIndex)
    {
        auto buffer = impulses (1, 480);
        convolution.process (juce::dsp::AudioBlock<float> (buffer));
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    EXPECT_EQ (convolution.getCurrentIRSize(), 12) << "the refused load arrived";
}

// A NaN or infinity in a response would spread through every later output sample.
TEST (Convolution, NonFiniteResponseSamplesBecomeZero)
{
    juce::AudioBuffer<float> response (1, 6);
    const float samples[] = { 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f,
                              std::numeric_limits<float>::infinity(), -0.125f, 0.0f };
    for (int i = 0; i < 6; ++i)
        response.setSample (0, i, samples[i]);
    const auto file = testsupport::encodeWav (response, 48000.0, 32);

    zuna::Convolution convolution;
    convolution.loadImpulseResponse (file.getData(), file.getSize(), false, false, 0, false);
    convolution.prepare ({ 48000.0, 64, 1 });
    auto buffer = impulses (1, 64);
    processInBlocks (convolution, buffer, 64);

    // The NaN at 1 and the infinity at 3 come out as 0; the finite samples pass unchanged because
    // normalisation is off.
    const float expected[] = { 0.5f, 0.0f, 0.25f, 0.0f, -0.125f, 0.0f };
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), i < 6 ? expected[i] : 0.0f, 1.0e-6f) << "sample " << i;
}

// Odd rates and block sizes, and blocks longer than prepared, give finite output and no crash.
TEST (Convolution, OddSpecsStaySound)
{
    const auto file = testsupport::encodeWav (testsupport::decayingNoise (2, 5000, 8u), 48000.0);
    const struct
    {
        double rate;
        juce::uint32 maxBlock, channels;
        int hostBlock;
    } cases[] = { { std::nan (""), 256, 2, 256 }, { 0.0, 0, 2, 5 }, { 8000.0, 1, 1, 3 },
                  { 192000.0, 64, 2, 200 }, { 44100.0, 100, 2, 1000 } };

    for (const auto& c : cases)
    {
        zuna::Convolution convolution (1024);
        convolution.loadImpulseResponse (file.getData(), file.getSize(), true, false, 0, true);
        // In the 8000 Hz case the spec declares one channel while the processed buffer has two.
        convolution.prepare ({ c.rate, c.maxBlock, c.channels });

        auto buffer = testsupport::decayingNoise (2, 3000, 9u);
        processInBlocks (convolution, buffer, c.hostBlock);

        // Only finiteness is checked, not the values.
        bool finite = true;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                finite = finite && std::isfinite (buffer.getSample (channel, i));

        EXPECT_TRUE (finite) << "rate " << c.rate << ", max block " << c.maxBlock << ", host block " << c.hostBlock;
    }
}
