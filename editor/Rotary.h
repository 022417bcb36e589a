#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolvo
{
// A rotary knob bound to one parameter and drawn by the look-and-feel in the given style
// ("knob1" ... "knob5", "main", "small", ...).
class Rotary : public juce::Slider
{
public:
    Rotary (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const char* style);
    ~Rotary() override;

private:
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Rotary)
};
} // namespace tolvo
