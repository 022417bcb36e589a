/*
 * Draws a button from one vector drawing: the constructor makes two recoloured copies, and
 * paintButton picks one by the down state and fits it, centred and keeping its aspect ratio,
 * within a two-pixel inset.
 */
#include "editor/IconButton.h"

namespace tolvo
{
IconButton::IconButton (std::unique_ptr<juce::Drawable> icon)
    : juce::Button ("Button"),
      normalIcon (std::move (icon))
{
    // A missing drawing (unreadable SVG data) leaves a button that draws nothing.
    if (normalIcon != nullptr)
    {
        // Copied before recolouring, so the pressed copy still has black to replace.
        pressedIcon = normalIcon->createCopy();
        normalIcon->replaceColour (juce::Colours::black, juce::Colour (normalColour));
        pressedIcon->replaceColour (juce::Colours::black, juce::Colour (pressedColour));
    }
}

IconButton::~IconButton()
{
    pressedIcon.reset();
    normalIcon.reset();
}

void IconButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    auto* icon = shouldDrawButtonAsDown ? pressedIcon.get() : normalIcon.get();

    if (icon == nullptr)
        return;

    const auto bounds = icon->getDrawableBounds();

    // A zero-sized drawing would divide by zero below, so it is drawn untransformed.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
    {
        icon->draw (g, 1.0f);
        return;
    }

    const auto areaWidth = (float) juce::jmax (getWidth() - 4, 0);
    const auto areaHeight = (float) juce::jmax (getHeight() - 4, 0);
    const auto scale = juce::jmin (areaWidth / bounds.getWidth(), areaHeight / bounds.getHeight());
    // E.g. a 24 x 24 button (20 x 20 area) and 10 x 5 bounds at the origin give scale 2, tx 2, ty
    // 7.
    const auto tx = (areaWidth - bounds.getWidth() * scale) / 2.0f + 2.0f - scale * bounds.getX();
    const auto ty = (areaHeight - bounds.getHeight() * scale) / 2.0f + 2.0f - scale * bounds.getY();

    icon->draw (g, 1.0f, juce::AffineTransform::scale (scale).translated (tx, ty));
}
} // namespace tolvo
