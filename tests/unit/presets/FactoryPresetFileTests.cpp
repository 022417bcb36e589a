/*
 * Checks the embedded factory preset files against tables written here: their order, resource
 * names and sizes, the artist and category each run of rows gets, and the exact XML text the
 * framework writes. The fixture parses every entry of tolvo::getFactoryPresetEntries once, and
 * root(row) hands out the parsed tree by 1-based row, the numbering that factoryRows, groupRows
 * and every failure message use. Further tests count how many files hold or lack each child and
 * its value, spot-check single values, and compare the records from tolvo::createFactoryPresets
 * with the entries.
 */
#include <gtest/gtest.h>

#include "BinaryResources.h"
#include "presets/FactoryPresets.h"
#include "support/ParameterStateHolder.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>

// The embedded factory preset files: their table, their text form and the counts the plug-in's
// presets are known by.
namespace
{
// One row per embedded file, in resource order.
struct FactoryRow
{
    // The name the file's XML root must carry in its name attribute.
    const char* name;
    // The original file name; the resource name used for lookup is derived from it by
    // resourceNameOf.
    const char* fileName;
};

// 68 rows, where row N of the table is entries[N - 1]. A name and its file name need not match.
const FactoryRow factoryRows[] = {
    { "Tolvo Startup Vocal", "Tolvo_Startup_Vocal.brelva_preset" },
    { "Lead Rockabilly 50's", "Lead_Rockabilly_50's.brelva_preset" },
    { "Lead V&Z", "Lead_V&Z.brelva_preset" },
    { "Lead Rap SM7B", "Lead_Rap_SM7B.brelva_preset" },
    { "Lead Spacey", "Lead_Spacey.brelva_preset" },
    { "ZEB's SM7b Lead", "ZEB's SM7b Lead.brelva_preset" },
    { "Lead Ballad Song", "Lead Ballad Song.brelva_preset" },
    { "Lead Metal Screaming", "Lead Metal Screaming.brelva_preset" },
    { "Lead Punk Rock", "Lead Punk Rock.brelva_preset" },
    { "Lead RnB or Afro", "Lead RnB or Afro.brelva_preset" },
    { "Lead Rap Maltorin", "Lead Rap Maltorin.brelva_preset" },
    { "Backs Rap", "Backs_Rap.brelva_preset" },
    { "Backs QX", "Backs_QX.brelva_preset" },
    { "Adlibs Outta Space", "Adlibs_Outta_Space.brelva_preset" },
    { "Adlibs Phoneverb", "Adlibs_Phoneverb.brelva_preset" },
    { "Adlibs Trap delay", "Adlibs_Trap_Delay.brelva_preset" },
    { "Adlibs Vocal V&Z", "Adlibs_Vocal_V&Z.brelva_preset" },
    { "FX Surnatural", "FX_Surnatural.brelva_preset" },
    { "FX Megaphone", "FX_Megaphone.brelva_preset" },
    { "FX Phone Dry", "FX_Phone_Dry.brelva_preset" },
    { "FX Radio dans la cuisine", "FX_Radio_dans_la_cuisine.brelva_preset" },
    { "AMBIANCES TVDRL", "AMBIANCES TVDRL.brelva_preset" },
    { "BACKS TVDRL", "BACKS TVDRL.brelva_preset" },
    { "LEAD TVDRL", "LEAD TVDRL.brelva_preset" },
    { "WOO C LES ADLIBS DE LESPACE", "WOO C LES ADLIBS DE LESPACE.brelva_preset" },
    { "DOUCEMENT BORVA", "DOUCEMENT BORVA.brelva_preset" },
    { "BACKS DANS LES TOILETTES EN BOIS", "BACKS DANS LES TOILETTES EN BOIS.brelva_preset" },
    { "LEAD SI PRISE PAS OUF", "LEAD SI PRISE PAS OUF.brelva_preset" },
    { "SCUZE NS OSKUL", "SCUZE NS OSKUL.brelva_preset" },
    { "NT1 Female Vocal", "NT1 Female Vocal.brelva_preset" },
    { "Strings section shines immediately", "Strings section shines immediately.brelva_preset" },
    { "C800g Clean Lead", "C800g Clean Lead.brelva_preset" },
    { "Dist & Wet Adlib", "Dist & Wet Adlib.brelva_preset" },
    { "Slap delay Vocal", "Slap delay Vocal.brelva_preset" },
    { "Sweet Chorus Guitar", "Sweet Chorus Guitar.brelva_preset" },
    { "My juno sounds better now", "My juno sounds better now.brelva_preset" },
    { "808 parallel Dist", "808 parallel Dist.brelva_preset" },
    { "WJ5 Vocal", "WJ5 Vocal.brelva_preset" },
    { "Stream Voice Condenser U87", "Stream Voice Condenser U87.brelva_preset" },
    { "Stream Voice Dynamic SM58", "Stream Voice Dynamic SM58.brelva_preset" },
    { "Stream Voice SM7b", "Stream Voice Dynamic SM7b.brelva_preset" },
    { "Cavernnnnnn", "Cavernnnnnn.brelva_preset" },
    { "Talkie Walkie 3467", "Talkie Walkie 3467.brelva_preset" },
    { "Clean Vocals Reverb", "Clean Vocals Reverb.brelva_preset" },
    { "Lead KQ Delay", "Lead KQ Delay.brelva_preset" },
    { "Megaphone Soundsystem", "Megaphone Soundsystem.brelva_preset" },
    { "Space KQ", "Space KQ.brelva_preset" },
    { "Warm Slapback", "Warm Slapback.brelva_preset" },
    { "All Over The Top", "All Over The Top.brelva_preset" },
    { "Electro Lead", "Electro Lead.brelva_preset" },
    { "Female Lead Spacey", "Female Lead Spacey.brelva_preset" },
    { "Male Lead Spacey", "Male Lead Spacey.brelva_preset" },
    { "Spacial Drive", "Spacial Drive.brelva_preset" },
    { "Strange Life", "Strange Life.brelva_preset" },
    { "80's Pop", "80's Pop.brelva_preset" },
    { "Large Voice", "Large Voice.brelva_preset" },
    { "Passion Voice", "Passion Voice.brelva_preset" },
    { "Soft Pop Lead", "Soft Pop Lead.brelva_preset" },
    { "AstroLibs", "AstroLibs.brelva_preset" },
    { "Dblssss", "Dblssss.brelva_preset" },
    { "Good Mood Intro", "Good Mood Intro.brelva_preset" },
    { "Harmo Phone", "Harmo Phone.brelva_preset" },
    { "Lead Lust", "Lead Lust.brelva_preset" },
    { "Vintage Lead", "Vintage Lead.brelva_preset" },
    { "Deaf Tones", "Deaf Tones.brelva_preset" },
    { "Godd Screaming", "Good Screaming.brelva_preset" },
    { "Lead Push", "Lead Push.brelva_preset" },
    { "Power 90s", "Power 90s.brelva_preset" },
};

// An inclusive, 1-based run of rows sharing one artist and one category.
struct GroupRow
{
    int firstRow, lastRow;
    const char* artist;
    // Empty when the run has no category, which the records then show as no category property.
    const char* category;
};

// The runs follow one another from row 1 to row 68 with no gap or overlap, so every entry's artist
// and category is checked exactly once.
const GroupRow groupRows[] = {
    { 1, 1, "Tolvo", "" },
    { 2, 11, "Tolvo", "Lead" },
    { 12, 13, "Tolvo", "Backs" },
    { 14, 17, "Tolvo", "Adlibs" },
    { 18, 21, "Tolvo", "FXs" },
    { 22, 29, "Tivadrel", "" },
    { 30, 38, "Sorimund", "" },
    { 39, 43, "Stream & Video", "" },
    { 44, 48, "Music Styles", "Dub & Reggae" },
    { 49, 54, "Music Styles", "EDM & Electronic" },
    { 55, 58, "Music Styles", "Pop" },
    { 59, 64, "Music Styles", "Rap & RnB" },
    { 65, 68, "Music Styles", "Rock & Metal" },
};

// The resource name of a file: blanks and dots become '_', every other character that is not a
// letter, digit or '_' goes, and a leading digit gets a '_' in front.
juce::String resourceNameOf (const juce::String& fileName)
{
    // Example: "80's Pop.brelva_preset" first becomes "80's_Pop_brelva_preset", then loses the
    // apostrophe to give "80s_Pop_brelva_preset".
    auto name = fileName.replaceCharacters (" .", "__")
                    .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    // A leading digit gets an underscore, so "80s_Pop_brelva_preset" ends as
    // "_80s_Pop_brelva_preset". The other names keep their first character as is.
    return juce::CharacterFunctions::isDigit (name[0]) ? "_" + name : name;
}

// Reads exactly size bytes as UTF-8, so the result does not depend on the zero byte after the
// data.
juce::String textOf (const tolvo::FactoryPresetEntry& entry)
{
    return juce::String::fromUTF8 (entry.data, entry.size);
}

// Returns null when the text is not well-formed XML, which SetUp treats as fatal.
std::unique_ptr<juce::XmlElement> xmlOf (const tolvo::FactoryPresetEntry& entry)
{
    return juce::XmlDocument::parse (textOf (entry));
}

// A child of a file: absent, present without "value", or with its value text.
struct ChildValue
{
    // True when some PARAM child has the id, even if it lacks a value.
    bool present = false;
    // Empty when the child is absent or has no value attribute; otherwise holds the attribute text
    // unchanged.
    std::optional<juce::String> value;
};

// Looks at PARAM children only and returns on the first one with a matching id, so a later
// duplicate is never seen.
ChildValue childOf (const juce::XmlElement& root, const juce::String& id)
{
    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return { true, child->hasAttribute ("value") ? std::optional<juce::String> (child->getStringAttribute ("value"))
                                                         : std::nullopt };
    // With no match, both fields keep their defaults: not present and no value.
    return {};
}

class FactoryPresetFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        entries = tolvo::getFactoryPresetEntries();
        // Checked before parsing so that every row from 1 to numFactoryPresets that the tests
        // visit has a root.
        ASSERT_EQ (entries.size(), (size_t) tolvo::numFactoryPresets);

