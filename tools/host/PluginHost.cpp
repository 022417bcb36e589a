#include "host/PluginHost.h"

#include "host/WindowCapture.h"
#include "plugin/Parameters.h"

#include <cmath>

namespace brelvahost
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate,
                                                       int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no such plug-in bundle: " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return {};
    }

    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in in " + bundle.getFullPathName() + " could not be instantiated";

    return instance;
}

juce::AudioProcessorParameter* findParameterById (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // A JUCE plug-in publishes the hash of each identifier as its VST3 parameter ID, with the top
    // bit cleared for hosts that dislike negative IDs.
    const auto hashed = juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);

    for (auto* parameter : plugin.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == hashed)
                return parameter;

    return nullptr;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& idOrName)
{
    if (auto* parameter = findParameterById (plugin, idOrName))
        return parameter;

    for (auto* parameter : plugin.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == idOrName)
                return parameter;

    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (256) == idOrName)
            return parameter;

    return nullptr;
}

float normalisedForRealValue (juce::AudioProcessorParameter& parameter, double value)
{
    const auto steps = parameter.getNumSteps();
    const auto sample = parameter.getText (0.5f, 64);

    if (parameter.isBoolean() || steps == 2)
        return value >= 0.5 ? 1.0f : 0.0f;

    if (parameter.isDiscrete() && steps > 2 && steps < 1000)
        return static_cast<float> (juce::jlimit (0.0, 1.0, std::round (value) / (steps - 1)));

    // The plug-in clamps a value into its range. One far outside it is clamped here first, so that
    // its text still reads as a finite float: the plug-in's text reader gives the default instead.
    const auto clamped = juce::jlimit (-1.0e6, 1.0e6, value);

    float normalised = 0.0f;
    if (sample.endsWith ("dB"))
    {
        const auto db = value > 0.0 ? 20.0 * std::log10 (value) : -100.0;
        normalised = parameter.getValueForText (juce::String (juce::jmax (-100.0, db), 9) + " dB");
    }
    else if (sample.endsWith ("%"))
    {
        normalised = parameter.getValueForText (juce::String (clamped * 100.0, 9) + " %");
    }
    else
    {
        normalised = parameter.getValueForText (juce::String (clamped, 9));
    }

    return juce::jlimit (0.0f, 1.0f, normalised);
}

bool setRealValue (juce::AudioProcessorParameter& parameter, double value, juce::String& error)
{
    if (! std::isfinite (value))
    {
        error = "not a finite number";
        return false;
    }

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedForRealValue (parameter, value));
    parameter.endChangeGesture();
    return true;
}

namespace
{
// The plug-in's own parameter objects: the stored-value rule needs each parameter's range, which
// a VST3 host never sees. The parameter state wants a processor to own them; a graph is the
// framework's ready-made one. Built per preset, not kept for the process: the parameter state
// runs a timer, which must go before the framework shuts down.
struct PluginParameters
{
    juce::AudioProcessorGraph owner;
    juce::AudioProcessorValueTreeState state { owner, nullptr, "BrelvaValueTree", tolvo::createParameterLayout() };
};
} // namespace

int applyPreset (juce::AudioPluginInstance& plugin, const juce::ValueTree& record, juce::String& error)
{
    if (! record.isValid())
    {
        error = "not a preset";
        return -1;
    }

    static const juce::Identifier paramType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

    // The plug-in drops every stored value its rule refuses before it applies the record, and the
    // parameter state then reads what is left as a float, the default standing in for a value
    // that is gone.
    auto preset = record.createCopy();
    tolvo::removeUnusableValues (preset);

    const PluginParameters own;
    int applied = 0;
    for (const auto& child : preset)
    {
        if (! child.hasType (paramType))
            continue;

        // The plug-in matches identifiers only, never display names.
        const auto id = child.getProperty (idProperty).toString();
        auto* parameter = findParameterById (plugin, id);
        const auto* ownParameter = own.state.getParameter (id);
        if (parameter == nullptr || ownParameter == nullptr)
            continue;

        // The value the plug-in's own preset load gives the parameter, as a float normalised value,
        // which reaches the plug-in through the host's double exactly.
        const auto normalised = tolvo::restoredNormalised (*ownParameter, child.getProperty (valueProperty));
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
        ++applied;
    }

    if (applied == 0 && preset.getNumChildren() > 0 && ! preset.hasType ("BrelvaValueTree"))
    {
        error = "no parameter of this plug-in in that preset";
        return -1;
    }

    return applied;
}

