#pragma once

#include "plugin/PluginProcessor.h"
#include "support/AudioChecks.h"

#include <cmath>
#include <functional>
#include <memory>

namespace testing_support
{
// A tree in the framework's binary form, as a host state holds it.
inline juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
    stream.flush();
    return block;
}

inline void setReal (juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// The 0..1 value at which a float parameter runs exactly `running`, a few float steps from the
// framework's conversion of it (which setReal uses, and which moves some values a step); the
// conversion's own when the parameter never runs that value.
inline float normalisedRunning (const juce::RangedAudioParameter& parameter, float running)
{
    const auto converted = parameter.convertTo0to1 (running);
    auto normalised = converted;

    for (int step = 0; step < 4; ++step)
        normalised = std::nextafter (normalised, 0.0f);

    for (int step = 0; step < 8; ++step, normalised = std::nextafter (normalised, 1.0f))
        if (parameter.convertFrom0to1 (normalised) == running)
            return normalised;

    return converted;
}

// Prepared as a host's wrapper prepares it: the rate and block size are set first.
inline std::unique_ptr<tolvo::PluginProcessor> makePrepared (double rate, int block, int inputs = 2, int outputs = 2)
{
    auto processor = std::make_unique<tolvo::PluginProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
    processor->setBusesLayout (layout);
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    return processor;
}

// A voice-like test tone: a few harmonics of a gliding fundamental with a syllable envelope and
// some noise, loud enough to drive every dynamics stage.
inline void fillVoice (juce::AudioBuffer<float>& buffer, int startSample, double rate, float level = 0.5f)
{
    juce::Random random (startSample + 7);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = (startSample + i) / rate;
        const auto f0 = 140.0 + 30.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.5 * t);
        double x = 0.0;
        for (int h = 1; h <= 6; ++h)
            x += std::sin (2.0 * juce::MathConstants<double>::pi * f0 * h * t) / h;
        const auto envelope = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t);
        const auto sample = static_cast<float> (level * (0.5 * envelope * x + 0.05 * (random.nextFloat() * 2.0 - 1.0)));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, sample);
    }
}

inline void setSwitch (juce::AudioParameterBool& parameter, bool on)
{
    setReal (parameter, on ? 1.0f : 0.0f);
}

// Every optional section off and every amount at zero, the gains at unity: only the fixed stages
// (input trim, rumble filter, the two compressors, the tone peaks, the limiter, the output
// high-pass and trim) remain.
inline void makeNeutral (tolvo::PluginProcessor& p)
{
    for (auto* section : { p.eqSection, p.fxSection, p.delaySection, p.reverbSection })
        setSwitch (*section, false);
    for (auto* amount : { p.deesserThreshold, p.drive, p.telephone, p.chorus, p.doublerIntensity, p.delayMix,
                          p.delayFeedback, p.delayFilter, p.reverbGainShort, p.reverbGainSmall, p.reverbGainBig,
                          p.reverbGainLush })
        setReal (*amount, 0.0f);
    setReal (*p.inputGain, 1.0f);
    setReal (*p.outputGain, 1.0f);
    setSwitch (*p.delayPingPong, false);
}

// Runs `audio` through the processor in place in blocks of `blockSize`, calling `beforeBlock` with
// the index of each block's first sample.
inline void processInBlocks (tolvo::PluginProcessor& p, juce::AudioBuffer<float>& audio, int blockSize,
                             const std::function<void (int)>& beforeBlock = {})
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        if (beforeBlock)
            beforeBlock (start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                        juce::jmin (blockSize, audio.getNumSamples() - start));
        p.processBlock (block, midi);
    }
}

// Every stage on and pushed to its extreme.
inline void turnEverythingUp (tolvo::PluginProcessor& p)
{
    setReal (*p.main, 1.0f);
    setReal (*p.doublerIntensity, 1.0f);
    setReal (*p.drive, 1.0f);
    setReal (*p.telephone, 1.0f);
    setReal (*p.chorus, 1.0f);
    setReal (*p.deesserThreshold, 1.0f);
    setReal (*p.band1Gain, 5.6f);
    setReal (*p.band2Gain, 0.18f);
    setReal (*p.band3Gain, 5.6f);
    setReal (*p.airEqIntensity, 5.6f);
    setReal (*p.delayMix, 1.0f);
    setReal (*p.delayFeedback, 0.95f);
    setReal (*p.delayFilter, 0.5f);
    for (auto* level : { p.reverbGainShort, p.reverbGainSmall, p.reverbGainBig, p.reverbGainLush })
        setReal (*level, 1.0f);
    setReal (*p.inputGain, 4.0f);
    setReal (*p.outputGain, 4.0f);
}

// Every section and every reverb space switched on, every stage pushed to its extreme.
inline void switchEverythingOnAndUp (tolvo::PluginProcessor& p)
{
    turnEverythingUp (p);
    for (auto* on : { p.eqSection, p.fxSection, p.delaySection, p.reverbSection, p.reverbEnableShort,
                      p.reverbEnableSmall, p.reverbEnableBig, p.reverbEnableLush })
        setReal (*on, 1.0f);
    setReal (*p.bypass, 0.0f);
}
} // namespace testing_support
