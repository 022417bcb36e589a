#include "editor/Rotary.h"

#include "editor/ComponentProperties.h"

namespace tolvo
{
Rotary::Rotary (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const char* style)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    // An identifier the state does not know leaves the knob unbound rather than dereferencing a
    // missing parameter.
    if (auto* parameter = state.getParameter (parameterID))
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, *this, state.undoManager);

    getProperties().set (properties::rotaryStyle, juce::String (style));
}

Rotary::~Rotary()
{
    attachment.reset();
}
} // namespace tolvo
