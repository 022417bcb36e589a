#pragma once

#include <juce_core/juce_core.h>

namespace brelvahost
{
// Why the command-line host stops: reported as one "brelva-host: " line with exit status 1.
struct Failure
{
    juce::String message;
};

[[noreturn]] inline void fail (const juce::String& message)
{
    throw Failure { message };
}
} // namespace brelvahost
