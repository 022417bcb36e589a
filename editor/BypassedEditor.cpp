/*
 * Draws the bypass artwork stretched over the overlay and turns a click in the artwork's power
 * switch zone into switching the bypass button off. resized keeps a resampled copy, so paint only
 * stretches an image that already has the overlay's width.
 */
#include "editor/BypassedEditor.h"

#include "editor/ComponentProperties.h"
#include "editor/ImagePreload.h"

namespace tolvo
{
BypassedEditor::BypassedEditor (juce::Image image, juce::Button& buttonToSwitchOff)
    : sourceImage (std::move (image)),
      bypassButton (buttonToSwitchOff)
{
    // Marks the overlay so the look-and-feel shows a pointing hand over its power switch zone.
    setFlagProperty (*this, properties::mainComponent, true);
}

BypassedEditor::~BypassedEditor() = default;

void BypassedEditor::resized()
{
    // Resampled only when the width changes: the full-size artwork takes milliseconds.
    if (scaledImage.isNull() || scaledImage.getWidth() != getWidth())
        scaledImage = resizedArtwork (sourceImage, getWidth(), getHeight());
}

void BypassedEditor::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (scaledImage.isValid())
        g.drawImage (scaledImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void BypassedEditor::mouseDown (const juce::MouseEvent& event)
{
    // Clicks elsewhere are taken and ignored; the notification lets the button's listeners see the
    // bypass go off.
    if (isInPowerZone (event.getPosition(), getWidth(), getHeight()))
        bypassButton.setToggleState (false, juce::sendNotification);
}
} // namespace tolvo
