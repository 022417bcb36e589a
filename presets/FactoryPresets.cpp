#include "presets/FactoryPresets.h"

#include "plugin/StateBlob.h"
#include "presets/CheckedFile.h"

#include "BinaryResources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tolvo
{
namespace
{
struct EmbeddedFile
{
    const char* data;
    int size;
};

// Table order, which is also the order of the preset resources in the registry.
const EmbeddedFile embeddedFiles[] = {
    { BinaryResources::Tolvo_Startup_Vocal_brelva_preset, BinaryResources::Tolvo_Startup_Vocal_brelva_presetSize },
    { BinaryResources::Lead_Rockabilly_50s_brelva_preset, BinaryResources::Lead_Rockabilly_50s_brelva_presetSize },
    { BinaryResources::Lead_VZ_brelva_preset, BinaryResources::Lead_VZ_brelva_presetSize },
    { BinaryResources::Lead_Rap_SM7B_brelva_preset, BinaryResources::Lead_Rap_SM7B_brelva_presetSize },
    { BinaryResources::Lead_Spacey_brelva_preset, BinaryResources::Lead_Spacey_brelva_presetSize },
    { BinaryResources::ZEBs_SM7b_Lead_brelva_preset, BinaryResources::ZEBs_SM7b_Lead_brelva_presetSize },
    { BinaryResources::Lead_Ballad_Song_brelva_preset, BinaryResources::Lead_Ballad_Song_brelva_presetSize },
    { BinaryResources::Lead_Metal_Screaming_brelva_preset, BinaryResources::Lead_Metal_Screaming_brelva_presetSize },
    { BinaryResources::Lead_Punk_Rock_brelva_preset, BinaryResources::Lead_Punk_Rock_brelva_presetSize },
    { BinaryResources::Lead_RnB_or_Afro_brelva_preset, BinaryResources::Lead_RnB_or_Afro_brelva_presetSize },
    { BinaryResources::Lead_Rap_Maltorin_brelva_preset, BinaryResources::Lead_Rap_Maltorin_brelva_presetSize },
    { BinaryResources::Backs_Rap_brelva_preset, BinaryResources::Backs_Rap_brelva_presetSize },
    { BinaryResources::Backs_QX_brelva_preset, BinaryResources::Backs_QX_brelva_presetSize },
    { BinaryResources::Adlibs_Outta_Space_brelva_preset, BinaryResources::Adlibs_Outta_Space_brelva_presetSize },
    { BinaryResources::Adlibs_Phoneverb_brelva_preset, BinaryResources::Adlibs_Phoneverb_brelva_presetSize },
    { BinaryResources::Adlibs_Trap_Delay_brelva_preset, BinaryResources::Adlibs_Trap_Delay_brelva_presetSize },
    { BinaryResources::Adlibs_Vocal_VZ_brelva_preset, BinaryResources::Adlibs_Vocal_VZ_brelva_presetSize },
    { BinaryResources::FX_Surnatural_brelva_preset, BinaryResources::FX_Surnatural_brelva_presetSize },
    { BinaryResources::FX_Megaphone_brelva_preset, BinaryResources::FX_Megaphone_brelva_presetSize },
    { BinaryResources::FX_Phone_Dry_brelva_preset, BinaryResources::FX_Phone_Dry_brelva_presetSize },
    { BinaryResources::FX_Radio_dans_la_cuisine_brelva_preset, BinaryResources::FX_Radio_dans_la_cuisine_brelva_presetSize },
    { BinaryResources::AMBIANCES_TVDRL_brelva_preset, BinaryResources::AMBIANCES_TVDRL_brelva_presetSize },
    { BinaryResources::BACKS_TVDRL_brelva_preset, BinaryResources::BACKS_TVDRL_brelva_presetSize },
    { BinaryResources::LEAD_TVDRL_brelva_preset, BinaryResources::LEAD_TVDRL_brelva_presetSize },
    { BinaryResources::WOO_C_LES_ADLIBS_DE_LESPACE_brelva_preset, BinaryResources::WOO_C_LES_ADLIBS_DE_LESPACE_brelva_presetSize },
    { BinaryResources::DOUCEMENT_BORVA_brelva_preset, BinaryResources::DOUCEMENT_BORVA_brelva_presetSize },
    { BinaryResources::BACKS_DANS_LES_TOILETTES_EN_BOIS_brelva_preset, BinaryResources::BACKS_DANS_LES_TOILETTES_EN_BOIS_brelva_presetSize },
    { BinaryResources::LEAD_SI_PRISE_PAS_OUF_brelva_preset, BinaryResources::LEAD_SI_PRISE_PAS_OUF_brelva_presetSize },
    { BinaryResources::SCUZE_NS_OSKUL_brelva_preset, BinaryResources::SCUZE_NS_OSKUL_brelva_presetSize },
    { BinaryResources::NT1_Female_Vocal_brelva_preset, BinaryResources::NT1_Female_Vocal_brelva_presetSize },
    { BinaryResources::Strings_section_shines_immediately_brelva_preset, BinaryResources::Strings_section_shines_immediately_brelva_presetSize },
    { BinaryResources::C800g_Clean_Lead_brelva_preset, BinaryResources::C800g_Clean_Lead_brelva_presetSize },
    { BinaryResources::Dist__Wet_Adlib_brelva_preset, BinaryResources::Dist__Wet_Adlib_brelva_presetSize },
    { BinaryResources::Slap_delay_Vocal_brelva_preset, BinaryResources::Slap_delay_Vocal_brelva_presetSize },
    { BinaryResources::Sweet_Chorus_Guitar_brelva_preset, BinaryResources::Sweet_Chorus_Guitar_brelva_presetSize },
    { BinaryResources::My_juno_sounds_better_now_brelva_preset, BinaryResources::My_juno_sounds_better_now_brelva_presetSize },
    { BinaryResources::_808_parallel_Dist_brelva_preset, BinaryResources::_808_parallel_Dist_brelva_presetSize },
    { BinaryResources::WJ5_Vocal_brelva_preset, BinaryResources::WJ5_Vocal_brelva_presetSize },
    { BinaryResources::Stream_Voice_Condenser_U87_brelva_preset, BinaryResources::Stream_Voice_Condenser_U87_brelva_presetSize },
    { BinaryResources::Stream_Voice_Dynamic_SM58_brelva_preset, BinaryResources::Stream_Voice_Dynamic_SM58_brelva_presetSize },
    { BinaryResources::Stream_Voice_Dynamic_SM7b_brelva_preset, BinaryResources::Stream_Voice_Dynamic_SM7b_brelva_presetSize },
    { BinaryResources::Cavernnnnnn_brelva_preset, BinaryResources::Cavernnnnnn_brelva_presetSize },
    { BinaryResources::Talkie_Walkie_3467_brelva_preset, BinaryResources::Talkie_Walkie_3467_brelva_presetSize },
    { BinaryResources::Clean_Vocals_Reverb_brelva_preset, BinaryResources::Clean_Vocals_Reverb_brelva_presetSize },
    { BinaryResources::Lead_KQ_Delay_brelva_preset, BinaryResources::Lead_KQ_Delay_brelva_presetSize },
    { BinaryResources::Megaphone_Soundsystem_brelva_preset, BinaryResources::Megaphone_Soundsystem_brelva_presetSize },
    { BinaryResources::Space_KQ_brelva_preset, BinaryResources::Space_KQ_brelva_presetSize },
    { BinaryResources::Warm_Slapback_brelva_preset, BinaryResources::Warm_Slapback_brelva_presetSize },
    { BinaryResources::All_Over_The_Top_brelva_preset, BinaryResources::All_Over_The_Top_brelva_presetSize },
    { BinaryResources::Electro_Lead_brelva_preset, BinaryResources::Electro_Lead_brelva_presetSize },
    { BinaryResources::Female_Lead_Spacey_brelva_preset, BinaryResources::Female_Lead_Spacey_brelva_presetSize },
    { BinaryResources::Male_Lead_Spacey_brelva_preset, BinaryResources::Male_Lead_Spacey_brelva_presetSize },
    { BinaryResources::Spacial_Drive_brelva_preset, BinaryResources::Spacial_Drive_brelva_presetSize },
    { BinaryResources::Strange_Life_brelva_preset, BinaryResources::Strange_Life_brelva_presetSize },
    { BinaryResources::_80s_Pop_brelva_preset, BinaryResources::_80s_Pop_brelva_presetSize },
    { BinaryResources::Large_Voice_brelva_preset, BinaryResources::Large_Voice_brelva_presetSize },
    { BinaryResources::Passion_Voice_brelva_preset, BinaryResources::Passion_Voice_brelva_presetSize },
    { BinaryResources::Soft_Pop_Lead_brelva_preset, BinaryResources::Soft_Pop_Lead_brelva_presetSize },
    { BinaryResources::AstroLibs_brelva_preset, BinaryResources::AstroLibs_brelva_presetSize },
    { BinaryResources::Dblssss_brelva_preset, BinaryResources::Dblssss_brelva_presetSize },
    { BinaryResources::Good_Mood_Intro_brelva_preset, BinaryResources::Good_Mood_Intro_brelva_presetSize },
    { BinaryResources::Harmo_Phone_brelva_preset, BinaryResources::Harmo_Phone_brelva_presetSize },
    { BinaryResources::Lead_Lust_brelva_preset, BinaryResources::Lead_Lust_brelva_presetSize },
    { BinaryResources::Vintage_Lead_brelva_preset, BinaryResources::Vintage_Lead_brelva_presetSize },
    { BinaryResources::Deaf_Tones_brelva_preset, BinaryResources::Deaf_Tones_brelva_presetSize },
    { BinaryResources::Good_Screaming_brelva_preset, BinaryResources::Good_Screaming_brelva_presetSize },
    { BinaryResources::Lead_Push_brelva_preset, BinaryResources::Lead_Push_brelva_presetSize },
    { BinaryResources::Power_90s_brelva_preset, BinaryResources::Power_90s_brelva_presetSize },
};

struct Group
{
    int numPresets;
    const char* artist;
    const char* category;
};

// Consecutive runs of the table that share an artist and category.
const Group groups[] = {
    { 1, "Tolvo", "" },
    { 10, "Tolvo", "Lead" },
    { 2, "Tolvo", "Backs" },
    { 4, "Tolvo", "Adlibs" },
    { 4, "Tolvo", "FXs" },
    { 8, "Tivadrel", "" },
    { 9, "Sorimund", "" },
    { 5, "Stream & Video", "" },
    { 5, "Music Styles", "Dub & Reggae" },
    { 6, "Music Styles", "EDM & Electronic" },
    { 4, "Music Styles", "Pop" },
    { 6, "Music Styles", "Rap & RnB" },
    { 4, "Music Styles", "Rock & Metal" },
};

static_assert (std::size (embeddedFiles) == numFactoryPresets);

// What parsing the text would build, counted without parsing: the deepest element nesting, the
// number of elements and the most attributes on one element. Comments, character data,
// declarations and quoted attribute values are skipped, so no closing tag inside them can hide a
// level, and the depth never drops below zero. It may overcount odd but valid text, which only
// refuses it.
struct XmlShape
{
    int depth = 0, elements = 0, attributes = 0;
    bool declaresTypes = false; // a document type or an entity declaration
};

bool startsWithIgnoringCase (const std::string& text, size_t pos, const char* word)
{
    for (; *word != 0; ++word, ++pos)
        if (pos >= text.size() || std::toupper (static_cast<unsigned char> (text[pos])) != *word)
            return false;

    return true;
}

XmlShape measureXml (const std::string& text)
{
    XmlShape shape;
    int depth = 0;
    size_t pos = 0;

    const auto skipPast = [&] (const char* terminator)
    {
        const auto end = text.find (terminator, pos);
        pos = end == std::string::npos ? text.size() : end + std::strlen (terminator);
    };

    while ((pos = text.find ('<', pos)) != std::string::npos)
    {
        ++pos;

        if (text.compare (pos, 3, "!--") == 0)
            skipPast ("-->");
        else if (text.compare (pos, 8, "![CDATA[") == 0)
            skipPast ("]]>");
        else if (text.compare (pos, 1, "?") == 0)
            skipPast ("?>");
        else if (text.compare (pos, 1, "!") == 0)
        {
            shape.declaresTypes |= startsWithIgnoringCase (text, pos + 1, "DOCTYPE")
                                   || startsWithIgnoringCase (text, pos + 1, "ENTITY");
            skipPast (">");
        }
        else
        {
            const bool closing = text.compare (pos, 1, "/") == 0;
            char previous = 0;
            int attributes = 0;

            while (pos < text.size() && text[pos] != '>')
            {
                const auto c = text[pos++];

                if (c == '=')
                    ++attributes;

                if (c == '"' || c == '\'')
                {
                    const auto end = text.find (c, pos);
                    pos = end == std::string::npos ? text.size() : end + 1;
                }

                previous = c;
            }

            ++pos;

            if (closing)
            {
                depth = juce::jmax (0, depth - 1);
                continue;
            }

            ++shape.elements;
            shape.attributes = juce::jmax (shape.attributes, attributes);

            if (previous != '/')
                shape.depth = juce::jmax (shape.depth, ++depth);
        }
    }

    return shape;
}

// A preset is two levels deep, with about thirty elements of at most three attributes; the slack
// is for other well-formed files dropped in the folder. Each attribute becomes a tree property
// set by a linear search of the ones before it, so many attributes on one element cost the
// square of their number.
constexpr int maxPresetNesting = 32;
constexpr int maxPresetElements = 1024;
constexpr int maxPresetAttributes = 64;

// Whether the text starts like an XML document (after a byte-order mark and blanks), so that
// binary files and other text are dropped without being read further.
bool looksLikeXml (const juce::String& text)
{
    auto p = text.getCharPointer();

    if (*p == 0xfeff)
        ++p;

    while (p.isWhitespace())
        ++p;

    return *p == '<';
}

bool isWellFormed (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return isWellFormedUtf8 (bytes, std::strlen (bytes));
}

// Whether the tree the element becomes is the tree its save gives back, so that a project saved
// after the preset is applied reopens as the preset left it. The XML reader keeps an attribute
// written twice on one element as two properties of one name: the live state reads the first,
// while a restore of its save sets each in turn and keeps the last (a value of 0.5 written again
// as 2.0 reopened 12 dB louder). It turns a character reference to a surrogate or past U+10FFFF
// into bytes that are no UTF-8, and keeps such bytes found raw in the file, which a save writes
// and a restore mends into '?'. An attribute named "base64:" alone becomes a property without a
// name, which no save can write. Text elements are not checked: the tree drops them.
bool becomesTheTreeItSaves (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    juce::NamedValueSet properties;

    while (! pending.empty())
    {
        const auto& element = *pending.back();
        pending.pop_back();

        if (! isWellFormed (element.getTagName()))
            return false;

        // Named as the tree names them: "base64:name" is "name" when its value decodes.
        properties.setFromXmlAttributes (element);

        for (int i = 0; i < properties.size(); ++i)
        {
            const auto name = properties.getName (i);
            const auto& value = properties.getValueAt (i);

            if (name.isNull() || ! isWellFormed (name.toString()) || (value.isString() && ! isWellFormed (value.toString())))
                return false;

            for (int j = 0; j < i; ++j)
                if (properties.getName (j) == name)
                    return false;
        }

        for (const auto* child : element.getChildIterator())
            if (! child->isTextElement())
                pending.push_back (child);
    }

    return true;
}

// Preset XML text as the element it holds, or nullptr when the text is refused (see
// parsePresetText) or does not parse.
std::unique_ptr<juce::XmlElement> parsePresetTextElement (const juce::String& text)
{
    if (! looksLikeXml (text))
        return {};

    const auto shape = measureXml (text.toStdString());

    if (shape.declaresTypes || shape.depth > maxPresetNesting || shape.elements > maxPresetElements || shape.attributes > maxPresetAttributes)
        return {};

    juce::XmlDocument document (text);
    document.setEmptyTextElementsIgnored (true);
    auto element = document.getDocumentElement();

    if (element == nullptr || ! becomesTheTreeItSaves (*element))
        return {};

    return element;
}

std::unique_ptr<juce::XmlElement> parsePresetElement (const juce::MemoryBlock& bytes)
{
    if ((juce::int64) bytes.getSize() > maxPresetFileBytes)
        return {};

    return parsePresetTextElement (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
}

const juce::Identifier nameProperty { "name" };
// No XML attribute can have this name (it holds a blank), so no property a preset file sets is
// taken for the file a listing stands for.
const juce::Identifier listedFileProperty { "listed file" };

// Names compared case aside, then exactly, so that the order is total whatever the names.
struct NamedFile
{
    juce::String key, name;
    juce::File file;

    bool operator< (const NamedFile& other) const
    {
        const auto byKey = key.compare (other.key);
        return byKey != 0 ? byKey < 0 : name.compare (other.name) < 0;
    }
};

// The first maxUserPresetFiles preset files of the folder by name, counting the others in
// numLeftOut. Only that many are held while the folder is listed, however many it holds.
std::vector<juce::File> firstPresetFilesByName (const juce::File& folder, int& numLeftOut)
{
    std::vector<NamedFile> heap; // the greatest kept name on top

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, presetFilePattern, juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        NamedFile candidate { name.toLowerCase(), name, entry.getFile() };

        if ((int) heap.size() < maxUserPresetFiles)
        {
            heap.push_back (std::move (candidate));
            std::push_heap (heap.begin(), heap.end());
            continue;
        }

        ++numLeftOut;

        if (candidate < heap.front())
        {
            std::pop_heap (heap.begin(), heap.end());
            heap.back() = std::move (candidate);
            std::push_heap (heap.begin(), heap.end());
        }
    }

    std::sort_heap (heap.begin(), heap.end());

    std::vector<juce::File> files;
    files.reserve (heap.size());

    for (auto& entry : heap)
        files.push_back (entry.file);

    return files;
}
} // namespace

std::vector<FactoryPresetEntry> getFactoryPresetEntries()
{
    std::vector<FactoryPresetEntry> entries;
    entries.reserve (numFactoryPresets);

    size_t index = 0;

    for (const auto& group : groups)
        for (int i = 0; i < group.numPresets; ++i, ++index)
            entries.push_back ({ embeddedFiles[index].data, embeddedFiles[index].size,
                                 juce::String (group.artist), juce::String (group.category) });

    jassert (entries.size() == (size_t) numFactoryPresets);
    return entries;
}

std::vector<juce::ValueTree> createFactoryPresets()
{
    std::vector<juce::ValueTree> presets;
    presets.reserve (numFactoryPresets);

    for (const auto& entry : getFactoryPresetEntries())
    {
        auto preset = parsePresetText (juce::String::fromUTF8 (entry.data, entry.size));

        if (! preset.isValid())
            continue;

        preset.setProperty ("artist", entry.artist, nullptr);

        if (entry.category.isNotEmpty())
            preset.setProperty ("category", entry.category, nullptr);

        presets.push_back (preset);
    }

    return presets;
}

juce::File getUserPresetFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                            .getChildFile ("Tolvo")
                            .getChildFile ("Brelva");

    // A failure shows up as an empty scan; there is nobody to tell at this point.
    if (! folder.exists())
        folder.createDirectory();

    return folder;
}