        for (const auto& entry : entries)
        {
            // A fatal failure here ends SetUp, and gtest then skips the test body, so no test
            // dereferences a null root.
            roots.push_back (xmlOf (entry));
            ASSERT_NE (roots.back(), nullptr) << "an embedded file does not parse";
        }
    }

    // row is 1-based, so root(1) is roots[0]. There is no bounds check, and callers keep rows
    // within 1 to numFactoryPresets.
    const juce::XmlElement& root (int row) const { return *roots[(size_t) row - 1]; }

    // entries and roots run in parallel, index for index, both filled in SetUp.
    std::vector<tolvo::FactoryPresetEntry> entries;
    std::vector<std::unique_ptr<juce::XmlElement>> roots;
};
} // namespace

TEST_F (FactoryPresetFiles, TableMatchesTheEmbeddedResourcesInOrder)
{
    // A mismatch stops the test here, before factoryRows is indexed by entry position.
    ASSERT_EQ (std::size (factoryRows), entries.size());

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& row = factoryRows[i];
        const auto resourceName = resourceNameOf (row.fileName);
        int size = 0;
        // size is set by the lookup, and data is null when no resource has this name.
        const auto* data = BinaryResources::getNamedResource (resourceName.toRawUTF8(), size);

        // Compares addresses, not only contents: each entry must point at the resource's own
        // bytes.
        EXPECT_EQ (entries[i].data, data) << "row " << i + 1 << " " << resourceName;
        EXPECT_EQ (entries[i].size, size) << "row " << i + 1 << " " << resourceName;
        EXPECT_STREQ (BinaryResources::getNamedResourceOriginalFilename (resourceName.toRawUTF8()), row.fileName)
            << "row " << i + 1;
        ASSERT_NE (data, nullptr) << resourceName;
        // Reads the byte just past size, which must be a zero following the data.
        EXPECT_EQ (data[size], 0) << "row " << i + 1 << ": the zero byte after the data";
        // The table's names are UTF-8 literals, so they are read as UTF-8 before being compared
        // with the parsed attribute.
        EXPECT_EQ (root ((int) i + 1).getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 (row.name)))
            << "row " << i + 1;
    }

    // Names with characters the resource naming drops or prefixes.
    EXPECT_EQ (resourceNameOf ("80's Pop.brelva_preset"), "_80s_Pop_brelva_preset");
    // The ampersand and its two blanks give "Dist_&_Wet", and dropping '&' leaves two underscores
    // in a row.
    EXPECT_EQ (resourceNameOf ("Dist & Wet Adlib.brelva_preset"), "Dist__Wet_Adlib_brelva_preset");
    int size = 0;
    // Both derived names must resolve, so resourceNameOf agrees with the names the resource table
    // really uses.
    EXPECT_NE (BinaryResources::getNamedResource ("_80s_Pop_brelva_preset", size), nullptr);
    EXPECT_NE (BinaryResources::getNamedResource ("Dist__Wet_Adlib_brelva_preset", size), nullptr);
}

