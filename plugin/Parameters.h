#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

#include "plugin/ParameterIds.h"
#include "plugin/StoredValues.h"

namespace tolvo
{

constexpr int numDelayNotes = 21;
constexpr int defaultDelayNoteIndex = 10;

// "1/32T" to "2/1D": shared by the "Delay Time" choice and the editor's note selector. Defined
// here, not in the module's globals, so that the command-line host builds the parameters without
// the plug-in's module.
inline constexpr const char* delayNoteNames[numDelayNotes] = {
    "1/32T", "1/32", "1/32D", "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D", "1/4T", "1/4",
    "1/4D",  "1/2T", "1/2",   "1/2D",  "1/1T", "1/1",   "1/1D", "2/1T", "2/1", "2/1D"
};

// The plug-in's parameters. The command-line host builds them too, to apply a preset's stored
// values by the plug-in's own rule (restoredNormalised).
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Percent texts for the unit-range parameters: 0.7 shows "70.0 %". Reading drops the last two
// characters (the " %") whatever they are, so "50" reads as 0 and "50%" as 0.05.
struct PercentTextConverter
{
    juce::String operator() (float value, int maximumStringLength) const;
    float operator() (const juce::String& text) const;

    // What a text that reads as NaN or infinity gives instead: the parameter's default.
    float fallback = 0.0f;
};

// Decibel texts for the linear gain parameters: 0.5 shows "-6.0 dB"; -100 dB and below is silence.
struct GainTextConverter
{
    juce::String operator() (float value, int maximumStringLength) const;
    float operator() (const juce::String& text) const;

    float fallback = 1.0f;
};

// The ranges every part of the plug-in agrees on.
juce::NormalisableRange<float> gainRange();
juce::NormalisableRange<float> unitRange();
juce::NormalisableRange<float> feedbackRange();
juce::NormalisableRange<float> eqRange();

// Makes the parameters' nodes in `state` (a copy of the live state, made to be saved) hold their
// parameters' stored values (storedValue), which restore to the values the parameters run. The
// parameter state writes its own conversion of a value into its node, and only when the value
// changes, so a node restored with a value the parameter clamps (1.25 for a switch) kept it. A
// stored value that already reads as the same float is kept as it is. A host's state fills in the
// nodes without a value as well: the same settings otherwise saved different bytes depending on
// what the instance held before. A preset file leaves them without one, which loads the default.
enum class NodesWithoutValue
{
    fill,
    leave
};

void writeStoredValues (juce::ValueTree& state, const juce::AudioProcessor& processor, NodesWithoutValue);

// The normalised value a host state's or a preset's restore leaves `parameter` at, for the stored
// `value` of its node (void when the node holds none): a float parameter's restoredValue; a
// switch exactly 0 or 1, as RestoredValues settles it; any other parameter the parameter state's
// conversion, the default standing in for a missing value. The command-line host sets this on
// the hosted parameter, so --preset runs what the plug-in's own preset load runs.
float restoredNormalised (const juce::RangedAudioParameter& parameter, const juce::var& value);

// The values a host state or a preset gives the parameters, read from its tree before the
// parameter state takes it (which writes its own conversion of each stored value into the tree at
// once); settle() then gives them to the parameters. Every float parameter with a stored value
// runs exactly the value that stored value restores to (restoredValue): the parameter state
// converts it, and skips one equal to what it last reported, so a parameter could keep what it ran
// before. Every switch gets the exact value 0 or 1 that it acts on: a host can leave a switch at a
// fractional value (0.3 acts as off), and a restored "off" would still read 0.3 to the host.
class RestoredValues
{
public:
    RestoredValues (juce::AudioProcessor& processor, const juce::ValueTree& state);

    void settle() const;

private:
    juce::AudioProcessor& processor;
    std::vector<std::pair<juce::AudioParameterFloat*, RestoredValue>> values;
};
} // namespace tolvo
