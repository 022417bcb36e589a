// brelva-host: loads the Brelva VST3 bundle through JUCE's VST3 hosting, exactly as a DAW does, and
// lists, sets, renders and saves from the command line.

#include "host/PluginHost.h"
#include "host/TestSignal.h"

#include <BinaryResources.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace
{
const char* const usage = R"(usage: brelva-host [options]

  --plugin PATH          the Brelva.vst3 bundle (default: ~/.vst3/Brelva.vst3)
  --list                 list the parameters with their names, values and texts
  --set ID=VALUE         set a parameter by its ID (or display name) to a real value;
                         switches take 0 or 1, "delayTime" the note index (repeatable)
  --preset FILE          apply a preset file (*.brelva_preset)
  --factory-preset NAME  apply a factory preset by its name
  --load-state FILE      restore a host state saved with --save-state
  --save-state FILE      save the host state after the other changes (and the render)
  --input FILE           the audio to render (default: a built-in spoken-vowel test signal)
  --seconds S            length of the built-in test signal (default 4)
  --rate HZ              sample rate (default: the input file's, else 48000)
  --block N              block size (default 512)
  --output FILE          render and write the output here (32-bit float WAV)
  --editor-png FILE      open the editor in a window (needs an X display; see
                         tools/with-display.sh) and save a picture of it as PNG
  --ui-scale S           the editor's scale for --editor-png, set through the host's
                         content scale: 0.66 0.8 0.9 1 1.1 1.25 1.5 (default 1)
  --help                 this text
)";

struct Failure
{
    juce::String message;
};

[[noreturn]] void fail (const juce::String& message)
{
    throw Failure { message };
}

double parseNumber (const juce::String& text, const juce::String& what)
{
    const auto trimmed = text.trim();
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const auto value = std::strtod (start, &end);

    if (trimmed.isEmpty() || end == start || *end != 0 || ! std::isfinite (value))
        fail ("bad number for " + what + ": \"" + text + "\"");

    return value;
}

juce::String dbText (float level)
{
    return level > 0.0f ? juce::String (juce::Decibels::gainToDecibels (level), 1) + " dBFS" : "-inf dBFS";
}

juce::String levelLine (const char* what, const brelvahost::Levels& levels)
{
    return juce::String (what) + ": peak " + juce::String (levels.peak, 4) + " (" + dbText (levels.peak)
           + "), RMS " + juce::String (levels.rms, 4) + " (" + dbText (levels.rms) + ")";
}

void writeEditorPicture (juce::AudioPluginInstance& plugin, float scale, const juce::File& file)
{
    juce::String error;
    const auto capture = brelvahost::captureEditor (plugin, scale, error);
    if (capture.image.isNull())
        fail (error);

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::PNGImageFormat png;
    if (stream == nullptr || ! png.writeImageToStream (capture.image, *stream))
        fail ("cannot write " + file.getFullPathName());

    std::cout << "editor window " << capture.windowSize.x << " x " << capture.windowSize.y << " pixels at "
              << juce::roundToInt (scale * 100.0f) << " %, saved to " << file.getFullPathName() << std::endl;
}

juce::String findFactoryPreset (const juce::String& name)
{
    for (int i = 0; i < BinaryResources::namedResourceListSize; ++i)
    {
        const juce::String resource (BinaryResources::namedResourceList[i]);
        if (! resource.endsWith ("_brelva_preset"))
            continue;

        int size = 0;
        const auto* data = BinaryResources::getNamedResource (BinaryResources::namedResourceList[i], size);
        if (data == nullptr)
            continue;

        const auto text = juce::String::fromUTF8 (data, size);
        if (auto xml = juce::parseXML (text))
            if (xml->getStringAttribute ("name") == name)
                return text;
    }

    fail ("no factory preset named \"" + name + "\"");
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate)
{
    if (! file.existsAsFile())
        fail ("no such input file: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->sampleRate <= 0 || reader->numChannels == 0)
        fail ("cannot read audio from " + file.getFullPathName());

    if (reader->lengthInSamples > static_cast<juce::int64> (std::numeric_limits<int>::max()))
        fail ("input is too long: " + file.getFullPathName());

    juce::AudioBuffer<float> buffer (static_cast<int> (juce::jmin (2u, reader->numChannels)),
                                     static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, buffer.getNumChannels() > 1);

    if (sampleRate <= 0)
        sampleRate = reader->sampleRate;

    return buffer;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    auto stream = file.createOutputStream();
    if (stream == nullptr)
        fail ("cannot write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        fail ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");

    stream.release();
    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        fail ("writing " + file.getFullPathName() + " failed");
}

void listParameters (juce::AudioPluginInstance& plugin)
{
    int index = 0;
    for (auto* parameter : plugin.getParameters())
    {
        const auto value = parameter->getValue();
        juce::String id;
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            id = hosted->getParameterID();

        std::cout << juce::String (index++).paddedLeft (' ', 2) << "  " << parameter->getName (64).paddedRight (' ', 16)
                  << "  " << juce::String (value, 6).paddedRight (' ', 9) << "  " << parameter->getText (value, 64).paddedRight (' ', 11)
                  << "  (VST3 id " << id << ")" << std::endl;
    }
}

int run (const juce::StringArray& args)
{
    juce::File bundle = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Brelva.vst3");
    juce::StringArray sets;
    juce::String presetFile, factoryPreset, loadState, saveState, inputFile, outputFile, editorPicture;
    double rate = 0.0, seconds = 4.0, uiScale = 1.0;
    int blockSize = 512;
    bool list = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto next = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                fail ("missing value after " + arg);
            return args[++i];
        };

        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        if (arg == "--plugin") bundle = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--list") list = true;
        else if (arg == "--set") sets.add (next());
        else if (arg == "--preset") presetFile = next();
        else if (arg == "--factory-preset") factoryPreset = next();
        else if (arg == "--load-state") loadState = next();
        else if (arg == "--save-state") saveState = next();
        else if (arg == "--input") inputFile = next();
        else if (arg == "--output") outputFile = next();
        else if (arg == "--editor-png") editorPicture = next();
        else if (arg == "--ui-scale") uiScale = parseNumber (next(), "--ui-scale");
        else if (arg == "--seconds") seconds = parseNumber (next(), "--seconds");
        else if (arg == "--rate") rate = parseNumber (next(), "--rate");
        else if (arg == "--block") blockSize = static_cast<int> (parseNumber (next(), "--block"));
        else fail ("unknown option " + arg + " (see --help)");
    }

    if (rate < 0 || (rate > 0 && (rate < 8000 || rate > 768000)))
        fail ("--rate must be between 8000 and 768000 Hz");
    if (blockSize < 1 || blockSize > 65536)
        fail ("--block must be between 1 and 65536");
    if (seconds <= 0 || seconds > 3600)
        fail ("--seconds must be between 0 and 3600");

    const float uiScales[] = { 0.66f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f };
    if (std::find (std::begin (uiScales), std::end (uiScales), (float) uiScale) == std::end (uiScales))
        fail ("--ui-scale must be one of 0.66 0.8 0.9 1 1.1 1.25 1.5");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::AudioBuffer<float> input;
    if (inputFile.isNotEmpty())
        input = readWav (cwd.getChildFile (inputFile), rate);
    if (rate <= 0)
        rate = 48000.0;
    if (inputFile.isEmpty())
        input = brelvahost::makeVocalTestSignal (rate, seconds);

    juce::String error;
    auto plugin = brelvahost::loadPlugin (bundle, rate, blockSize, error);
    if (plugin == nullptr)
        fail (error);

    if (loadState.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (! cwd.getChildFile (loadState).loadFileAsData (state) || state.isEmpty())
            fail ("cannot read state file " + loadState);
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    if (presetFile.isNotEmpty())
    {
        const auto file = cwd.getChildFile (presetFile);
        if (! file.existsAsFile())
            fail ("no such preset file: " + file.getFullPathName());
        if (brelvahost::applyPresetXml (*plugin, file.loadFileAsString(), error) < 0)
            fail (presetFile + ": " + error);
    }

    if (factoryPreset.isNotEmpty() && brelvahost::applyPresetXml (*plugin, findFactoryPreset (factoryPreset), error) < 0)
        fail (error);

    for (const auto& assignment : sets)
    {
        const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
        if (! assignment.containsChar ('=') || id.isEmpty())
            fail ("--set takes ID=VALUE, not \"" + assignment + "\"");

        auto* parameter = brelvahost::findParameter (*plugin, id);
        if (parameter == nullptr)
            fail ("unknown parameter \"" + id + "\"");

        const auto value = parseNumber (assignment.fromFirstOccurrenceOf ("=", false, false), id);
        if (! brelvahost::setRealValue (*parameter, value, error))
            fail (id + ": " + error);
    }

    if (list)
        listParameters (*plugin);

    if (editorPicture.isNotEmpty())
        writeEditorPicture (*plugin, (float) uiScale, cwd.getChildFile (editorPicture));

    if (outputFile.isNotEmpty())
    {
        const bool showProgress = input.getNumSamples() > rate * 20.0;
        int lastPercent = -1;
        const auto output = brelvahost::render (*plugin, input, rate, blockSize, [&] (double done)
        {
            const auto percent = static_cast<int> (done * 100.0);
            if (showProgress && percent != lastPercent)
            {
                lastPercent = percent;
                std::cerr << "\rrendering " << percent << " %" << std::flush;
            }
        });
        if (showProgress)
            std::cerr << std::endl;

        const auto file = cwd.getChildFile (outputFile);
        writeWav (file, output, rate);

        std::cout << "rendered " << juce::String (input.getNumSamples() / rate, 2) << " s at " << rate << " Hz, block "
                  << blockSize << ", to " << file.getFullPathName() << std::endl;
        std::cout << levelLine ("input ", brelvahost::measureLevels (input)) << std::endl;
        std::cout << levelLine ("output", brelvahost::measureLevels (output)) << std::endl;
    }

    if (saveState.isNotEmpty())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        const auto file = cwd.getChildFile (saveState);
        if (! file.replaceWithData (state.getData(), state.getSize()))
            fail ("cannot write state file " + file.getFullPathName());
        std::cout << "state saved to " << file.getFullPathName() << " (" << static_cast<int> (state.getSize()) << " bytes)" << std::endl;
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        std::cerr << "brelva-host: " << failure.message << std::endl;
        return 1;
    }
}
