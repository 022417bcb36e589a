// Counts heap traffic on the audio thread while a convolution processes. malloc and friends are
// replaced for the whole test program, but they only count on a thread that has switched counting
// on, so every other test sees the allocator unchanged. Sanitizer builds bring their own
// allocator, and there the count is skipped.

#include <gtest/gtest.h>

#include "dsp/Convolution.h"
#include "support/ImpulseResponseFiles.h"

#include <atomic>
#include <thread>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define BRELVA_COUNTS_ALLOCATIONS 0
#else
 #define BRELVA_COUNTS_ALLOCATIONS 1
#endif

#if BRELVA_COUNTS_ALLOCATIONS
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool countingThisThread = false;
std::atomic<int> heapCalls { 0 };

void noteHeapCall() noexcept
{
    if (countingThisThread)
        heapCalls.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

extern "C"
{
void* malloc (size_t size)
{
    noteHeapCall();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteHeapCall();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteHeapCall();
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    if (pointer != nullptr)
        noteHeapCall();
    __libc_free (pointer);
}
}

namespace
{
struct ScopedHeapCount
{
    ScopedHeapCount()
    {
        heapCalls = 0;
        countingThisThread = true;
    }

    ~ScopedHeapCount() { countingThisThread = false; }

    int calls() const { return heapCalls.load(); }
};
} // namespace

TEST (ConvolutionAllocation, CounterSeesHeapCalls)
{
    ScopedHeapCount count;
    auto values = std::make_unique<std::vector<int>> (100, 1);
    values.reset();
    EXPECT_GE (count.calls(), 2) << "an allocation and a free on this thread are counted";
}

TEST (ConvolutionAllocation, ProcessAndResetNeverTouchTheHeap)
{
    const auto firstFile = testsupport::encodeWav (testsupport::decayingNoise (2, 36000, 1u), 48000.0);
    const auto secondFile = testsupport::encodeWav (testsupport::decayingNoise (2, 2000, 2u), 48000.0);

    zuna::Convolution convolution (1024);
    convolution.loadImpulseResponse (firstFile.getData(), firstFile.getSize(), true, false, 0, true);
    convolution.prepare ({ 48000.0, 512, 2 });

    juce::AudioBuffer<float> buffer (2, 512);
    const auto noise = testsupport::decayingNoise (2, 512, 3u);

    const auto processBlocks = [&] (int count)
    {
        const int sizes[] = { 1, 7, 33, 100, 512 };
        for (int i = 0; i < count; ++i)
        {
            const int n = sizes[i % 5];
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

        for (int attempt = 0; attempt < 400 && ! pickedUp; ++attempt)
        {
            processBlocks (5);
            pickedUp = convolution.getCurrentIRSize() == 2000;
            if (! pickedUp)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        ASSERT_TRUE (pickedUp) << "the new engine is picked up within 2 s";
        processBlocks (40); // more than 50 ms of audio: the fade ends and the old engine leaves
        EXPECT_EQ (count.calls(), 0) << "pick-up, cross-fade and hand-back of the old engine";
    }
}
#endif
