/*
 * Stores and reads the named properties that the look-and-feel draws from, and tests whether a
 * point hits the artwork's power switch. Each setter writes one property, and each getter
 * tolerates a property that was never set.
 */
#include "editor/ComponentProperties.h"

namespace tolvo
{
void setFloatX (juce::Component& component, double value)      { component.getProperties().set (properties::floatX, value); }
void setFloatY (juce::Component& component, double value)      { component.getProperties().set (properties::floatY, value); }
void setFloatWidth (juce::Component& component, double value)  { component.getProperties().set (properties::floatWidth, value); }
void setFloatHeight (juce::Component& component, double value) { component.getProperties().set (properties::floatHeight, value); }

float getFloatProperty (const juce::Component& component, const char* name)
{
    const auto* value = component.getProperties().getVarPointer (name);
    // The stored double is narrowed to float only after reading, so a missing property reads as 0.
    return value != nullptr ? (float) static_cast<double> (*value) : 0.0f;
}

bool getFlagProperty (const juce::Component& component, const char* name)
{
    const auto* value = component.getProperties().getVarPointer (name);
    // Missing reads as false, so only components explicitly flagged get the special cursor.
    return value != nullptr && static_cast<bool> (*value);
}

void setFlagProperty (juce::Component& component, const char* name, bool value)
{
    component.getProperties().set (name, value);
}

bool isInPowerZone (juce::Point<int> position, int width, int height)
{
    // Each edge is truncated on its own and the ranges are half-open. For an 800 x 500 view the
    // zone is 520 <= x < 680 and 215 <= y < 285.
    const auto left = (int) (0.65f * (float) width);
    const auto top = (int) (0.43f * (float) height);
    const auto zoneWidth = (int) (0.2f * (float) width);
    const auto zoneHeight = (int) (0.14f * (float) height);

    return position.x >= left && position.x < left + zoneWidth
        && position.y >= top && position.y < top + zoneHeight;
}
} // namespace tolvo
