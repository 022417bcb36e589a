#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace testing_support
{
// What the framework's VST3 wrapper appends to each state it saves, after the plug-in's own state:
// eight zero bytes (where readers of older saves stop), its private data, that data's size in
// eight little-endian bytes, and this marker. The private data holds a bypass value only for a
// plug-in without a bypass parameter of its own; Brelva has one, so its saves carry none.
constexpr char wrapperTrailerMarker[] = "JUCEPrivateData";

inline juce::MemoryBlock wrapperTrailer (const juce::MemoryBlock& privateData = {})
{
    juce::MemoryOutputStream trailer;
    trailer.writeInt64 (0);
    trailer << privateData;
    trailer.writeInt64 (static_cast<juce::int64> (privateData.getSize()));
    trailer.write (wrapperTrailerMarker, std::strlen (wrapperTrailerMarker));
    return trailer.getMemoryBlock();
}

// The plug-in's own state in a stream the wrapper saved for Brelva; empty when the stream does not
// end in the trailer the wrapper writes.
inline juce::MemoryBlock stateBeforeWrapperTrailer (const juce::MemoryBlock& saved)
{
    const auto trailer = wrapperTrailer();
    const auto stateBytes = saved.getSize() - trailer.getSize();

    if (saved.getSize() <= trailer.getSize()
        || std::memcmp (static_cast<const char*> (saved.getData()) + stateBytes, trailer.getData(), trailer.getSize()) != 0)
        return {};

    return juce::MemoryBlock (saved.getData(), stateBytes);
}

// `saved`, whose trailer then claims `privateBytes` bytes of private data, whatever it holds.
inline juce::MemoryBlock withPrivateDataSizeClaimed (juce::MemoryBlock saved, juce::uint64 privateBytes)
{
    const auto field = juce::ByteOrder::swapIfBigEndian (privateBytes);
    const auto fieldAt = saved.getSize() - std::strlen (wrapperTrailerMarker) - sizeof (field);
    saved.copyFrom (&field, static_cast<int> (fieldAt), sizeof (field));
    return saved;
}
} // namespace testing_support
