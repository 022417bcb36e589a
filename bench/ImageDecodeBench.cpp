#include <benchmark/benchmark.h>

#include "editor/ImagePreload.h"

#include <BinaryResources.h>

#include <juce_graphics/juce_graphics.h>

// Decoding the editor's 39 embedded PNG images: one after another on one thread (what a first
// open did before) against the parallel decode that a first open now starts with.
namespace
{
void decodeOneAfterAnother (benchmark::State& state)
{
    for (auto _ : state)
    {
        for (int i = 0; i < BinaryResources::namedResourceListSize; ++i)
        {
            if (! juce::String (BinaryResources::namedResourceList[i]).endsWith ("_png"))
                continue;

            int size = 0;
            const auto* data = BinaryResources::getNamedResource (BinaryResources::namedResourceList[i], size);
            benchmark::DoNotOptimize (juce::ImageFileFormat::loadFrom (data, (size_t) size));
        }
    }
}

void decodeInParallel (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        tolvo::releaseArtwork();
        state.ResumeTiming();

        tolvo::decodeEmbeddedImages();
    }
}
} // namespace

BENCHMARK (decodeOneAfterAnother)->Name ("DecodeEmbeddedImages/oneThread")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (decodeInParallel)->Name ("DecodeEmbeddedImages/parallel")->Unit (benchmark::kMillisecond)->UseRealTime();
