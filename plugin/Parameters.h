#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/ParameterIds.h"
#include "plugin/StoredValues.h"

namespace tolvo
{

constexpr int numDelayNotes = 21;
constexpr int defaultDelayNoteIndex = 10;

// "1/32T" to "2/1D": shared by the "Delay Time" choice and the editor's note selector.
extern const char* const delayNoteNames[numDelayNotes];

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

// Gives every switch the exact value 0 or 1 that it acts on. A host can leave a switch at a
// fractional value (0.3 acts as off); the parameter state skips a stored value equal to what the
// switch acts on, so without this a restored "off" would still read 0.3 to the host.
void settleSwitches (juce::AudioProcessor& processor);
} // namespace tolvo
