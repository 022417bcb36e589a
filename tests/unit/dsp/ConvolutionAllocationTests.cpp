// Counts heap traffic on the audio thread while a convolution processes.

#include <gtest/gtest.h>

#include "dsp/Convolution.h"
#include "support/ImpulseResponseFiles.h"

#include <atomic>
#include <thread>

#include "support/AllocationCounter.h"

namespace
{
struct ScopedHeapCount
{
    int calls() const { return static_cast<int> (counter.count()); }
    brelva::test::ScopedAllocationCounter counter;
};
} // namespace

TEST (ConvolutionAllocation, CounterSeesHeapCalls)
{
    BRELVA_REQUIRE_ALLOCATION_COUNTER();
    ScopedHeapCount count;
    // At least the vector object and its 100-int buffer are allocated and both freed, so a working
    // counter sees two or more calls. A zero in the test below then means no heap traffic, not a
    // counter that sees nothing.
    auto values = std::make_unique<std::vector<int>> (100, 1);
    values.reset();
    EXPECT_GE (count.calls(), 2) << "an allocation and a free on this thread are counted";
}

TEST (ConvolutionAllocation, ProcessAndResetNeverTouchTheHeap)
{
    BRELVA_REQUIRE_ALLOCATION_COUNTER();
    const auto firstFile = testsupport::encodeWav (testsupport::decayingNoise (2, 36000, 1u), 48000.0);
    const auto secondFile = testsupport::encodeWav (testsupport::decayingNoise (2, 2000, 2u), 48000.0);

    zuna::Convolution convolution (1024);
    convolution.loadImpulseResponse (firstFile.getData(), firstFile.getSize(), true, false, 0, true);
    // Loading and preparing happen before any counter exists, so their allocations are not
    // counted.
    convolution.prepare ({ 48000.0, 512, 2 });

    juce::AudioBuffer<float> buffer (2, 512);
    const auto noise = testsupport::decayingNoise (2, 512, 3u);

    const auto processBlocks = [&] (int count)
    {
        // Mixed sizes move block edges to varied offsets; one round of all five sizes is 653
        // samples.
        const int sizes[] = { 1, 7, 33, 100, 512 };
        for (int i = 0; i < count; ++i)
        {
            const int n = sizes[i % 5];
            // Refills without reallocating, since `buffer` already has room; the noise source was
            // made before counting began.
            buffer.makeCopyOf (noise, true);
            convolution.process (juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, static_cast<size_t> (n)));
        }
    };

    {
        ScopedHeapCount count;
        processBlocks (200);
        convolution.reset();
        processBlocks (50);
        EXPECT_EQ (count.calls(), 0) << "steady processing and reset";
    }

    // A new response: built on the loader thread, picked up, cross-faded, the old engine sent back.
    convolution.loadImpulseResponse (secondFile.getData(), secondFile.getSize(), true, false, 0, true);

    {
        ScopedHeapCount count;
        bool pickedUp = false;

        // Up to 400 rounds with 5 ms sleeps, about 2 s, until the current size matches the
        // 2000-sample response.
        for (int attempt = 0; attempt < 400 && ! pickedUp; ++attempt)
        {
            processBlocks (5);
            pickedUp = convolution.getCurrentIRSize() == 2000;
            if (! pickedUp)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        ASSERT_TRUE (pickedUp) << "the new engine is picked up within 2 s";
        // Forty blocks are eight rounds of 653 samples, 5224 in all, about 109 ms at 48 kHz.
        processBlocks (40); // more than 50 ms of audio: the fade ends and the old engine leaves
        EXPECT_EQ (count.calls(), 0) << "pick-up, cross-fade and hand-back of the old engine";
    }
}