TEST_F (FactoryPresetFiles, GroupsGiveArtistAndCategory)
{
    for (const auto& group : groupRows)
        for (int row = group.firstRow; row <= group.lastRow; ++row)
        {
            // Table rows are 1-based while entries is 0-based, hence the row - 1.
            EXPECT_EQ (entries[(size_t) row - 1].artist, group.artist) << "row " << row;
            EXPECT_EQ (entries[(size_t) row - 1].category, group.category) << "row " << row;
        }
}

TEST_F (FactoryPresetFiles, ArtistAttributeOnlyWhereTheFilesHaveIt)
{
    for (int row = 1; row <= tolvo::numFactoryPresets; ++row)
    {
        // Rows 1 to 5 and 12 to 38 carry only a name attribute. Every other row carries name and
        // then artist, in that order.
        const bool nameOnly = row <= 5 || (row >= 12 && row <= 38);
        EXPECT_EQ (root (row).getNumAttributes(), nameOnly ? 1 : 2) << "row " << row;
        EXPECT_EQ (root (row).getAttributeName (0), "name") << "row " << row;

        if (! nameOnly)
        {
            EXPECT_EQ (root (row).getAttributeName (1), "artist") << "row " << row;
        }
    }

    // Row 40's own artist attribute differs from its group's. The run from 39 to 43 gives a
    // different artist, and that is the one its record carries (see records[39] below).
    EXPECT_EQ (root (40).getStringAttribute ("artist"), "Tolvo");
}

