/*
 * A read-only IBStream over a byte vector it shares with whoever made it: read copies from a
 * cursor and advances it, seek moves that cursor only within the bytes, and write is refused.
 * Reference counting goes through ReferenceCount, and the private destructor means the object is
 * deleted only through release, never by its creator.
 */
#pragma once

#include "plugin/vst3/ReferenceCount.h"
#include "plugin/vst3/SdkInterfaces.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tolvo::vst3
{
using Steinberg::FUnknownPrivate::iidEqual;

// The checked bytes, or the stand-in for them (see takeCheckedState), handed to the wrapper in
// place of the host's stream so that it reads nothing the host can change after the check. It
// shares the bytes, which no one changes while it holds them.
class ByteStream final : public Steinberg::IBStream
{
public:
    // Holding a share of the vector keeps the bytes alive for as long as this stream lives,
    // whatever the caller does with its own pointer.
    explicit ByteStream (std::shared_ptr<const std::vector<char>> content) : shared (std::move (content)) {}

    const std::vector<char>& content() const { return bytes; }

    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.release (this); }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        if (iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::IBStream_iid))
            return references.answer (static_cast<Steinberg::IBStream*> (this), obj);

        return refuse (obj);
    }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto available = static_cast<Steinberg::int64> (bytes.size()) - position;
        // For example, 10 bytes with position 8 and numBytes 4 gives available 2 and count 2; a
        // negative request, or a read at the end, copies nothing and still answers kResultOk.
        const auto count = std::clamp<Steinberg::int64> (numBytes, 0, available);

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));

        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<Steinberg::int32> (count);

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;

        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto size = static_cast<Steinberg::int64> (bytes.size());
        // Any mode other than set or current counts from the end. With 10 bytes from the end (base
        // 10), pos must lie in -10..0, so position always stays within 0..size.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : size;

        if (pos < -base || pos > size - base)
            return Steinberg::kInvalidArgument;

        position = base + pos;

        if (result != nullptr)
            *result = position;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos == nullptr)
            return Steinberg::kInvalidArgument;

        *pos = position;
        return Steinberg::kResultOk;
    }

private:
    friend class ReferenceCount;
    // Only ReferenceCount, as friend, deletes the stream, once the last reference is released.
    ~ByteStream() = default;

    ReferenceCount references;
    const std::shared_ptr<const std::vector<char>> shared;
    // Declared after shared so that it is bound to the vector that member already holds; swapping
    // the two declarations would bind it to an empty pointer.
    const std::vector<char>& bytes = *shared;
    Steinberg::int64 position = 0;
};
} // namespace tolvo::vst3
