#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/StoredValues.h"

namespace tolvo
{
// The parameter identifiers: each is also the parameter's name in the state tree, in preset files
// and in the host, so they never change once published.
namespace paramIds
{
extern const juce::String inputGain;
extern const juce::String outputGain;
extern const juce::String main;
extern const juce::String eqSection;
extern const juce::String band1Gain;
extern const juce::String band2Gain;
extern const juce::String band3Gain;
extern const juce::String fxSection;
extern const juce::String deesserThreshold;
extern const juce::String drive;
extern const juce::String telephone;
extern const juce::String chorus;
extern const juce::String delaySection;
extern const juce::String delayMix;
extern const juce::String delayTime;
extern const juce::String delayFeedback;
extern const juce::String delayPingPong;
extern const juce::String delayFilter;
extern const juce::String reverbSection;
extern const juce::String reverbEnableShort;
extern const juce::String reverbEnableSmall;
extern const juce::String reverbEnableBig;
extern const juce::String reverbEnableLush;
extern const juce::String reverbGainShort;
extern const juce::String reverbGainSmall;
extern const juce::String reverbGainBig;
extern const juce::String reverbGainLush;
extern const juce::String airEqIntensity;
extern const juce::String doublerIntensity;
extern const juce::String bypass;
} // namespace paramIds

constexpr int numParameters = 30;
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
