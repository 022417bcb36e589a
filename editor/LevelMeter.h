#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/LevelMeter.h"

namespace tolvo
{
// A horizontal level bar fed by one of the processor's meter sources: its 0.3 s RMS, smoothed at
// the 25 Hz frame rate, shown from -50 dB (empty) to 0 dB (full). A click clears the source's
// clip flag.
class LevelMeter : public juce::Component,
                   public juce::Timer
{
public:
    // orientation 1: the bar grows from the left; any other value: from the right.
    LevelMeter (LevelMeterSource& source, int orientation);
    ~LevelMeter() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // One frame: the smoother takes one step towards the source's RMS, then the bar repaints.
    void timerCallback() override;

    // The filled fraction 0..1 of the bar for the current smoothed level.
    float getFilledFraction() const;

private:
    LevelMeterSource* source;
    juce::dsp::StateVariableTPTFilter<float> smoother;
    int orientation;
    juce::Rectangle<int> barArea;
    float smoothedLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace tolvo
