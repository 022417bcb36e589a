#pragma once

// Stored parameter values, good and bad, with what a parameter takes from each. Shared by every
// route a stored value reaches a parameter by: the plug-in's host state and preset load, and the
// command-line host's --preset.

#include <juce_core/juce_core.h>

#include <limits>
#include <vector>

namespace brelvatest
{
struct StoredValueCase
{
    const char* id;
    juce::var value; // void: the parameter's node has no "value" at all
    bool usable;
    float expected; // the plain value it gives, when usable; else the parameter's default
};

inline std::vector<StoredValueCase> storedValueCases()
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    return {
        { "main", nan, false, 0.0f },
        { "inputGain", inf, false, 0.0f },
        { "inputGain", 1.0e39, false, 0.0f },
        { "delayFeedback", "nan", false, 0.0f },
        { "band1Gain", "-inf", false, 0.0f },
        { "inputGain", "inf", false, 0.0f },
        { "inputGain", "1e39", false, 0.0f },
        { "inputGain", "-1e39", false, 0.0f },
        { "outputGain", "1e300", false, 0.0f },
        { "outputGain", "1e99999", false, 0.0f },
        { "outputGain", "-1e4294967297", false, 0.0f },
        { "drive", "", false, 0.0f },
        { "drive", "   ", false, 0.0f },
        { "main", "garbage", false, 0.0f },
        { "inputGain", "abc", false, 0.0f },
        { "main", "-", false, 0.0f },
        { "chorus", juce::var(), false, 0.0f },
        // Usable texts still reach their parameters, clamped into the range as before.
        { "inputGain", "2.0", true, 2.0f },
        { "inputGain", " 3.5", true, 3.5f },
        { "inputGain", "3e38", true, 4.0f },
        { "main", "0.25", true, 0.25f },
        { "main", "1e-3", true, 0.001f },
        { "main", "3e38", true, 1.0f },
    };
}
} // namespace brelvatest
