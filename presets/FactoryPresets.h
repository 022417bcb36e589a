#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace tolvo
{
// One embedded factory preset file and the menu group the preset is shown in.
struct FactoryPresetEntry
{
    const char* data = nullptr;
    int size = 0; // bytes of XML, without the zero byte that follows them
    juce::String artist;
    juce::String category; // empty for none
};

constexpr int numFactoryPresets = 68;
constexpr const char* presetFileExtension = ".brelva_preset";
constexpr const char* presetFilePattern = "*.brelva_preset";

// A preset is a couple of kilobytes; anything far larger is not one, and is not read into memory.
// Every instance scans the folder when it is made, so the bound also caps what each file there
// can cost it.
constexpr juce::int64 maxPresetFileBytes = 64 * 1024;

// What one scan of the user folder reads at most, as a whole: every instance scans it when it is
// made. A real collection is tens to a few hundred presets of 2 to 3 kB, so 1,000 files of up to
// 4 kB each leave room for several times that. Unbounded, each 64 kB file cost every instance
// 1 ms and 420 kB, and a folder of 10,000 small presets 0.66 s and 128 MB; within the bounds a
// scan takes under 50 ms and keeps about 500 bytes per listed preset.
constexpr int maxUserPresetFiles = 1000;
constexpr juce::int64 maxUserPresetFolderBytes = 4 * 1024 * 1024;

// The 68 factory presets in table order, with their groups.
std::vector<FactoryPresetEntry> getFactoryPresetEntries();

// The factory preset records in table order: each file's tree with the table's "artist" and,
// when the entry has one, "category".
std::vector<juce::ValueTree> createFactoryPresets();

// Documents/Tolvo/Brelva, created (with its parents) whenever it is missing.
juce::File getUserPresetFolder();

// What a scan of the user folder found. Each listed preset is a record of the file's root type
// with its "name" (when it has one) and its file (listedPresetFile), without its values: the
// menu shows the name, and loading the preset reads the file again.
struct UserPresetScan
{
    // The valid preset files, by name (case aside) so the same ones are listed every time.
    std::vector<juce::ValueTree> presets;
    // Preset files that hold no preset the scan accepts: too large, malformed or refused.
    int numUnreadable = 0;
    // Preset files past the bounds of one scan, not read at all.
    int numPastBound = 0;
};

// The preset files directly in the user folder: the first maxUserPresetFiles by name, read in
// that order until maxUserPresetFolderBytes have been read.
UserPresetScan scanUserPresetFolder();

// The file a record listed by the scan stands for; a default File for any other record.
juce::File listedPresetFile (const juce::ValueTree& record);

// One preset file as a tree, or an invalid tree when it is not a regular file, is larger than
// maxPresetFileBytes or does not parse.
juce::ValueTree readPresetFile (const juce::File& file);

// Preset file bytes as a tree, by the rules readPresetFile applies to a file's bytes; a save
// checks what it writes with it, so that the scan lists again whatever is saved.
juce::ValueTree parsePresetBytes (const juce::MemoryBlock& bytes);

// Preset XML text as a tree. Any well-formed document gives a tree of its root element's type;
// text that does not start like XML, declares a DTD or entities, nests elements deeply, or holds
// very many elements or attributes on one element, is refused before parsing, since the XML
// parser expands entities and recurses once per level, and properties are set one by one. The
// bounds are measured on the characters the parser reads (it reads overlong UTF-8 forms as the
// character they spell), and markup it would read otherwise than as written (a comment inside a
// tag, an unquoted value, a '&' that is no complete reference) is refused. A document whose tree
// would not be the tree its save gives back is refused too: one with an attribute written twice
// on one element (also as an attribute and its "base64:" form), with an attribute named "base64:"
// alone, or with a name or attribute text that is no well-formed UTF-8 (a character reference to
// a surrogate or past U+10FFFF, or such bytes written raw).
juce::ValueTree parsePresetText (const juce::String& text);
} // namespace tolvo
