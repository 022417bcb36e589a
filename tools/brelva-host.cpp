// brelva-host: loads the Brelva VST3 bundle through JUCE's VST3 hosting, exactly as a DAW does, and
// lists, sets, renders and saves from the command line.

#include "host/PluginHost.h"
#include "host/TestSignal.h"
#include "plugin/StateBlob.h"
#include "presets/FactoryPresets.h"

#include <BinaryResources.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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

int parseWholeNumber (const juce::String& text, const juce::String& what)
{
    const auto value = parseNumber (text, what);

    if (value != std::floor (value) || std::abs (value) > 1.0e9)
        fail ("bad whole number for " + what + ": \"" + text + "\"");

    return static_cast<int> (value);
}

// Files the host reads must be regular files: a FIFO or a device would block or never end.
void requireRegularFile (const juce::File& file, const juce::String& what)
{
    std::error_code error;
    const auto path = file.getFullPathName().toStdString();

    if (! std::filesystem::exists (path, error))
        fail ("no such " + what + ": " + file.getFullPathName());

    if (! std::filesystem::is_regular_file (path, error))
        fail (what + " is not a regular file: " + file.getFullPathName());
}

// A path the host writes: never a directory, which the replace would delete when empty.
juce::File outputTarget (const juce::String& path, const juce::String& option)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (file.isDirectory())
        fail (option + " names a directory: " + file.getFullPathName());

    return file;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    // Links and other spellings of one file.
    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

