#pragma once

// The check at the VST3 boundary that a host's state stream is one the plug-in restores, before
// the framework's wrapper reads it. Used by the host-facing component and controller in front of
// the framework's client.

#include "plugin/StateBlob.h"
#include "plugin/StateRule.h"
#include "plugin/vst3/ByteStream.h"
#include "plugin/vst3/SdkInterfaces.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvo::vst3
{
// The whole stream from its start, or false when it cannot be read from its start, holds more than
// any state of ours, or reports a count of bytes read outside what was asked for (the bytes past
// the request would come from beyond the buffer, and a stream that miscounts is not to be trusted).
inline bool readWholeStream (Steinberg::IBStream& stream, std::vector<char>& bytes)
{
    if (stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr) != Steinberg::kResultOk)
        return false;

    char chunk[4096];

    for (;;)
    {
        Steinberg::int32 numRead = 0;
        const auto status = stream.read (chunk, static_cast<Steinberg::int32> (sizeof (chunk)), &numRead);

        if (numRead < 0 || numRead > static_cast<Steinberg::int32> (sizeof (chunk)))
            return false;

        if (numRead > 0)
            bytes.insert (bytes.end(), chunk, chunk + numRead);

        if (bytes.size() > maxStateStreamBytes)
            return false;

        if (numRead <= 0 || status != Steinberg::kResultOk)
            return true;
    }
}

// The block a host's state is read into on this thread, empty. It is kept between host calls,
// and taken afresh only while something still holds the last one (a host may call in again from
// inside its stream's read): a fresh megabyte at each door met 250 page faults for each of the
// largest states, which cost their restore through these doors up to 1.9 times the processor's
// own restore of them.
inline std::shared_ptr<std::vector<char>> stateReadBlock()
{
    static thread_local std::shared_ptr<std::vector<char>> kept;

    if (kept == nullptr || kept.use_count() > 1)
        kept = std::make_shared<std::vector<char>>();

    kept->clear();
    return kept;
}

// The last host state the boundary accepted. A host hands the component's setState and then the
// controller's setComponentState the same stream; the second door takes those bytes without
// reading and checking them again. Whether bytes are restored depends on nothing but the bytes.
class AcceptedState
{
public:
    static bool holds (const std::vector<char>& bytes)
    {
        const std::lock_guard<std::mutex> hold (lock());
        return last() == bytes;
    }

    // Takes the bytes, leaving `bytes` with those kept before: neither is copied or freed.
    static void keep (std::vector<char>& bytes)
    {
        const std::lock_guard<std::mutex> hold (lock());
        last().swap (bytes);
    }

private:
    // Taken only in the host's state calls, never on the audio thread.
    static std::mutex& lock()
    {
        static std::mutex instance;
        return instance;
    }

    static std::vector<char>& last()
    {
        static std::vector<char> instance;
        return instance;
    }
};

// What the wrapper is handed in place of the state's bytes when the processor's restore takes the
// tree the check read: the wrapper copies whatever it is handed into a fresh block of its own
// before the restore sees it, another megabyte of page faults for the largest state. Only the
// hand-off takes it; the processor's reader refuses it on its own, as a tree's type name is never
// empty.
inline constexpr char checkedStateStandIn[] = "\0checked state";

// Hands `take` the host's state only when the plug-in restores it: a sound trailer, and before it
// a blob the restore accepts. Any other state is refused and leaves everything as it was. The
// framework's wrapper answers kResultTrue for any stream it can read, and the processor's restore
// has no way to answer, so without this check a host was told a refused state (a corrupt project,
// 3,000 bytes of text) was restored and could not tell the user that it was not. The tree the
// check read is handed on to the processor's restore, and the wrapper reads the state's own
// trailer behind a stand-in for the bytes the tree was read from, so a state is read and checked
// once a host call. Bytes accepted before are handed on as read, and the processor's restore
// reads and checks them. `take` is also given the bytes the host handed over, as read, since what
// the wrapper reads may be the stand-in.
template <typename Take>
Steinberg::tresult takeCheckedState (Steinberg::IBStream* state, Take&& take)
{
    if (state == nullptr)
        return Steinberg::kInvalidArgument;

    const auto bytes = stateReadBlock();
    std::size_t stateSize = 0;

    if (! readWholeStream (*state, *bytes) || ! findStateBeforeTrailer (bytes->data(), bytes->size(), stateSize) || stateSize == 0)
        return Steinberg::kResultFalse;

    if (AcceptedState::holds (*bytes))
    {
        const auto checked = Steinberg::owned (new ByteStream (bytes));
        return take (checked.get(), *bytes);
    }

    auto tree = readRestorableState (bytes->data(), stateSize);

    if (! tree.isValid())
        return Steinberg::kResultFalse;

    const auto trailer = bytes->begin() + static_cast<std::ptrdiff_t> (stateSize);
    auto handed = std::make_shared<std::vector<char>> (sizeof (checkedStateStandIn) + static_cast<std::size_t> (bytes->end() - trailer));
    std::copy (trailer, bytes->end(), std::copy (std::begin (checkedStateStandIn), std::end (checkedStateStandIn), handed->begin()));
    const auto checked = Steinberg::owned (new ByteStream (std::move (handed)));
    const auto result = [&]
    {
        const CheckedStateHandOff handOff (checked->content().data(), sizeof (checkedStateStandIn), std::move (tree));
        return take (checked.get(), *bytes);
    }();
    AcceptedState::keep (*bytes);
    return result;
}
} // namespace tolvo::vst3
