#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace brelvahost
{
// Loads a VST3 bundle through JUCE's own VST3 hosting, as a JUCE-based DAW does. Returns null and
// fills `error` on failure. Call on the message thread.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate,
                                                       int blockSize, juce::String& error);

// Finds a parameter by its identifier (the host-side parameter ID), or null.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id);

// Runs `input` through the plug-in in blocks of `blockSize`, as a host's audio thread would, and
// returns the output. `progress` (may be empty) is called with the fraction done.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                 double sampleRate, int blockSize,
                                 const std::function<void (double)>& progress = {});

struct Levels
{
    float peak = 0.0f;
    float rms = 0.0f;
};

Levels measureLevels (const juce::AudioBuffer<float>& buffer);
} // namespace brelvahost
