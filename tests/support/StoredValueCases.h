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
    bool runsExactly = false; // `expected` is a value the parameter runs: every route runs exactly it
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
        // Values each skewed range runs, which a round through decibel text or through the
        // parameter's conversion moves by a float step or more.
        { "band1Gain", 1.1586904525756836, true, 1.1586904525756836f, true },
        { "band2Gain", 0.23140466213226318, true, 0.23140466213226318f, true },
        { "band3Gain", 0.19287575781345367, true, 0.19287575781345367f, true },
        { "airEqIntensity", 0.20562432706356049, true, 0.20562432706356049f, true },
        { "inputGain", 0.27112856507301331, true, 0.27112856507301331f, true },
        { "outputGain", 0.096230246126651764, true, 0.096230246126651764f, true },
    };
}
} // namespace brelvatest