// Writing a file's tree back with the framework's default XML form gives the file itself: the
// same bytes a save of the same state writes.
TEST_F (FactoryPresetFiles, TextIsTheFrameworksDefaultXmlForm)
{
    for (size_t i = 0; i < entries.size(); ++i)
    {
        juce::MemoryOutputStream rewritten;
        // Uses writeTo with default options. The comparison holds only if those defaults reproduce
        // the files' header, line endings, indentation and number text byte for byte.
        roots[i]->writeTo (rewritten);

        EXPECT_EQ (rewritten.getMemoryBlock(), juce::MemoryBlock (entries[i].data, (size_t) entries[i].size))
            << "row " << i + 1 << " (" << factoryRows[i].fileName << ")";

        const auto text = textOf (entries[i]);
        // An XML declaration, an empty line, then the root tag, with every line ending in CRLF.
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BrelvaValueTree "))
            << "row " << i + 1;
        EXPECT_TRUE (text.endsWith ("</BrelvaValueTree>\r\n")) << "row " << i + 1;
        // Once every CRLF is removed, no '\n' may remain, so no line ends in a bare LF.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "row " << i + 1 << ": bare LF";
    }
}

// Every value is a parameter's float widened to double, printed as the framework prints a double,
// inside the parameter's range; switches and the note index are whole numbers.
TEST_F (FactoryPresetFiles, ValuesAreParameterFloatsInRange)
{
    // Provides the plug-in's parameter state, looked up by id.
    tolvo::test::ParameterStateHolder holder;
    // Ids that files may hold without any parameter behind them. They still get the round-trip
    // check but skip the range and whole-number checks.
    const juce::StringArray legacyIds { "reverbGain1", "reverbGain2", "reverbGain3", "reverbGain4" };

    for (int row = 1; row <= tolvo::numFactoryPresets; ++row)
        for (auto* child : root (row).getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = child->getStringAttribute ("id");
            const auto* parameter = holder.state.getParameter (id);
            // Any other unknown id is fatal, since the checks below need its parameter.
            ASSERT_TRUE (parameter != nullptr || legacyIds.contains (id)) << "row " << row << " " << id;

            if (! child->hasAttribute ("value"))
                continue;

            const auto text = child->getStringAttribute ("value");
            // Example: "0.699999988079071" is 0.7f widened to double. Parsing it, narrowing to
            // float, widening again and printing through var gives the same text. Text that is not
            // such a print fails the comparison.
            const auto asFloat = (float) text.getDoubleValue();
            EXPECT_EQ (juce::var ((double) asFloat).toString(), text) << "row " << row << " " << id;

            if (parameter == nullptr)
                continue;

            const auto& range = parameter->getNormalisableRange();
            // The bounds come from the parameter's normalisable range and are compared in float.
            EXPECT_GE (asFloat, range.start) << "row " << row << " " << id;
            EXPECT_LE (asFloat, range.end) << "row " << row << " " << id;

            // Switches and stepped parameters must hold whole numbers, such as delayTime's "10.0".
            if (parameter->isDiscrete() || parameter->isBoolean())
            {
                EXPECT_EQ (asFloat, std::round (asFloat)) << "row " << row << " " << id;
            }
        }
}

