/*
 * Draws the delay note selector as a label plate with the current choice between two arrow
 * buttons, and binds it to a parameter. Arrow clicks step the index and call onChange, which
 * DelayButtonAttachment points at a hidden proxy slider bound to the parameter by a
 * SliderAttachment. Parameter changes come back through the slider's onValueChange into
 * setCurrentIndex. Two flags stop each direction from feeding back into the other.
 */
#include "editor/DelayButton.h"

#include "editor/ComponentProperties.h"

#include <BinaryResources.h>

namespace tolvo
{
namespace
{
// Same image for normal and hover, the down image while pressed, with clear overlays. An alpha
// threshold of 0 makes the whole bounds clickable.
void setArrowImages (juce::ImageButton& button, const juce::Image& up, const juce::Image& down)
{
    const auto clear = juce::Colours::white.withAlpha ((juce::uint8) 0);
    button.setImages (false, true, false,
                      up, 1.0f, clear,
                      up, 1.0f, clear,
                      down, 1.0f, clear,
                      0.0f);
}
} // namespace

DelayButton::DelayButton (int initialIndex, juce::StringArray noteNames)
    : currentIndex (initialIndex),
      choices (std::move (noteNames)),
      labelImage (juce::ImageCache::getFromMemory (BinaryResources::delay_label_png, BinaryResources::delay_label_pngSize))
{
    // The arrow buttons only step the index; the wrap and the onChange call happen in stepBack and
    // stepForward.
    leftButton.onClick = [this] { stepBack(); };
    rightButton.onClick = [this] { stepForward(); };

    setArrowImages (leftButton,
                    juce::ImageCache::getFromMemory (BinaryResources::delay_left_up_png, BinaryResources::delay_left_up_pngSize),
                    juce::ImageCache::getFromMemory (BinaryResources::delay_left_down_png, BinaryResources::delay_left_down_pngSize));
    setArrowImages (rightButton,
                    juce::ImageCache::getFromMemory (BinaryResources::delay_right_up_png, BinaryResources::delay_right_up_pngSize),
                    juce::ImageCache::getFromMemory (BinaryResources::delay_right_down_png, BinaryResources::delay_right_down_pngSize));

    addAndMakeVisible (leftButton);
    addAndMakeVisible (rightButton);
    // Read by the look-and-feel to show a pointing hand over each arrow.
    setFlagProperty (leftButton, properties::componentCursor, true);
    setFlagProperty (rightButton, properties::componentCursor, true);
}

DelayButton::~DelayButton() = default;

void DelayButton::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // For a 108-pixel-wide selector, each arrow is 29.16 px and the middle 49.68 px, so the plate
    // spans 25.19 to 82.81 px.
    const auto arrowWidth = 0.27f * w;
    const auto middle = w - 2.0f * arrowWidth;

    leftButton.setBounds (0, 0, juce::roundToInt (arrowWidth), juce::roundToInt (h));
    rightButton.setBounds (juce::roundToInt (w - arrowWidth), 0, juce::roundToInt (arrowWidth), juce::roundToInt (h));

    // The plate reaches 8 % of the middle width under each arrow, so the arrows sit on its ends.
    textArea = { arrowWidth - 0.08f * middle, 0.0f, 1.16f * middle, h };
}

void DelayButton::paint (juce::Graphics& g)
{
    if (labelImage.isValid())
        g.drawImage (labelImage, textArea, juce::RectanglePlacement::stretchToFit);

    // Text scales with the width: 12 points at 108 px, 24 at 216.
    g.setFont (juce::Font ((float) getWidth() / 108.0f * 12.0f));
    g.setColour (juce::Colours::black);
    // Lifted by 5 % of the height and shortened with an ellipsis when too wide.
    g.drawText (getText(), textArea.translated (0.0f, -0.05f * (float) getHeight()), juce::Justification::centred, true);
}

juce::String DelayButton::getText() const
{
    return juce::isPositiveAndBelow (currentIndex, choices.size()) ? choices[currentIndex] : juce::String();
}

void DelayButton::stepForward()
{
    // With three choices, index 2 steps to 0.
    currentIndex = currentIndex + 1 < choices.size() ? currentIndex + 1 : 0;
    changed();
}

void DelayButton::stepBack()
{
    // Any index below 1 steps to the last choice, 2 of three.
    currentIndex = currentIndex < 1 ? choices.size() - 1 : currentIndex - 1;
    changed();
}

void DelayButton::setCurrentIndex (int index)
{
    // Not range-checked; getText shows an out-of-range index as empty text.
    currentIndex = index;
    repaint();
}

void DelayButton::changed()
{
    // Null until an attachment sets it, and again after that attachment is destroyed.
    if (onChange != nullptr)
        onChange();

    repaint();
}

DelayButtonAttachment::DelayButtonAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                                              DelayButton& buttonToControl)
    : button (buttonToControl)
{
    // An identifier the state does not know leaves the selector unbound rather than dereferencing
    // a missing parameter.
    if (state.getParameter (parameterID) != nullptr)
        sliderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, proxySlider);

    button.onChange = [this] { buttonChanged(); };
    proxySlider.onValueChange = [this] { parameterChanged(); };

    // Shows the parameter's value at once; when unbound, the proxy slider's own value is shown.
    button.setCurrentIndex (juce::roundToInt (proxySlider.getValue()));
}

DelayButtonAttachment::~DelayButtonAttachment()
{
    // The selector may outlive its attachment; a click after this must not call into it.
    button.onChange = nullptr;
    // Unbinds the proxy slider from the parameter before the members go.
    sliderAttachment.reset();
}

void DelayButtonAttachment::buttonChanged()
{
    // Ignores index changes made while the parameter side is updating the selector.
    if (updatingFromParameter)
        return;

    const juce::ScopedValueSetter<bool> scope (updatingFromButton, true);
    // The slider tells its attachment from the message loop, which then sets the parameter once
    // and tells the host; an unchanged value sends nothing.
    proxySlider.setValue (button.getCurrentIndex(), juce::sendNotification);
}

void DelayButtonAttachment::parameterChanged()
{
    // Skips while a click is being pushed into the proxy slider.
    if (updatingFromButton)
        return;

    const juce::ScopedValueSetter<bool> scope (updatingFromParameter, true);
    // The slider holds the choice as a number; rounding gives the nearest index.
    button.setCurrentIndex (juce::roundToInt (proxySlider.getValue()));
}
} // namespace tolvo
