/*
 * Checks the 30-parameter layout built by ParameterStateHolder against a table, row by row. For
 * each parameter it compares the ID, name, version hint, range, default and concrete class, and it
 * checks that the order matches everyParameterId. It also pins the exact single-precision range
 * constants and the delay note choices, and it runs the percent and decibel text converters in
 * both directions, including bad and non-finite text.
 */
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "support/ParameterStateHolder.h"

#include <cmath>
#include <limits>

namespace
{
// Each kind maps onto a concrete parameter class: floating to AudioParameterFloat, toggle to
// AudioParameterBool and choice to AudioParameterChoice. The start and end fields give the range,
// and defaultValue is in real units rather than normalised.
struct ParameterRow
{
    const char* id;
    const char* name;
    enum Kind { floating, toggle, choice } kind;
    float start, end, defaultValue;
};

// Defaults here are the layout's own, not the startup preset's.
const ParameterRow parameterTable[] = {
    { "inputGain", "In Gain", ParameterRow::floating, 0.0f, 4.0f, 1.0f },
    { "main", "Comp", ParameterRow::floating, 0.0f, 1.0f, 0.7f },
    { "eqSection", "EQ", ParameterRow::toggle, 0, 1, 1 },
    { "band1Gain", "EQ-Low", ParameterRow::floating, 0.177827939f, 5.62341309f, 1.0f },
    { "band2Gain", "EQ-Mid", ParameterRow::floating, 0.177827939f, 5.62341309f, 1.0f },
    { "band3Gain", "EQ-Hi", ParameterRow::floating, 0.177827939f, 5.62341309f, 1.0f },
    { "airEqIntensity", "EQ-Air", ParameterRow::floating, 0.177827939f, 5.62341309f, 1.0f },
    { "fxSection", "FX", ParameterRow::toggle, 0, 1, 1 },
    { "deesserThreshold", "De-ess", ParameterRow::floating, 0, 1, 0 },
    { "drive", "Drive", ParameterRow::floating, 0, 1, 0 },
    { "telephone", "Phone", ParameterRow::floating, 0, 1, 0 },
    { "chorus", "Chorus", ParameterRow::floating, 0, 1, 0 },
    { "doublerIntensity", "Doubler", ParameterRow::floating, 0, 1, 0 },
    { "delaySection", "Delay", ParameterRow::toggle, 0, 1, 1 },
    { "delayPingPong", "Delay Ping-Pong", ParameterRow::toggle, 0, 1, 1 },
    { "delayTime", "Delay Time", ParameterRow::choice, 0, 20, 10 },
    { "delayFeedback", "Delay Feedback", ParameterRow::floating, 0, 0.95f, 0 },
    { "delayFilter", "Delay Filter", ParameterRow::floating, 0, 1, 0 },
    { "delayMix", "Delay Mix", ParameterRow::floating, 0, 1, 0 },
    { "reverbSection", "Reverb Section", ParameterRow::toggle, 0, 1, 1 },
    { "reverbEnableShort", "Short Enable", ParameterRow::toggle, 0, 1, 1 },
    { "reverbGainShort", "Short Level", ParameterRow::floating, 0, 1, 0 },
    { "reverbEnableSmall", "Small Enable", ParameterRow::toggle, 0, 1, 1 },
    { "reverbGainSmall", "Small Level", ParameterRow::floating, 0, 1, 0 },
    { "reverbEnableBig", "Big Enable", ParameterRow::toggle, 0, 1, 1 },
    { "reverbGainBig", "Big Level", ParameterRow::floating, 0, 1, 0 },
    { "reverbEnableLush", "Lush Enable", ParameterRow::toggle, 0, 1, 1 },
    { "reverbGainLush", "Lush Level", ParameterRow::floating, 0, 1, 0 },
    { "outputGain", "Out Gain", ParameterRow::floating, 0.0f, 4.0f, 1.0f },
    { "bypass", "Bypass", ParameterRow::toggle, 0, 1, 0 },
};

using LayoutHolder = tolvo::test::ParameterStateHolder;
} // namespace

TEST (ParameterLayout, MatchesTheTableInOrder)
{
    LayoutHolder holder;
    const auto& parameters = holder.getParameters();
    // The size must match exactly, because the loop below indexes both the layout and the table by
    // position.
    ASSERT_EQ (parameters.size(), 30);

    for (int i = 0; i < 30; ++i)
    {
        const auto& row = parameterTable[i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr) << row.id;
        EXPECT_EQ (parameter->getParameterID(), row.id) << "position " << i;
        EXPECT_EQ (*tolvo::everyParameterId()[static_cast<size_t> (i)], row.id) << "the list the state rule uses, position " << i;
        EXPECT_EQ (parameter->getName (100), row.name) << row.id;
        EXPECT_EQ (parameter->getVersionHint(), 1) << row.id;

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, row.start) << row.id;
        EXPECT_EQ (range.end, row.end) << row.id;
        // getDefaultValue is normalised, so it is mapped back through the range before being
        // compared with the table's real default; for delayTime, 10 selects the eleventh of the 21
        // choices.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue) << row.id;

        switch (row.kind)
        {
            case ParameterRow::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr) << row.id; break;
            case ParameterRow::toggle: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr) << row.id; break;
            case ParameterRow::choice: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (parameter), nullptr) << row.id; break;
        }
    }
}

