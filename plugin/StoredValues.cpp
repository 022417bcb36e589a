#include "plugin/StoredValues.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace tolvo
{
bool isUsableStoredValue (const juce::var& value)
{
    const auto fitsAFloat = [] (double x)
    { return std::isfinite (x) && std::abs (x) <= static_cast<double> (std::numeric_limits<float>::max()); };

    if (value.isInt() || value.isInt64() || value.isBool() || value.isDouble())
        return fitsAFloat (static_cast<double> (value));

    if (! value.isString())
        return false;

    // The text must begin with a number that both readers agree fits a float: the standard
    // reader reports an exponent that overflows, which the framework's reader may turn into
    // infinity or a truncated exponent.
    const auto text = value.toString().trimStart().toStdString();
    const auto* first = text.data() + (text.rfind ('+', 0) == 0 ? 1 : 0);
    double parsed = 0.0;
    const auto [end, error] = std::from_chars (first, text.data() + text.size(), parsed);

    return error == std::errc() && end != first && fitsAFloat (parsed)
           && fitsAFloat (value.toString().getDoubleValue());
}

int removeUnusableValues (juce::ValueTree& tree)
{
    static const juce::Identifier valueId { "value" };
    int removed = 0;

    for (auto child : tree)
    {
        if (! child.hasProperty (valueId))
            continue;

        if (! isUsableStoredValue (child.getProperty (valueId)))
        {
            child.removeProperty (valueId, nullptr);
            ++removed;
        }
    }

    return removed;
}

namespace
{
// A non-negative float's bit pattern orders it as its value does, one float step apart.
std::uint32_t stepsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

float fromSteps (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}
} // namespace

RestoredValue restoredValue (const juce::AudioParameterFloat& parameter, float stored)
{
    const auto normalised = parameter.convertTo0to1 (stored);
    const RestoredValue converted { parameter.convertFrom0to1 (normalised), normalised };

    if (converted.value == stored)
        return converted;

    // The lowest value of 0..1 that the parameter turns into the stored value or more. Its
    // conversion from 0..1 never decreases (checked on every float of 0..1 for each range), so
    // halving the floats of 0..1, which their bit patterns order, finds it.
    auto low = stepsOf (0.0f), high = stepsOf (1.0f);

    while (low < high)
    {
        const auto middle = low + (high - low) / 2;

        if (parameter.convertFrom0to1 (fromSteps (middle)) >= stored)
            high = middle;
        else
            low = middle + 1;
    }

    if (parameter.convertFrom0to1 (fromSteps (low)) == stored)
        return { stored, fromSteps (low) };

    return converted;
}

juce::var storedValue (const juce::RangedAudioParameter& parameter)
{
    if (const auto* continuous = dynamic_cast<const juce::AudioParameterFloat*> (&parameter))
        return continuous->get();

    return parameter.convertFrom0to1 (parameter.getValue());
}
} // namespace tolvo
