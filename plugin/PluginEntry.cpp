#include "plugin/PluginProcessor.h"

// The entry point the framework's VST3 client calls for every instance the host creates.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tolvo::PluginProcessor();
}
