#include <gtest/gtest.h>

#include "support/ProcessorHelpers.h"

#include <limits>
#include <vector>

using namespace testing_support;

TEST (ProcessorChain, BypassLeavesAudioAndMetersUntouched)
{
    auto processor = makePrepared (48000.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 256);
    fillVoice (buffer, 0, 48000.0);
    processor->processBlock (buffer, midi);
    const auto rms = processor->outputMeter.rms.load();
    const auto peak = processor->inputMeter.peak.load();

    setReal (*processor->bypass, 1.0f);
    fillVoice (buffer, 256, 48000.0);
    juce::AudioBuffer<float> original (buffer);
    processor->processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << "channel " << ch << " sample " << i;
    EXPECT_EQ (processor->outputMeter.rms.load(), rms);
    EXPECT_EQ (processor->inputMeter.peak.load(), peak);
}

TEST (ProcessorChain, MonoInputOnStereoOutputIsCopiedEvenWhenBypassed)
{
    auto processor = makePrepared (48000.0, 128, 1, 2);
    setReal (*processor->bypass, 1.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 128);
    fillVoice (buffer, 0, 48000.0);
    buffer.clear (1, 0, 128);
    processor->processBlock (buffer, midi);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << "sample " << i;
}

TEST (ProcessorChain, MonoInMonoOutRunsOnOneChannel)
{
    auto processor = makePrepared (44100.0, 512, 1, 1);
    turnEverythingUp (*processor);
    juce::MidiBuffer midi;
    for (int start = 0; start < 44100; start += 512)
    {
        juce::AudioBuffer<float> buffer (1, 512);
        fillVoice (buffer, start, 44100.0);
        processor->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << "at " << start;
    }
    EXPECT_GT (processor->outputMeter.rms.load(), 0.0f);
}

