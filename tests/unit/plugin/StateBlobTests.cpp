#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "presets/FactoryPresets.h"
#include "support/ProcessorHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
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

// What a parameter runs: a float parameter's own value, which its 0..1 value does not always
// tell apart from the next float; what a switch acts on (a host can leave it at 0.3, which is off).
float runningValue (const juce::AudioProcessorParameter& parameter)
{
    if (const auto* continuous = dynamic_cast<const juce::AudioParameterFloat*> (&parameter))
        return continuous->get();

    if (const auto* toggle = dynamic_cast<const juce::AudioParameterBool*> (&parameter))
        return toggle->get() ? 1.0f : 0.0f;

    return parameter.getValue();
}

void expectSameRunningValues (juce::AudioProcessor& expected, juce::AudioProcessor& actual, const juce::String& name)
{
    for (int i = 0; i < expected.getParameters().size(); ++i)
        EXPECT_EQ (runningValue (*actual.getParameters()[i]), runningValue (*expected.getParameters()[i]))
            << name << ": " << expected.getParameters()[i]->getName (64);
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

Bytes bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    const auto* data = static_cast<const std::uint8_t*> (stream.getData());
    return Bytes (data, data + stream.getDataSize());
}

void collectNames (const juce::ValueTree& tree, std::set<juce::String>& names)
{
    names.insert (tree.getType().toString());
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.insert (tree.getPropertyName (i).toString());
    for (const auto& child : tree)
        collectNames (child, names);
}

// A tree grown by binary padding in a root property until it is written in exactly `size` bytes.
juce::ValueTree paddedTo (juce::ValueTree tree, size_t size)
{
    tree = tree.createCopy();
    size_t padding = 0;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        tree.setProperty ("padding", juce::MemoryBlock (padding, true), nullptr);
        const auto written = bytesOf (tree).size();
        if (written == size)
            break;
        padding += size - written;
    }
    return tree;
}

// Nodes and arrays, and properties and array elements, in a tree: what the limits count.
std::pair<int, int> nodesAndValuesIn (const juce::ValueTree& tree)
{
    std::pair<int, int> counts { 1, tree.getNumProperties() };
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto* array = tree[tree.getPropertyName (i)].getArray())
            counts = { counts.first + 1, counts.second + array->size() };
    for (const auto& child : tree)
    {
        const auto inChild = nodesAndValuesIn (child);
        counts = { counts.first + inChild.first, counts.second + inChild.second };
    }
    return counts;
}