TEST_F (FactoryPresetFiles, StartupPresetIsExact)
{
    // Every child of row 1 in file order. nullptr marks a child that is present but has no value
    // attribute.
    const std::pair<const char*, const char*> expected[] = {
        { "airEqIntensity", "1.336613416671753" },
        { "band1Gain", "1.0" },
        { "band2Gain", "0.9446706771850586" },
        { "band3Gain", "1.0" },
        { "chorus", "0.0410468690097332" },
        { "deesserThreshold", "0.2504062652587891" },
        { "delayFeedback", "0.1602242290973663" },
        { "delayFilter", "0.3899843990802765" },
        { "delayMix", "0.1997031271457672" },
        { "delayPingPong", "1.0" },
        { "delaySection", "1.0" },
        { "delayTime", "10.0" },
        { "drive", "0.01034375093877316" },
        { "eqSection", "1.0" },
        { "fxSection", "1.0" },
        { "inputGain", "1.0" },
        { "main", "0.699999988079071" },
        { "outputGain", "1.0" },
        { "reverbGainShort", "0.1318554431200027" },
        { "reverbGainSmall", "0.145956426858902" },
        { "reverbGainBig", "0.0" },
        { "reverbGainLush", "0.0" },
        { "reverbSection", "1.0" },
        { "telephone", "0.0" },
        { "reverbEnableBig", "1.0" },
        { "reverbEnableLush", nullptr },
        { "reverbEnableShort", "1.0" },
        { "reverbEnableSmall", "1.0" },
        { "doublerIntensity", nullptr },
    };

    const auto& startup = root (1);
    EXPECT_EQ (startup.getStringAttribute ("name"), "Tolvo Startup Vocal");
    // The count must match exactly, so a missing or extra child fails before children are compared
    // by position.
    ASSERT_EQ (startup.getNumChildElements(), (int) std::size (expected));

    for (int i = 0; i < startup.getNumChildElements(); ++i)
    {
        const auto* child = startup.getChildElement (i);
        // Children are matched to expectations by index, so order matters as much as ids.
        const auto& [id, value] = expected[i];
        EXPECT_EQ (child->getStringAttribute ("id"), id) << "child " << i;

        // A child expected without a value must not have the attribute at all, not even an empty
        // one.
        if (value == nullptr)
            EXPECT_FALSE (child->hasAttribute ("value")) << id;
        else
            EXPECT_EQ (child->getStringAttribute ("value"), value) << id;
    }
}

