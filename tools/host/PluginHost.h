#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace brelvahost
{
// Loads a VST3 bundle through JUCE's own VST3 hosting, as a JUCE-based DAW does. Returns null and
// fills `error` on failure. Call on the message thread.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate,
                                                       int blockSize, juce::String& error);

// Finds a parameter by the identifier the plug-in gave it ("inputGain"), which a VST3 host only
// sees hashed into a numeric ID, or by its display name ("In Gain"). Null when none matches.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& idOrName);

// Sets a parameter to a real (plain) value the way a DAW does when the user types a value: through
// the plug-in's own text parsing, so the plug-in's ranges decide the normalised value. Switches take
// 0 or 1, the delay note choice its index. Returns false (with `error`) when the value is unusable.
bool setRealValue (juce::AudioProcessorParameter& parameter, double value, juce::String& error);

// The normalised value a real value maps to, through the plug-in's own text parsing.
float normalisedForRealValue (juce::AudioProcessorParameter& parameter, double value);

// Applies a preset (the plug-in's XML form) parameter by parameter: listed values are set, a listed
// parameter without a value goes to its default, unlisted parameters keep theirs. Returns the
// number of parameters set, or -1 (with `error`) when the XML is not a preset.
int applyPresetXml (juce::AudioPluginInstance& plugin, const juce::String& xmlText, juce::String& error);

// Runs `input` through the plug-in in blocks of `blockSize`, as a host's audio thread would, and
// returns the output. A mono input feeds every input channel. `progress` (may be empty) is called with the fraction done.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                 double sampleRate, int blockSize,
                                 const std::function<void (double)>& progress = {});

struct Levels
{
    float peak = 0.0f;            // of the finite samples
    float rms = 0.0f;             // of the finite samples, over all samples
    juce::int64 nonFinite = 0;    // NaN and infinite samples
};

Levels measureLevels (const juce::AudioBuffer<float>& buffer);

// The plug-in's editor as a host window showed it.
struct EditorCapture
{
    juce::Image image;          // the window's pixels, read back from the X server
    juce::Point<int> windowSize; // the host window's size in pixels
};

// Opens the plug-in's editor through the VST3 view interface (createEditorIfNeeded) in a real
// window on the X display, with the host's content scale `scale` (IPlugViewContentScaleSupport),
// waits until the plug-in has drawn it, reads the window's pixels and closes it again. Fails
// (null image, `error` set) without an X display. Call on the message thread.
EditorCapture captureEditor (juce::AudioPluginInstance& plugin, float scale, juce::String& error);
} // namespace brelvahost
