#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tolvo
{
// The rule for the "value" a host state or a preset file stores for a parameter. It depends on
// nothing but the value trees, so the command-line host applies a preset file by the same rule
// as the plug-in's own preset load.

// Whether a stored "value" can reach a parameter: a number, or a text that begins with one, that
// is finite in single precision ("1e39" is not: it would reach the parameter as infinity).
bool isUsableStoredValue (const juce::var& value);

// Removes every "value" of a state or preset tree that is not usable, so such a value leaves its
// parameter at the default instead of reaching it. Returns how many it removed.
int removeUnusableValues (juce::ValueTree& stateOrPreset);
} // namespace tolvo
