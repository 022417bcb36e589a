#include <benchmark/benchmark.h>

#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"

// A host restoring the costliest states the processor still accepts: each within every limit,
// written in about a megabyte, and each costly in its own way to the framework's reader.
namespace
{
enum Shape
{
    distinctNames, // as many distinct names as allowed, in descending order
    manyNodes, // the most nodes a megabyte holds
    manyProperties // nodes each with the most properties, under as many distinct names
};

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
    stream.flush();
    return block;
}

// The processor's own state, with `extras` as more children of the root until the whole is
// written in about `budget` bytes.
juce::ValueTree worstState (tolvo::PluginProcessor& processor, Shape shape)
{
    const tolvo::StateBlobLimits limits;
    const auto budget = limits.maxBytes - 64 * 1024;
    auto tree = processor.apvts.copyState();
    auto written = bytesOf (tree).getSize();

    if (shape == distinctNames)
    {
        // The root, "PARAM", "id", "value" and "name" are names too.
        for (int i = limits.maxNames - 5; --i >= 0;)
            tree.appendChild (juce::ValueTree ("n" + juce::String (i).paddedLeft ('0', 6)), nullptr);

        tree.setProperty ("padding", juce::MemoryBlock (budget - bytesOf (tree).getSize(), true), nullptr);
        return tree;
    }

    while (written < budget && tree.getNumChildren() < limits.maxChildren)
    {
        juce::ValueTree child ("c");

        if (shape == manyNodes)
            for (int i = 0; i < limits.maxChildren; ++i)
                child.appendChild (juce::ValueTree ("a"), nullptr);
        else
            for (int i = 0; i < limits.maxProperties; ++i)
                child.setProperty ("p" + juce::String (i), juce::var(), nullptr);

        const auto childBytes = bytesOf (child).getSize();

        if (written + childBytes > budget)
            break;

        tree.appendChild (child, nullptr);
        written += childBytes;
    }

    return tree;
}

void restoreWorstState (benchmark::State& state)
{
    const auto shape = static_cast<Shape> (state.range (0));
    tolvo::PluginProcessor processor;
    const auto plain = bytesOf (processor.apvts.copyState());
    const auto worst = bytesOf (worstState (processor, shape));

    if (! tolvo::isReadableStateBlob (worst.getData(), worst.getSize()))
    {
        state.SkipWithError ("the state is not accepted");
        return;
    }

    for (auto _ : state)
    {
        // Each restore meets its names new to the framework's pool, as a fresh project would.
        state.PauseTiming();
        processor.setStateInformation (plain.getData(), static_cast<int> (plain.getSize()));
        juce::StringPool::getGlobalPool().garbageCollect();
        state.ResumeTiming();

        processor.setStateInformation (worst.getData(), static_cast<int> (worst.getSize()));
    }

    const auto restored = bytesOf (processor.apvts.copyState());
    if (restored.getSize() < worst.getSize())
        state.SkipWithError ("the state was refused");

    state.counters["bytes"] = static_cast<double> (worst.getSize());
}
} // namespace

BENCHMARK (restoreWorstState)
    ->ArgName ("shape")
    ->Arg (distinctNames)
    ->Arg (manyNodes)
    ->Arg (manyProperties)
    ->Unit (benchmark::kMillisecond);
