#pragma once

#include "plugin/StateBlob.h"

#include <juce_data_structures/juce_data_structures.h>

namespace testing_support
{
// A state tree written at the largest size the plug-in takes: each value a double, as it is once
// changed, so that a save keeps the size, and a padding property filling the rest. An empty block
// when the tree cannot be brought to that size.
inline juce::MemoryBlock largestStateOf (juce::ValueTree tree)
{
    for (auto node : tree)
        node.setProperty ("value", static_cast<double> (node["value"]), nullptr);

    const auto largest = tolvo::StateBlobLimits {}.maxBytes;
    juce::MemoryBlock written;
    juce::int64 padding = 0;

    // The padding's own size field grows with it: a few rounds settle it.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        tree.setProperty ("padding", juce::MemoryBlock (static_cast<size_t> (padding), true), nullptr);
        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);
        written = stream.getMemoryBlock();
        padding += static_cast<juce::int64> (largest) - static_cast<juce::int64> (written.getSize());
    }

    return written.getSize() == largest ? written : juce::MemoryBlock();
}
} // namespace testing_support
