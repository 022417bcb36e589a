#pragma once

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
