#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Hostile host states: each is refused before the framework's reader sees it, so a restore
// can neither loop on a corrupt count, grow without bound, nor recurse off the stack.
namespace
{
using Bytes = std::vector<std::uint8_t>;

// Writers of the binary value-tree format, to build blobs no real save would make.
struct Blob
{
    Bytes bytes;

    Blob& text (const char* s)
    {
        for (; *s != 0; ++s)
            bytes.push_back (static_cast<std::uint8_t> (*s));
        bytes.push_back (0);
        return *this;
    }

    // The compressed-int form: a byte count (high bit for negative), then little-endian bytes.
    Blob& count (std::int64_t n, int numBytes = 4)
    {
        const auto magnitude = static_cast<std::uint32_t> (n < 0 ? -n : n);
        bytes.push_back (static_cast<std::uint8_t> (numBytes | (n < 0 ? 0x80 : 0)));
        for (int i = 0; i < numBytes; ++i)
            bytes.push_back (static_cast<std::uint8_t> (i < 4 ? magnitude >> (8 * i) : 0));
        return *this;
    }

    Blob& raw (std::initializer_list<std::uint8_t> b)
    {
        bytes.insert (bytes.end(), b);
        return *this;
    }

    Blob& repeat (const Bytes& unit, int times)
    {
        for (int i = 0; i < times; ++i)
            bytes.insert (bytes.end(), unit.begin(), unit.end());
        return *this;
    }
};

juce::MemoryBlock saveState (tolvo::PluginProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Properties, children and array elements of a tree: what the reader allocated for it.
size_t elementsOf (const juce::var& value)
{
    size_t n = 1;
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            n += elementsOf (element);
    return n;
}

size_t elementsOf (const juce::ValueTree& tree)
{
    size_t n = 1;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        n += elementsOf (tree.getProperty (tree.getPropertyName (i)));
    for (const auto& child : tree)
        n += elementsOf (child);
    return n;
}

// A property value that is an array holding an array, and so on, around a void.
Bytes nestedArray (int depth)
{
    if (depth == 0)
        return { 0 };

    auto payload = Blob().raw ({ 7 }).count (1, 1).bytes;
    const auto inner = nestedArray (depth - 1);
    payload.insert (payload.end(), inner.begin(), inner.end());
    auto value = Blob().count ((std::int64_t) payload.size()).bytes;
    value.insert (value.end(), payload.begin(), payload.end());
    return value;
}

// A tree whose every node has one child, levels deep.
Bytes deepTree (int levels)
{
    const Bytes level = Blob().text ("a").count (0, 1).count (1, 1).bytes;
    return Blob().repeat (level, levels).text ("a").count (0, 1).count (0, 1).bytes;
}

class StateBlobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setStateInformation (nullptr, 0);
        static_cast<juce::AudioProcessorParameter*> (processor.main)->setValueNotifyingHost (0.42f);
        before = saveState (processor);
    }

    void expectUnchangedAfter (const Bytes& blob, const juce::String& name)
    {
        processor.setStateInformation (blob.data(), static_cast<int> (blob.size()));
        EXPECT_EQ (saveState (processor), before) << name;
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (processor.main)->getValue(), 0.42f) << name;
    }

    tolvo::PluginProcessor processor;
    juce::MemoryBlock before;
};
} // namespace

TEST_F (StateBlobTest, CraftedBlobsAreRefusedAndChangeNothing)
{
    const auto huge = std::int64_t { 0x7fffffff };
    const auto withTail = [] (Bytes head, const Bytes& tail)
    {
        head.insert (head.end(), tail.begin(), tail.end());
        return head;
    };
    auto tooLarge = Blob().text ("B").count (1).text ("p").count ((1 << 20) + 1).raw ({ 8 }).bytes;
    tooLarge.resize (tooLarge.size() + (1 << 20), 'x');
    tooLarge.push_back (0);

    const struct { const char* name; Bytes blob; } cases[] = {
        { "huge property count", Blob().text ("BrelvaValueTree").count (huge).bytes },
        { "huge child count", Blob().text ("BrelvaValueTree").count (0).count (huge).bytes },
        { "huge array", Blob().text ("B").count (1).text ("p").count (6).raw ({ 7 }).count (huge).bytes },
        { "array size disagrees with its elements",
          Blob().text ("B").count (1).text ("p").count (9).raw ({ 7 }).count (1).count (0, 1).raw ({ 0, 0, 0 }).count (0).bytes },
        { "string value past the end", Blob().text ("B").count (1).text ("p").count (huge).raw ({ 5, 'x', 0 }).bytes },
        { "binary value past the end", Blob().text ("B").count (1).text ("p").count (1000).raw ({ 8, 1, 2 }).bytes },
        { "int value of the wrong size", Blob().text ("B").count (1).text ("p").count (3).raw ({ 1, 1, 2 }).count (0).bytes },
        { "property name without its end", Blob().text ("B").count (1).raw ({ 'n', 'a', 'm', 'e' }).bytes },
        { "empty property name", Blob().text ("B").count (1).raw ({ 0 }).count (0, 1).count (0).bytes },
        { "negative property count", Blob().text ("B").count (-3).bytes },
        { "negative child count", Blob().text ("B").count (0).count (-1).bytes },
        { "five-byte count", Blob().text ("B").count (1, 5).bytes },
        { "empty child type", Blob().text ("B").count (0).count (1).raw ({ 0 }).bytes },
        { "child count larger than the children", Blob().text ("B").count (0).count (3).text ("PARAM").count (0).count (0).bytes },
        { "900 kB of nested children", deepTree (150000) },
        { "nested arrays", withTail (withTail (Blob().text ("B").count (1).text ("p").bytes, nestedArray (100)), { 0 }) },
        { "larger than any state", tooLarge },
    };

    for (const auto& c : cases)
    {
        const auto& blob = c.blob;
        // Checked first: a wrongly accepted blob would hang or exhaust the reader below.
        ASSERT_FALSE (tolvo::isReadableStateBlob (blob.data(), blob.size())) << c.name;
        expectUnchangedAfter (blob, c.name);
    }
}

