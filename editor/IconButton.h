#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tolvo
{
// A button drawn as a vector icon whose black parts are recoloured translucent orange, darker
// while the button is held down. Hovering alone changes nothing.
class IconButton : public juce::Button
{
public:
    explicit IconButton (std::unique_ptr<juce::Drawable> icon);
    ~IconButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    static constexpr juce::uint32 normalColour = 0x66ffaf06;
    static constexpr juce::uint32 pressedColour = 0x66b67d04;

private:
    std::unique_ptr<juce::Drawable> normalIcon;
    std::unique_ptr<juce::Drawable> pressedIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
} // namespace tolvo
