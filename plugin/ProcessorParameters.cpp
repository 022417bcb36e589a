#include "plugin/PluginProcessor.h"

#include "effects/EqDesigns.h"

namespace tolvo
{
void PluginProcessor::updateFilter (int index)
{
    const auto fs = preparedSampleRate;

    switch (index)
    {
        case 1: designEqBand (1, band1Gain->get(), fs, *eqLowFilter.state); break;
        case 2: designEqBand (2, band2Gain->get(), fs, *eqMidFilter.state); break;
        case 3: designEqBand (3, band3Gain->get(), fs, *eqHighFilter.state); break;
        case 4: designPhoneChains (phoneLowPass, phoneHighPass, telephone->get(), fs); break;
        default: break;
    }
}

void PluginProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // Held for the whole call: a block never runs with a filter design or the de-ess settings half
    // written. The lock is the one the framework holds around every block, and it is recursive.
    const juce::ScopedLock lock (getCallbackLock());

    if (parameterID == paramIds::band1Gain)
        updateFilter (1);
    else if (parameterID == paramIds::band2Gain)
        updateFilter (2);
    else if (parameterID == paramIds::band3Gain)
        updateFilter (3);
    else if (parameterID == paramIds::telephone)
        updateFilter (4);
    else if (parameterID == paramIds::deesserThreshold)
        updateDeEssSettings();
}

void PluginProcessor::updateDeEssSettings()
{
    deEsser.setAmount (deesserThreshold->get());
    // At 0 nothing of an earlier reduction may linger, neither in the sound nor on the LED.
    if (deesserThreshold->get() <= 0.0f)
        deEsser.reset();

    deEssDetector.configureForDeEss (deesserThreshold->get());
    multibandCompressor.configureForDeEss (deesserThreshold->get());
}
} // namespace tolvo