// A tree with `count` more nodes: children holding as many grandchildren as a node may.
juce::ValueTree withExtraNodes (juce::ValueTree tree, int count)
{
    tree = tree.createCopy();
    const tolvo::StateBlobLimits limits;
    while (count > 0)
    {
        juce::ValueTree child ("x");
        --count;
        for (; count > 0 && child.getNumChildren() < limits.maxChildren; --count)
            child.appendChild (juce::ValueTree ("y"), nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

// A tree with `count` more values: children each holding one array of as many elements as allowed.
juce::ValueTree withExtraValues (juce::ValueTree tree, int count)
{
    tree = tree.createCopy();
    const tolvo::StateBlobLimits limits;
    while (count > 0)
    {
        juce::Array<juce::var> elements;
        elements.resize (std::min (count - 1, limits.maxArrayElements));
        count -= 1 + elements.size();
        tree.appendChild (juce::ValueTree ("v", { { "a", elements } }), nullptr);
    }
    return tree;
}

// A tree with `count` more children of distinct types, named in descending order.
juce::ValueTree withExtraChildren (juce::ValueTree tree, int count, bool distinctNames)
{
    tree = tree.createCopy();
    for (int i = count; --i >= 0;)
        tree.appendChild (juce::ValueTree (distinctNames ? "n" + juce::String (i).paddedLeft ('0', 6) : "extra"), nullptr);
    return tree;
}

juce::ValueTree withoutParameters (juce::ValueTree tree)
{
    tree = tree.createCopy();
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType ("PARAM"))
            tree.removeChild (i, nullptr);
    return tree;
}

// The blob with the first occurrence of `marker` overwritten by bytes of the same length.
Bytes overwritten (Bytes blob, const std::string& marker, const Bytes& with)
{
    const auto at = std::search (blob.begin(), blob.end(), marker.begin(), marker.end());
    if (at != blob.end() && with.size() == marker.size())
        std::copy (with.begin(), with.end(), at);
    return blob;
}

// A blob of nodes whose type names are all distinct and come in descending order.
Bytes distinctNamesDescending (int count)
{
    Blob blob;
    blob.text ("BrelvaValueTree").count (0).count (count);
    for (int i = count; --i >= 0;)
        blob.text (("n" + juce::String (i).paddedLeft ('0', 6)).toRawUTF8()).count (0, 1).count (0, 1);
    return blob.bytes;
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

    // What `restored` saves now, a project reopened in another instance restores exactly.
    void expectSaveRestoresIdentically (tolvo::PluginProcessor& restored, const juce::String& name)
    {
        const auto saved = saveState (restored);
        EXPECT_TRUE (tolvo::isReadableStateBlob (saved.getData(), saved.getSize())) << name;
        reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (saveState (reopened), saved) << name;
        expectSameRunningValues (restored, reopened, name);
    }

    tolvo::PluginProcessor processor, reopened;
    juce::MemoryBlock before;
};
} // namespace

TEST_F (StateBlobTest, CraftedBlobsAtTheLimitsRoundTripAndPastThemAreRefused)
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

    // States at each limit, counted as the processor saves them: with its own thirty parameter
    // children, each holding its value as a double, as it does once the value has been changed.
    const tolvo::StateBlobLimits limits;
    const auto maxBytes = limits.maxBytes;
    const auto complete = processor.apvts.copyState();
    for (auto node : complete)
        node.setProperty ("value", static_cast<double> (node["value"]), nullptr);
    const auto bare = withoutParameters (complete);
    const auto numParameters = complete.getNumChildren();
    std::set<juce::String> savedNames;
    collectNames (complete, savedNames);
    const auto freeNames = limits.maxNames - static_cast<int> (savedNames.size());
    const auto [savedNodes, savedValues] = nodesAndValuesIn (complete);
    const auto freeNodes = limits.maxNodes - savedNodes, freeValues = limits.maxValues - savedValues;
    const auto withProperties = [&] (int count, bool withValue)
    {
        auto tree = complete.createCopy();
        auto node = tree.getChildWithProperty ("id", "main");
        if (! withValue)
            node.removeProperty ("value", nullptr);
        for (int i = 0; node.getNumProperties() < count; ++i)
            node.setProperty ("p" + juce::String (i), i, nullptr);
        return bytesOf (tree);
    };

    // "drive" stored as the int 5, which its parameter clamps to 1.0, so that a save writes it as a
    // double: the save is larger than the state restored. Listed twice, the parameter takes the
    // last node, and the first keeps its double.
    const auto withShortDrive = [&] (bool listedTwice)
    {
        auto tree = complete.createCopy();
        if (listedTwice)
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", "drive" }, { "value", 5 } }), nullptr);
        else
            tree.getChildWithProperty ("id", "drive").setProperty ("value", 5, nullptr);
        return tree;
    };
    ASSERT_LT (bytesOf (withShortDrive (false)).size(), bytesOf (complete).size()) << "an int is written shorter than a double";
    const auto growth = bytesOf (complete).size() - bytesOf (withShortDrive (false)).size();

    // Names that are no well-formed UTF-8, of a child's type and of a property.
    auto marked = complete.createCopy();
    marked.appendChild (juce::ValueTree ("TYPE1"), nullptr);
    marked.setProperty ("NAME2", "text", nullptr);
    const auto markedBytes = bytesOf (marked);

    // Refused unread: the check before the framework's reader refuses it. Refused once saved: it
    // reads, but its save would not.
    enum Outcome { roundTrips, refusedOnceSaved, refusedUnread };
    const struct { const char* name; Bytes blob; Outcome outcome; } cases[] = {
        { "complete state of the largest size", bytesOf (paddedTo (complete, maxBytes)), roundTrips },
        { "complete state one byte larger", bytesOf (paddedTo (complete, maxBytes + 1)), refusedUnread },
        { "state without parameters whose save is of the largest size",
          bytesOf (paddedTo (bare, maxBytes - (bytesOf (complete).size() - bytesOf (bare).size()))), roundTrips },
        { "state without parameters whose save is one byte larger",
          bytesOf (paddedTo (bare, maxBytes + 1 - (bytesOf (complete).size() - bytesOf (bare).size()))), refusedOnceSaved },
        { "a short stored value whose save is of the largest size",
          bytesOf (paddedTo (withShortDrive (false), maxBytes - growth)), roundTrips },
        { "a short stored value whose save is one byte larger",
          bytesOf (paddedTo (withShortDrive (false), maxBytes - growth + 1)), refusedOnceSaved },
        { "a parameter listed twice, the last short, whose save is of the largest size",
          bytesOf (paddedTo (withShortDrive (true), maxBytes - growth)), roundTrips },
        { "a parameter listed twice, the last short, whose save is one byte larger",
          bytesOf (paddedTo (withShortDrive (true), maxBytes - growth + 1)), refusedOnceSaved },
        { "most children with the parameters'", bytesOf (withExtraChildren (complete, limits.maxChildren - numParameters, false)), roundTrips },
        { "one child more", bytesOf (withExtraChildren (complete, limits.maxChildren - numParameters + 1, false)), refusedUnread },
        { "most children leaving room for the parameters'",
          bytesOf (withExtraChildren (bare, limits.maxChildren - numParameters, false)), roundTrips },
        { "children with no room for the parameters'",
          bytesOf (withExtraChildren (bare, limits.maxChildren - numParameters + 1, false)), refusedOnceSaved },
        { "most properties in a parameter's node", withProperties (limits.maxProperties, true), roundTrips },
        { "most properties leaving room for the value", withProperties (limits.maxProperties - 1, false), roundTrips },
        { "properties with no room for the value", withProperties (limits.maxProperties, false), refusedOnceSaved },
        { "most distinct names", bytesOf (withExtraChildren (complete, freeNames, true)), roundTrips },
        { "one distinct name more", bytesOf (withExtraChildren (complete, freeNames + 1, true)), refusedUnread },
        { "most distinct names leaving room for the parameters'",
          bytesOf (withExtraChildren (bare, freeNames, true)), roundTrips },
        { "distinct names with no room for the parameters'",
          bytesOf (withExtraChildren (bare, freeNames + 1, true)), refusedOnceSaved },
        { "most nodes", bytesOf (withExtraNodes (complete, freeNodes)), roundTrips },
        { "one node more", bytesOf (withExtraNodes (complete, freeNodes + 1)), refusedUnread },
        { "most nodes leaving room for the parameters'", bytesOf (withExtraNodes (bare, freeNodes)), roundTrips },
        { "nodes with no room for the parameters'", bytesOf (withExtraNodes (bare, freeNodes + 1)), refusedOnceSaved },
        { "most values", bytesOf (withExtraValues (complete, freeValues)), roundTrips },
        { "one value more", bytesOf (withExtraValues (complete, freeValues + 1)), refusedUnread },
        { "most values leaving room for the parameters'", bytesOf (withExtraValues (bare, freeValues)), roundTrips },
        { "values with no room for the parameters'", bytesOf (withExtraValues (bare, freeValues + 1)), refusedOnceSaved },
        { "type of a lone continuation byte", overwritten (markedBytes, "TYPE1", { 0x80, 0x80, 'y', 'p', 'e' }), roundTrips },
        { "property name with an overlong zero", overwritten (markedBytes, "NAME2", { 0xc0, 0x80, 'm', 'e', 0xbf }), roundTrips },
        { "a megabyte of distinct names in descending order", distinctNamesDescending (100000), refusedUnread },
        { "huge property count", Blob().text ("BrelvaValueTree").count (huge).bytes, refusedUnread },
        { "huge child count", Blob().text ("BrelvaValueTree").count (0).count (huge).bytes, refusedUnread },
        { "huge array", Blob().text ("B").count (1).text ("p").count (6).raw ({ 7 }).count (huge).bytes, refusedUnread },
        { "array size disagrees with its elements",
          Blob().text ("B").count (1).text ("p").count (9).raw ({ 7 }).count (1).count (0, 1).raw ({ 0, 0, 0 }).count (0).bytes, refusedUnread },
        { "string value past the end", Blob().text ("B").count (1).text ("p").count (huge).raw ({ 5, 'x', 0 }).bytes, refusedUnread },
        { "binary value past the end", Blob().text ("B").count (1).text ("p").count (1000).raw ({ 8, 1, 2 }).bytes, refusedUnread },
        { "int value of the wrong size", Blob().text ("B").count (1).text ("p").count (3).raw ({ 1, 1, 2 }).count (0).bytes, refusedUnread },
        { "property name without its end", Blob().text ("B").count (1).raw ({ 'n', 'a', 'm', 'e' }).bytes, refusedUnread },
        { "empty property name", Blob().text ("B").count (1).raw ({ 0 }).count (0, 1).count (0).bytes, refusedUnread },
        { "negative property count", Blob().text ("B").count (-3).bytes, refusedUnread },
        { "negative child count", Blob().text ("B").count (0).count (-1).bytes, refusedUnread },
        { "five-byte count", Blob().text ("B").count (1, 5).bytes, refusedUnread },
        { "empty child type", Blob().text ("B").count (0).count (1).raw ({ 0 }).bytes, refusedUnread },
        { "child count larger than the children", Blob().text ("B").count (0).count (3).text ("PARAM").count (0).count (0).bytes, refusedUnread },
        { "900 kB of nested children", deepTree (150000), refusedUnread },
        { "nested arrays", withTail (withTail (Blob().text ("B").count (1).text ("p").bytes, nestedArray (100)), { 0 }), refusedUnread },
        { "larger than any state", tooLarge, refusedUnread },
    };

    for (const auto& c : cases)
    {
        const auto& blob = c.blob;

        if (c.outcome == roundTrips)
        {
            ASSERT_TRUE (tolvo::isReadableStateBlob (blob.data(), blob.size())) << c.name;
            processor.setStateInformation (blob.data(), static_cast<int> (blob.size()));
            EXPECT_NE (saveState (processor), before) << c.name << " is restored";
            expectSaveRestoresIdentically (processor, c.name);
            processor.setStateInformation (before.getData(), static_cast<int> (before.getSize()));
            continue;
        }

        // Checked first: a wrongly accepted blob would hang or exhaust the reader below.
        ASSERT_EQ (tolvo::isReadableStateBlob (blob.data(), blob.size()), c.outcome == refusedOnceSaved) << c.name;
        expectUnchangedAfter (blob, c.name);
    }
}

