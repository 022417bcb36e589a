#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvo
{
// The overlay that covers the whole view while the plug-in is bypassed. It takes every click that
// lands on it; one on the power switch zone of its artwork switches the bypass button off.
class BypassedEditor : public juce::Component
{
public:
    BypassedEditor (juce::Image image, juce::Button& bypassButton);
    ~BypassedEditor() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The artwork at its stored size.
    const juce::Image& getSourceImage() const { return sourceImage; }
    // The artwork resampled to the overlay's size; null before the first layout.
    const juce::Image& getScaledImage() const { return scaledImage; }

private:
    juce::Image sourceImage;
    juce::Image scaledImage;
    juce::Button& bypassButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassedEditor)
};
} // namespace tolvo
