#pragma once

#include <juce_core/juce_core.h>

#include <array>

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

// Every parameter's identifier, in the order the parameters are made. The state rule uses them
// without a processor (the VST3 boundary and the command-line host have none).
const std::array<const juce::String*, numParameters>& everyParameterId();
} // namespace tolvo