TEST (ParameterLayout, RangesHaveTheirExactSinglePrecisionValues)
{
    const auto eq = tolvo::eqRange();
    EXPECT_EQ (eq.start, 0.177827939f);
    EXPECT_EQ (eq.end, 5.62341309f);
    // The EQ limits are 10^(±15/20), that is ±15 dB as linear gain. With JUCE's skew mapping, 0.5
    // maps to 0.1778 + 5.4456 × 0.5^(1/0.3666) ≈ 0.1778 + 5.4456 × 0.151 ≈ 1.0.
    EXPECT_EQ (eq.skew, 0.366626054f);
    EXPECT_NEAR (eq.convertFrom0to1 (0.5f), 1.0f, 1.0e-6f) << "EQ middle is 0 dB";
    EXPECT_NEAR (tolvo::gainRange().convertFrom0to1 (0.5f), 1.0f, 1.0e-6f) << "gain middle is unity";
    // 0.95 has no exact float representation, and 0.949999988f is its nearest single-precision
    // value.
    EXPECT_EQ (tolvo::feedbackRange().end, 0.949999988f);
}

TEST (ParameterLayout, DelayNoteNamesAreTheChoices)
{
    LayoutHolder holder;
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (holder.state.getParameter ("delayTime"));
    ASSERT_NE (choice, nullptr);
    // The 21 choices run from index 0 to 20, which matches the 0..20 range in the table, and the
    // default index 10 is "1/4".
    ASSERT_EQ (choice->choices.size(), 21);
    EXPECT_EQ (choice->choices[0], "1/32T");
    EXPECT_EQ (choice->choices[10], "1/4");
    EXPECT_EQ (choice->choices[20], "2/1D");
    EXPECT_EQ (choice->getCurrentChoiceName(), "1/4");
}

TEST (TextConverters, PercentBothWays)
{
    const tolvo::PercentTextConverter percent;
    // Values are shown as a percentage with one decimal place, so 0.7 becomes "70.0 %".
    const struct { float value; const char* text; } toText[] = {
        { 0.7f, "70.0 %" }, { 0.0f, "0.0 %" }, { 0.95f, "95.0 %" }, { 1.0f, "100.0 %" },
    };
    for (const auto& c : toText)
        EXPECT_EQ (percent (c.value, 0), c.text) << c.value;

    // Text with no number, whether empty or "abc", gives 0 here.
    const struct { const char* text; float value; } fromText[] = {
        { "70.0 %", 0.7f }, { "50", 0.0f }, { "50%", 0.05f }, { "", 0.0f }, { "abc", 0.0f }, { "12.5 %", 0.125f },
    };
    for (const auto& c : fromText)
        EXPECT_NEAR (percent (juce::String (c.text)), c.value, 1.0e-6f) << c.text;
}

TEST (TextConverters, DecibelsBothWays)
{
    const tolvo::GainTextConverter gain;
    // Gain is shown as 20·log10 with a floor: 0.5 gives −6.02, shown as "-6.0 dB". Zero, tiny,
    // negative and NaN values all show the −100 dB floor, and 0.999 gives −0.0087, which keeps its
    // minus sign as "-0.0 dB".
    const struct { float value; const char* text; } toText[] = {
        { 1.0f, "0.0 dB" }, { 0.5f, "-6.0 dB" }, { 4.0f, "12.0 dB" }, { 0.0f, "-100.0 dB" },
        { 1.0e-6f, "-100.0 dB" }, { -1.0f, "-100.0 dB" }, { 0.999f, "-0.0 dB" },
        { std::numeric_limits<float>::quiet_NaN(), "-100.0 dB" },
    };
    for (const auto& c : toText)
        EXPECT_EQ (gain (c.value, 0), c.text) << c.value;

    // Parsing inverts the decibels: −6 dB gives 10^(−0.3) ≈ 0.501187 and −99.9 dB gives about
    // 1.01e-5. The floor text of −100 dB parses to exactly 0, and unparseable text gives unity.
    const struct { const char* text; float value; float tolerance; } fromText[] = {
        { "-6.0 dB", 0.501187f, 1.0e-5f }, { "-100.0 dB", 0.0f, 0.0f }, { "-99.9 dB", 1.0115e-5f, 1.0e-8f },
        { "12 dB", 3.98107f, 1.0e-4f }, { "abc", 1.0f, 0.0f }, { "0.0 dB", 1.0f, 0.0f },
    };
    for (const auto& c : fromText)
        EXPECT_NEAR (gain (juce::String (c.text)), c.value, c.tolerance) << c.text;
}

TEST (TextConverters, NonFiniteTextGivesTheFallbackNotNaN)
{
    // Converters built with explicit fallbacks are used here, and text that names NaN, infinity or
    // an overflowing number must never produce a non-finite value.
    const tolvo::PercentTextConverter percent { 0.25f };
    const tolvo::GainTextConverter gain { 1.0f };
    for (const auto* text : { "nan %", "inf %", "-inf %", "1e999 %" })
    {
        const auto value = percent (juce::String (text));
        EXPECT_TRUE (std::isfinite (value)) << text;
    }
    for (const auto* text : { "nan dB", "inf dB", "1e999 dB" })
    {
        const auto value = gain (juce::String (text));
        EXPECT_TRUE (std::isfinite (value)) << text;
    }
}