TEST (ProcessorChain, ABlockLongerThanPreparedSoundsLikeThePreparedSizedBlocks)
{
    auto whole = makePrepared (48000.0, 64);
    auto pieces = makePrepared (48000.0, 64);
    for (auto* p : { whole.get(), pieces.get() })
        setReal (*p->chorus, 0.5f), setReal (*p->drive, 0.3f);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> big (2, 1000);
    fillVoice (big, 0, 48000.0);
    juce::AudioBuffer<float> expected (big);

    whole->processBlock (big, midi);
    for (int start = 0; start < 1000; start += 64)
    {
        const auto n = juce::jmin (64, 1000 - start);
        juce::AudioBuffer<float> piece (expected.getArrayOfWritePointers(), 2, start, n);
        pieces->processBlock (piece, midi);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_FLOAT_EQ (big.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

// The meters publish the peak of the whole host block, also when it is processed in pieces and the
// loudest sample lies in the first piece.
TEST (ProcessorChain, ABlockLongerThanPreparedPublishesThePeakOfTheWholeBlock)
{
    auto whole = makePrepared (48000.0, 64);
    auto pieces = makePrepared (48000.0, 64);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> big (2, 1000);
    fillVoice (big, 0, 48000.0, 0.02f);
    big.setSample (0, 10, 0.9f);
    juce::AudioBuffer<float> copy (big);

    whole->processBlock (big, midi);

    auto inputPeak = 0.0f, outputPeak = 0.0f;
    for (int start = 0; start < 1000; start += 64)
    {
        juce::AudioBuffer<float> piece (copy.getArrayOfWritePointers(), 2, start, juce::jmin (64, 1000 - start));
        pieces->processBlock (piece, midi);
        inputPeak = juce::jmax (inputPeak, pieces->inputMeter.peak.load());
        outputPeak = juce::jmax (outputPeak, pieces->outputMeter.peak.load());
    }

    const auto loudIn = 0.9f * std::pow (10.0f, 3.0f / 20.0f) * whole->inputGain->get();
    EXPECT_NEAR (whole->inputMeter.peak.load(), loudIn, 1.0e-5f) << "input peak: the loud sample after the input gain";
    EXPECT_NEAR (whole->outputMeter.peak.load(), outputPeak, 1.0e-6f * outputPeak) << "output peak, against the largest of the pieces";
    EXPECT_NEAR (inputPeak, loudIn, 1.0e-5f) << "input peak of the pieces";
    EXPECT_GT (outputPeak, 1.5f * big.getMagnitude (64, 936)) << "the loudest output lies in the first piece";
}

TEST (ProcessorChain, PrepareFollowsTheRateAndReleaseClearsTheMeters)
{
    auto processor = makePrepared (48000.0, 512);
    EXPECT_EQ (processor->inputMeter.window.length, 14400);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    fillVoice (buffer, 0, 48000.0, 1.0f);
    setReal (*processor->inputGain, 4.0f);
    processor->processBlock (buffer, midi);
    EXPECT_TRUE (processor->inputMeter.clip.load());

    processor->releaseResources();
    EXPECT_EQ (processor->inputMeter.peak.load(), 0.0f);
    EXPECT_EQ (processor->outputMeter.rms.load(), 0.0f);
    EXPECT_FALSE (processor->inputMeter.clip.load());

    processor->setRateAndBufferSizeDetails (44100.0, 512);
    processor->prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor->inputMeter.window.length, 13230);
    EXPECT_EQ (processor->inputMeter.window.writeIndex, 0);
}

TEST (ProcessorChain, ABlockBeforePrepareComesBackUntouched)
{
    tolvo::PluginProcessor processor;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 256);
    fillVoice (buffer, 0, 48000.0);
    const juce::AudioBuffer<float> original (buffer);

    processor.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

// A NaN burst, an infinite sample or a finite sample far beyond any real signal: once the input
// is clean again the output is finite and the voice is back, with every section and all four
// reverb spaces on and the delay feeding back. Before, one non-finite sample left every later
// output sample NaN until the next prepare; with "Drive" up, its hard clip turned the NaN into a
// constant that replaced the voice instead; a single 1e10 sample left the output at 1e7 a second
// later. A sample that is non-finite or beyond +120 dBFS after the
// input gain is silenced on entry and leaves the rest of the sound as it was.
TEST (ProcessorChain, OutputRecoversAfterNonFiniteOrHugeInput)
{
    struct Case
    {
        const char* name;
        std::vector<float> bad; // repeated over count samples
        int count;
    };
    const auto inf = std::numeric_limits<float>::infinity();
    // In Gain is at its top here: the input gain takes an input sample x to 5.66 x.
    const Case cases[] = { { "NaN burst", { std::numeric_limits<float>::quiet_NaN() }, 300 },
                           { "single infinity", { inf }, 1 },
                           { "single minus infinity", { -inf }, 1 },
                           { "single largest float (overflows in the input gain)", { std::numeric_limits<float>::max() }, 1 },
                           { "huge finite samples, 2e5 to 6e37 (beyond +120 dBFS after the input gain)",
                             { 1.0e10f, -1.0e10f, 1.0e30f, 1.0e37f, -3.0e37f, 6.0e37f, 2.0e5f, -2.0e5f }, 8 } };

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr int badAt = 24000 + 100; // half a second in, inside a block
    const auto total = static_cast<int> (3.0 * rate);
    const auto lastSecond = total - static_cast<int> (rate);

    // The voice with the case's bad samples, processed by a fresh processor; and the input meter's
    // highest peak, which shows what entered the chain after the input gain.
    auto inputPeak = 0.0f;
    const auto render = [&] (float driveAmount, const Case* c)
    {
        inputPeak = 0.0f;
        auto p = makePrepared (rate, block);
        switchEverythingOnAndUp (*p);
        setReal (*p->drive, driveAmount);

        juce::AudioBuffer<float> audio (2, total);
        fillVoice (audio, 0, rate);
        for (int i = badAt; c != nullptr && i < badAt + c->count; ++i)
            audio.setSample (0, i, c->bad[static_cast<size_t> (i - badAt) % c->bad.size()]);

        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += block)
        {
            juce::AudioBuffer<float> piece (audio.getArrayOfWritePointers(), 2, start, juce::jmin (block, total - start));
            p->processBlock (piece, midi);
            inputPeak = juce::jmax (inputPeak, p->inputMeter.peak.load());
        }
        return audio;
    };

    for (const auto driveAmount : { 1.0f, 0.0f })
    {
        const auto clean = render (driveAmount, nullptr);

        for (const auto& c : cases)
        {
            const auto name = juce::String (c.name) + ", drive " + juce::String (driveAmount);
            const auto out = render (driveAmount, &c);

            // The voice peaks near 5 after this input gain; 2e5 becomes 1.1e6, just past reach.
            EXPECT_LT (inputPeak, 100.0f) << name << ": input meter peak (what entered the chain)";

            // The input is clean again from the block after the last bad sample.
            const auto cleanFrom = ((badAt + c.count) / block + 1) * block;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = cleanFrom; i < total; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << name << ", channel " << ch << ", sample " << i;

            // A correlation near 1 and the same level over the last second rule out silence and
            // a stuck or clipped signal alike.
            for (int ch = 0; ch < 2; ++ch)
            {
                auto xy = 0.0, xx = 0.0, yy = 0.0;
                for (int i = lastSecond; i < total; ++i)
                {
                    const auto x = static_cast<double> (out.getSample (ch, i));
                    const auto y = static_cast<double> (clean.getSample (ch, i));
                    xy += x * y;
                    xx += x * x;
                    yy += y * y;
                }
                ASSERT_GT (yy, 1.0) << name << ", channel " << ch << ": the expected render is heard";
                EXPECT_GT (xy / std::sqrt (xx * yy), 0.9) << name << ", channel " << ch << ": correlation with the expected render";
                EXPECT_NEAR (std::sqrt (xx / yy), 1.0, 0.1) << name << ", channel " << ch << ": level against the expected render";
            }
        }
    }
}

// A DC input with every parameter at full: the rumble high-pass takes the DC out, and nothing
// after it may turn what is left into a tone. A float high-pass whose state held the DC
// circulated its own rounding as a steady 1.7 kHz tone, which the gains after it brought to
// -30 dBFS at the output for as long as the DC lasted. The reverb rings out the DC's onset for a
// few seconds; the last second must be all but silent.
TEST (ProcessorChain, ADcInputLeavesNoTone)
{
    constexpr double rate = 48000.0;
    auto p = makePrepared (rate, 512);
    switchEverythingOnAndUp (*p);
    for (auto* parameter : p->getParameters())
        if (parameter != p->bypass)
            parameter->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> audio (2, static_cast<int> (6.0 * rate));
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 1.0f, audio.getNumSamples());
    processInBlocks (*p, audio, 512);

    const auto lastSecond = audio.getNumSamples() - static_cast<int> (rate);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto rms = audio.getRMSLevel (ch, lastSecond, static_cast<int> (rate));
        EXPECT_LT (juce::Decibels::gainToDecibels (rms, -200.0f), -60.0f) << "channel " << ch << ": RMS of the last second, dBFS";
    }
}