TEST_F (FactoryPresetFiles, ChildrenPerFileAndMissingValues)
{
    // Tallies over all rows, keyed by the kinds kindOf returns. withoutValue counts children per
    // id.
    std::map<juce::String, int> bypassKinds, doublerKinds, delayTimes;
    std::map<juce::String, int> withoutValue;

    for (int row = 1; row <= tolvo::numFactoryPresets; ++row)
    {
        const auto& file = root (row);
        const auto children = file.getNumChildElements();

        // Row 1 has exactly the 29 children listed in StartupPresetIsExact, while the others may
        // range from 28 to 34.
        if (row == 1)
            EXPECT_EQ (children, 29);
        else
            EXPECT_TRUE (children >= 28 && children <= 34) << "row " << row << " has " << children;

        // For one id, returns "absent", "no value", or the value text itself, using the first
        // matching child.
        const auto kindOf = [&] (const char* id) -> juce::String
        {
            const auto child = childOf (file, id);
            return ! child.present ? "absent" : child.value ? *child.value : "no value";
        };

        ++bypassKinds[kindOf ("bypass")];
        // For the doubler, only whether a value exists matters, so every value text is counted
        // together as "value".
        ++doublerKinds[kindOf ("doublerIntensity") == "absent" ? "absent"
                       : kindOf ("doublerIntensity") == "no value" ? "no value" : "value"];
        ++delayTimes[kindOf ("delayTime")];

        for (auto* child : file.getChildWithTagNameIterator ("PARAM"))
            if (! child->hasAttribute ("value"))
                ++withoutValue[child->getStringAttribute ("id")];
    }

    // Each map sums to 68, one count per file: 44 + 20 + 4 here, 2 + 17 + 49 for the doubler, and
    // 46 + 7 + 6 + 4 + 2 + 2 + 1 for the delay time.
    EXPECT_EQ (bypassKinds, (std::map<juce::String, int> { { "absent", 44 }, { "no value", 20 }, { "0.0", 4 } }));
    EXPECT_EQ (doublerKinds, (std::map<juce::String, int> { { "absent", 2 }, { "no value", 17 }, { "value", 49 } }));
    EXPECT_EQ (delayTimes, (std::map<juce::String, int> { { "10.0", 46 }, { "4.0", 7 }, { "7.0", 6 }, { "1.0", 4 },
                                                          { "8.0", 2 }, { "13.0", 2 }, { "0.0", 1 } }));

    // reverbEnableLush lacks a value in every file.
    EXPECT_EQ (withoutValue["reverbEnableLush"], tolvo::numFactoryPresets);
    EXPECT_EQ (withoutValue["reverbEnableShort"], 31);
    EXPECT_EQ (withoutValue["reverbEnableSmall"], 30);
    EXPECT_EQ (withoutValue["reverbEnableBig"], 9);
    // These two repeat the "no value" counts above from the other side: 17 for doublerIntensity
    // and 20 for bypass.
    EXPECT_EQ (withoutValue["doublerIntensity"], 17);
    EXPECT_EQ (withoutValue["bypass"], 20);

    // Only the four current level ids count here. The legacy reverbGain ids are left out.
    const auto levelsWithoutValue = withoutValue["reverbGainShort"] + withoutValue["reverbGainSmall"]
                                    + withoutValue["reverbGainBig"] + withoutValue["reverbGainLush"];
    EXPECT_TRUE (levelsWithoutValue >= 1 && levelsWithoutValue <= 6) << "a few level children, not " << levelsWithoutValue;
}

