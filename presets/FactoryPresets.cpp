#include "presets/FactoryPresets.h"

#include "plugin/StateBlob.h"
#include "presets/CheckedFile.h"

#include "BinaryResources.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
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

// The characters the framework's XML reader reads from the text: the code points its UTF-8
// pointer gives, up to the first zero. That pointer takes overlong forms as the character they
// spell (C0 BC is '<'), so markup written that way is read as markup, and only these characters,
// never the bytes, show what the reader will build. False when the reader's own steps would not
// agree on them: its steps over a sequence cut short differ, one passing over the next character
// and another reading it. (An overlong zero ends some of its searches and not others; the walk
// ends there too, and refuses the text unless its first element, all the reader reads, ended.)
bool readAsTheReaderReads (const juce::String& text, std::u32string& characters)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);

    if (size > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return false;

    characters.reserve (size);

    for (auto reader = text.getCharPointer(); const auto c = reader.getAndAdvance();)
        characters.push_back ((char32_t) c);

    return true;
}

// What parsing would build: the deepest nesting of elements with content, the number of
// elements and the most attributes on one element.
struct XmlShape
{
    int depth = 0, elements = 0, attributes = 0;
};

// Walks the characters through the grammar the framework's XML reader follows, and counts what
// it would build. Wherever that reader is lenient in a way a count could miss, the walk refuses
// the document instead: a comment or instruction inside a tag (its "/>" or ">" would not be the
// tag's), an unquoted value, a '&' that is no complete reference (the reader takes everything up
// to the next ';' as an entity name, quotes and tags included, and parses a name starting with
// '<' as elements), any "<!" other than a comment or character data (a DTD, whose entities the
// reader expands without bound), a blank after '<', text that ends inside an element. So the
// walk and the reader part only where the walk stops, and a document the walk accepts is built
// exactly as counted. It walks the text once, in a loop: no nesting costs it stack.
class MarkupWalk
{
public:
    explicit MarkupWalk (const std::u32string& textToWalk) : text (textToWalk) {}

    // The shape of the document's first element, the only one the reader builds, or nothing
    // when the walk refuses the text.
    std::optional<XmlShape> measure()
    {
        XmlShape shape;
        int depth = 0;

        if (! skipBlanksAndComments())
            return {};

        for (;;)
        {
            // An element's start: its name directly after '<', attributes, then '>' or "/>".
            if (! skip ("<") || ! skipName())
                return {};

            ++shape.elements;
            int attributes = 0;
            bool empty = false;

            for (;; ++attributes)
            {
                skipBlanks();
                empty = skip ("/>");

                if (empty || skip (">"))
                    break;

                if (! skipAttribute())
                    return {};
            }

            shape.attributes = std::max (shape.attributes, attributes);

            if (! empty)
                shape.depth = std::max (shape.depth, ++depth);
            else if (depth == 0)
                return shape;

            // The open element's content, up to a child's start or its closing tag, which the
            // reader ends at the first '>' whatever comes before it.
            for (;;)
            {
                if (! skipBlanksAndComments())
                    return {};

                if (skip ("</"))
                {
                    if (! skipPast (">"))
                        return {};

                    if (--depth == 0)
                        return shape;
                }
                else if (skip ("<![CDATA["))
                {
                    if (! skipPast ("]]>"))
                        return {};
                }
                else if (at (pos) == '<')
                {
                    break;
                }
                else if (! skipText())
                {
                    return {};
                }
            }
        }
    }

private:
    char32_t at (size_t i) const { return i < text.size() ? text[i] : 0; }

    bool startsWith (const char* ascii) const
    {
        for (size_t i = 0; ascii[i] != 0; ++i)
            if (at (pos + i) != (char32_t) ascii[i])
                return false;

        return true;
    }

    bool skip (const char* ascii)
    {
        if (! startsWith (ascii))
            return false;

        pos += std::strlen (ascii);
        return true;
    }

    bool skipPast (const char* terminator)
    {
        for (; pos < text.size(); ++pos)
            if (skip (terminator))
                return true;

        return false;
    }

    // The blanks every reader agrees on; others the framework's reader may skip too are refused
    // where it skips them, or read as text where it reads them as text.
    static bool isBlank (char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipBlanks()
    {
        while (isBlank (at (pos)))
            ++pos;
    }

    // Where the reader skips blanks it also skips comments and processing instructions; a
    // comment or instruction without its end is refused, as the reader fails on it.
    bool skipBlanksAndComments()
    {
        for (;;)
        {
            skipBlanks();

            if (skip ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (skip ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    // The characters the reader takes into element and attribute names.
    static bool isNameCharacter (char32_t c)
    {
        if (c >= 160)
            return juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) c);

        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool skipName()
    {
        const auto start = pos;

        while (isNameCharacter (at (pos)))
            ++pos;

        return pos > start;
    }

    // A reference the reader reads to its ';' and no further: '&', a name or a character number,
    // ';'. (Past its digits' bound the reader skips one more digit, and reads the rest as text.)
    bool skipReference()
    {
        if (! skip ("&"))
            return false;

        if (skip ("#"))
        {
            const bool hex = skip ("x") || skip ("X");
            const auto start = pos;

            while (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) at (pos)) >= 0
                       : (at (pos) >= '0' && at (pos) <= '9'))
                ++pos;

            if (pos == start)
                return false;
        }
        else if (! skipName())
        {
            return false;
        }

        return skip (";");
    }

    // A name, '=' and a quoted value, blanks allowed around the '='.
    bool skipAttribute()
    {
        if (! skipName())
            return false;

        skipBlanks();

        if (! skip ("="))
            return false;

        skipBlanks();
        const auto quote = at (pos);

        if (quote != '"' && quote != '\'')
            return false;

        for (++pos; at (pos) != quote;)
        {
            if (pos >= text.size())
                return false;

            if (at (pos) != '&')
                ++pos;
            else if (! skipReference())
                return false;
        }

        ++pos;
        return true;
    }

    // Character data up to the next tag; comments inside it are skipped as the reader skips them.
    bool skipText()
    {
        for (;;)
        {
            if (pos >= text.size())
                return false;

            if (skip ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (at (pos) == '<')
            {
                return true;
            }
            else if (at (pos) != '&')
            {
                ++pos;
            }
            else if (! skipReference())
            {
                return false;
            }
        }
    }

    const std::u32string& text;
    size_t pos = 0;
};

std::optional<XmlShape> measureXml (const juce::String& text)
{
    std::u32string characters;

    if (! readAsTheReaderReads (text, characters))
        return {};

    return MarkupWalk (characters).measure();
}

// A preset is two levels deep, with about thirty elements of at most three attributes; the slack
// is for other well-formed files dropped in the folder. Each attribute becomes a tree property
// set by a linear search of the ones before it, so many attributes on one element cost the
// square of their number.
constexpr int maxPresetNesting = 32;
constexpr int maxPresetElements = 1024;
constexpr int maxPresetAttributes = 64;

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
    const auto shape = measureXml (text);

    if (! shape || shape->depth > maxPresetNesting || shape->elements > maxPresetElements || shape->attributes > maxPresetAttributes)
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
