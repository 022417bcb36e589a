#pragma once

#include <cstddef>

namespace tolvo
{
// Bounds on a host state blob: the framework's value-tree reader trusts every size and count in
// its binary format, so a corrupt count makes it loop for minutes or grow an array without end,
// and deep nesting overflows its recursion. A real state is about 3 kB, two levels deep, with
// thirty children of two properties each; the bounds leave room for states of other shapes, and
// keep the restore of any state they accept to a few tens of milliseconds (see the benchmark).
struct StateBlobLimits
{
    std::size_t maxBytes = 1 << 20;
    int maxDepth = 32; // tree levels and nested arrays together
    // The reader finds each property it reads by a search through the node's properties so far,
    // so its work grows with the square of this: 1,024 properties a node took 65 ms a megabyte.
    int maxProperties = 256; // per tree node
    int maxChildren = 4096; // per tree node
    int maxArrayElements = 4096; // per array
    // Tree nodes and arrays in the whole blob, each an allocation or more in the reader: the
    // 262,000 four-byte nodes a megabyte holds took 43 ms to read and 16 ms more to free.
    int maxNodes = 16384;
    // Properties and array elements in the whole blob: each property cost a restore about half
    // a microsecond (its name looked up in the shared pool, then in the node), and the 170,000
    // a megabyte holds took 69-83 ms to restore.
    int maxValues = 32768;
    // Distinct type and property names in the whole tree. The framework keeps every name in one
    // sorted pool and inserts each new one by moving the names after it: 172,000 distinct names
    // in descending order took 1.8-2.7 s to restore. A real state has four.
    int maxNames = 1100;
};

// Whether the blob starts with one complete value tree in the framework's binary format
// (juce::ValueTree::writeToStream) within the limits: every string ends inside the blob, every
// count is non-negative, within its limit and backed by the bytes that follow, every type and
// property name is non-empty. Bytes after the tree are allowed, as the framework's reader ignores
// them. Work and memory are linear in the blob's size.
//
// On the way it mends, in place, every byte of a type name, property name or text value that is
// not part of well-formed UTF-8, replacing it with '?', so the blob keeps its length and every
// size in it. The framework keeps a text's bytes as read, but when it writes the text again it
// counts them by decoding, and decodes a stray continuation byte as a zero or as another
// character: the save after such a restore wrote a name without its end, or a text of other
// bytes, and the next restore refused it or read other values, so a reopened project lost its
// settings. Mending rather than refusing: the damage sits in a name or a text the settings do not
// depend on, and a state a host saved that way is still restored with every value the user set.
bool mendStateBlob (void* data, std::size_t size, const StateBlobLimits& limits = {});

// Whether the text is well-formed UTF-8, which is exactly what the framework writes back byte for
// byte once it has read it: the texts mendStateBlob leaves as they are.
bool isWellFormedUtf8 (const char* text, std::size_t size);

// Whether mendStateBlob would accept the blob, leaving the blob itself untouched.
bool isReadableStateBlob (const void* data, std::size_t size, const StateBlobLimits& limits = {});

// The same walk without writing: a readable blob that holds no malformed text is read as it is,
// sparing a copy of up to a megabyte. A blob that needs mending is judged by mendStateBlob, as
// mended names may fall together.
enum class StateBlobCheck
{
    unreadable,
    readable,
    needsMending
};

StateBlobCheck checkStateBlob (const void* data, std::size_t size, const StateBlobLimits& limits = {});

// The framework's VST3 wrapper ends each state it saves with a trailer: eight zero bytes, its
// private data, the private data's size as eight little-endian bytes, and "JUCEPrivateData". On
// restore it trusts that size: a size larger than the blob wraps its arithmetic and hands the
// processor a length far past the end of the data. Whether the blob, as the wrapper will read it,
// has no such trailer or one whose size fits inside it; and then, in `stateSize`, how many of its
// bytes the wrapper hands the processor: all of them without a trailer, those before the
// trailer's zero bytes with one.
bool findStateBeforeTrailer (const void* data, std::size_t size, std::size_t& stateSize);

// The most a state stream may hold before the wrapper is allowed to read it: a state and its trailer.
constexpr std::size_t maxStateStreamBytes = (1 << 20) + 4096;
} // namespace tolvo
