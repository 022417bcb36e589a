#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvo
{
// The editor's image-based appearance: knobs drawn from pre-rendered images turned to their
// position, section buttons drawn as coloured or grey silhouettes, pointing-hand cursors over
// clickable parts, the colour table of menus, bubbles and text editors, and the embedded Lexend
// typeface. Components say how they want to be drawn through the properties in
// ComponentProperties.h.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    juce::MouseCursor getMouseCursorFor (juce::Component& component) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    void drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button) override;

    // The embedded typeface; the editor shell makes it the default sans-serif typeface once this
    // look-and-feel is the default one.
    juce::Typeface::Ptr getTypeface() const { return typeface; }

    // Angle in radians (clockwise, 0 = upright image) of the image knob styles "knob1" ... "knob5"
    // at a slider position 0..1; 0 for any other style.
    static float imageKnobAngle (const juce::String& style, float sliderPos);

    // The resampled copy that style "knob1" ... "knob5" (grey: the grey variant of "knob2" and
    // "knob3") currently draws from; null before the first paint or for any other style.
    juce::Image getKnobCache (const juce::String& style, bool grey = false) const;

private:
    void drawSmallKnob (juce::Graphics& g, const juce::String& style, float left, float top, float side, float sliderPos);
    void drawMainKnob (juce::Graphics& g, float left, float top, float side, float sliderPos,
                       float rotaryStartAngle, float rotaryEndAngle);
    void drawImageKnob (juce::Graphics& g, const juce::String& style, int x, int y, float side, float sliderPos,
                        const juce::Slider& slider);

    juce::Typeface::Ptr typeface;
    juce::Image smallKnobImage;
    juce::Image smallKnobOffImage;
    juce::Image shadowOnImage;
    juce::Image shadowOffImage;
    juce::Image knob1Image, knob1Cache;
    juce::Image knob2Image, knob2Cache;
    juce::Image knob2OffImage, knob2OffCache;
    juce::Image knob3Image, knob3Cache;
    juce::Image knob3OffImage, knob3OffCache;
    juce::Image knob4Image, knob4Cache;
    juce::Image knob5Image, knob5Cache;
    float rotaryRange = 270.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
} // namespace tolvo