TEST_F (StateBlobTest, TruncatedAndCorruptedStatesNeverOverrunTheReaderAndSaveWhatTheyRestore)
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

        // What passes the check costs the reader no more than the bytes it came from. The reader
        // is given the mended bytes, as the processor gives it: unmended names would reach the
        // framework's shared name pool and come back in later saves.
        ++accepted;
        auto mended = blob;
        ASSERT_TRUE (tolvo::mendStateBlob (mended.data(), mended.size())) << name;
        const auto tree = juce::ValueTree::readFromData (mended.data(), mended.size());
        EXPECT_LE (elementsOf (tree), blob.size()) << name;

        target.setStateInformation (blob.data(), static_cast<int> (blob.size()));
        for (auto* parameter : target.getParameters())
            EXPECT_TRUE (std::isfinite (parameter->getValue())) << name;

        // Whatever was restored, its save restores to the same save.
        expectSaveRestoresIdentically (target, name);
    }

    EXPECT_GT (accepted, 0) << "corruption that keeps the format (a changed value byte) still restores";
}

// A host's automation sets every parameter's 0..1 value within a block, as the framework's VST3
// wrapper applies it; the project is saved, reopened in a new instance and saved again. Both
// saves are the same bytes and the reopened instance runs the same values, over seeded settings
// and the ends of 0..1; a preset saved from the same settings loads them too. The parameter
// state's own conversion of a stored value moved some gains a float step or a few.
TEST_F (StateBlobTest, SavedStatesReopenToTheSameBytesAndValues)
{
    auto source = testing_support::makePrepared (44100.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    const auto automate = [&] (const std::function<float (const juce::RangedAudioParameter&)>& normalisedOf)
    {
        for (auto* parameter : source->getParameters())
            if (const auto normalised = normalisedOf (dynamic_cast<juce::RangedAudioParameter&> (*parameter));
                parameter->getValue() != normalised)
                parameter->setValueNotifyingHost (normalised);

        block.clear();
        source->processBlock (block, midi);
    };

    const auto reopensAsSaved = [&] (const juce::String& name, bool asPreset)
    {
        const auto saved = saveState (*source);
        tolvo::PluginProcessor fresh;
        fresh.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (saveState (fresh), saved) << name;
        expectSameRunningValues (*source, fresh, name);

        if (! asPreset)
            return;

        const auto file = tolvo::PresetManager::getPresetFolder().getChildFile ("Reopened.brelva_preset");
        ASSERT_EQ (source->presetManager.saveToChosenFile (file, true), tolvo::PresetManager::SaveResult::saved) << name;
        tolvo::PluginProcessor loaded;
        ASSERT_TRUE (loaded.presetManager.loadChosenFile (file)) << name;
        expectSameRunningValues (*source, loaded, name + ", as a preset");
    };

    const struct { const char* name; float normalised; } ends[] = {
        { "0", 0.0f },
        { "the smallest value above 0", std::numeric_limits<float>::denorm_min() },
        { "the largest value below 1", std::nextafter (1.0f, 0.0f) },
        { "1", 1.0f },
    };

    for (const auto& end : ends)
    {
        automate ([&] (const juce::RangedAudioParameter&) { return end.normalised; });
        reopensAsSaved (juce::String ("every parameter at ") + end.name, true);
    }

    // Gains that the conversion moved: the first came back a float step lower, the EQ gains after
    // it came back from no stored value, and "In Gain" drifted a step with each reopening.
    const struct { const char* id; float running; } moved[] = {
        { "band1Gain", 1.1586904525756836f },
        { "band3Gain", 0.19932818412780762f },
        { "airEqIntensity", 0.28724825382232666f },
        { "inputGain", 0.91836726665496826f },
    };

    automate ([&] (const juce::RangedAudioParameter& parameter)
    {
        for (const auto& m : moved)
            if (parameter.paramID == m.id)
                return testing_support::normalisedRunning (parameter, m.running);

        return 0.5f;
    });

    for (const auto& m : moved)
        ASSERT_EQ (dynamic_cast<juce::AudioParameterFloat&> (*source->apvts.getParameter (m.id)).get(), m.running) << m.id;

    reopensAsSaved ("gains the conversion moved", true);

    // Half the settings uniform over 0..1, half uniform over its floats, down to the smallest.
    juce::Random random (20261217);

    for (int setting = 0; setting < 300; ++setting)
    {
        automate ([&] (const juce::RangedAudioParameter&)
        {
            if (setting % 2 == 0)
                return random.nextFloat();

            const auto bits = static_cast<std::uint32_t> (random.nextInt (0x3f800001));
            float normalised;
            std::memcpy (&normalised, &bits, sizeof (normalised));
            return normalised;
        });
        reopensAsSaved ("seeded setting " + juce::String (setting), setting % 50 == 0);
    }
}

TEST_F (StateBlobTest, StatesOfEveryShapeStillRestore)
{
    juce::ValueTree foreign ("SomethingElse");
    foreign.setProperty ("name", "ForeignTEXT1", nullptr);
    foreign.setProperty ("list", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, true } }, nullptr);
    foreign.setProperty ("bytes", juce::MemoryBlock ("abc", 3), nullptr);
    foreign.setProperty ("big", juce::int64 { 1 } << 40, nullptr);
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", "main", nullptr).setProperty ("value", 0.25, nullptr);
    foreign.appendChild (param, nullptr);

    foreign.setProperty ("overlong", "ZERO3 kept", nullptr);

    // A name saved with a stray byte and a cut sequence in it, which the framework's reader
    // would cut at the stray byte; a text with a three-byte form of zero, which it would read as
    // the text's end.
    auto blob = overwritten (bytesOf (foreign), "TEXT1", { ' ', 0x80, 'A', 0xe2, 0x82 });
    blob = overwritten (blob, "ZERO3", { 0xe0, 0x80, 0x80, 'o', 'k' });
    // Bytes after the tree are ignored, as the framework's reader does.
    blob.insert (blob.end(), 8, 0);

    ASSERT_TRUE (tolvo::isReadableStateBlob (blob.data(), blob.size()));
    processor.setStateInformation (blob.data(), static_cast<int> (blob.size()));
    EXPECT_NEAR (processor.main->get(), 0.25f, 1.0e-6f) << "foreign tree";
    EXPECT_TRUE (processor.apvts.state.hasType ("SomethingElse"));
    EXPECT_EQ (processor.apvts.state.getProperty ("list")[2][0], juce::var (3.0));
    EXPECT_EQ (processor.apvts.state.getProperty ("name").toString(), "Foreign ?A??") << "every other character kept";
    EXPECT_EQ (processor.apvts.state.getProperty ("overlong").toString(), "???ok kept");
}

