/*
 * Builds the plug-in's processor with stereo main buses, a parameter state from
 * createParameterLayout and a preset manager over that state. It then caches typed pointers to the
 * parameters, registers itself as a listener on twelve of them and loads an embedded impulse
 * response into the convolution. Saving copies the parameter tree, writes each parameter's stored
 * value into its node and streams the tree out. Restoring takes a tree from a checked hand-off or
 * reads one from the bytes, records the values it restores to, lets the parameter state take it
 * and then settles the parameters on those values.
 */
#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "plugin/StateRule.h"

#include <BinaryResources.h>

namespace tolvo
{
namespace
{
template <typename ParameterType>
ParameterType* findParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    // Null when no parameter has this id or the parameter is not a ParameterType, so any cached
    // pointer below can be null.
    return dynamic_cast<ParameterType*> (state.getParameter (id));
}
} // namespace

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "BrelvaValueTree", createParameterLayout()),
      presetManager (apvts)
{
    linkModuleGlobals();
    cacheParameterPointers();

    // Changes to these twelve parameters call back into this processor; the other cached
    // parameters get no listener here.
    for (auto* id : { &paramIds::band1Gain, &paramIds::band2Gain, &paramIds::band3Gain,
                      &paramIds::deesserThreshold, &paramIds::telephone, &paramIds::reverbGainShort,
                      &paramIds::reverbGainSmall, &paramIds::reverbGainBig, &paramIds::reverbGainLush,
                      &paramIds::airEqIntensity, &paramIds::doublerIntensity, &paramIds::bypass })
        apvts.addParameterListener (*id, this);

    // The embedded response is read as stereo, untrimmed, at its full length (the 0) and
    // normalised.
    convolution.loadImpulseResponse (BinaryResources::brelva_IR_1_wav,
                                     static_cast<size_t> (BinaryResources::brelva_IR_1_wavSize),
                                     true, false, 0, true);

    // A build with no factory presets starts from the layout's defaults.
    if (! presetManager.factoryPresets.empty())
        presetManager.loadPreset (presetManager.factoryPresets.front());
}

PluginProcessor::~PluginProcessor() = default;

void PluginProcessor::cacheParameterPointers()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;

    inputGain = findParameter<Float> (apvts, paramIds::inputGain);
    outputGain = findParameter<Float> (apvts, paramIds::outputGain);
    main = findParameter<Float> (apvts, paramIds::main);
    eqSection = findParameter<Bool> (apvts, paramIds::eqSection);
    band1Gain = findParameter<Float> (apvts, paramIds::band1Gain);
    band2Gain = findParameter<Float> (apvts, paramIds::band2Gain);
    band3Gain = findParameter<Float> (apvts, paramIds::band3Gain);
    fxSection = findParameter<Bool> (apvts, paramIds::fxSection);
    deesserThreshold = findParameter<Float> (apvts, paramIds::deesserThreshold);
    drive = findParameter<Float> (apvts, paramIds::drive);
    telephone = findParameter<Float> (apvts, paramIds::telephone);
    chorus = findParameter<Float> (apvts, paramIds::chorus);
    delaySection = findParameter<Bool> (apvts, paramIds::delaySection);
    delayMix = findParameter<Float> (apvts, paramIds::delayMix);
    delayTime = findParameter<juce::AudioParameterChoice> (apvts, paramIds::delayTime);
    delayFeedback = findParameter<Float> (apvts, paramIds::delayFeedback);
    delayPingPong = findParameter<Bool> (apvts, paramIds::delayPingPong);
    delayFilter = findParameter<Float> (apvts, paramIds::delayFilter);
    reverbSection = findParameter<Bool> (apvts, paramIds::reverbSection);
    reverbEnableShort = findParameter<Bool> (apvts, paramIds::reverbEnableShort);
    reverbEnableSmall = findParameter<Bool> (apvts, paramIds::reverbEnableSmall);
    reverbEnableBig = findParameter<Bool> (apvts, paramIds::reverbEnableBig);
    reverbEnableLush = findParameter<Bool> (apvts, paramIds::reverbEnableLush);
    reverbGainShort = findParameter<Float> (apvts, paramIds::reverbGainShort);
    reverbGainSmall = findParameter<Float> (apvts, paramIds::reverbGainSmall);
    reverbGainBig = findParameter<Float> (apvts, paramIds::reverbGainBig);
    reverbGainLush = findParameter<Float> (apvts, paramIds::reverbGainLush);
    airEqIntensity = findParameter<Float> (apvts, paramIds::airEqIntensity);
    doublerIntensity = findParameter<Float> (apvts, paramIds::doublerIntensity);
    bypass = findParameter<Bool> (apvts, paramIds::bypass);
}

const juce::String PluginProcessor::getName() const
{
    return "Brelva";
}

double PluginProcessor::getTailLengthSeconds() const
{
    return 3.0;
}

bool PluginProcessor::acceptsMidi() const
{
    return true;
}

bool PluginProcessor::producesMidi() const
{
    return false;
}

bool PluginProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    return bypass;
}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor (*this);
}

bool PluginProcessor::hasEditor() const
{
    return true;
}

int PluginProcessor::getNumPrograms()
{
    return 1;
}

int PluginProcessor::getCurrentProgram()
{
    return 0;
}

void PluginProcessor::setCurrentProgram (int)
{
}

const juce::String PluginProcessor::getProgramName (int)
{
    return {};
}

void PluginProcessor::changeProgramName (int, const juce::String&)
{
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes parameter values into the tree first: the parameter state otherwise copies
    // them only on its 10 Hz message-thread timer, and a change made a moment ago would be lost.
    auto state = apvts.copyState();

    // Filling the nodes that have no value makes the same settings save the same bytes, whatever
    // this instance held before.
    writeStoredValues (state, *this, NodesWithoutValue::fill);

    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A state the restore refuses leaves the state as it was.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto size = static_cast<size_t> (sizeInBytes);
    // A checked hand-off is tried first; only when it yields no valid tree are the raw bytes read
    // as a restorable state.
    auto tree = CheckedStateHandOff::take (data, size);

    if (! tree.isValid())
        tree = readRestorableState (data, size);

    if (! tree.isValid())
        return;

    // The values must be read before replaceState, because it writes its own conversion of each
    // stored value into the tree. settle then leaves every float parameter at its stored value's
    // restoredValue and every switch at exactly 0 or 1.
    const RestoredValues restored (*this, tree);
    apvts.replaceState (tree);
    restored.settle();
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto input = layout.getMainInputChannelSet();
    const auto output = layout.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // Only the main buses are checked. Stereo in with mono out is refused, as is any set other
    // than mono or stereo.
    return (input == mono && output == mono) || (input == mono && output == stereo)
           || (input == stereo && output == stereo);
}
} // namespace tolvo
