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

// The 68 factory presets in table order, with their groups.
std::vector<FactoryPresetEntry> getFactoryPresetEntries();

// The factory preset records in table order: each file's tree with the table's "artist" and,
// when the entry has one, "category".
std::vector<juce::ValueTree> createFactoryPresets();

// Documents/Tolvo/Brelva, created (with its parents) whenever it is missing.
juce::File getUserPresetFolder();

// The valid preset files directly in the user folder, in directory-listing order.
std::vector<juce::ValueTree> scanUserPresetFolder();

// One preset file as a tree, or an invalid tree when it is not a regular file, is larger than
// maxPresetFileBytes or does not parse.
juce::ValueTree readPresetFile (const juce::File& file);

// Preset XML text as a tree. Any well-formed document gives a tree of its root element's type;
// text that does not start like XML, declares a DTD or entities, nests elements deeply, or holds
// very many elements or attributes on one element, is refused before parsing, since the XML
// parser expands entities and recurses once per level, and properties are set one by one.
juce::ValueTree parsePresetText (const juce::String& text);
} // namespace tolvo
