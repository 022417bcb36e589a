#include "plugin/StateBlob.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tolvo
{
namespace
{
// The markers that precede a property value's bytes in the binary format.
enum Marker : std::uint8_t
{
    markerInt = 1,
    markerTrue = 2,
    markerFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
    markerUndefined = 9
};

// The length of the well-formed UTF-8 sequence at `p`, or 0 when there is none: no overlong
// forms, no surrogates, nothing past U+10FFFF. Exactly these sequences come back byte for byte
// when the framework decodes a text and writes it again.
std::size_t sequenceLength (const std::uint8_t* p, const std::uint8_t* end)
{
    const auto lead = p[0];

    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    else
        return 0;

    if (lead == 0xe0)
        low = 0xa0;
    else if (lead == 0xed)
        high = 0x9f;
    else if (lead == 0xf0)
        low = 0x90;
    else if (lead == 0xf4)
        high = 0x8f;

    if (static_cast<std::size_t> (end - p) < length || p[1] < low || p[1] > high)
        return 0;

    for (std::size_t i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;

    return length;
}

// Whether the text holds malformed UTF-8; with `mend`, each byte of it is replaced with '?'.
bool checkText (std::uint8_t* p, const std::uint8_t* end, bool mend)
{
    auto malformed = false;

    while (p < end)
    {
        if (const auto length = sequenceLength (p, end); length > 0)
        {
            p += length;
            continue;
        }

        malformed = true;

        if (! mend)
            return true;

        *p++ = '?';
    }

    return malformed;
}

// Walks the format without recursion, so its own stack never depends on the blob.
class Walker
{
public:
    // Without `mend` the blob is only read, and malformed texts are noted.
    Walker (std::uint8_t* data, std::size_t size, const StateBlobLimits& l, bool mendTexts)
        : pos (data), end (data + size), limits (l), mend (mendTexts)
    {
    }

    bool foundMalformedText = false;
    bool tooManyNames = false;

    bool tree()
    {
        // How many children each open node still has to come.
        std::vector<int> childrenLeft;

        if (! node (0, childrenLeft))
            return false;

        for (;;)
        {
            while (! childrenLeft.empty() && childrenLeft.back() == 0)
                childrenLeft.pop_back();

            if (childrenLeft.empty())
                return true;

            --childrenLeft.back();

            if (! node (static_cast<int> (childrenLeft.size()), childrenLeft))
                return false;
        }
    }

private:
    // A node's type and properties; its child count is left for the caller to walk.
    bool node (int depth, std::vector<int>& childrenLeft)
    {
        if (depth > limits.maxDepth || ++numNodes > limits.maxNodes || ! name())
            return false;

        int numProperties = 0;

        if (! count (numProperties, limits.maxProperties) || (numValues += numProperties) > limits.maxValues)
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (! name() || ! value (depth + 1))
                return false;

        int numChildren = 0;

        if (! count (numChildren, limits.maxChildren))
            return false;

        childrenLeft.push_back (numChildren);
        return true;
    }

    std::size_t remaining() const { return static_cast<std::size_t> (end - pos); }

    bool skip (std::size_t numBytes)
    {
        if (numBytes > remaining())
            return false;

        pos += numBytes;
        return true;
    }

    // A length-prefixed integer: one byte giving the byte count (high bit: negative), then up to
    // four little-endian bytes.
    bool compressedInt (std::int64_t& result)
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = *pos++;
        const auto numBytes = static_cast<std::size_t> (sizeByte & 0x7f);

        if (numBytes > 4 || numBytes > remaining())
            return false;

        std::uint32_t magnitude = 0;

        for (std::size_t i = 0; i < numBytes; ++i)
            magnitude |= static_cast<std::uint32_t> (pos[i]) << (8 * i);

        pos += numBytes;
        // The framework reads the four bytes as a signed int before applying the sign.
        const auto asInt = static_cast<std::int64_t> (static_cast<std::int32_t> (magnitude));
        result = (sizeByte & 0x80) != 0 ? -asInt : asInt;
        return true;
    }

    bool count (int& result, int limit)
    {
        std::int64_t n = 0;

        if (! compressedInt (n) || n < 0 || n > limit || static_cast<std::size_t> (n) > remaining())
            return false;

        result = static_cast<int> (n);
        return true;
    }

    // A type or property name: non-empty, mended, and counted among the distinct names.
    bool name()
    {
        auto* terminator = static_cast<std::uint8_t*> (std::memchr (pos, 0, remaining()));

        if (terminator == nullptr || terminator == pos)
            return false;

        foundMalformedText |= checkText (pos, terminator, mend);
        names.emplace (reinterpret_cast<const char*> (pos), static_cast<std::size_t> (terminator - pos));
        pos = terminator + 1;
        tooManyNames = names.size() > static_cast<std::size_t> (limits.maxNames);
        return ! tooManyNames;
    }

    struct OpenArray
    {
        int elementsLeft;
        const std::uint8_t* end;
    };

    // One property value, with every element of the arrays it holds.
    bool value (int depth)
    {
        std::vector<OpenArray> arrays;

        for (;;)
        {
            if (! oneValue (depth + static_cast<int> (arrays.size()), arrays))
                return false;

            for (;;)
            {
                if (arrays.empty())
                    return true;

                auto& innermost = arrays.back();

                if (innermost.elementsLeft > 0)
                {
                    --innermost.elementsLeft;
                    break;
                }

                // The reader goes by the elements, not the size: both must agree.
                if (pos != innermost.end)
                    return false;

                arrays.pop_back();
            }
        }
    }

    // A value's size and marker, and its payload unless it opens an array.
    bool oneValue (int depth, std::vector<OpenArray>& arrays)
    {
        std::int64_t numBytes = 0;

        if (! compressedInt (numBytes) || numBytes < 0 || static_cast<std::uint64_t> (numBytes) > remaining())
            return false;

        if (numBytes == 0)
            return true;

        const auto* start = pos;
        const auto marker = *pos++;
        const auto payload = static_cast<std::size_t> (numBytes - 1);

        switch (marker)
        {
            case markerTrue:
            case markerFalse:
                return payload == 0;
            case markerInt:
                return payload == 4 && skip (4);
            case markerDouble:
            case markerInt64:
                return payload == 8 && skip (8);
            case markerArray:
            {
                int numElements = 0;

                if (depth > limits.maxDepth || ++numNodes > limits.maxNodes
                    || ! count (numElements, limits.maxArrayElements) || (numValues += numElements) > limits.maxValues)
                    return false;

                arrays.push_back ({ numElements, start + numBytes });
                return true;
            }
            case markerString:
                if (payload > remaining())
                    return false;

                foundMalformedText |= checkText (pos, pos + payload, mend);
                return skip (payload);
            case markerBinary:
            case markerUndefined:
            default:
                return skip (payload);
        }
    }

    std::uint8_t* pos;
    const std::uint8_t* const end;
    const StateBlobLimits& limits;
    const bool mend;
    std::unordered_set<std::string_view> names;
    int numNodes = 0;
    int numValues = 0;
};
} // namespace

StateBlobCheck checkStateBlob (const void* data, std::size_t size, const StateBlobLimits& limits)
{
    if (data == nullptr || size == 0 || size > limits.maxBytes)
        return StateBlobCheck::unreadable;

    // Read only: the walker writes nothing when it does not mend.
    Walker walker (const_cast<std::uint8_t*> (static_cast<const std::uint8_t*> (data)), size, limits, false);

    // Names that differ only in malformed bytes are one name once mended.
    if (! walker.tree())
        return walker.tooManyNames ? StateBlobCheck::needsMending : StateBlobCheck::unreadable;

    return walker.foundMalformedText ? StateBlobCheck::needsMending : StateBlobCheck::readable;
}

bool mendStateBlob (void* data, std::size_t size, const StateBlobLimits& limits)
{
    if (data == nullptr || size == 0 || size > limits.maxBytes)
        return false;

    return Walker (static_cast<std::uint8_t*> (data), size, limits, true).tree();
}

bool isWellFormedUtf8 (const char* text, std::size_t size)
{
    // Read only: the check writes nothing when it does not mend.
    auto* bytes = const_cast<std::uint8_t*> (reinterpret_cast<const std::uint8_t*> (text));
    return ! checkText (bytes, bytes + size, false);
}

bool isReadableStateBlob (const void* data, std::size_t size, const StateBlobLimits& limits)
{
    const auto check = checkStateBlob (data, size, limits);

    if (check != StateBlobCheck::needsMending)
        return check == StateBlobCheck::readable;

    // Mended names may fall together and count as fewer.
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    std::vector<std::uint8_t> copy (bytes, bytes + size);
    return mendStateBlob (copy.data(), copy.size(), limits);
}

bool findStateBeforeTrailer (const void* data, std::size_t size, std::size_t& stateSize)
{
    static constexpr char magic[] = "JUCEPrivateData";
    constexpr auto magicSize = sizeof (magic) - 1;
    constexpr auto sizeField = sizeof (std::uint64_t);
    constexpr auto zeroField = sizeof (std::uint64_t);

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    stateSize = size;

    // The wrapper looks for the trailer only in blobs this long.
    if (bytes == nullptr || size < magicSize + sizeField
        || std::memcmp (bytes + size - magicSize, magic, magicSize) != 0)
        return true;

    if (size < magicSize + sizeField + zeroField)
        return false;

    std::uint64_t privateSize = 0;

    for (std::size_t i = 0; i < sizeField; ++i)
        privateSize |= static_cast<std::uint64_t> (bytes[size - magicSize - sizeField + i]) << (8 * i);

    if (privateSize > size - magicSize - sizeField - zeroField)
        return false;

    stateSize = static_cast<std::size_t> (size - magicSize - sizeField - privateSize - zeroField);
    return true;
}
} // namespace tolvo
