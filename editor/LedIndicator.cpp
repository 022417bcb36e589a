#include "editor/LedIndicator.h"

namespace tolvo
{
void LedIndicator::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (level > 0.01f)
    {
        const juce::Colour lit (0xffffc800);

        g.setColour (lit.withAlpha (0.7f * level + 0.3f));
        g.fillEllipse (0.0f, 0.0f, w, h);

        // The glow is twice the LED's size; the bounds clip it to the square's corners.
        g.setColour (lit.withAlpha (0.2f * level));
        g.fillEllipse (-w / 2.0f, -h / 2.0f, 2.0f * w, 2.0f * h);
    }
    else
    {
        g.setColour (juce::Colour (0xff555555));
        g.fillEllipse (0.0f, 0.0f, w, h);
    }
}
} // namespace tolvo