TEST_F (FactoryPresetFiles, LegacyReverbLevelsOnlyInTheirNineFiles)
{
    // The nine rows that still hold the four legacy reverbGain children. Every other row must hold
    // none of them, and each of these rows must hold all four.
    const std::set<int> legacyRows { 2, 3, 16, 17, 18, 19, 20, 21, 26 };

    for (int row = 1; row <= tolvo::numFactoryPresets; ++row)
        for (const auto* id : { "reverbGain1", "reverbGain2", "reverbGain3", "reverbGain4" })
            EXPECT_EQ (childOf (root (row), id).present, legacyRows.count (row) == 1) << "row " << row << " " << id;
}

TEST_F (FactoryPresetFiles, TellingRows)
{
    struct Expectation
    {
        int row;
        const char* id;
        bool present;
        const char* value; // nullptr: present without "value"
    };

    // Rows 32 and 37 lack doublerIntensity entirely, making them the two absent files that
    // doublerKinds counts.
    const Expectation expectations[] = {
        { 2, "bypass", true, "0.0" },
        { 2, "doublerIntensity", true, "0.0" },
        { 2, "reverbEnableBig", true, nullptr },
        { 2, "reverbEnableLush", true, nullptr },
        { 2, "reverbEnableShort", true, nullptr },
        { 2, "reverbEnableSmall", true, nullptr },
        { 2, "reverbGainBig", true, nullptr },
        { 20, "telephone", true, "0.8391562700271606" },
        { 20, "outputGain", true, "2.241144180297852" },
        { 20, "main", true, "0.9079843759536743" },
        { 20, "delayTime", true, "1.0" },
        { 20, "delayMix", true, "0.0" },
        { 32, "doublerIntensity", false, nullptr },
        { 32, "bypass", false, nullptr },
        { 37, "doublerIntensity", false, nullptr },
        { 1, "bypass", false, nullptr },
    };

    for (const auto& e : expectations)
    {
        const auto child = childOf (root (e.row), e.id);
        EXPECT_EQ (child.present, e.present) << "row " << e.row << " " << e.id;

        if (e.present)
        {
            // A present child must have a value exactly when the expectation gives one.
            EXPECT_EQ (child.value.has_value(), e.value != nullptr) << "row " << e.row << " " << e.id;

            // Guarded on child.value, so a failure on the line above never dereferences an empty
            // optional.
            if (e.value != nullptr && child.value)
            {
                EXPECT_EQ (*child.value, e.value) << "row " << e.row << " " << e.id;
            }
        }
    }
}

TEST (FactoryPresetRecords, CarryTheTablesArtistAndCategory)
{
    // Records and entries are built separately and compared index by index.
    const auto records = tolvo::createFactoryPresets();
    const auto entries = tolvo::getFactoryPresetEntries();
    ASSERT_EQ (records.size(), (size_t) tolvo::numFactoryPresets);

    for (size_t i = 0; i < records.size(); ++i)
    {
        // Every record is a tree of the same root type that the files use.
        EXPECT_EQ (records[i].getType().toString(), "BrelvaValueTree") << "row " << i + 1;
        EXPECT_EQ (records[i]["artist"].toString(), entries[i].artist) << "row " << i + 1;
        // A category property exists exactly when the entry's category is not empty.
        EXPECT_EQ (records[i].hasProperty ("category"), entries[i].category.isNotEmpty()) << "row " << i + 1;
    }

    // records[65] is row 66, whose name differs from its file name.
    EXPECT_EQ (records[65]["name"].toString(), "Godd Screaming");
    // records[40] is row 41, whose name also differs from its file name.
    EXPECT_EQ (records[40]["name"].toString(), "Stream Voice SM7b");
    // records[39] is row 40. Its record carries the table's artist, not the one its file holds.
    EXPECT_EQ (records[39]["artist"].toString(), "Stream & Video");
    EXPECT_EQ (records[1]["category"].toString(), "Lead");
    // Row 1's run has an empty category, so its record holds only name and artist.
    EXPECT_EQ (records[0].getNumProperties(), 2) << "startup preset: name and artist only";
}
