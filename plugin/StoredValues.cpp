#include "plugin/StoredValues.h"

#include <charconv>
#include <cmath>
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
} // namespace tolvo
