#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tolvo
{
// The delay's note value, shown as centred text on a display plate and stepped with two arrow
// buttons that wrap at both ends.
class DelayButton : public juce::Component
{
public:
    DelayButton (int initialIndex, juce::StringArray choices);
    ~DelayButton() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // What the arrows do: move one note value forward or back, wrapping, then call onChange.
    void stepForward();
    void stepBack();

    int getCurrentIndex() const { return currentIndex; }
    // Shows the given index without calling onChange (the parameter side of the attachment).
    void setCurrentIndex (int index);
    // The shown note value; empty when the index lies outside the choices.
    juce::String getText() const;
    juce::Rectangle<float> getTextArea() const { return textArea; }

    // Called after an arrow changed the index; set by the attachment.
    std::function<void()> onChange;

private:
    void changed();

    int currentIndex;
    juce::StringArray choices;
    juce::ImageButton leftButton;
    juce::ImageButton rightButton;
    juce::Image labelImage;
    juce::Rectangle<float> textArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayButton)
};

// Keeps a DelayButton and a choice parameter in step both ways: a host or preset change of the
// parameter updates the text, and an arrow click sets the parameter (one host change per click,
// without a gesture, as no drag is involved).
class DelayButtonAttachment
{
public:
    DelayButtonAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, DelayButton& button);
    ~DelayButtonAttachment();

private:
    void buttonChanged();
    void parameterChanged();

    DelayButton& button;
    juce::Slider proxySlider { "Proxy" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
    bool updatingFromParameter = false;
    bool updatingFromButton = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayButtonAttachment)
};
} // namespace tolvo
