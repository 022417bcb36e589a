#include "plugin/PluginProcessor.h"
#include "plugin/vst3/HostFacingFactory.h"

// The entry point the framework's VST3 client calls for every instance the host creates.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tolvo::PluginProcessor();
}

// The framework's own factory entry, renamed at its compile so that the module's entry point
// below can put the host-facing boundary (process calls and state checked) between it and the host.
extern "C" Steinberg::IPluginFactory* PLUGIN_API brelvaFrameworkPluginFactory();

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return tolvo::vst3::normaliseProcessCalls (brelvaFrameworkPluginFactory());
}
