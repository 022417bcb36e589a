#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvo
{
// The properties through which the main view and the widgets tell the look-and-feel how to draw
// and which cursor to show. The look-and-feel only reads them.
namespace properties
{
// "mid", "tiny", "small", "bipolar", "main", "knob1" ... "knob5"; anything else draws nothing.
inline constexpr const char* rotaryStyle = "rotary_style";
// Placement of an image knob inside its slider, in pixels (doubles): knobs sit on sub-pixel
// positions of the scaled artwork, which integer component bounds cannot hold.
inline constexpr const char* floatX = "float_x";
inline constexpr const char* floatY = "float_y";
inline constexpr const char* floatWidth = "float_width";
inline constexpr const char* floatHeight = "float_height";
// An image button drawn with the section-button silhouette rules.
inline constexpr const char* styleText = "style_text";
// The view or overlay whose power switch zone shows a pointing hand.
inline constexpr const char* mainComponent = "main_component";
// A component that shows a pointing hand all over.
inline constexpr const char* componentCursor = "component_cursor";
} // namespace properties

void setFloatX (juce::Component& component, double value);
void setFloatY (juce::Component& component, double value);
void setFloatWidth (juce::Component& component, double value);
void setFloatHeight (juce::Component& component, double value);

// Missing or non-numeric properties read as 0.
float getFloatProperty (const juce::Component& component, const char* name);
bool getFlagProperty (const juce::Component& component, const char* name);
void setFlagProperty (juce::Component& component, const char* name, bool value);

// The power switch drawn in the artwork, as a zone of a component of the given size:
// int(0.65 w) <= x < int(0.65 w) + int(0.2 w) and int(0.43 h) <= y < int(0.43 h) + int(0.14 h).
bool isInPowerZone (juce::Point<int> position, int width, int height);
} // namespace tolvo
