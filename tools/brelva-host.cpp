// brelva-host: loads the Brelva VST3 bundle through JUCE's VST3 hosting, exactly as a DAW does, and
// lists, sets, renders and saves from the command line.

#include "host/AudioInput.h"
#include "host/Failure.h"
#include "host/OutputFile.h"
#include "host/PluginHost.h"
#include "host/TestSignal.h"
#include "plugin/StateBlob.h"
#include "plugin/StateRule.h"
#include "presets/CheckedFile.h"
#include "presets/FactoryPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>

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
  --input FILE           the audio to render: WAV, AIFF, FLAC or Ogg Vorbis (default: a
                         built-in spoken-vowel test signal)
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

using brelvahost::fail;
using brelvahost::Failure;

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

// Every file the host reads is opened once, checked as opened (a regular file: a FIFO or a device
// would block or never end) and read from that same descriptor. A file over the caller's bound is
// left to the caller, which says what the bound is for.
void requireOpened (const tolvo::CheckedFile& opened, const juce::File& file, const juce::String& what)
{
    switch (opened.getStatus())
    {
        case tolvo::CheckedFile::Status::opened:
        case tolvo::CheckedFile::Status::tooLarge:
            return;
        case tolvo::CheckedFile::Status::missing:
            fail ("no such " + what + ": " + file.getFullPathName());
        case tolvo::CheckedFile::Status::notRegularFile:
            fail (what + " is not a regular file: " + file.getFullPathName());
        case tolvo::CheckedFile::Status::cannotOpen:
            break;
    }

    fail ("cannot open " + what + " " + file.getFullPathName());
}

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

void writeEditorPicture (juce::AudioPluginInstance& plugin, float scale, const brelvahost::OutputFile& target)
{
    juce::String error;
    const auto capture = brelvahost::captureEditor (plugin, scale, error);
    if (capture.image.isNull())
        fail (error);

    target.replace ([&] (std::unique_ptr<juce::OutputStream> stream)
    {
        juce::PNGImageFormat png;
        return png.writeImageToStream (capture.image, *stream);
    });

    std::cout << "editor window " << capture.windowSize.x << " x " << capture.windowSize.y << " pixels at "
              << juce::roundToInt (scale * 100.0f) << " %, saved to " << target.getFile().getFullPathName() << std::endl;
}

juce::ValueTree findFactoryPreset (const juce::String& name)
{
    for (const auto& preset : tolvo::createFactoryPresets())
        if (preset.getProperty ("name").toString() == name)
            return preset;

    fail ("no factory preset named \"" + name + "\"");
}

// The host's state file is the framework's binary XML form: a magic number, the length of the
// text, and the text, a "VST3PluginState" element whose "IComponent" child holds the plug-in's
// state stream in base64. The framework parses the text with a reader that recurses once per
// level and hands the plug-in whatever stream it finds there, so the file is checked first by the
// plug-in's own rules: the text by the preset reader's bounds, the stream as the plug-in's VST3
// boundary and its state reader check it. A file that fails is no state, never the default one.
juce::MemoryBlock readStateFile (const juce::File& file)
{
    // The stream in base64 (4/3 of its bytes) with a little XML around it.
    const tolvo::CheckedFile opened (file, static_cast<juce::int64> (tolvo::maxStateStreamBytes * 2));
    requireOpened (opened, file, "state file");
    if (opened.getStatus() == tolvo::CheckedFile::Status::tooLarge)
        fail ("state file is too large to be a state: " + file.getFullPathName());

    juce::MemoryBlock state;
    if (! opened.readAll (state))
        fail ("cannot read state file " + file.getFullPathName());

    const auto notAState = [&file] (const juce::String& why) { fail ("not a state saved by brelva-host (" + why + "): " + file.getFullPathName()); };
    const auto* bytes = static_cast<const std::uint8_t*> (state.getData());
    const auto magicXmlNumber = 0x21324356u;

    if (state.getSize() <= 8 || juce::ByteOrder::littleEndianInt (bytes) != magicXmlNumber)
        notAState ("no binary XML header");

    const auto textBytes = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (textBytes == 0 || textBytes > state.getSize() - 8)
        notAState ("its text length does not match the file");

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), static_cast<int> (textBytes));
    if (! tolvo::parsePresetText (text).hasType ("VST3PluginState"))
        notAState ("its XML is no plug-in state within the plug-in's bounds");

    // The framework's base64 form starts with the decoded size, which its decoder allocates
    // before it looks at a single character: a stream the plug-in could take is at most
    // maxStateStreamBytes.
    const auto xml = juce::parseXML (text);
    const auto decode = [&] (const char* name, juce::MemoryBlock& stream)
    {
        auto* element = xml != nullptr ? xml->getChildByName (name) : nullptr;
        if (element == nullptr)
            return false;

        const auto encoded = element->getAllSubText();
        const auto size = encoded.upToFirstOccurrenceOf (".", false, false);
        if (! encoded.containsChar ('.') || size.isEmpty() || ! size.containsOnly ("0123456789"))
            notAState ("its state stream is not in base64");
        if (size.length() > 9 || size.getLargeIntValue() > static_cast<juce::int64> (tolvo::maxStateStreamBytes))
            notAState ("its state stream is larger than the plug-in takes");
        if (! stream.fromBase64Encoding (encoded))
            notAState ("its state stream is not in base64");

        return true;
    };

    juce::MemoryBlock stream, controllerStream;
    decode ("IEditController", controllerStream);
    if (! decode ("IComponent", stream))
        notAState ("no plug-in state stream");

    std::size_t stateSize = 0;
    if (! tolvo::findStateBeforeTrailer (stream.getData(), stream.getSize(), stateSize)
        || ! tolvo::readRestorableState (stream.getData(), stateSize).isValid())
        notAState ("the plug-in would refuse its state stream");

    return state;
}

