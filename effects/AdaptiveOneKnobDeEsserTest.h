#pragma once

#include <juce_core/juce_core.h>

namespace tolvo
{
// The de-esser's built-in self-check, registered with the framework's unit-test list as
// "AdaptiveOneKnobDeEsser" in category "DSP" by the one instance the plug-in module defines.
// Nothing in the plug-in runs it; a test runner does.
class AdaptiveOneKnobDeEsserTest : public juce::UnitTest
{
public:
    AdaptiveOneKnobDeEsserTest();

    void runTest() override;
};
} // namespace tolvo
