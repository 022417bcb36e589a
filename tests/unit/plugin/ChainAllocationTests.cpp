// Once warmed up, the whole chain with every section on runs without touching the heap.

#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/ProcessorHelpers.h"

#include <limits>

using namespace testing_support;

namespace
{
struct AllocationCase
{
    const char* name;
    int inputs, outputs;
    int preparedBlock, processedBlock;
};

// Full blocks, short blocks, a mono input copied to both outputs, and blocks longer than prepared
// (which the processor splits).
const AllocationCase allocationCases[] = {
    { "stereo, full blocks", 2, 2, 512, 512 },
    { "stereo, short blocks", 2, 2, 512, 97 },
    { "mono in, stereo out", 1, 2, 256, 256 },
    { "blocks longer than prepared", 2, 2, 128, 1000 },
};
} // namespace

TEST (ChainAllocation, EverySectionOnAllocatesNothingAfterWarmUp)
{
    BRELVA_REQUIRE_ALLOCATION_COUNTER();
    constexpr double rate = 48000.0;

    for (const auto& c : allocationCases)
    {
        auto p = makePrepared (rate, c.preparedBlock, c.inputs, c.outputs);
        turnEverythingUp (*p);
        for (auto* on : { p->eqSection, p->fxSection, p->delaySection, p->reverbSection, p->reverbEnableShort,
                          p->reverbEnableSmall, p->reverbEnableBig, p->reverbEnableLush, p->delayPingPong })
            setReal (*on, 1.0f);
        setReal (*p->bypass, 0.0f);
        setReal (*p->inputGain, 1.0f);

        // Three seconds warm-up (the convolution's new engine and its cross-fade, every tail
        // started), then two counted.
        const auto warmUp = juce::roundToInt (3.0 * rate);
        const auto total = warmUp + juce::roundToInt (2.0 * rate);
        juce::AudioBuffer<float> audio (2, total);
        fillVoice (audio, 0, rate);

        juce::MidiBuffer midi;
        std::size_t allocations = 0;
        for (int start = 0; start < total; start += c.processedBlock)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start,
                                            juce::jmin (c.processedBlock, total - start));
            if (start < warmUp)
            {
                p->processBlock (block, midi);
                continue;
            }

            brelva::test::ScopedAllocationCounter counter;
            p->processBlock (block, midi);
            allocations += counter.count();
        }

        EXPECT_EQ (allocations, 0u) << c.name;
        EXPECT_TRUE (allFinite (audio)) << c.name;
        EXPECT_LT (p->reverbIdleCounters[0], p->reverbIdleLimit) << c.name << ": the Short space never ran";
    }
}

// Bad input on the audio thread: a NaN silenced on entry, and a sample so large that a stage
// overflows it, after which every stage's state is cleared. Neither touches the heap.
TEST (ChainAllocation, SilencingBadInputAndClearingTheStatesAllocateNothing)
{
    BRELVA_REQUIRE_ALLOCATION_COUNTER();
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    const struct
    {
        const char* name;
        float bad;
    } cases[] = { { "NaN", std::numeric_limits<float>::quiet_NaN() }, { "3e37", 3.0e37f } };

    for (const auto& c : cases)
    {
        auto p = makePrepared (rate, block);
        switchEverythingOnAndUp (*p);
        setReal (*p->drive, 0.0f);

        constexpr int warmUp = 600 * block; // 3.2 s, whole blocks
        juce::AudioBuffer<float> audio (2, warmUp + 4 * block);
        fillVoice (audio, 0, rate);
        audio.setSample (0, warmUp + 10, c.bad);

        juce::MidiBuffer midi;
        std::size_t allocations = 0;
        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> piece (audio.getArrayOfWritePointers(), 2, start,
                                            juce::jmin (block, audio.getNumSamples() - start));
            brelva::test::ScopedAllocationCounter counter;
            p->processBlock (piece, midi);
            if (start >= warmUp)
                allocations += counter.count();
        }

        EXPECT_EQ (allocations, 0u) << c.name;
        EXPECT_TRUE (allFinite (audio)) << c.name;
    }
}