void writeWav (const brelvahost::OutputFile& target, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    target.replace ([&] (std::unique_ptr<juce::OutputStream> stream)
    {
        // The writer owns the stream and finishes the header when it is destroyed.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
        if (writer == nullptr)
            fail ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");

        stream.release();

        // In slices: the writer interleaves what it is given into a block of its own, which for
        // the whole render would be another copy of it, taken only once the render is done.
        constexpr int sliceFrames = 1 << 16;
        bool written = true;
        for (int start = 0; written && start < buffer.getNumSamples(); start += sliceFrames)
            written = writer->writeFromAudioSampleBuffer (buffer, start, juce::jmin (sliceFrames, buffer.getNumSamples() - start));

        return written;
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
        if (r < brelvahost::minRate || r > brelvahost::maxRate)
            fail (what + " must be between " + juce::String (brelvahost::minRate) + " and " + juce::String (brelvahost::maxRate) + " Hz, not " + juce::String (r));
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

    // Each output's folder is found and held now, checked against the files read and the outputs
    // before it, and written into whatever becomes of the paths later.
    brelvahost::Outputs outputs (sources);
    const auto targetFor = [&] (const juce::String& path, const char* option)
    {
        return path.isEmpty() ? nullptr : &outputs.add (cwd.getChildFile (path), option);
    };
    const auto* outputTarget = targetFor (outputFile, "--output");
    const auto* stateTarget = targetFor (saveState, "--save-state");
    const auto* pictureTarget = targetFor (editorPicture, "--editor-png");

    // Checked before anything is loaded; restored once the plug-in is.
    juce::MemoryBlock state;
    if (loadState.isNotEmpty())
        state = readStateFile (cwd.getChildFile (loadState));

    juce::AudioBuffer<float> input;
    if (inputFile.isNotEmpty())
    {
        double fileRate = 0.0;
        const auto file = cwd.getChildFile (inputFile);
        const tolvo::CheckedFile opened (file, std::numeric_limits<juce::int64>::max());
        requireOpened (opened, file, "input file");
        input = brelvahost::readAudioFile (opened, file.getFullPathName(), fileRate);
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
        if (seconds * rate > static_cast<double> (brelvahost::maxRenderFrames))
            fail ("--seconds is too long at " + juce::String (rate) + " Hz");
        input = brelvahost::makeVocalTestSignal (rate, seconds);
    }

    juce::String error;
    auto plugin = brelvahost::loadPlugin (bundle, rate, blockSize, error);
    if (plugin == nullptr)
        fail (error);

    // All the render holds is had before anything is rendered or written: a render of 200 million
    // frames takes minutes and holds 1.6 GB beside its input, and running out of memory after it
    // would waste them.
    juce::AudioBuffer<float> output;
    if (outputFile.isNotEmpty())
    {
        try
        {
            output.setSize (plugin->getTotalNumOutputChannels(), input.getNumSamples());
        }
        catch (const std::bad_alloc&)
        {
            const auto megabytes = [&input] (int channels)
            {
                return juce::String ((juce::int64) channels * input.getNumSamples() * (juce::int64) sizeof (float) / 1'000'000) + " MB";
            };
            fail ("not enough memory to render " + juce::String (input.getNumSamples()) + " frames: the render needs "
                  + megabytes (plugin->getTotalNumOutputChannels()) + " beside the input's " + megabytes (input.getNumChannels()));
        }
    }

    if (! state.isEmpty())
        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    if (presetFile.isNotEmpty())
    {
        // Read with the plug-in's own guards (size, nesting, no DTD or entities).
        const auto file = cwd.getChildFile (presetFile);
        const tolvo::CheckedFile opened (file, tolvo::maxPresetFileBytes);
        requireOpened (opened, file, "preset file");
        juce::MemoryBlock bytes;
        const auto preset = opened.readAll (bytes) ? tolvo::parsePresetBytes (bytes) : juce::ValueTree();
        if (! preset.isValid())
            fail (presetFile + ": not a readable preset file");
        if (brelvahost::applyPreset (*plugin, preset, error) < 0)
            fail (presetFile + ": " + error);
    }

    if (factoryPreset.isNotEmpty() && brelvahost::applyPreset (*plugin, findFactoryPreset (factoryPreset), error) < 0)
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
        writeEditorPicture (*plugin, (float) uiScale, *pictureTarget);

    if (outputFile.isNotEmpty())
    {
        const bool showProgress = input.getNumSamples() > rate * 20.0;
        int lastPercent = -1;
        brelvahost::renderInto (output, *plugin, input, rate, blockSize, [&] (double done)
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

        const auto& file = outputTarget->getFile();
        writeWav (*outputTarget, output, rate);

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
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        stateTarget->replace ([&] (std::unique_ptr<juce::OutputStream> stream)
        {
            return stream->write (saved.getData(), saved.getSize());
        });
        std::cout << "state saved to " << stateTarget->getFile().getFullPathName() << " (" << static_cast<int> (saved.getSize()) << " bytes)" << std::endl;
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
    // Every failure is caught here, so that the objects of the run are destroyed on the way out:
    // a temporary output file deletes itself only then.
    catch (const Failure& failure)
    {
        std::cerr << "brelva-host: " << failure.message << std::endl;
        return 1;
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "brelva-host: out of memory (the input and its render are held in memory)" << std::endl;
        return 1;
    }
    catch (const std::exception& error)
    {
        std::cerr << "brelva-host: " << error.what() << std::endl;
        return 1;
    }
}
