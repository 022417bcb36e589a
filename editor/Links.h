#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The maker's web addresses opened from the editor, kept together so a change of site touches
// one file.
namespace tolvo::links
{
// "Open manual" in the preset menu's context menu.
inline constexpr const char* manual = "https://www.tolvo.audio/brelva/manual";
// "Visit Website" in the same menu.
inline constexpr const char* website = "https://www.tolvo.audio";
// A click on the maker's logo in the artwork.
inline constexpr const char* social = "https://www.instagram.com/tolvo.audio";
} // namespace tolvo::links

namespace tolvo
{
// How the editor hands an address to the browser and a folder to the file manager. A launch that
// fails is ignored: there is nothing useful to tell the user inside a plug-in window. Tests put
// recorders here instead. Message thread only.
struct ExternalLaunchers
{
    std::function<void (const juce::String& address)> openAddress = [] (const juce::String& address)
    { juce::URL (address).launchInDefaultBrowser(); };

    std::function<void (const juce::File& folder)> showFolder = [] (const juce::File& folder)
    { folder.revealToUser(); };
};

inline ExternalLaunchers& externalLaunchers()
{
    static ExternalLaunchers launchers;
    return launchers;
}
} // namespace tolvo
