#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace tolvo
{
// What may become the plug-in's live state. The parameter state keeps whatever tree it is given
// and a host saves it back whole, with a node and a value for every parameter; the next session
// restores that save into a fresh instance. A tree that became the live state but whose save a
// fresh instance refuses would lose every setting of a reopened project, so every way in (a host
// state, a factory or user preset, the name a preset save gives the state) takes a tree only when
// its save would be restored in turn.

// The tree a host state restores, from the plug-in's part of the blob (without the wrapper's
// trailer): the blob checked within StateBlobLimits, malformed text mended in a copy, values that
// cannot reach a parameter removed; or an invalid tree when the restore refuses the blob.
juce::ValueTree readRestorableState (const void* data, std::size_t size);

// Whether the tree, made the live state, saves to a blob that readRestorableState accepts. The
// check makes its additions to the tree itself and takes them back, so the tree ends as it was.
bool savesRestorably (juce::ValueTree& tree);

// The node the parameter state links a parameter to: the last child of the root whose id names it.
juce::ValueTree parameterNode (const juce::ValueTree& state, const juce::String& id);

// A tree readRestorableState made of a host's state at the VST3 boundary, handed on to the restore
// that the framework's wrapper then makes on the same thread, so that the processor takes it
// instead of reading and checking the state a second time (the heaviest state accepted costs tens
// of milliseconds to check). The boundary hands the wrapper a short stand-in for the state's bytes,
// which the reader refuses on its own; only bytes equal to those the hand-off was made with take
// the tree, once.
class CheckedStateHandOff
{
public:
    // `data` stays valid, and unchanged, while the hand-off lives.
    CheckedStateHandOff (const void* data, std::size_t size, juce::ValueTree checked);
    ~CheckedStateHandOff();

    // The tree handed off on this thread when `data` holds exactly the bytes it was made of, taken
    // at most once; else an invalid tree.
    static juce::ValueTree take (const void* data, std::size_t size);

    CheckedStateHandOff (const CheckedStateHandOff&) = delete;
    CheckedStateHandOff& operator= (const CheckedStateHandOff&) = delete;

private:
    const void* bytes;
    std::size_t numBytes;
    juce::ValueTree tree;
    CheckedStateHandOff* previous;
};
} // namespace tolvo