// A preset the preset reader takes can hold more than a state may: applying it must leave a
// state whose save a reopened project restores, or nothing at all. A preset whose tree would not
// be the tree its save gives back is a file the reader cannot read, as a malformed file is.
TEST_F (StateBlobTest, PresetsApplyOnlyWhatASavedSessionRestores)
{
    auto& manager = processor.presetManager;
    juce::StringArray told;
    manager.tellUser = [&told] (juce::MessageBoxIconType, const juce::String& title, const juce::String&)
    { told.add (title); };

    // The preset's "In Gain" at +6 dB, then nodes of unknown ids, each with up to three empty
    // attributes of names of its own, until `extraNames` names are spent or `nodes` nodes made.
    const auto presetText = [] (int extraNames, int nodes)
    {
        juce::String text ("<BrelvaValueTree name=\"Crowded\">\n<PARAM id=\"inputGain\" value=\"2.0\"/>\n");
        for (int node = 0, name = 0; node < nodes || name < extraNames; ++node)
        {
            text << "<PARAM id=\"unknown" << node << "\"";
            for (int i = 0; i < 3 && name < extraNames; ++i)
                text << " n" << name++ << "=\"\"";
            text << "/>\n";
        }
        return (text + "</BrelvaValueTree>\n").toStdString();
    };
    // A preset of the root's attributes and the nodes' text as bytes, raw ones included.
    const auto preset = [] (const std::string& rootAttributes, const std::string& nodes)
    { return "<BrelvaValueTree name=\"Lead Vocal\"" + rootAttributes + ">\n" + nodes + "</BrelvaValueTree>\n"; };
    const std::string inGain ("<PARAM id=\"inputGain\" value=\"2.0\"/>\n");
    // The framework's own base64 form, which it reads as a binary property of the name after "base64:".
    const auto base64 = [] (const char* name, const char* bytes)
    { return " base64:" + std::string (name) + "=\"" + juce::MemoryBlock (bytes, std::strlen (bytes)).toBase64Encoding().toStdString() + "\""; };

    // The state the preset leaves holds its own names and five more: the state's type, "name",
    // "PARAM", "id" and "value".
    const auto freeNames = tolvo::StateBlobLimits().maxNames - 5;
    enum Outcome { applied, refusedOnApply, unreadable };
    const struct { const char* name; std::string text; Outcome outcome; } cases[] = {
        { "402 elements of 1,200 names of their own", presetText (1200, 400), refusedOnApply },
        { "one name more than a state keeps", presetText (freeNames + 1, 0), refusedOnApply },
        { "as many names as a state keeps", presetText (freeNames, 0), applied },
        { "every element the preset reader takes", presetText (0, 1022), applied },
        { "a parameter listed twice, the last at +6 dB", preset ("", "<PARAM id=\"inputGain\" value=\"0.5\"/>\n" + inGain), applied },
        { "a value written twice on one element", preset ("", "<PARAM id=\"inputGain\" value=\"0.5\" value=\"2.0\"/>\n"), unreadable },
        { "an id written twice on one element", preset ("", "<PARAM id=\"outputGain\" id=\"inputGain\" value=\"2.0\"/>\n"), unreadable },
        { "a root attribute written twice", preset (" name=\"Other\"", inGain), unreadable },
        { "an attribute nothing reads written twice", preset ("", "<PARAM id=\"inputGain\" value=\"2.0\" note=\"a\" note=\"b\"/>\n"), unreadable },
        { "an attribute and its base64 form", preset (base64 ("name", "Other"), inGain), unreadable },
        { "an attribute named only by the base64 prefix", preset (base64 ("", "Other"), inGain), unreadable },
        { "a reference to a surrogate", preset (" artist=\"Lead &#xD800; Vocal\"", inGain), unreadable },
        { "a reference past U+10FFFF", preset (" artist=\"Lead &#x110000; Vocal\"", inGain), unreadable },
        { "a surrogate's bytes written raw", preset (" artist=\"Lead \xed\xa0\x80 Vocal\"", inGain), unreadable },
        { "an attribute name with an overlong letter", preset (" n\xc1\x81=\"x\"", inGain), unreadable },
        { "an element name with an overlong letter", preset ("", inGain + "<NOTE\xc1\x81/>\n"), unreadable },
        { "a reference to zero, which the reader drops", preset (" artist=\"Lead &#0; Vocal\"", inGain), applied },
        { "a reference to a noncharacter", preset (" artist=\"Lead &#xFFFE; Vocal\"", inGain), applied },
    };

    const auto file = tolvo::PresetManager::getPresetFolder().getChildFile ("Crowded.brelva_preset");

    for (const auto& c : cases)
    {
        told.clear();
        ASSERT_TRUE (file.replaceWithData (c.text.data(), c.text.size())) << c.name;
        ASSERT_EQ (tolvo::PresetManager::loadPresetFile (file).isValid(), c.outcome != unreadable)
            << c.name << ": the preset reader takes it";

        manager.rescanPresets();
        EXPECT_EQ (std::any_of (manager.userPresets.begin(), manager.userPresets.end(),
                                [&file] (const juce::ValueTree& record) { return tolvo::listedPresetFile (record) == file; }),
                   c.outcome != unreadable) << c.name << ": the scan lists what the reader takes";

        const auto current = saveState (processor);
        // A position the preset's own name is not found at.
        manager.currentPresetIndex = 7;

        EXPECT_EQ (manager.loadChosenFile (file), c.outcome == applied) << c.name;

        if (c.outcome != applied)
        {
            EXPECT_EQ (saveState (processor), current) << c.name << ": nothing changed";
            EXPECT_EQ (manager.currentPresetIndex, 7) << c.name << ": the current preset stays";
            // An unreadable file is refused as any file that is no preset is.
            EXPECT_EQ (told, c.outcome == refusedOnApply ? juce::StringArray ("Preset not loaded") : juce::StringArray())
                << c.name;
            continue;
        }

        EXPECT_NEAR (processor.inputGain->get(), 2.0f, 1.0e-6f) << c.name;
        EXPECT_TRUE (told.isEmpty()) << c.name;

        const auto state = processor.apvts.copyState();
        for (auto* parameter : processor.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;
            int nodes = 0;
            for (const auto& child : state)
                nodes += child["id"].toString() == id ? 1 : 0;
            EXPECT_EQ (nodes, 1) << c.name << ": nodes of " << id;
        }

        expectSaveRestoresIdentically (processor, c.name);
        processor.setStateInformation (before.getData(), static_cast<int> (before.getSize()));
    }
}

