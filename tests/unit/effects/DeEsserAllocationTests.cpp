/*
 * Checks that the de-esser does no heap allocation once prepared, using a scoped counter from the
 * support header. The first test shows the counter really sees new, delete, malloc, free and a
 * framework HeapBlock. The main test prepares a fresh de-esser per case and feeds it 40 blocks of
 * 8 kHz sine bursts plus noise, counting only inside process. It also requires some gain
 * reduction, so the counted blocks include changing cuts.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "effects/AdaptiveOneKnobDeEsser.h"

#include <cmath>

namespace
{
// A counter that cannot see allocations would prove nothing. The volatile sink keeps the
// compiler from eliding the allocation pairs.
void* volatile sink = nullptr;

TEST (AllocationCounter, SeesNewAndMallocOnTheCountingThread)
{
    BRELVA_REQUIRE_ALLOCATION_COUNTER();
    brelva::test::ScopedAllocationCounter counter;
    auto* number = new int (1);
    sink = number;
    delete number;
    sink = std::malloc (16);
    std::free (sink);
    juce::HeapBlock<float> block (64);
    sink = block.get();
    // Five counts: new, delete, malloc, free and the HeapBlock's allocation. The HeapBlock is
    // freed only at scope end, after this check.
    EXPECT_EQ (counter.count(), 5u) << "new, delete, malloc, free and a framework HeapBlock must each count once";
}

// channels and blockSize go to prepare, while bufferChannels and processedSamples shape the buffer
// actually processed; amount goes to setAmount.
struct AllocationCase
{
    const char* name;
    int channels;
    int bufferChannels;
    int blockSize;
    int processedSamples;
    float amount;
};

// Blocks longer than prepared, fewer channels than prepared, short blocks, and amounts that make
// both cuts move every block.
const AllocationCase allocationCases[] = {
    { "stereo full blocks", 2, 2, 512, 512, 1.0f },
    { "stereo short blocks", 2, 2, 512, 97, 0.35f },
    { "mono buffer on a stereo set-up", 2, 1, 256, 256, 0.5f },
    { "block longer than prepared", 2, 2, 128, 1000, 1.0f },
    { "mono set-up", 1, 1, 64, 64, 0.8f },
};

TEST (AdaptiveOneKnobDeEsserAllocation, ProcessAllocatesNothing)
{
    BRELVA_REQUIRE_ALLOCATION_COUNTER();
    for (const auto& c : allocationCases)
    {
        tolvo::AdaptiveOneKnobDeEsser deEsser;
        deEsser.prepare (c.blockSize, c.channels, 44100.0);
        deEsser.setAmount (c.amount);

        juce::AudioBuffer<float> buffer (c.bufferChannels, c.processedSamples);
        juce::Random random (7);
        // Phase step of an 8 kHz sine at 44.1 kHz; sampleIndex keeps counting across runs, so the
        // phase stays continuous between blocks.
        const double step = juce::MathConstants<double>::twoPi * 8000.0 / 44100.0;
        int sampleIndex = 0;

        std::size_t allocations = 0;
        bool reduced = false;

        for (int run = 0; run < 40; ++run)
        {
            // Sibilant bursts and gaps, so both envelopes attack and release and the cuts change.
            const float level = (run / 5) % 2 == 0 ? 0.5f : 0.0f;

            for (int i = 0; i < c.processedSamples; ++i, ++sampleIndex)
                for (int ch = 0; ch < c.bufferChannels; ++ch)
                    buffer.setSample (ch, i, level * (float) std::sin (step * sampleIndex) + 0.01f * (random.nextFloat() - 0.5f));

            // Created after the buffer is filled, so setSample and Random calls are not counted,
            // only process.
            brelva::test::ScopedAllocationCounter counter;
            deEsser.process (buffer);
            allocations += counter.count();
            // Reads channel 0's reductions only; once a block passes -0.5 the flag stays true.
            reduced = reduced || deEsser.grHigh[0] < -0.5f || deEsser.grMid[0] < -0.5f;
        }

        EXPECT_EQ (allocations, 0u) << c.name << ": heap allocations during process";
        EXPECT_TRUE (reduced) << c.name << ": the signal must drive a reduction, or the cuts were never redesigned";
    }
}

TEST (AdaptiveOneKnobDeEsserAllocation, SetAmountAndResetAllocateNothingAfterPrepare)
{
    BRELVA_REQUIRE_ALLOCATION_COUNTER();
    tolvo::AdaptiveOneKnobDeEsser deEsser;
    deEsser.prepare (512, 2, 48000.0);

    // Counting starts after prepare, which is free to allocate.
    brelva::test::ScopedAllocationCounter counter;
    deEsser.setAmount (0.7f);
    deEsser.reset();
    deEsser.setAmount (0.0f);
    EXPECT_EQ (counter.count(), 0u) << "setAmount and reset after prepare";
}
} // namespace
