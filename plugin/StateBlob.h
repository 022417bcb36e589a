#pragma once

#include <cstddef>

namespace tolvo
{
// Bounds on a host state blob: the framework's value-tree reader trusts every size and count in
// its binary format, so a corrupt count makes it loop for minutes or grow an array without end,
// and deep nesting overflows its recursion. A real state is about 3 kB, two levels deep, with
// thirty children of two properties each; the bounds leave room for states of other shapes.
struct StateBlobLimits
{
    std::size_t maxBytes = 1 << 20;
    int maxDepth = 32; // tree levels and nested arrays together
    int maxProperties = 1024; // per tree node
    int maxChildren = 4096; // per tree node
    int maxArrayElements = 4096; // per array
};

// Whether the blob starts with one complete value tree in the framework's binary format
// (juce::ValueTree::writeToStream) within the limits: every string ends inside the blob, every
// count is non-negative, within its limit and backed by the bytes that follow, every type and
// property name is non-empty. Bytes after the tree are allowed, as the framework's reader ignores
// them. Work and memory are linear in the blob's size.
bool isReadableStateBlob (const void* data, std::size_t size, const StateBlobLimits& limits = {});

// The framework's VST3 wrapper ends each state it saves with a trailer: eight zero bytes, its
// private data, the private data's size as eight little-endian bytes, and "JUCEPrivateData". On
// restore it trusts that size: a size larger than the blob wraps its arithmetic and hands the
// processor a length far past the end of the data. Whether the blob, as the wrapper will read it,
// has no such trailer or one whose size fits inside it.
bool hasSoundWrapperTrailer (const void* data, std::size_t size);

// The most a state stream may hold before the wrapper is allowed to read it: a state and its trailer.
constexpr std::size_t maxStateStreamBytes = (1 << 20) + 4096;
} // namespace tolvo