// Writes through a temporary file beside the target, so a failed write leaves the old file as it
// was. `write` fills the file it is given and says whether all went well.
void replaceFile (const juce::File& file, const std::function<bool (const juce::File&)>& write)
{
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temporary (file);

    if (! write (temporary.getFile()) || ! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot write " + file.getFullPathName());
}

bool writeStream (const juce::File& file, const std::function<bool (juce::OutputStream&)>& write)
{
    juce::FileOutputStream stream (file);
    if (! stream.openedOk() || ! write (stream))
        return false;

    stream.flush();
    return stream.getStatus().wasOk();
}

// Audio is held in memory twice (input and output): a limit far above any vocal take, far below
// what a corrupt header can claim.
constexpr juce::int64 maxRenderFrames = 200'000'000;

juce::String dbText (float level)
{
    return level > 0.0f ? juce::String (juce::Decibels::gainToDecibels (level), 1) + " dBFS" : "-inf dBFS";
}

juce::String levelLine (const char* what, const brelvahost::Levels& levels)
{
    return juce::String (what) + ": peak " + juce::String (levels.peak, 4) + " (" + dbText (levels.peak)
           + "), RMS " + juce::String (levels.rms, 4) + " (" + dbText (levels.rms) + ")"
           + (levels.nonFinite > 0 ? ", " + juce::String (levels.nonFinite) + " samples not finite" : juce::String());
}

void writeEditorPicture (juce::AudioPluginInstance& plugin, float scale, const juce::File& file)
{
    juce::String error;
    const auto capture = brelvahost::captureEditor (plugin, scale, error);
    if (capture.image.isNull())
        fail (error);

    replaceFile (file, [&] (const juce::File& temporary)
    {
        return writeStream (temporary, [&] (juce::OutputStream& stream)
        {
            juce::PNGImageFormat png;
            return png.writeImageToStream (capture.image, stream);
        });
    });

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
    requireRegularFile (file, "input file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || ! std::isfinite (reader->sampleRate) || reader->sampleRate <= 0
        || reader->numChannels == 0 || reader->lengthInSamples < 0)
        fail ("cannot read audio from " + file.getFullPathName());

    // The length is the header's claim. Uncompressed samples must fit in the file; anything must
    // fit in memory.
    const auto format = reader->getFormatName();
    const bool uncompressed = format.startsWith ("WAV") || format.startsWith ("AIFF");
    const auto bytesPerFrame = static_cast<juce::int64> (reader->numChannels) * juce::jmax (8u, reader->bitsPerSample) / 8;

    if (uncompressed && reader->lengthInSamples > file.getSize() / bytesPerFrame)
        fail ("input file is shorter than its header claims: " + file.getFullPathName());

    if (reader->lengthInSamples > maxRenderFrames)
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
    replaceFile (file, [&] (const juce::File& temporary)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (! stream->openedOk())
            return false;

        // The writer owns the stream and finishes the header when it is destroyed.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
        if (writer == nullptr)
            fail ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");

        stream.release();
        const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        writer.reset();

        const auto dataBytes = static_cast<juce::int64> (buffer.getNumChannels()) * buffer.getNumSamples() * 4;
        return written && temporary.getSize() >= dataBytes;
    });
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
    juce::String failedRender;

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
        else if (arg == "--block") blockSize = parseWholeNumber (next(), "--block");
        else fail ("unknown option " + arg + " (see --help)");
    }

    const auto checkRate = [] (double r, const juce::String& what)
    {
        if (r < 8000 || r > 768000)
            fail (what + " must be between 8000 and 768000 Hz, not " + juce::String (r));
    };

    if (rate != 0)
        checkRate (rate, "--rate");
    if (blockSize < 1 || blockSize > 65536)
        fail ("--block must be between 1 and 65536");
    if (seconds <= 0 || seconds > 3600)
        fail ("--seconds must be between 0 and 3600");

    const float uiScales[] = { 0.66f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f };
    if (std::find (std::begin (uiScales), std::end (uiScales), (float) uiScale) == std::end (uiScales))
        fail ("--ui-scale must be one of 0.66 0.8 0.9 1 1.1 1.25 1.5");

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // Nothing the host reads is ever overwritten by what it writes.
    juce::Array<juce::File> sources;
    for (const auto& path : { inputFile, presetFile, loadState })
        if (path.isNotEmpty())
            sources.add (cwd.getChildFile (path));

    juce::Array<juce::File> targets;
    for (const auto& [path, option] : { std::pair { outputFile, "--output" }, { saveState, "--save-state" },
                                        { editorPicture, "--editor-png" } })
    {
        if (path.isEmpty())
            continue;

        const auto target = outputTarget (path, option);
        for (const auto& other : sources)
            if (sameFile (target, other))
                fail (juce::String (option) + " would overwrite an input: " + target.getFullPathName());
        for (const auto& other : targets)
            if (sameFile (target, other))
                fail (juce::String (option) + " names a file another option writes: " + target.getFullPathName());
        targets.add (target);
    }

    juce::AudioBuffer<float> input;
    if (inputFile.isNotEmpty())
    {
        double fileRate = 0.0;
        input = readWav (cwd.getChildFile (inputFile), fileRate);
        if (rate == 0)
        {
            checkRate (fileRate, "the input file's sample rate");
            rate = fileRate;
        }
    }
    if (rate <= 0)
        rate = 48000.0;
    if (inputFile.isEmpty())
    {
        if (seconds * rate > static_cast<double> (maxRenderFrames))
            fail ("--seconds is too long at " + juce::String (rate) + " Hz");
        input = brelvahost::makeVocalTestSignal (rate, seconds);
    }

    juce::String error;
    auto plugin = brelvahost::loadPlugin (bundle, rate, blockSize, error);
    if (plugin == nullptr)
        fail (error);

    if (loadState.isNotEmpty())
    {
        // The host's state file holds the plug-in's state stream in base64 (4/3 of its bytes)
        // with a little XML around it; the plug-in refuses a stream over maxStateStreamBytes.
        const auto file = cwd.getChildFile (loadState);
        requireRegularFile (file, "state file");
        if (file.getSize() > static_cast<juce::int64> (tolvo::maxStateStreamBytes * 2))
            fail ("state file is too large to be a state: " + file.getFullPathName());

        juce::MemoryBlock state;
        if (! file.loadFileAsData (state) || state.isEmpty())
            fail ("cannot read state file " + loadState);
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    if (presetFile.isNotEmpty())
    {
        // Read with the plug-in's own guards (size, nesting, no DTD or entities).
        const auto file = cwd.getChildFile (presetFile);
        requireRegularFile (file, "preset file");
        const auto preset = tolvo::readPresetFile (file);
        if (! preset.isValid())
            fail (presetFile + ": not a readable preset file");
        if (brelvahost::applyPresetXml (*plugin, preset.toXmlString(), error) < 0)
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
        const auto levels = brelvahost::measureLevels (output);
        std::cout << levelLine ("output", levels) << std::endl;

        if (levels.nonFinite > 0)
            failedRender = juce::String (levels.nonFinite) + " output samples are not finite (NaN or infinite)";
    }

    if (saveState.isNotEmpty())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        const auto file = cwd.getChildFile (saveState);
        replaceFile (file, [&] (const juce::File& temporary)
        {
            return writeStream (temporary, [&] (juce::OutputStream& stream)
            {
                return stream.write (state.getData(), state.getSize());
            });
        });
        std::cout << "state saved to " << file.getFullPathName() << " (" << static_cast<int> (state.getSize()) << " bytes)" << std::endl;
    }

    if (failedRender.isNotEmpty())
        fail (failedRender);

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
