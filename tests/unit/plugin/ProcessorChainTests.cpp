#include <gtest/gtest.h>

#include "support/ProcessorHelpers.h"

using namespace testing_support;

TEST (ProcessorChain, FiniteAtEveryRateAndBlockSizeWithEveryStageAtFull)
{
    for (const auto rate : { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto block : { 1, 7, 64, 512, 0 })
        {
            const auto maxBlock = block == 0 ? 777 : block;
            auto processor = makePrepared (rate, maxBlock);
            turnEverythingUp (*processor);

            juce::MidiBuffer midi;
            juce::Random sizes (3);
            const auto total = static_cast<int> (rate * 0.4);
            for (int done = 0; done < total;)
            {
                // 0 stands for varying sizes, up to the prepared maximum.
                const auto n = block == 0 ? 1 + sizes.nextInt (maxBlock) : maxBlock;
                juce::AudioBuffer<float> buffer (2, n);
                fillVoice (buffer, done, rate, 0.9f);
                processor->processBlock (buffer, midi);
                ASSERT_TRUE (allFinite (buffer)) << rate << " Hz, block " << block << ", at sample " << done;
                ASSERT_LT (buffer.getMagnitude (0, n), 100.0f) << rate << " Hz, block " << block;
                done += n;
            }
        }
    }
}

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
