#include "host/PluginHost.h"

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    return 0;
}
