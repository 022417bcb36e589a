// The plug-in module's global objects live in this one file because their construction order at
// load matters, and because this file is always linked (the processor needs the identifiers), so
// the self-registering objects here can never be dropped by the linker.

#include "dsp/FFTFallback.h"
#include "dsp/OouraFFT.h"
#include "effects/AdaptiveOneKnobDeEsserTest.h"
#include "plugin/Parameters.h"

// In load order: the de-esser's self-check joins the framework's test list; then the FFT engines
// register, the fallback before the Ooura engine, so the engine list is complete before anything
// could make a transform; then the parameter identifiers.
static tolvo::AdaptiveOneKnobDeEsserTest adaptiveOneKnobDeEsserTest;

namespace
{
zuna::FFT::EngineImpl<zuna::FFTFallback> fallbackFftEngine;
zuna::FFT::EngineImpl<zuna::OouraFFT> oouraFftEngine;
} // namespace

namespace tolvo
{
namespace paramIds
{
const juce::String inputGain { "inputGain" };
const juce::String outputGain { "outputGain" };
const juce::String main { "main" };
const juce::String eqSection { "eqSection" };
const juce::String band1Gain { "band1Gain" };
const juce::String band2Gain { "band2Gain" };
const juce::String band3Gain { "band3Gain" };
const juce::String fxSection { "fxSection" };
const juce::String deesserThreshold { "deesserThreshold" };
const juce::String drive { "drive" };
const juce::String telephone { "telephone" };
const juce::String chorus { "chorus" };
const juce::String delaySection { "delaySection" };
const juce::String delayMix { "delayMix" };
const juce::String delayTime { "delayTime" };
const juce::String delayFeedback { "delayFeedback" };
const juce::String delayPingPong { "delayPingPong" };
const juce::String delayFilter { "delayFilter" };
const juce::String reverbSection { "reverbSection" };
const juce::String reverbEnableShort { "reverbEnableShort" };
const juce::String reverbEnableSmall { "reverbEnableSmall" };
const juce::String reverbEnableBig { "reverbEnableBig" };
const juce::String reverbEnableLush { "reverbEnableLush" };
const juce::String reverbGainShort { "reverbGainShort" };
const juce::String reverbGainSmall { "reverbGainSmall" };
const juce::String reverbGainBig { "reverbGainBig" };
const juce::String reverbGainLush { "reverbGainLush" };
const juce::String airEqIntensity { "airEqIntensity" };
const juce::String doublerIntensity { "doublerIntensity" };
const juce::String bypass { "bypass" };
} // namespace paramIds
} // namespace tolvo