TEST_F (StateBlobTest, TruncatedAndCorruptedStatesNeverOverrunTheReader)
{
    tolvo::PluginProcessor source;
    static_cast<juce::AudioProcessorParameter*> (source.inputGain)->setValueNotifyingHost (0.8f);
    const auto valid = saveState (source);
    const auto* validBytes = static_cast<const std::uint8_t*> (valid.getData());

    for (size_t length = 1; length < valid.getSize(); ++length)
        expectUnchangedAfter (Bytes (validBytes, validBytes + length), "truncated to " + juce::String ((int) length));

    juce::Random random (20261216);
    int accepted = 0;
    tolvo::PluginProcessor target;

    for (int trial = 0; trial < 3000; ++trial)
    {
        Bytes blob (validBytes, validBytes + valid.getSize());
        for (int flips = 1 + random.nextInt (4); --flips >= 0;)
            blob[(size_t) random.nextInt ((int) blob.size())] = static_cast<std::uint8_t> (random.nextInt (256));

        const auto name = "corruption trial " + juce::String (trial);

        if (! tolvo::isReadableStateBlob (blob.data(), blob.size()))
        {
            expectUnchangedAfter (blob, name);
            continue;
        }

        // What passes the check costs the reader no more than the bytes it came from.
        ++accepted;
        const auto tree = juce::ValueTree::readFromData (blob.data(), blob.size());
        EXPECT_LE (elementsOf (tree), blob.size()) << name;

        target.setStateInformation (blob.data(), static_cast<int> (blob.size()));
        for (auto* parameter : target.getParameters())
            EXPECT_TRUE (std::isfinite (parameter->getValue())) << name;
    }

    EXPECT_GT (accepted, 0) << "corruption that keeps the format (a changed value byte) still restores";
}

TEST_F (StateBlobTest, StatesOfEveryShapeStillRestore)
{
    juce::ValueTree foreign ("SomethingElse");
    foreign.setProperty ("name", "Foreign", nullptr);
    foreign.setProperty ("list", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, true } }, nullptr);
    foreign.setProperty ("bytes", juce::MemoryBlock ("abc", 3), nullptr);
    foreign.setProperty ("big", juce::int64 { 1 } << 40, nullptr);
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", "main", nullptr).setProperty ("value", 0.25, nullptr);
    foreign.appendChild (param, nullptr);

    juce::MemoryOutputStream stream;
    foreign.writeToStream (stream);
    // Bytes after the tree are ignored, as the framework's reader does.
    stream.writeInt64 (0);

    ASSERT_TRUE (tolvo::isReadableStateBlob (stream.getData(), stream.getDataSize()));
    processor.setStateInformation (stream.getData(), static_cast<int> (stream.getDataSize()));
    EXPECT_NEAR (processor.main->get(), 0.25f, 1.0e-6f) << "foreign tree";
    EXPECT_TRUE (processor.apvts.state.hasType ("SomethingElse"));
    EXPECT_EQ (processor.apvts.state.getProperty ("list")[2][0], juce::var (3.0));
}

TEST (WrapperTrailer, SizeMustFitInsideTheBlob)
{
    const auto withTrailer = [] (size_t prefix, std::uint64_t privateSize, size_t privateBytes = 0)
    {
        Bytes blob (prefix, 'x');
        blob.insert (blob.end(), 8 + privateBytes, 0);
        for (int i = 0; i < 8; ++i)
            blob.push_back (static_cast<std::uint8_t> (privateSize >> (8 * i)));
        for (const char* m = "JUCEPrivateData"; *m != 0; ++m)
            blob.push_back (static_cast<std::uint8_t> (*m));
        return blob;
    };
    const auto magicOnly = [] (size_t prefix)
    {
        Bytes blob (prefix, 'x');
        for (const char* m = "JUCEPrivateData"; *m != 0; ++m)
            blob.push_back (static_cast<std::uint8_t> (*m));
        return blob;
    };

    const struct { const char* name; Bytes blob; bool sound; } cases[] = {
        { "no trailer", Bytes (40, 'x'), true },
        { "empty private data", withTrailer (40, 0), true },
        { "private data that fits", withTrailer (40, 12, 12), true },
        { "private data reaching the blob's start", withTrailer (0, 12, 12), true },
        { "one byte past the blob's start", withTrailer (0, 13, 12), false },
        { "size that wraps to a small length", withTrailer (40, (std::uint64_t { 1 } << 32) + 60), false },
        { "largest size", withTrailer (40, ~std::uint64_t { 0 }), false },
        { "magic too short for a size", magicOnly (7), true },
        { "magic with a size but no room for the zero field", magicOnly (10), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tolvo::hasSoundWrapperTrailer (c.blob.data(), c.blob.size()), c.sound) << c.name;
}
