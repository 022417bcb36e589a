#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvo
{
// The rule for the "value" a host state or a preset file stores for a parameter. Whether a value
// is usable depends on nothing but the value trees, so the command-line host applies a preset
// file by the same rule as the plug-in's own preset load.

// Whether a stored "value" can reach a parameter: a number, or a text that begins with one, that
// is finite in single precision ("1e39" is not: it would reach the parameter as infinity).
bool isUsableStoredValue (const juce::var& value);

// Removes every "value" of a state or preset tree that is not usable, so such a value leaves its
// parameter at the default instead of reaching it. Returns how many it removed.
int removeUnusableValues (juce::ValueTree& stateOrPreset);

// The value a stored value restores a float parameter to. The parameter state restores a stored
// value through the parameter's conversion to 0..1 and back, in single precision; on a skewed
// range that moves some values a float step or a few (an EQ gain of 1.1586904525756836 came back
// as 1.1586902141571045) and never gives some others back at all, so a reopened state ran and
// saved other values than the ones it held. A stored value the parameter can run restores as
// exactly that value; any other (a text between the parameter's steps, a value outside its
// range) as the conversion gives it.
struct RestoredValue
{
    float value;      // what the parameter runs
    float normalised; // what sets it there
};

RestoredValue restoredValue (const juce::AudioParameterFloat& parameter, float stored);

// What a save stores for a parameter: a float parameter's value exactly as it runs, which
// restoredValue gives back; any other parameter's as the parameter state writes it.
juce::var storedValue (const juce::RangedAudioParameter& parameter);
} // namespace tolvo