int applyPresetXml (juce::AudioPluginInstance& plugin, const juce::String& xmlText, juce::String& error)
{
    juce::XmlDocument document (xmlText);
    const auto xml = document.getDocumentElement();

    if (xml == nullptr)
    {
        error = "not an XML preset: " + document.getLastParseError();
        return -1;
    }

    return applyPreset (plugin, juce::ValueTree::fromXml (*xml), error);
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                 double sampleRate, int blockSize, const std::function<void (double)>& progress)
{
    juce::AudioBuffer<float> output;
    renderInto (output, plugin, input, sampleRate, blockSize, progress);
    return output;
}

void renderInto (juce::AudioBuffer<float>& output, juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                 double sampleRate, int blockSize, const std::function<void (double)>& progress)
{
    blockSize = juce::jmax (1, blockSize);
    const auto numChannels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    const auto numSamples = input.getNumSamples();
    output.setSize (plugin.getTotalNumOutputChannels(), numSamples, false, false, true);

    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, numSamples - start);
        block.setSize (numChannels, n, false, false, true);
        block.clear();

        // A mono take feeds every input, as a DAW's mono track feeds a stereo-in plug-in.
        if (input.getNumChannels() > 0)
            for (int ch = 0; ch < plugin.getTotalNumInputChannels(); ++ch)
                block.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), start, n);

        plugin.processBlock (block, midi);
        midi.clear();

        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);

        if (progress)
            progress (static_cast<double> (start + n) / numSamples);
    }

    plugin.releaseResources();
}

Levels measureLevels (const juce::AudioBuffer<float>& buffer)
{
    Levels levels;
    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return levels;

    // Non-finite samples are counted apart: a NaN compares false with everything, so it would
    // otherwise vanish from the peak and make a broken render look like silence.
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* samples = buffer.getReadPointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = samples[i];
            if (! std::isfinite (x))
            {
                ++levels.nonFinite;
                continue;
            }

            levels.peak = juce::jmax (levels.peak, std::abs (x));
            sum += static_cast<double> (x) * x;
        }
    }

    levels.rms = static_cast<float> (std::sqrt (sum / (static_cast<double> (buffer.getNumChannels()) * buffer.getNumSamples())));
    return levels;
}

namespace
{
void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::Image toImage (const brelvacapture::WindowPixels& pixels)
{
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            image.setPixelAt (x, y, juce::Colour (pixels.at (x, y)));
    return image;
}
} // namespace

EditorCapture captureEditor (juce::AudioPluginInstance& plugin, float scale, juce::String& error)
{
    if (! brelvacapture::displayAvailable())
    {
        error = "no X display to open the editor on (DISPLAY is not set); run under tools/with-display.sh";
        return {};
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return {};
    }

    editor->setScaleFactor (scale);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);

    // The plug-in draws from its own event handling, which the host's message loop drives.
    const auto pixels = brelvacapture::captureWhenSettled (
        [&editor]
        {
            auto* peer = editor->getPeer();
            return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0ul;
        },
        [] { runMessageLoopFor (100); });

    EditorCapture capture;
    if (pixels.error.empty())
    {
        capture.image = toImage (pixels);
        capture.windowSize = { pixels.width, pixels.height };
    }
    else
    {
        error = "cannot read the editor window: " + juce::String (pixels.error);
    }

    editor.reset();
    runMessageLoopFor (50);
    return capture;
}
} // namespace brelvahost
