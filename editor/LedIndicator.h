#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvo
{
// The de-ess activity LED: grey while idle, orange with a glow whose strength follows level (0..1).
// The owner writes level and repaints.
class LedIndicator : public juce::Component
{
public:
    LedIndicator() = default;
    ~LedIndicator() override = default;

    void paint (juce::Graphics& g) override;

    float level = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedIndicator)
};
} // namespace tolvo
