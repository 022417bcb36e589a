#include "plugin/StateRule.h"

#include "plugin/ParameterIds.h"
#include "plugin/StateBlob.h"
#include "plugin/StoredValues.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvo
{
namespace
{
const juce::Identifier paramType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

size_t writtenSize (const juce::var& value)
{
    juce::MemoryOutputStream stream;
    value.writeToStream (stream);
    return stream.getDataSize();
}

// A save written into a block kept at the largest size a state may have, which the check then
// mends in place: a fresh megabyte cost 20 ms of page faults for a state of one large binary
// property. The framework's memory stream cuts its block to each save's size, so a host restoring
// a small state between two large ones had the block grown afresh for each large one, 250 page
// faults each time. What a save writes past the block is counted, not kept: such a save is
// refused by its size.
class KeptSave final : public juce::OutputStream
{
public:
    explicit KeptSave (juce::MemoryBlock& block) : kept (block) { kept.ensureSize (StateBlobLimits {}.maxBytes); }

    size_t size() const { return written; }
    bool fits() const { return written <= kept.getSize(); }

    bool write (const void* data, size_t numBytes) override
    {
        if (written < kept.getSize())
            std::memcpy (static_cast<char*> (kept.getData()) + written, data, std::min (numBytes, kept.getSize() - written));

        written += numBytes;
        return true;
    }

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return static_cast<juce::int64> (written); }

private:
    juce::MemoryBlock& kept;
    size_t written = 0;
};
} // namespace

juce::ValueTree parameterNode (const juce::ValueTree& state, const juce::String& id)
{
    juce::ValueTree node;

    for (const auto& child : state)
        if (child.getProperty (idProperty).toString() == id)
            node = child;

    return node;
}

// The parameter state links each parameter to the last child of the root whose id names it and
// appends a child for each parameter with none; a save writes each parameter's value into its
// child, as a double unless the stored value already reads as the same float. The check writes
// the tree with those children and, for each value, the larger of its two forms: a save is never
// larger and holds the same names and counts. The additions are made to the tree itself and taken
// back, as copying a megabyte of nodes cost as much as reading them.
bool savesRestorably (juce::ValueTree& tree)
{
    const juce::var anyDouble { 0.0 };
    int numAdded = 0;
    std::vector<std::pair<juce::ValueTree, juce::var>> replacedValues;
    std::vector<juce::ValueTree> addedValues;

    for (const auto* id : everyParameterId())
    {
        auto node = parameterNode (tree, *id);

        if (! node.isValid())
        {
            tree.appendChild (juce::ValueTree (paramType, { { idProperty, *id }, { valueProperty, anyDouble } }), nullptr);
            ++numAdded;
        }
        else if (! node.hasProperty (valueProperty))
        {
            node.setProperty (valueProperty, anyDouble, nullptr);
            addedValues.push_back (node);
        }
        else if (writtenSize (node[valueProperty]) < writtenSize (anyDouble))
        {
            replacedValues.emplace_back (node, node[valueProperty]);
            node.setProperty (valueProperty, anyDouble, nullptr);
        }
    }

    static std::mutex saveLock;
    static juce::MemoryBlock save;
    auto fits = false;
    {
        const std::scoped_lock lock (saveLock);
        KeptSave stream (save);
        tree.writeToStream (stream);
        fits = stream.fits() && mendStateBlob (save.getData(), stream.size());
    }

    while (--numAdded >= 0)
        tree.removeChild (tree.getNumChildren() - 1, nullptr);

    for (auto& node : addedValues)
        node.removeProperty (valueProperty, nullptr);

    for (auto& [node, value] : replacedValues)
        node.setProperty (valueProperty, value, nullptr);

    return fits;
}

juce::ValueTree readRestorableState (const void* data, std::size_t size)
{
    // A blob the framework's reader could not read within bounded time and memory is refused
    // whole. One with malformed text is mended in a copy, so what is read is what a save writes
    // back.
    const auto check = checkStateBlob (data, size);

    if (check == StateBlobCheck::unreadable)
        return {};

    juce::MemoryBlock mended;

    if (check == StateBlobCheck::needsMending)
    {
        mended.replaceAll (data, size);

        if (! mendStateBlob (mended.getData(), mended.getSize()))
            return {};

        data = mended.getData();
    }

    auto tree = juce::ValueTree::readFromData (data, size);

    if (! tree.isValid())
        return {};

    removeUnusableValues (tree);

    // A tree at a limit would otherwise grow past it by the parameters' own children and values,
    // and a reopened project lose it all.
    if (! savesRestorably (tree))
        return {};

    return tree;
}

namespace
{
thread_local CheckedStateHandOff* currentHandOff = nullptr;
}

CheckedStateHandOff::CheckedStateHandOff (const void* data, std::size_t size, juce::ValueTree checked)
    : bytes (data), numBytes (size), tree (std::move (checked)), previous (currentHandOff)
{
    currentHandOff = this;
}

CheckedStateHandOff::~CheckedStateHandOff()
{
    currentHandOff = previous;
}

juce::ValueTree CheckedStateHandOff::take (const void* data, std::size_t size)
{
    auto* const handOff = currentHandOff;

    if (handOff == nullptr || ! handOff->tree.isValid() || size != handOff->numBytes
        || (size > 0 && std::memcmp (data, handOff->bytes, size) != 0))
        return {};

    return std::exchange (handOff->tree, {});
}
} // namespace tolvo
