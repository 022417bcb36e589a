/*
 * Builds the plug-in's parameter layout with its ranges and text converters, and moves parameter
 * values between a processor and a state tree. writeStoredValues writes each parameter's stored
 * value into its node. RestoredValues reads the float values back from a tree, and settle later
 * pushes them and snaps toggles to exactly 0 or 1. restoredNormalised gives the normalised value
 * one parameter takes from a stored var. The converters fall back to the parameter's default on
 * text that gives no finite number.
 */
#include "plugin/Parameters.h"
#include "plugin/StateRule.h"

#include <cmath>

namespace tolvo
{
namespace
{
// Fixed notation with one decimal place, point as separator whatever the locale.
juce::String oneDecimal (double value)
{
    return juce::String (value, 1);
}

float leadingNumber (const juce::String& text)
{
    // getDoubleValue reads the number at the start of the text. A number too large for float, such
    // as 1e39, becomes infinity in the cast, and the callers check for that.
    return static_cast<float> (text.getDoubleValue());
}
} // namespace

juce::String PercentTextConverter::operator() (float value, int) const
{
    // For example, 0.7 is shown as "70.0 %".
    return oneDecimal (static_cast<double> (value * 100.0f)) + " %";
}

float PercentTextConverter::operator() (const juce::String& text) const
{
    // The last two characters, the " %" that the display adds, are dropped, so "70.0 %" reads as
    // 70.0 and returns 0.7.
    const auto number = leadingNumber (text.dropLastCharacters (2));
    if (! std::isfinite (number))
        return fallback;

    return number / 100.0f;
}

juce::String GainTextConverter::operator() (float value, int) const
{
    // Gain 0, and anything below 1e-5, shows as "-100.0 dB", while 4.0 shows as "12.0 dB".
    auto db = -100.0f;
    if (value > 0.0f)
        db = juce::jmax (-100.0f, 20.0f * std::log10 (value));

    return oneDecimal (static_cast<double> (db)) + " dB";
}

float GainTextConverter::operator() (const juce::String& text) const
{
    const auto x = leadingNumber (text.dropLastCharacters (3));
    if (! std::isfinite (x))
        return fallback;

    // For example, "6.0 dB" becomes 10^0.3 ≈ 1.995. Any value of -100 dB or below becomes silence,
    // 0.
    return x > -100.0f ? std::pow (10.0f, x * 0.05f) : 0.0f;
}

juce::NormalisableRange<float> gainRange()
{
    // Skew 0.5 puts unity gain at the normalised middle: 4 × 0.5^(1/0.5) = 1.
    return { 0.0f, 4.0f, 0.0f, 0.5f };
}

juce::NormalisableRange<float> unitRange()
{
    return { 0.0f, 1.0f, 0.0f, 1.0f };
}

juce::NormalisableRange<float> feedbackRange()
{
    return { 0.0f, 0.95f, 0.0f, 1.0f };
}

juce::NormalisableRange<float> eqRange()
{
    // -15 dB to +15 dB with 0 dB at the normalised middle, all in single precision.
    const auto start = std::pow (10.0f, -0.75f);
    const auto end = std::pow (10.0f, 0.75f);
    // start ≈ 0.178 and end ≈ 5.62, so (1 − 0.178) / (5.62 − 0.178) ≈ 0.151. That makes skew ≈
    // 0.367, and 0.151^0.367 ≈ 0.5.
    const auto skew = std::log (0.5f) / std::log ((1.0f - start) / (end - start));
    return { start, end, 0.0f, skew };
}

namespace
{
const juce::Identifier valueProperty { "value" };
}

void writeStoredValues (juce::ValueTree& state, const juce::AudioProcessor& processor, NodesWithoutValue withoutValue)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        auto node = ranged != nullptr ? parameterNode (state, ranged->paramID) : juce::ValueTree();

        // Parameters that are not ranged or have no node are skipped. With leave, a node that
        // holds no value yet stays without one.
        if (! node.isValid() || (withoutValue == NodesWithoutValue::leave && ! node.hasProperty (valueProperty)))
            continue;

        const auto value = storedValue (*ranged);

        // The values are compared in single precision, so a node already holding the same float
        // value is not rewritten.
        if (node.hasProperty (valueProperty) && static_cast<float> (node[valueProperty]) == static_cast<float> (value))
            continue;

        // A var takes two doubles less than 2.2e-16 apart for equal, and setting one would keep
        // the other: a node holding 0 would go on holding it for a parameter running at 1e-20.
        if (node[valueProperty] == value)
            node.removeProperty (valueProperty, nullptr);

        node.setProperty (valueProperty, value, nullptr);
    }
}

RestoredValues::RestoredValues (juce::AudioProcessor& processorToSettle, const juce::ValueTree& state)
    : processor (processorToSettle)
{
    // Only float parameters with a stored value are collected. Toggles are dealt with only by
    // settle's snapping.
    for (auto* parameter : processor.getParameters())
        if (auto* continuous = dynamic_cast<juce::AudioParameterFloat*> (parameter))
            if (const auto node = parameterNode (state, continuous->paramID); node.hasProperty (valueProperty))
                values.emplace_back (continuous, restoredValue (*continuous, static_cast<float> (node[valueProperty])));
}

