/*
 * Gives tests the plug-in's real parameter layout on a processor whose audio, program and state
 * overrides do nothing. Values are set and read in plain units through the attached value tree
 * state. Each accessor looks the parameter up by id and converts between the host's 0..1 value and
 * the parameter's real range.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"

namespace tolvo::test
{
// The plug-in's parameter state on a processor that does nothing else, for tests of code that
// works on the state alone (presets, parameters).
struct ParameterStateHolder : juce::AudioProcessor
{
    // The state registers every parameter of the layout on this processor; no undo manager is
    // kept.
    ParameterStateHolder()
        : state (*this, nullptr, "BrelvaValueTree", tolvo::createParameterLayout())
    {
    }

    // The parameter's real value (not normalised).
    float valueOf (const juce::String& id) const
    {
        const auto* parameter = state.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    void setValue (const juce::String& id, float realValue)
    {
        auto* parameter = state.getParameter (id);
        // The value is converted to 0..1 first, as a host would send it, and listeners of the
        // state hear the change.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    float defaultOf (const juce::String& id) const
    {
        const auto* parameter = state.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Saving and loading do nothing here: tests read and write the tree in `state` directly.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};
} // namespace tolvo::test