UserPresetScan scanUserPresetFolder()
{
    UserPresetScan scan;
    const auto files = firstPresetFilesByName (getUserPresetFolder(), scan.numPastBound);
    auto bytesLeft = maxUserPresetFolderBytes;

    for (size_t i = 0; i < files.size(); ++i)
    {
        // Checked and read through one descriptor: a FIFO under a preset name is refused here,
        // never opened again to block the instance being made.
        const CheckedFile file (files[i], maxPresetFileBytes);

        if (! file.isOpen())
        {
            ++scan.numUnreadable;
            continue;
        }

        // Stopping at the first file that does not fit lists a prefix of the names, not a
        // selection that depends on which files are small.
        if (file.getSize() > bytesLeft)
        {
            scan.numPastBound += (int) (files.size() - i);
            break;
        }

        juce::MemoryBlock bytes;
        const auto read = file.readAll (bytes);
        bytesLeft -= file.getSize();

        const auto element = read ? parsePresetElement (bytes) : nullptr;

        if (element == nullptr)
        {
            ++scan.numUnreadable;
            continue;
        }

        // Read as the full tree reads them, so the name is the one loading the file shows.
        juce::NamedValueSet properties;
        properties.setFromXmlAttributes (*element);

        juce::ValueTree listing (element->getTagName());

        if (const auto* name = properties.getVarPointer (nameProperty))
            listing.setProperty (nameProperty, *name, nullptr);

        listing.setProperty (listedFileProperty, files[i].getFullPathName(), nullptr);
        scan.presets.push_back (listing);
    }

    return scan;
}

juce::File listedPresetFile (const juce::ValueTree& record)
{
    const auto* path = record.getPropertyPointer (listedFileProperty);
    return path != nullptr && juce::File::isAbsolutePath (path->toString()) ? juce::File (path->toString()) : juce::File();
}

juce::ValueTree readPresetFile (const juce::File& file)
{
    const CheckedFile opened (file, maxPresetFileBytes);
    juce::MemoryBlock bytes;
    return opened.readAll (bytes) ? parsePresetBytes (bytes) : juce::ValueTree();
}

juce::ValueTree parsePresetBytes (const juce::MemoryBlock& bytes)
{
    if (const auto element = parsePresetElement (bytes))
        return juce::ValueTree::fromXml (*element);

    return {};
}

juce::ValueTree parsePresetText (const juce::String& text)
{
    if (const auto element = parsePresetTextElement (text))
        return juce::ValueTree::fromXml (*element);

    return {};
}
} // namespace tolvo
