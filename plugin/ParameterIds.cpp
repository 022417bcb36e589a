/*
 * Defines each parameter identifier string and lists their addresses in the order
 * createParameterLayout adds the parameters, so code without a processor can walk every parameter.
 * The list holds pointers to these namespace-scope strings, not copies.
 */
#include "plugin/ParameterIds.h"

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

const std::array<const juce::String*, numParameters>& everyParameterId()
{
    // The array is built on the first call and reused after that, and C++ makes that first
    // initialisation thread-safe. Its entries must stay in step with numParameters and the
    // layout's order. A std::array with fewer initialisers than its size leaves the trailing
    // pointers null instead of failing to compile.
    static const std::array<const juce::String*, numParameters> ids {
        &paramIds::inputGain,
        &paramIds::main,
        &paramIds::eqSection,
        &paramIds::band1Gain,
        &paramIds::band2Gain,
        &paramIds::band3Gain,
        &paramIds::airEqIntensity,
        &paramIds::fxSection,
        &paramIds::deesserThreshold,
        &paramIds::drive,
        &paramIds::telephone,
        &paramIds::chorus,
        &paramIds::doublerIntensity,
        &paramIds::delaySection,
        &paramIds::delayPingPong,
        &paramIds::delayTime,
        &paramIds::delayFeedback,
        &paramIds::delayFilter,
        &paramIds::delayMix,
        &paramIds::reverbSection,
        &paramIds::reverbEnableShort,
        &paramIds::reverbGainShort,
        &paramIds::reverbEnableSmall,
        &paramIds::reverbGainSmall,
        &paramIds::reverbEnableBig,
        &paramIds::reverbGainBig,
        &paramIds::reverbEnableLush,
        &paramIds::reverbGainLush,
        &paramIds::outputGain,
        &paramIds::bypass,
    };
    // The reference is to the one static array, valid for the rest of the program.
    return ids;
}
} // namespace tolvo
