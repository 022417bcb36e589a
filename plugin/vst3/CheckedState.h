#pragma once

// The check at the VST3 boundary that a host's state stream is one the plug-in restores, before
// the framework's wrapper reads it. Used by the host-facing component and controller in front of
// the framework's client.

#include "plugin/StateBlob.h"
#include "plugin/StateRule.h"
#include "plugin/vst3/ByteStream.h"
#include "plugin/vst3/SdkInterfaces.h"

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

// The host's whole stream, when it holds a state the plug-in restores: a sound trailer, and before
// it a blob the restore accepts. The framework's wrapper answers kResultTrue for any stream it can
// read, and the processor's restore has no way to answer, so without this check a host was told
// a refused state (a corrupt project, 3,000 bytes of text) was restored and could not tell the
// user that it was not.
inline bool readRestorableStream (Steinberg::IBStream& stream, std::vector<char>& bytes)
{
    std::size_t stateSize = 0;
    return readWholeStream (stream, bytes) && findStateBeforeTrailer (bytes.data(), bytes.size(), stateSize)
           && stateSize > 0 && readRestorableState (bytes.data(), stateSize).isValid();
}

// Hands `take` the host's state, as the very bytes that were checked, only when the plug-in
// restores it; any other state is refused and leaves everything as it was.
template <typename Take>
Steinberg::tresult takeCheckedState (Steinberg::IBStream* state, Take&& take)
{
    if (state == nullptr)
        return Steinberg::kInvalidArgument;

    std::vector<char> bytes;

    if (! readRestorableStream (*state, bytes))
        return Steinberg::kResultFalse;

    auto* checked = new ByteStream (std::move (bytes));
    const auto result = take (checked);
    checked->release();
    return result;
}
} // namespace tolvo::vst3
