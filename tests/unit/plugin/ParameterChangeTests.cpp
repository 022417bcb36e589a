/*
 * Tests how a prepared processor reacts to parameter changes made through setReal. The de-ess
 * value is checked as it maps onto the de-esser, and a value of 0 is checked for clearing the
 * shown gain reduction. An EQ change is checked to wait while the callback lock is held, and EQ
 * and phone changes are checked to rewrite filter coefficients without replacing the filter state.
 */
#include <gtest/gtest.h>

#include "support/ProcessorHelpers.h"

#include <atomic>
#include <thread>

using namespace testing_support;

TEST (ParameterChanges, DeEssValueSetsTheDeEsserAndZeroResetsIt)
{
    auto processor = makePrepared (48000.0, 256);
    // The maximum reduction scales as −35 dB × value: 0.5 gives −17.5, 1.0 gives −35 and 0.25
    // gives −8.75, while the amount equals the value.
    const struct { float value; float amount; float maxReductionDb; } cases[] = {
        { 0.5f, 0.5f, -17.5f }, { 1.0f, 1.0f, -35.0f }, { 0.25f, 0.25f, -8.75f },
    };
    for (const auto& c : cases)
    {
        setReal (*processor->deesserThreshold, c.value);
        EXPECT_FLOAT_EQ (processor->deEsser.getAmount(), c.amount) << c.value;
        EXPECT_FLOAT_EQ (processor->deEsser.getMaxReductionDb(), c.maxReductionDb) << c.value;
    }

    // Sibilant noise makes the de-esser reduce, then "De-ess" at 0 clears what it showed at once.
    juce::MidiBuffer midi;
    // A fixed seed makes the noise, and with it the reduction reached, the same on every run.
    juce::Random random (5);
    // Forty 256-sample blocks of a 7 kHz tone plus light noise, the same on both channels, give
    // the de-esser about 0.2 s of sibilant input to react to.
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        for (int i = 0; i < 256; ++i)
        {
            const auto x = 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 7000.0f * (block * 256 + i) / 48000.0f)
                           + 0.05f * (random.nextFloat() - 0.5f);
            buffer.setSample (0, i, x), buffer.setSample (1, i, x);
        }
        processor->processBlock (buffer, midi);
    }
    setReal (*processor->deesserThreshold, 0.0f);
    // Both the high and mid reduction readings must be zero right after the change, without any
    // further block being processed.
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (processor->deEsser.grHigh[(size_t) ch].load(), 0.0f) << "channel " << ch;
        EXPECT_EQ (processor->deEsser.grMid[(size_t) ch].load(), 0.0f) << "channel " << ch;
    }
}

TEST (ParameterChanges, AnEqChangeWaitsForTheBlockThatHoldsTheCallbackLock)
{
    auto processor = makePrepared (48000.0, 256);
    std::atomic<bool> changed { false };

    std::thread other;
    {
        // Holding the processor's callback lock stands in for a block that is being processed, and
        // the setter on the other thread must block on it.
        const juce::ScopedLock block (processor->getCallbackLock());
        other = std::thread ([&]
        {
            setReal (*processor->band1Gain, 3.0f);
            changed = true;
        });
        // 100 ms gives the other thread ample time to finish if the listener did not wait.
        juce::Thread::sleep (100);
        EXPECT_FALSE (changed.load()) << "the listener must wait while a block runs";
    }
    // The join follows the end of the scoped lock; joining while the lock is still held would
    // leave both threads waiting forever.
    other.join();
    EXPECT_TRUE (changed.load());
}

TEST (ParameterChanges, EqBandChangeRedesignsItsFilterInPlace)
{
    auto processor = makePrepared (48000.0, 256);
    // The address of the shared state is kept so that a redesign can be told apart from a
    // replacement object.
    auto* before = processor->eqMidFilter.state.get();
    const auto flat = processor->eqMidFilter.state->coefficients;

    setReal (*processor->band2Gain, 4.0f);
    EXPECT_EQ (processor->eqMidFilter.state.get(), before) << "the shared coefficient object stays";
    EXPECT_NE (processor->eqMidFilter.state->coefficients, flat);

    // Only the first stage of the phone low-pass is compared; its coefficients must change when
    // the phone amount goes from 0 to 1.
    const auto phoneBefore = processor->phoneLowPass.get<0>().state->coefficients;
    setReal (*processor->telephone, 1.0f);
    EXPECT_NE (processor->phoneLowPass.get<0>().state->coefficients, phoneBefore);
}