float restoredNormalised (const juce::RangedAudioParameter& parameter, const juce::var& value)
{
    // A void var means the tree stores no value for this parameter.
    if (const auto* continuous = dynamic_cast<const juce::AudioParameterFloat*> (&parameter); continuous != nullptr && ! value.isVoid())
        return restoredValue (*continuous, static_cast<float> (value)).normalised;

    // The parameter state takes a missing value as the default's plain value, and converts a
    // plain value to 0..1.
    const auto plain = value.isVoid() ? parameter.convertFrom0to1 (parameter.getDefaultValue()) : static_cast<float> (value);
    const auto normalised = parameter.convertTo0to1 (plain);

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return normalised >= 0.5f ? 1.0f : 0.0f;

    return normalised;
}

void RestoredValues::settle() const
{
    // Only values that differ from the restored one are sent, so the host is not notified about
    // unchanged parameters.
    for (const auto& [continuous, value] : values)
        if (continuous->get() != value.value)
            continuous->setValueNotifyingHost (value.normalised);

    for (auto* parameter : processor.getParameters())
    {
        if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter))
        {
            // AudioParameterBool::get reads true at normalised 0.5 or above, so a toggle left at
            // 0.6 is set to exactly 1.
            const auto exact = toggle->get() ? 1.0f : 0.0f;

            if (parameter->getValue() != exact)
                parameter->setValueNotifyingHost (exact);
        }
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Each float parameter keeps its own converter, whose fallback is the parameter's default.
    const auto floatWith = [&] (auto converter, const juce::String& id, const juce::String& name,
                                juce::NormalisableRange<float> range, float defaultValue)
    {
        // The fallback is set before the converter is copied into both string functions, so each
        // copy carries this parameter's own default.
        converter.fallback = defaultValue;
        layout.add (std::make_unique<Float> (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                             juce::AudioParameterFloatAttributes()
                                                 .withStringFromValueFunction (converter)
                                                 .withValueFromStringFunction (converter)));
    };
    const auto percent = [&] (auto&&... args) { floatWith (PercentTextConverter {}, args...); };
    const auto decibels = [&] (auto&&... args) { floatWith (GainTextConverter {}, args...); };

    const auto toggle = [&] (const juce::String& id, const juce::String& name, bool defaultValue)
    {
        layout.add (std::make_unique<Bool> (juce::ParameterID { id, 1 }, name, defaultValue));
    };

    // The parameters are added in the same order as everyParameterId lists them.
    decibels (paramIds::inputGain, "In Gain", gainRange(), 1.0f);
    percent (paramIds::main, "Comp", unitRange(), 0.7f);
    toggle (paramIds::eqSection, "EQ", true);
    decibels (paramIds::band1Gain, "EQ-Low", eqRange(), 1.0f);
    decibels (paramIds::band2Gain, "EQ-Mid", eqRange(), 1.0f);
    decibels (paramIds::band3Gain, "EQ-Hi", eqRange(), 1.0f);
    decibels (paramIds::airEqIntensity, "EQ-Air", eqRange(), 1.0f);
    toggle (paramIds::fxSection, "FX", true);
    percent (paramIds::deesserThreshold, "De-ess", unitRange(), 0.0f);
    percent (paramIds::drive, "Drive", unitRange(), 0.0f);
    percent (paramIds::telephone, "Phone", unitRange(), 0.0f);
    percent (paramIds::chorus, "Chorus", unitRange(), 0.0f);
    percent (paramIds::doublerIntensity, "Doubler", unitRange(), 0.0f);
    toggle (paramIds::delaySection, "Delay", true);
    toggle (paramIds::delayPingPong, "Delay Ping-Pong", true);

    juce::StringArray noteNames;
    for (auto* name : delayNoteNames)
        noteNames.add (name);
    // The choice's items are the delay note names in array order, and its default is the item at
    // defaultDelayNoteIndex.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { paramIds::delayTime, 1 },
                                                              "Delay Time", noteNames,
                                                              defaultDelayNoteIndex));

    percent (paramIds::delayFeedback, "Delay Feedback", feedbackRange(), 0.0f);
    percent (paramIds::delayFilter, "Delay Filter", unitRange(), 0.0f);
    percent (paramIds::delayMix, "Delay Mix", unitRange(), 0.0f);
    toggle (paramIds::reverbSection, "Reverb Section", true);
    toggle (paramIds::reverbEnableShort, "Short Enable", true);
    percent (paramIds::reverbGainShort, "Short Level", unitRange(), 0.0f);
    toggle (paramIds::reverbEnableSmall, "Small Enable", true);
    percent (paramIds::reverbGainSmall, "Small Level", unitRange(), 0.0f);
    toggle (paramIds::reverbEnableBig, "Big Enable", true);
    percent (paramIds::reverbGainBig, "Big Level", unitRange(), 0.0f);
    toggle (paramIds::reverbEnableLush, "Lush Enable", true);
    percent (paramIds::reverbGainLush, "Lush Level", unitRange(), 0.0f);
    decibels (paramIds::outputGain, "Out Gain", gainRange(), 1.0f);
    toggle (paramIds::bypass, "Bypass", false);

    return layout;
}
} // namespace tolvo
