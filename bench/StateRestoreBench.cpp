#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "support/ProcessorHelpers.h"

// A host restoring the costliest states the processor still accepts: each within every limit,
// written in about a megabyte, and each costly in its own way to the framework's reader.
namespace
{
enum Shape
{
    distinctNames, // as many distinct names as allowed, in descending order
    manyNodes, // as many nodes as allowed, each with a text
    manyProperties, // as many properties as allowed, the most in each node, under distinct names
    manyTexts // as many one-letter texts as allowed, in arrays of the most elements
};

// Distinct names, and properties with array elements, in a tree.
std::pair<int, int> namesAndValuesIn (const juce::ValueTree& tree)
{
    juce::StringArray names;
    int values = 0;
    const std::function<void (const juce::ValueTree&)> collect = [&] (const juce::ValueTree& node)
    {
        names.addIfNotAlreadyThere (node.getType().toString());
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            names.addIfNotAlreadyThere (node.getPropertyName (i).toString());
            const auto& value = node[node.getPropertyName (i)];
            values += 1 + (value.isArray() ? value.size() : 0);
        }
        for (const auto& child : node)
            collect (child);
    };
    collect (tree);
    return { names.size(), values };
}

// The processor's own state with children added, each shaped to cost the reader most, until the
// whole is written in a little under the largest size allowed.
juce::ValueTree worstState (tolvo::PluginProcessor& processor, Shape shape)
{
    const tolvo::StateBlobLimits limits;
    const auto budget = limits.maxBytes - 16 * 1024;
    auto tree = processor.apvts.copyState();

    if (shape == distinctNames)
    {
        // The names the save adds are in the state already; one is left for the padding's.
        for (int i = limits.maxNames - namesAndValuesIn (tree).first - 1; --i >= 0;)
            tree.appendChild (juce::ValueTree ("n" + juce::String (i).paddedLeft ('0', 6)), nullptr);
    }
    else if (shape == manyNodes)
    {
        const auto numNodes = std::min (limits.maxNodes - tree.getNumChildren() - 1,
                                        limits.maxValues - namesAndValuesIn (tree).second - 1);
        const auto textLength = static_cast<int> ((budget - testing_support::blobOf (tree).getSize()) / static_cast<size_t> (numNodes)) - 12;
        const auto text = juce::String::repeatedString ("x", textLength);

        for (int made = 0; made < numNodes;)
        {
            juce::ValueTree child ("c");
            child.setProperty ("t", text, nullptr);
            ++made;

            for (; made < numNodes && child.getNumChildren() < limits.maxChildren; ++made)
                child.appendChild (juce::ValueTree ("a", { { "t", text } }), nullptr);

            tree.appendChild (child, nullptr);
        }
    }
    else
    {
        // Nodes of the most properties, or of one array of the most texts, until the values
        // allowed run out.
        const auto valuesPerChild = shape == manyProperties ? limits.maxProperties : limits.maxArrayElements + 1;
        juce::ValueTree child ("c");

        if (shape == manyProperties)
            for (int i = 0; i < limits.maxProperties; ++i)
                child.setProperty ("p" + juce::String (i), juce::var(), nullptr);
        else
        {
            juce::Array<juce::var> texts;
            texts.insertMultiple (0, "x", limits.maxArrayElements);
            child.setProperty ("texts", texts, nullptr);
        }

        const auto childBytes = testing_support::blobOf (child).getSize();
        auto written = testing_support::blobOf (tree).getSize();

        for (auto values = namesAndValuesIn (tree).second; values + valuesPerChild <= limits.maxValues && written + childBytes < budget;
             values += valuesPerChild, written += childBytes)
            tree.appendChild (child.createCopy(), nullptr);
    }

    const auto written = testing_support::blobOf (tree).getSize();
    if (written < budget)
        tree.setProperty ("padding", juce::MemoryBlock (budget - written, true), nullptr);

    return tree;
}

void restoreWorstState (benchmark::State& state)
{
    const auto shape = static_cast<Shape> (state.range (0));
    tolvo::PluginProcessor processor;
    const auto plain = testing_support::blobOf (processor.apvts.copyState());
    const auto worst = testing_support::blobOf (worstState (processor, shape));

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

    const auto restored = testing_support::blobOf (processor.apvts.copyState());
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
    ->Arg (manyTexts)
    ->Unit (benchmark::kMillisecond);
