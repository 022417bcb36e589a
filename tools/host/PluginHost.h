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

// Finds a parameter by the identifier the plug-in gave it only, as the plug-in's preset load does.
juce::AudioProcessorParameter* findParameterById (juce::AudioPluginInstance& plugin, const juce::String& id);

// Sets a parameter to a real (plain) value the way a DAW does when the user types a value: through
// the plug-in's own text parsing, so the plug-in's ranges decide the normalised value. Switches take
// 0 or 1, the delay note choice its index. Returns false (with `error`) when the value is unusable.
bool setRealValue (juce::AudioProcessorParameter& parameter, double value, juce::String& error);

// The normalised value a real value maps to, through the plug-in's own text parsing.
float normalisedForRealValue (juce::AudioProcessorParameter& parameter, double value);

// Applies a preset record (a preset file as the plug-in reads it) parameter by parameter, as the
// plug-in's own preset load does: a listed parameter takes its stored value, or its default when
// the value is missing or fails the plug-in's stored-value rule; a parameter listed twice takes
// the last; unlisted parameters keep theirs. Returns the number of parameters set, or -1 (with
// `error`) when the record is not a preset.
int applyPreset (juce::AudioPluginInstance& plugin, const juce::ValueTree& record, juce::String& error);

// applyPreset for preset XML text of a trusted source (the factory presets built into a test).
int applyPresetXml (juce::AudioPluginInstance& plugin, const juce::String& xmlText, juce::String& error);

// Runs `input` through the plug-in in blocks of `blockSize`, as a host's audio thread would, and
// returns the output. A mono input feeds every input channel. `progress` (may be empty) is called with the fraction done.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                 double sampleRate, int blockSize,
                                 const std::function<void (double)>& progress = {});

// render() into `output`, sized to the plug-in's output channels and the input's length: a caller
// that sized it so already has its memory before the render begins.
void renderInto (juce::AudioBuffer<float>& output, juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                 double sampleRate, int blockSize, const std::function<void (double)>& progress = {});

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