// A preset save names the live state after the file, unless the longer name would take the
// state past what a reopened project restores.
TEST_F (StateBlobTest, APresetSaveNamesTheStateOnlyWhenItsSaveStillRestores)
{
    auto complete = processor.apvts.copyState();
    for (auto node : complete)
        node.setProperty ("value", static_cast<double> (node["value"]), nullptr);

    const auto longName = juce::String::repeatedString ("N", tolvo::PresetManager::maxPresetNameBytes);
    const struct { const char* name; juce::ValueTree state; bool takesName; } cases[] = {
        { "a state of a common size", complete, true },
        { "a state of the largest size", paddedTo (complete, tolvo::StateBlobLimits().maxBytes), false },
    };

    for (const auto& c : cases)
    {
        const auto blob = bytesOf (c.state);
        processor.setStateInformation (blob.data(), static_cast<int> (blob.size()));
        const auto nameBefore = processor.apvts.state["name"].toString();

        ASSERT_EQ (processor.presetManager.saveToChosenFile (tolvo::PresetManager::getPresetFolder().getChildFile (longName), true),
                   tolvo::PresetManager::SaveResult::saved) << c.name;
        EXPECT_EQ (processor.apvts.state["name"].toString(), c.takesName ? longName : nameBefore) << c.name;
        expectSaveRestoresIdentically (processor, c.name);
    }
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

    // The state's size, as the wrapper hands it on, for a sound trailer.
    const struct { const char* name; Bytes blob; bool sound; size_t stateSize; } cases[] = {
        { "no trailer", Bytes (40, 'x'), true, 40 },
        { "empty private data", withTrailer (40, 0), true, 40 },
        { "private data that fits", withTrailer (40, 12, 12), true, 40 },
        { "private data reaching the blob's start", withTrailer (0, 12, 12), true, 0 },
        { "one byte past the blob's start", withTrailer (0, 13, 12), false, 0 },
        { "size that wraps to a small length", withTrailer (40, (std::uint64_t { 1 } << 32) + 60), false, 0 },
        { "largest size", withTrailer (40, ~std::uint64_t { 0 }), false, 0 },
        { "magic too short for a size", magicOnly (7), true, 22 },
        { "magic with a size but no room for the zero field", magicOnly (10), false, 0 },
    };

    for (const auto& c : cases)
    {
        size_t stateSize = 12345;
        EXPECT_EQ (tolvo::findStateBeforeTrailer (c.blob.data(), c.blob.size(), stateSize), c.sound) << c.name;

        if (c.sound)
        {
            EXPECT_EQ (stateSize, c.stateSize) << c.name;
        }
    }
}
