// Runs the built command-line host as a user does: a mono take reaches both of the plug-in's
// inputs, a broken render is never shown as silence, a preset is applied as the plug-in applies
// it, and hostile arguments and files get a one-line error without harming the user's files.

#include "host/AudioInput.h"
#include "host/PluginHost.h"
#include "plugin/StateBlob.h"
#include "support/HostState.h"
#include "support/LargestState.h"
#include "support/OggFiles.h"
#include "support/StateTrailer.h"
#include "support/StoredValueCases.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace
{
const juce::File hostExecutable { BRELVA_HOST_EXECUTABLE };
const juce::File bundle { BRELVA_VST3_BUNDLE };

struct Run
{
    int exitCode = -1;
    juce::String output;
};

// A run takes about 0.4 s and under 400 MB of address space; the limits only stop a runaway.
constexpr juce::uint32 runTimeLimitMs = 120'000;
constexpr int addressSpaceLimitKb = 1 << 20;

// `whileRunning`, when given, is called once the host has started, with the file its output goes to.
Run runHost (juce::StringArray args, int addressSpaceKb = addressSpaceLimitKb, const std::function<void (const juce::File&)>& whileRunning = {})
{
    // Through the shell, which sets the child's address-space limit and sends its output to a
    // file before it becomes the host: reading a pipe blocks while a hung host writes nothing, and
    // the deadline would never be looked at.
    const juce::TemporaryFile log ("brelva-host.log");
    args.insert (0, "/bin/sh");
    args.insert (1, "-c");
    args.insert (2, "ulimit -v " + juce::String (addressSpaceKb) + " && exec \"$0\" \"$@\" > '"
                        + log.getFile().getFullPathName() + "' 2>&1");
    args.insert (3, hostExecutable.getFullPathName());
    args.insert (4, "--plugin");
    args.insert (5, bundle.getFullPathName());

    juce::ChildProcess process;
    EXPECT_TRUE (process.start (args, 0)) << args.joinIntoString (" ");

    Run run;
    const auto deadline = juce::Time::getMillisecondCounter() + runTimeLimitMs;
    if (whileRunning)
        whileRunning (log.getFile());

    // JUCE's isRunning reaps the child and keeps its exit code only on the first call that sees
    // it gone; a later call overwrites that code with 0, so it is asked once per turn.
    bool running = true;
    while ((running = process.isRunning()) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);

    if (running)
    {
        process.kill();
        ADD_FAILURE() << "brelva-host did not finish within " << runTimeLimitMs / 1000 << " s: " << args.joinIntoString (" ");
        return run;
    }

    run.output = log.getFile().loadFileAsString();
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

juce::File scratchFolder()
{
    auto folder = juce::File::createTempFile ("brelva-host-test");
    folder.createDirectory();
    return folder;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

juce::AudioBuffer<float> toneBurst (int channels, double rate, double seconds)
{
    juce::AudioBuffer<float> audio (channels, (int) (rate * seconds));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
    return audio;
}

// The plug-in's state tree a state file holds.
juce::ValueTree pluginStateOf (const juce::File& stateFile)
{
    juce::MemoryBlock saved;
    stateFile.loadFileAsData (saved);
    const auto componentState = testing_support::stateBeforeWrapperTrailer (
        testing_support::componentStreamIn (testing_support::hostStateXml (saved).get()));
    return juce::ValueTree::readFromData (componentState.getData(), componentState.getSize());
}

float rmsDb (const juce::AudioBuffer<float>& audio, int channel)
{
    return juce::Decibels::gainToDecibels (audio.getRMSLevel (channel, 0, audio.getNumSamples()), -200.0f);
}

// A refusal as a user of a command-line tool expects it: exit code 1 and one line naming the tool.
void expectRefusal (const Run& run, const juce::String& name, const juce::String& reason)
{
    EXPECT_EQ (run.exitCode, 1) << name << ": " << run.output;
    EXPECT_TRUE (run.output.startsWith ("brelva-host: ")) << name << ": " << run.output;
    EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << name << ": one line, not " << run.output;
    EXPECT_TRUE (run.output.contains (reason)) << name << ": the message should say \"" << reason << "\", not " << run.output;
}

juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// The normalised value --list shows for the parameter at `index`.
float listedValue (const juce::String& output, int index, const juce::String& name)
{
    const auto prefix = juce::String (index).paddedLeft (' ', 2) + "  " + name.paddedRight (' ', 16) + "  ";
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (prefix))
            return line.substring (prefix.length()).upToFirstOccurrenceOf (" ", false, false).getFloatValue();

    ADD_FAILURE() << "no line for " << name << " in " << output;
    return -1.0f;
}

juce::MemoryBlock riffWave (int tag, int channels, juce::uint32 rate, juce::uint32 byteRate, int bits, size_t fileBytes)
{
    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    file.writeInt ((int) fileBytes - 8);
    file.write ("WAVEfmt ", 8);
    file.writeInt (16);
    file.writeShort ((short) tag);
    file.writeShort ((short) channels);
    file.writeInt ((int) rate);
    file.writeInt ((int) byteRate);
    file.writeShort ((short) (channels * bits / 8));
    file.writeShort ((short) bits);
    file.write ("data", 4);
    file.writeInt ((int) fileBytes - 44);
    while (file.getDataSize() < fileBytes)
        file.writeByte (0);
    return file.getMemoryBlock();
}

// An AIFF at 48 kHz with `frames` frames, and the chunks in `extra` before its samples.
juce::MemoryBlock aiff (int channels, int bits, int frames, const juce::MemoryBlock& extra = {})
{
    juce::MemoryOutputStream chunks;
    chunks.write ("COMM", 4);
    chunks.writeIntBigEndian (18);
    chunks.writeShortBigEndian ((short) channels);
    chunks.writeIntBigEndian (frames);
    chunks.writeShortBigEndian ((short) bits);
    const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    chunks.write (rate48k, sizeof (rate48k));
    chunks << extra;
    const auto sampleBytes = channels * (bits / 8) * frames;
    chunks.write ("SSND", 4);
    chunks.writeIntBigEndian (8 + sampleBytes);
    chunks.writeIntBigEndian (0);
    chunks.writeIntBigEndian (0);
    chunks.writeRepeatedByte (0, (size_t) sampleBytes);

    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    file.writeIntBigEndian ((int) chunks.getDataSize() + 4);
    file.write ("AIFF", 4);
    file << chunks.getMemoryBlock();
    return file.getMemoryBlock();
}

// Audio in any format the framework writes, through its own writer.
void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        file.createOutputStream().release(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// A FLAC file's "fLaC" and stream information, then a metadata block of `type` that claims
// `length` bytes and holds `body`, then (with `keepRest`) the file's own blocks and frames.
juce::MemoryBlock flacWithBlock (const juce::MemoryBlock& flac, int type, int length, const juce::MemoryBlock& body, bool keepRest)
{
    const auto* bytes = static_cast<const juce::uint8*> (flac.getData());
    const bool infoWasLast = (bytes[4] & 0x80) != 0;
    juce::MemoryOutputStream out;
    out.write (bytes, 4);
    out.writeByte (0); // the stream information, no longer the last block
    out.write (bytes + 5, 3 + 34);
    out.writeByte ((char) (type | (infoWasLast || ! keepRest ? 0x80 : 0)));
    out.writeByte ((char) (length >> 16));
    out.writeByte ((char) (length >> 8));
    out.writeByte ((char) length);
    out << body;
    if (keepRest)
        out.write (bytes + 42, flac.getSize() - 42);
    return out.getMemoryBlock();
}

// The 64 bits of a FLAC's stream information that hold its rate, channels, bits per sample and
// total frames.
juce::uint64 streamInfoFields (const juce::MemoryBlock& flac)
{
    return juce::ByteOrder::bigEndianInt64 (static_cast<const char*> (flac.getData()) + 18);
}

void setStreamInfoFields (juce::MemoryBlock& flac, juce::uint64 fields)
{
    for (size_t i = 0; i < 8; ++i)
        flac[18 + i] = (char) (fields >> (56 - 8 * i));
}

juce::uint8 crc8 (const juce::uint8* data, size_t size)
{
    juce::uint8 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

juce::uint16 crc16 (const juce::uint8* data, size_t size)
{
    juce::uint16 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint16) (data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// A mono 16-bit FLAC at 48 kHz of `blocks` frames of 65,535 samples of silence, each a constant
// subframe of 16 bytes: a small file of real, very long audio.
juce::MemoryBlock flacOfSilence (int blocks)
{
    constexpr int blockSize = 65535;
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    out.writeIntBigEndian ((int) 0x80000022); // the stream information, the last block, 34 bytes
    out.writeShortBigEndian ((short) blockSize);
    out.writeShortBigEndian ((short) blockSize);
    out.writeRepeatedByte (0, 6); // frame sizes not known
    const auto total = (juce::uint64) blocks * blockSize;
    out.writeInt64BigEndian ((juce::int64) ((juce::uint64 { 48000 } << 44) | (juce::uint64 { 15 } << 36) | total));
    out.writeRepeatedByte (0, 16); // no MD5 signature

    for (int n = 0; n < blocks; ++n)
    {
        // Sync, fixed blocks; the block size at the header's end, the rate from the stream
        // information; one channel of 16 bits; the frame number UTF-8 coded.
        std::vector<juce::uint8> frame { 0xff, 0xf8, 0x70, 0x08 };
        if (n < 0x80)
            frame.push_back ((juce::uint8) n);
        else if (n < 0x800)
            frame.insert (frame.end(), { (juce::uint8) (0xc0 | (n >> 6)), (juce::uint8) (0x80 | (n & 0x3f)) });
        else
            frame.insert (frame.end(), { (juce::uint8) (0xe0 | (n >> 12)), (juce::uint8) (0x80 | ((n >> 6) & 0x3f)), (juce::uint8) (0x80 | (n & 0x3f)) });
        frame.insert (frame.end(), { (juce::uint8) ((blockSize - 1) >> 8), (juce::uint8) ((blockSize - 1) & 0xff) });
        frame.push_back (crc8 (frame.data(), frame.size()));
        frame.insert (frame.end(), { 0, 0, 0 }); // a constant subframe of the value 0
        const auto crc = crc16 (frame.data(), frame.size());
        frame.insert (frame.end(), { (juce::uint8) (crc >> 8), (juce::uint8) (crc & 0xff) });
        out.write (frame.data(), frame.size());
    }

    return out.getMemoryBlock();
}

// An ID3v2.4 tag with a title and 1,000 bytes of padding, as taggers put in front of FLAC files.
juce::MemoryBlock withId3Tag (const juce::MemoryBlock& file)
{
    juce::MemoryOutputStream frames;
    frames.write ("TIT2", 4);
    frames.writeIntBigEndian (5);
    frames.writeShort (0);
    frames.writeByte (3); // UTF-8
    frames.write ("Take", 4);
    frames.writeRepeatedByte (0, 1000);

    const auto size = (int) frames.getDataSize();
    juce::MemoryOutputStream out;
    out.write ("ID3", 3);
    out.writeByte (4);
    out.writeByte (0);
    out.writeByte (0);
    for (int shift = 21; shift >= 0; shift -= 7)
        out.writeByte ((char) ((size >> shift) & 0x7f));
    out << frames.getMemoryBlock() << file;
    return out.getMemoryBlock();
}

// The files the host left in `folder` beside the ones a test made: its temporary files.
juce::StringArray temporaryFilesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*_temp*"))
        names.add (file.getFileName());
    return names;
}

// The host's state file form: the framework's binary XML, a magic number and the text's length
// before the text.
juce::MemoryBlock binaryXml (const juce::String& text)
{
    juce::MemoryOutputStream file;
    file.writeInt (0x21324356);
    file.writeInt ((int) text.getNumBytesAsUTF8());
    file << text;
    return file.getMemoryBlock();
}
} // namespace

TEST (CommandLineHost, FeedsAMonoFileToBothInputs)
{
    const auto folder = scratchFolder();
    const auto input = folder.getChildFile ("mono.wav");
    const auto output = folder.getChildFile ("out.wav");
    writeWav (input, toneBurst (1, 48000.0, 1.0), 48000.0);

    // Everything but the trims off, so the two outputs are the two inputs.
    const auto run = runHost ({ "--set", "eqSection=0", "--set", "fxSection=0", "--set", "delaySection=0",
                                "--set", "reverbSection=0", "--set", "doublerIntensity=0",
                                "--input", input.getFullPathName(), "--output", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto rendered = readWav (output);
    ASSERT_EQ (rendered.getNumChannels(), 2);
    EXPECT_GT (rmsDb (rendered, 0), -30.0f);
    EXPECT_NEAR (rmsDb (rendered, 1), rmsDb (rendered, 0), 0.5f) << "the right output should carry the mono take too";

    folder.deleteRecursively();
}

TEST (CommandLineHost, ReportsNonFiniteOutputAndFails)
{
    // Bypass hands the input back untouched, so NaN samples in the input reach the output.
    const auto folder = scratchFolder();
    const auto input = folder.getChildFile ("nan.wav");
    const auto output = folder.getChildFile ("out.wav");
    auto audio = toneBurst (2, 48000.0, 0.5);
    for (int i = 1000; i < 1010; ++i)
        audio.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
    writeWav (input, audio, 48000.0);

    const auto run = runHost ({ "--set", "bypass=1", "--input", input.getFullPathName(), "--output", output.getFullPathName() });

    EXPECT_NE (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("10 output samples are not finite")) << run.output;

    folder.deleteRecursively();
}

TEST (CommandLineHost, RefusesHostileArgumentsWithoutHarmingFiles)
{
    const auto folder = scratchFolder();

    const auto take = folder.getChildFile ("take.wav");
    writeWav (take, toneBurst (1, 48000.0, 0.1), 48000.0);
    const auto takeBytes = take.getSize();

    const auto lowRate = folder.getChildFile ("low-rate.wav");
    writeWav (lowRate, toneBurst (1, 4000.0, 0.1), 4000.0);

    // 84 bytes whose header claims 2 GB of samples.
    const auto liar = folder.getChildFile ("liar.wav");
    {
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        header.writeInt (0x7ffffff0);
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (3);
        header.writeShort (1);
        header.writeInt (48000);
        header.writeInt (48000 * 4);
        header.writeShort (4);
        header.writeShort (32);
        header.write ("data", 4);
        header.writeInt (0x7fffff00);
        while (header.getDataSize() < 84)
            header.writeByte (0);
        liar.replaceWithData (header.getData(), header.getDataSize());
    }

    // Elements nested 100,000 deep.
    const auto deepPreset = folder.getChildFile ("deep.brelva_preset");
    {
        juce::String xml;
        for (int i = 0; i < 100'000; ++i)
            xml << "<a>";
        deepPreset.replaceWithText (xml);
    }

    const auto fifo = folder.getChildFile ("fifo.brelva_preset");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto emptyFolder = folder.getChildFile ("keep-me");
    emptyFolder.createDirectory();

    const auto preset = folder.getChildFile ("mine.brelva_preset");
    preset.replaceWithText ("<BrelvaValueTree name=\"Mine\"><PARAM id=\"drive\" value=\"0.5\"/></BrelvaValueTree>");
    const auto presetBytes = contentsOf (preset);

    // The folder itself again, through a link.
    const auto linkedFolder = folder.getChildFile ("linked");
    ASSERT_TRUE (folder.createSymbolicLink (linkedFolder, false));
    const auto takeThroughLink = linkedFolder.getChildFile ("take.wav");

    // Links to folders that do not exist yet, which the render creates for --output: through one
    // link, a chain of two, and a link a folder above.
    const auto linkTo = [&folder] (const char* name, const juce::String& target)
    {
        const auto link = folder.getChildFile (name);
        std::error_code error;
        std::filesystem::create_directory_symlink (target.toStdString(), link.getFullPathName().toStdString(), error);
        EXPECT_FALSE (error) << name << ": " << error.message();
        return link;
    };
    const auto newFolder = folder.getChildFile ("new");
    const auto linkToNew = linkTo ("to-new", "new");
    const auto chainedNewFolder = folder.getChildFile ("new-at-chain-end");
    const auto chainToNew = linkTo ("to-to-new", linkTo ("to-new-again", chainedNewFolder.getFullPathName()).getFullPathName());
    const auto linkToNewParent = linkTo ("to-new-parent", "new-parent");

    // A relative link that climbs out of its own folder into a sibling.
    const auto sibling = folder.getChildFile ("sibling");
    sibling.createDirectory();
    folder.getChildFile ("climber").createDirectory();
    const auto climbingLink = linkTo ("climber/to-sibling", "../sibling");

    // A link to itself: the system gives up after 40 links, and so must the host's walk.
    const auto loop = linkTo ("loop", "loop");

    // The /dev/null rows name an input that does not exist, which the host reads before it writes
    // anything: a host that failed to refuse /dev/null still stops before its rename, which run as
    // root would replace the system's /dev/null. Such a host gives the wrong reason instead.
    const auto missing = folder.getChildFile ("missing.wav").getFullPathName();

    const struct
    {
        const char* name;
        juce::StringArray args;
        const char* reason;
    } cases[] = {
        { "a preset nested 100,000 deep", { "--preset", deepPreset.getFullPathName() }, "not a readable preset file" },
        { "a preset that is a FIFO", { "--preset", fifo.getFullPathName() }, "not a regular file" },
        { "a state that is a FIFO", { "--load-state", fifo.getFullPathName() }, "not a regular file" },
        { "an input that is a FIFO", { "--input", fifo.getFullPathName(), "--output", folder.getChildFile ("o4.wav").getFullPathName() },
          "not a regular file" },
        { "a WAV whose header claims 2 GB", { "--input", liar.getFullPathName(), "--output", folder.getChildFile ("o1.wav").getFullPathName() },
          "shorter than its header claims" },
        { "a WAV at 4 kHz", { "--input", lowRate.getFullPathName(), "--output", folder.getChildFile ("o2.wav").getFullPathName() },
          "must be between 8000 and 768000 Hz" },
        { "--output naming an empty folder", { "--seconds", "0.1", "--output", emptyFolder.getFullPathName() }, "names a directory" },
        { "--save-state naming an empty folder", { "--save-state", emptyFolder.getFullPathName() }, "names a directory" },
        { "--editor-png naming an empty folder", { "--editor-png", emptyFolder.getFullPathName() }, "names a directory" },
        { "--output naming the input", { "--input", take.getFullPathName(), "--output", take.getFullPathName() }, "would overwrite an input" },
        { "--save-state naming the input", { "--input", take.getFullPathName(), "--save-state", take.getFullPathName() },
          "would overwrite an input" },
        { "--save-state naming the preset", { "--preset", preset.getFullPathName(), "--save-state", preset.getFullPathName() },
          "would overwrite an input" },
        { "--output through a linked folder onto the input", { "--input", take.getFullPathName(), "--output", takeThroughLink.getFullPathName() },
          "would overwrite an input" },
        { "--output and --save-state naming one new file, once through a linked folder",
          { "--seconds", "0.1", "--output", folder.getChildFile ("o5.wav").getFullPathName(), "--save-state", linkedFolder.getChildFile ("o5.wav").getFullPathName() },
          "names a file another option writes" },
        { "--save-state through a link to the new folder --output writes into",
          { "--seconds", "0.1", "--output", newFolder.getChildFile ("o6.wav").getFullPathName(), "--save-state", linkToNew.getChildFile ("o6.wav").getFullPathName() },
          "names a file another option writes" },
        { "--save-state through a chain of links to the new folder --output writes into",
          { "--seconds", "0.1", "--output", chainedNewFolder.getChildFile ("o7.wav").getFullPathName(), "--save-state", chainToNew.getChildFile ("o7.wav").getFullPathName() },
          "names a file another option writes" },
        { "--save-state through a link to a new folder two folders above the file --output writes",
          { "--seconds", "0.1", "--output", folder.getChildFile ("new-parent/sub/o8.wav").getFullPathName(), "--save-state",
            linkToNewParent.getChildFile ("sub/o8.wav").getFullPathName() },
          "names a file another option writes" },
        { "--save-state through a relative link climbing with .. into the folder --output writes into",
          { "--seconds", "0.1", "--output", sibling.getChildFile ("o9.wav").getFullPathName(), "--save-state",
            climbingLink.getChildFile ("o9.wav").getFullPathName() },
          "names a file another option writes" },
        { "--output through a link to itself", { "--seconds", "0.1", "--output", loop.getChildFile ("o10.wav").getFullPathName() },
          "cannot write" },
        { "--output naming /dev/null", { "--input", missing, "--output", "/dev/null" }, "not a regular file" },
        { "--save-state naming /dev/null", { "--input", missing, "--save-state", "/dev/null" }, "not a regular file" },
        { "--output naming a FIFO", { "--seconds", "0.1", "--output", fifo.getFullPathName() }, "not a regular file" },
        { "--editor-png naming a FIFO", { "--editor-png", fifo.getFullPathName() }, "not a regular file" },
        { "--block 2.7", { "--block", "2.7", "--seconds", "0.1", "--output", folder.getChildFile ("o3.wav").getFullPathName() },
          "bad whole number" },
    };

    for (const auto& c : cases)
        expectRefusal (runHost (c.args), c.name, c.reason);

    EXPECT_TRUE (emptyFolder.isDirectory()) << "an output path must never delete a folder";
    EXPECT_EQ (take.getSize(), takeBytes) << "an output path must never overwrite an input";
    EXPECT_EQ (contentsOf (preset), presetBytes) << "an output path must never overwrite an input";
    EXPECT_TRUE (std::filesystem::is_character_file ("/dev/null")) << "an output path must never replace a device";
    EXPECT_TRUE (std::filesystem::is_fifo (fifo.getFullPathName().toStdString())) << "an output path must never replace a FIFO";
    for (const auto* name : { "o1.wav", "o2.wav", "o3.wav", "o4.wav", "o5.wav", "sibling/o9.wav", "climber/sibling" })
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
    for (const auto* name : { "new", "new-at-chain-end", "new-parent" })
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name << ": nothing written, no folder made";

    folder.deleteRecursively();
}

// A folder swapped for a link to the other output's folder while the host renders, as a script or
// a sync tool may do during a long run: each output still lands in the folder its path led to when
// the run began, and the folder the link leads to gains nothing.
TEST (CommandLineHost, WritesEachOutputIntoTheFolderItChecked)
{
    const struct
    {
        const char* name;
        bool renderSwapped; // else the state's folder
    } cases[] = {
        { "the state's folder swapped for a link to the render's", false },
        { "the render's folder swapped for a link to the state's", true },
    };

    // Over 20 s, so the host shows its progress, which starts once every check is made; the render
    // then takes two seconds or more, and the folder is swapped as soon as the progress shows.
    constexpr int seconds = 60;

    for (const auto& c : cases)
    {
        const auto folder = scratchFolder();
        const auto kept = folder.getChildFile ("kept"), swapped = folder.getChildFile ("swapped"), moved = folder.getChildFile ("moved");
        ASSERT_TRUE (kept.createDirectory() && swapped.createDirectory()) << c.name;
        const auto render = (c.renderSwapped ? swapped : kept).getChildFile ("x.wav");
        const auto state = (c.renderSwapped ? kept : swapped).getChildFile ("x.wav");

        const auto run = runHost ({ "--seconds", juce::String (seconds), "--output", render.getFullPathName(), "--save-state", state.getFullPathName() },
                                  addressSpaceLimitKb, [&] (const juce::File& log)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + runTimeLimitMs;
            while (! log.loadFileAsString().contains ("rendering") && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (1);

            std::error_code error;
            std::filesystem::rename (swapped.getFullPathName().toStdString(), moved.getFullPathName().toStdString(), error);
            EXPECT_FALSE (error) << c.name << ": " << error.message();
            std::filesystem::create_directory_symlink ("kept", swapped.getFullPathName().toStdString(), error);
            EXPECT_FALSE (error) << c.name << ": " << error.message();
            EXPECT_EQ (moved.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << c.name << ": swapped before the host wrote into it";
        });
        ASSERT_EQ (run.exitCode, 0) << c.name << ": " << run.output;

        const auto renderWritten = (c.renderSwapped ? moved : kept).getChildFile ("x.wav");
        const auto stateWritten = (c.renderSwapped ? kept : moved).getChildFile ("x.wav");
        EXPECT_EQ (readWav (renderWritten).getNumSamples(), seconds * 48000) << c.name << ": the render, in its folder";
        const auto stateBytes = contentsOf (stateWritten);
        EXPECT_TRUE (stateBytes.getSize() > 8 && juce::ByteOrder::littleEndianInt (stateBytes.getData()) == 0x21324356u)
            << c.name << ": the state, in its folder";
        for (const auto& written : { kept, moved })
            EXPECT_EQ (written.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << c.name << ": " << written.getFileName() << " holds its one output";

        folder.deleteRecursively();
    }
}

TEST (CommandLineHost, AppliesStoredPresetValuesAsThePlugInDoes)
{
    // The plug-in's stored-value table, through --preset: each value as the plug-in's own preset
    // load takes it, read back through --list, and a value the parameter runs read back exactly
    // from the state --save-state writes, which holds what each parameter runs.
    juce::String error;
    const auto plugin = brelvahost::loadPlugin (bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto folder = scratchFolder();
    const auto presetFile = folder.getChildFile ("values.brelva_preset");
    const auto stateFile = folder.getChildFile ("values.state");

    for (const auto& c : brelvatest::storedValueCases())
    {
        const auto context = juce::String (c.id) + " = \"" + c.value.toString() + "\"" + (c.value.isVoid() ? " (no value)" : "");
        auto* parameter = brelvahost::findParameterById (*plugin, c.id);
        ASSERT_NE (parameter, nullptr) << context;

        // Listed first with another value, so that a value skipped instead of giving the default
        // shows; the plug-in takes the last of two nodes for one parameter.
        juce::XmlElement preset ("BrelvaValueTree");
        auto* before = preset.createNewChildElement ("PARAM");
        before->setAttribute ("id", c.id);
        before->setAttribute ("value", 0.5);
        auto* node = preset.createNewChildElement ("PARAM");
        node->setAttribute ("id", c.id);
        if (! c.value.isVoid())
            node->setAttribute ("value", c.value.toString());
        ASSERT_TRUE (presetFile.replaceWithText (preset.toString())) << context;

        const auto run = runHost ({ "--preset", presetFile.getFullPathName(), "--list", "--save-state", stateFile.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << context << ": " << run.output;

        const auto expected = c.usable ? brelvahost::normalisedForRealValue (*parameter, c.expected) : parameter->getDefaultValue();
        EXPECT_NEAR (listedValue (run.output, parameter->getParameterIndex(), parameter->getName (64)), expected, 2.0e-6f) << context;

        if (c.runsExactly)
        {
            const auto saved = pluginStateOf (stateFile).getChildWithProperty ("id", c.id);
            EXPECT_EQ (static_cast<float> (saved.getProperty ("value")), c.expected) << context << ": runs " << saved.getProperty ("value").toString();
        }
    }

    folder.deleteRecursively();
}

TEST (CommandLineHost, RefusesHostileAudioAndStateFilesInBoundedTimeAndMemory)
{
    const auto folder = scratchFolder();
    const auto output = folder.getChildFile ("out.wav");
    const auto savedState = folder.getChildFile ("saved.state");

    const auto make = [&folder] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    // 108 bytes: over 64 bits per sample the WAV reader divides the byte rate by the rate.
    const auto sixtyFiveBits = make ("65-bit.wav", riffWave (1, 1, 0xffffffffu, 0x80000000u, 65, 108));
    // Frames of 8,000 bytes, wider than what the readers copy through per turn.
    const auto wideWav = make ("2000-channels.wav", riffWave (3, 2000, 48000, 48000u * 8000u, 32, 8 * 1024));
    const auto wideAiff = make ("2000-channels.aiff", aiff (2000, 32, 1));

    // A metadata chunk whose length, allocated as claimed, is 4 GB.
    juce::MemoryOutputStream instrument;
    instrument.write ("INST", 4);
    instrument.writeIntBigEndian ((int) 0xfffffff0);
    instrument.writeRepeatedByte (0, 20);
    const auto hugeChunk = make ("huge-chunk.aiff", aiff (1, 16, 100, instrument.getMemoryBlock()));

    // A sampler chunk that claims 4 GB, which the WAV reader allocates as claimed (and writes
    // into unchecked when that fails), before samples of 100 frames.
    juce::MemoryOutputStream samplerChunk;
    samplerChunk.write (riffWave (1, 1, 48000, 96000, 16, 36).getData(), 36);
    samplerChunk.write ("smpl", 4);
    samplerChunk.writeInt ((int) 0xfffffff0);
    samplerChunk.writeRepeatedByte (0, 60);
    samplerChunk.write ("data", 4);
    samplerChunk.writeInt (200);
    samplerChunk.writeRepeatedByte (0, 200);
    auto samplerBytes = samplerChunk.getMemoryBlock();
    for (size_t i = 0; i < 4; ++i)
        samplerBytes[4 + i] = (char) ((samplerBytes.getSize() - 8) >> (8 * i));
    const auto hugeWavChunk = make ("huge-chunk.wav", samplerBytes);

    // 64 KB of samples after a 320 KB chunk, with a header claiming samples as long as the whole
    // file: the reader would make up the last 320 KB as silence.
    juce::MemoryOutputStream shortData;
    {
        const int junkBytes = 320 * 1024, sampleBytes = 64 * 1024;
        const int fileBytes = 36 + 8 + junkBytes + 8 + sampleBytes;
        shortData.write (riffWave (1, 1, 48000, 96000, 16, (size_t) fileBytes).getData(), 36); // up to the samples
        shortData.write ("JUNK", 4);
        shortData.writeInt (junkBytes);
        shortData.writeRepeatedByte (0, (size_t) junkBytes);
        shortData.write ("data", 4);
        shortData.writeInt (fileBytes);
        shortData.writeRepeatedByte (1, (size_t) sampleBytes);
    }
    const auto shortWav = make ("short.wav", shortData.getMemoryBlock());

    // A format chunk and a data chunk of no samples.
    const auto emptyWav = make ("empty.wav", riffWave (1, 1, 48000, 96000, 16, 44));

    // 65 channels: one more than the host reads.
    const auto sixtyFiveChannels = make ("65-channels.wav", riffWave (3, 65, 48000, 48000u * 260u, 32, 44 + 260 * 16));

    // A metadata chunk shorter than the file that still ends past it.
    const auto endsPastFile = [] (int length)
    {
        juce::MemoryOutputStream chunk;
        chunk.write ("INST", 4);
        chunk.writeIntBigEndian (length);
        chunk.writeRepeatedByte (0, 20);
        return aiff (1, 16, 100, chunk.getMemoryBlock());
    };
    const auto aiffBytes = (int) endsPastFile (0).getSize();
    const auto chunkPastEnd = make ("chunk-past-end.aiff", endsPastFile (aiffBytes - 20));

    // RF64 files whose data size the WAV reader takes from the ds64 chunk right after "WAVE", and
    // when that is 0 from the data chunk's own 32-bit length. Their 8 bytes of samples are a chunk
    // header that hides a second format chunk, of 65 bits at 0xFFFFFFFF Hz, from a walk that reads
    // either rule otherwise (taking a size of 0 as 0, a later ds64's size, or the 32-bit length
    // where the ds64 gives one); the reader would divide by that rate.
    const auto rf64 = [] (std::initializer_list<juce::int64> dataSizes, juce::uint32 dataChunkLength)
    {
        juce::MemoryOutputStream chunks;
        const auto ds64 = [&chunks] (juce::int64 dataSize)
        {
            chunks.write ("ds64", 4);
            chunks.writeInt (28);
            chunks.writeInt64 (0); // the RIFF size, filled in below
            chunks.writeInt64 (dataSize);
            chunks.writeInt64 (0);
            chunks.writeInt (0);
        };
        const auto format = [&chunks] (juce::uint32 rate, juce::uint32 byteRate, int bits)
        {
            chunks.write ("fmt ", 4);
            chunks.writeInt (16);
            chunks.writeShort (1);
            chunks.writeShort (1);
            chunks.writeInt ((int) rate);
            chunks.writeInt ((int) byteRate);
            chunks.writeShort (2);
            chunks.writeShort ((short) bits);
        };

        auto first = true;
        for (const auto size : dataSizes)
        {
            ds64 (size);
            if (std::exchange (first, false))
                format (48000, 96000, 16);
        }
        chunks.write ("data", 4);
        chunks.writeInt ((int) dataChunkLength);
        chunks.write ("JUNK", 4); // the 8 bytes of samples
        chunks.writeInt (24);
        format (0xffffffffu, 0x80000000u, 65);
        chunks.write ("JUNK", 4);
        chunks.writeInt (0);

        juce::MemoryOutputStream file;
        file.write ("RF64", 4);
        file.writeInt (-1);
        file.write ("WAVE", 4);
        file << chunks.getMemoryBlock();
        auto bytes = file.getMemoryBlock();
        const auto riffSize = (juce::int64) bytes.getSize() - 8;
        for (size_t i = 0; i < 8; ++i)
            bytes[20 + i] = (char) (riffSize >> (8 * i));
        return bytes;
    };
    const auto rf64EmptyData = make ("rf64-empty-data.wav", rf64 ({ 0 }, 8));
    const auto rf64TwoDs64 = make ("rf64-two-ds64.wav", rf64 ({ 8, 32 }, 0xffffffffu));
    ASSERT_EQ (rf64EmptyData.getSize(), 120);

    // Real FLAC and Ogg Vorbis streams of 0.1 s whose headers claim far more: a claim costs nothing.
    juce::FlacAudioFormat flac;
    const auto shortFlac = folder.getChildFile ("short.flac");
    writeAudio (flac, shortFlac, toneBurst (1, 48000.0, 0.1), 48000.0, 16);
    const auto shortFlacBytes = contentsOf (shortFlac);
    ASSERT_EQ (juce::String ((const char*) shortFlacBytes.getData(), 4), "fLaC");

    // 199,999,999 frames, with 25 KB of padding: few enough frames per byte to pass for a file of
    // long constant blocks.
    auto longFlacBytes = flacWithBlock (shortFlacBytes, 1, 25'000, juce::MemoryBlock (25'000, true), true);
    setStreamInfoFields (longFlacBytes, (streamInfoFields (longFlacBytes) & ~((juce::uint64 { 1 } << 36) - 1)) | 199'999'999);
    const auto longFlac = make ("long.flac", longFlacBytes);

    // Its stream information, then a picture block that claims a megabyte and runs past the end.
    const auto pictureFlac = make ("picture.flac", flacWithBlock (shortFlacBytes, 6, 1 << 20, juce::MemoryBlock (100, true), false));

    // Stream information of one channel of 4 bits before frames of two channels of 16 bits.
    const auto stereoFlac = folder.getChildFile ("stereo.flac");
    writeAudio (flac, stereoFlac, toneBurst (2, 48000.0, 0.1), 48000.0, 16);
    auto mismatchBytes = contentsOf (stereoFlac);
    setStreamInfoFields (mismatchBytes, (streamInfoFields (mismatchBytes) & ~(juce::uint64 { 0xff } << 36)) | (juce::uint64 { 3 } << 36));
    const auto mismatchFlac = make ("mismatch.flac", mismatchBytes);

    // 199,000,000 frames of real silence in 48 KB: more audio than the test's 1 GB of address
    // space holds, so the host runs out of memory as it reads.
    const auto silentFlac = make ("silent.flac", flacOfSilence (3037));

    // Frames of two channels of 16 bits at 48 kHz, each field of the stream information made
    // unlike them alone.
    const auto streamInfoSays = [&] (const char* name, int shift, juce::uint64 mask, juce::uint64 value)
    {
        auto bytes = contentsOf (stereoFlac);
        setStreamInfoFields (bytes, (streamInfoFields (bytes) & ~(mask << shift)) | (value << shift));
        return make (name, bytes);
    };
    const auto monoInfoFlac = streamInfoSays ("mono-info.flac", 41, 7, 0);
    const auto twentyFourBitInfoFlac = streamInfoSays ("24-bit-info.flac", 36, 0x1f, 23);
    const auto otherRateInfoFlac = streamInfoSays ("44k-info.flac", 44, 0xfffff, 44100);

    // One byte of its last frame's samples changed: the frame no longer matches its checksum.
    auto damagedFlacBytes = contentsOf (stereoFlac);
    damagedFlacBytes[damagedFlacBytes.getSize() - 20] ^= 0x5a;
    const auto damagedFlac = make ("damaged.flac", damagedFlacBytes);

    // 200,012,820 frames of real silence in 44 KB: past the bound, and claimed so.
    const auto tooLongFlac = make ("too-long.flac", flacOfSilence (3052));

    // 67,107,840 frames of real silence: in the address space a run gets for it, the decoded
    // input fits (268 MB, and 402 MB as its buffer last grows), the input and a stereo render
    // (537 MB more) do not.
    const auto longSilentFlac = make ("long-silence.flac", flacOfSilence (1024));
    constexpr int longSilentFlacAddressSpaceKb = 768 * 1024;

    // Noise, which fills several pages: in a stream of one, the decoder takes the last page's
    // position for where the stream starts.
    juce::AudioBuffer<float> noise (1, 48000);
    juce::Random random (7);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, 0.25f * (random.nextFloat() - 0.5f));
    const auto shortOggBytes = testing_support::oggVorbisOf (noise, 48000.0);
    const auto oggClaiming = [&] (const char* name, juce::int64 frames)
    {
        const auto bytes = testing_support::withLastGranule (shortOggBytes, frames);
        EXPECT_GT (bytes.getSize(), 0u) << name;
        return make (name, bytes);
    };
    const auto longOgg = oggClaiming ("long.ogg", 145'000'000);
    // At the bound the claim is taken, and the audio then ends before it; one frame more is refused
    // before anything is decoded.
    const auto oggAtBound = oggClaiming ("at-bound.ogg", brelvahost::maxRenderFrames);
    const auto oggPastBound = oggClaiming ("past-bound.ogg", brelvahost::maxRenderFrames + 1);

    // Two links of a tenth of a second, the second of another rate or other channels.
    const auto chained = [&] (const char* name, int secondChannels, double secondRate)
    {
        return make (name, testing_support::chainedOgg ({ testing_support::oggVorbisOf (toneBurst (1, 48000.0, 0.1), 48000.0),
                                                          testing_support::oggVorbisOf (toneBurst (secondChannels, secondRate, 0.1), secondRate) }));
    };
    const auto chainedRates = chained ("chained-rates.ogg", 1, 44100.0);
    const auto chainedChannels = chained ("chained-channels.ogg", 2, 48000.0);

    // 90 KB of the binary XML form, nested 30,000 deep.
    juce::String deep;
    for (int i = 0; i < 30'000; ++i)
        deep << "<a>";
    const auto deepState = make ("deep.state", binaryXml (deep));

    const auto textState = folder.getChildFile ("text.state");
    textState.replaceWithText ("not a state at all\n");

    // Well formed, but the stream inside is not one the plug-in takes.
    juce::MemoryBlock garbage (64);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) (i * 37 + 11);
    const auto garbageState = make ("garbage.state", binaryXml ("<VST3PluginState><IComponent>" + garbage.toBase64Encoding()
                                                                + "</IComponent></VST3PluginState>"));
    // A base64 stream whose size, allocated before it is decoded, is 2 GB.
    const auto hugeState = make ("huge.state", binaryXml ("<VST3PluginState><IComponent>2000000000.AAAA</IComponent></VST3PluginState>"));

    const struct
    {
        const char* name;
        juce::File file;
        const char* option;
        const char* reason;
        int addressSpaceKb = addressSpaceLimitKb;
    } cases[] = {
        { "a WAV of 65 bits per sample at 0xFFFFFFFF Hz", sixtyFiveBits, "--input", "65 bits per sample" },
        { "a WAV of 2,000 channels", wideWav, "--input", "2000 channels" },
        { "an AIFF of 2,000 channels", wideAiff, "--input", "2000 channels" },
        { "an AIFF with a chunk claiming 4 GB", hugeChunk, "--input", "runs past the end of the file" },
        { "a WAV with a chunk claiming 4 GB", hugeWavChunk, "--input", "runs past the end of the file" },
        { "a WAV of 65 channels", sixtyFiveChannels, "--input", "65 channels; at most 64" },
        { "a WAV of no samples", emptyWav, "--input", "input file holds no audio" },
        { "an AIFF with a chunk shorter than the file that ends past it", chunkPastEnd, "--input", "runs past the end of the file" },
        { "an RF64 whose ds64 data size is 0, hiding a format chunk", rf64EmptyData, "--input", "65 bits per sample" },
        { "an RF64 with a second ds64 chunk of another data size, hiding a format chunk", rf64TwoDs64, "--input", "65 bits per sample" },
        { "a 30 KB FLAC claiming 199,999,999 frames", longFlac, "--input", "ends before the audio its header claims" },
        { "a FLAC whose picture runs past its end, with no frames", pictureFlac, "--input", "ends before the audio its header claims" },
        { "a FLAC whose stream information contradicts its frames", mismatchFlac, "--input", "do not match its stream information" },
        { "a FLAC whose stream information says one channel", monoInfoFlac, "--input", "do not match its stream information" },
        { "a FLAC whose stream information says 24 bits", twentyFourBitInfoFlac, "--input", "do not match its stream information" },
        { "a FLAC whose stream information says 44.1 kHz", otherRateInfoFlac, "--input", "do not match its stream information" },
        { "a FLAC with a byte of a frame changed", damagedFlac, "--input", "is damaged: a FLAC frame fails its checksum" },
        { "a FLAC of more audio than memory holds", silentFlac, "--input", "out of memory" },
        { "a FLAC of more frames than the host renders", tooLongFlac, "--input", "input is too long (more than 200000000 frames)" },
        { "a FLAC whose render does not fit in memory beside it", longSilentFlac, "--input", "not enough memory to render", longSilentFlacAddressSpaceKb },
        { "a chained Ogg Vorbis whose links differ in rate", chainedRates, "--input", "is a chained Ogg stream whose links differ" },
        { "a chained Ogg Vorbis whose links differ in channels", chainedChannels, "--input", "is a chained Ogg stream whose links differ" },
        { "an Ogg Vorbis whose last page claims 145,000,000 frames", longOgg, "--input", "ends before the audio its header claims" },
        { "an Ogg Vorbis whose last page claims 200,000,000 frames", oggAtBound, "--input", "of 200000000 frames)" },
        { "an Ogg Vorbis whose last page claims 200,000,001 frames", oggPastBound, "--input", "input is too long (more than 200000000 frames)" },
        { "a WAV whose samples end 320 KB before its header says", shortWav, "--input", "ends before" },
        { "a state nested 30,000 deep", deepState, "--load-state", "not a state saved by brelva-host (its XML" },
        { "a text file as the state", textState, "--load-state", "not a state saved by brelva-host (no binary XML" },
        { "a state whose stream the plug-in refuses", garbageState, "--load-state", "not a state saved by brelva-host (the plug-in would refuse" },
        { "a state whose stream claims 2 GB", hugeState, "--load-state", "not a state saved by brelva-host (its state stream is larger" },
    };

    for (const auto& c : cases)
    {
        const auto before = contentsOf (c.file);
        const auto run = runHost ({ c.option, c.file.getFullPathName(), "--output", output.getFullPathName(),
                                    "--save-state", savedState.getFullPathName() },
                                  c.addressSpaceKb);

        expectRefusal (run, c.name, c.reason);
        EXPECT_FALSE (output.exists()) << c.name;
        EXPECT_FALSE (savedState.exists()) << c.name;
        EXPECT_EQ (temporaryFilesIn (folder), juce::StringArray()) << c.name;
        EXPECT_EQ (contentsOf (c.file), before) << c.name;
    }

    folder.deleteRecursively();
}

TEST (CommandLineHost, ReadsEveryFormatItChecksAndRestoresItsOwnState)
{
    const auto folder = scratchFolder();
    // Two seconds: more than one of the slices the host reads in.
    constexpr double rate = 44100.0, seconds = 2.0;
    const int takeFrames = (int) (rate * seconds);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    // A tenth of a second of the take in an Ogg stream of its own: one page of audio, as a short
    // link of a stream capture is.
    constexpr int linkFrames = 4410;
    const auto link = testing_support::oggVorbisOf (toneBurst (2, rate, (double) linkFrames / rate), rate);
    const auto chainedAfterLink = [&link] (const juce::MemoryBlock& take) { return testing_support::chainedOgg ({ link, take }); };

    // A text chunk of odd length, and the byte that pads it to an even end, in front of the
    // format chunk.
    const auto withOddChunk = [] (const juce::MemoryBlock& file)
    {
        const auto* bytes = static_cast<const char*> (file.getData());
        juce::MemoryOutputStream out;
        out.write (bytes, 4);
        out.writeIntBigEndian (static_cast<int> (juce::ByteOrder::bigEndianInt (bytes + 4) + 14));
        out.write (bytes + 8, 4);
        out.write ("ANNO", 4);
        out.writeIntBigEndian (5);
        out.write ("Take!", 5);
        out.writeByte (0);
        out.write (bytes + 12, file.getSize() - 12);
        return out.getMemoryBlock();
    };

    const struct
    {
        juce::AudioFormat& format;
        const char* name;
        int bits;
        std::function<juce::MemoryBlock (const juce::MemoryBlock&)> edit = {};
        int channels = 2;
        int frames = takeFrames; // what the render holds
        int framesOff = 0; // how far from that the decoder may end
    } formats[] = {
        { wav, "take16.wav", 16 }, { wav, "take24.wav", 24 }, { wav, "takefloat.wav", 32 },
        { aiffFormat, "take16.aiff", 16 }, { aiffFormat, "take24.aiff", 24 }, { flac, "take16.flac", 16 }, { flac, "take24.flac", 24 },
        { flac, "tagged.flac", 16, withId3Tag }, { ogg, "take.ogg", 16 },
        { wav, "64-channels.wav", 16, {}, 64 },
        { aiffFormat, "odd-chunk.aiff", 16, withOddChunk },
        { ogg, "chained.ogg", 16, chainedAfterLink, 2, linkFrames + takeFrames },
        // Without the last page's position the decoder cannot tell where in its last packet the
        // take ends: it cuts the packet short (position 0) or keeps the encoder's padding (-1),
        // at most half a long block, 1,024 frames at this rate.
        { ogg, "unfinished.ogg", 16, [] (const juce::MemoryBlock& take) { return testing_support::withLastGranule (take, 0); }, 2, takeFrames, 1024 },
        { ogg, "no-last-position.ogg", 16, [] (const juce::MemoryBlock& take) { return testing_support::withLastGranule (take, -1); }, 2, takeFrames, 1024 },
    };

    for (const auto& f : formats)
    {
        const auto input = folder.getChildFile (f.name);
        const auto output = folder.getChildFile (juce::String (f.name) + ".out.wav");
        writeAudio (f.format, input, toneBurst (f.channels, rate, seconds), rate, f.bits);
        if (f.edit)
        {
            const auto edited = f.edit (contentsOf (input));
            ASSERT_GT (edited.getSize(), 0u) << f.name;
            input.replaceWithData (edited.getData(), edited.getSize());
        }

        const auto run = runHost ({ "--input", input.getFullPathName(), "--output", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << f.name << ": " << run.output;
        const auto rendered = readWav (output);
        EXPECT_NEAR (rendered.getNumSamples(), f.frames, f.framesOff) << f.name;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (output.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << f.name;
        EXPECT_EQ (reader->sampleRate, rate) << f.name << ": rendered at the file's rate";
        EXPECT_GT (rmsDb (rendered, 0), -40.0f) << f.name;
    }

    // A state the host saved restores, values and all.
    const auto state = folder.getChildFile ("mine.state");
    ASSERT_EQ (runHost ({ "--set", "drive=0.37", "--set", "delayTime=4", "--save-state", state.getFullPathName() }).exitCode, 0);
    const auto restored = runHost ({ "--load-state", state.getFullPathName(), "--list" });
    ASSERT_EQ (restored.exitCode, 0) << restored.output;
    EXPECT_TRUE (restored.output.contains ("37.0 %")) << restored.output;
    EXPECT_TRUE (restored.output.contains ("1/16 ")) << restored.output;

    // That state padded to the largest the plug-in takes, the wrapper's trailer after it: taken
    // by --load-state, saved again by --save-state, and that save taken in turn.
    const auto largest = folder.getChildFile ("largest.state");
    {
        const auto xml = testing_support::hostStateXml (contentsOf (state));
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        ASSERT_NE (component, nullptr) << "a saved state holds the component's stream";
        const auto componentState = testing_support::stateBeforeWrapperTrailer (testing_support::componentStreamIn (xml.get()));
        ASSERT_FALSE (componentState.isEmpty()) << "the component's stream ends in the wrapper's trailer";

        auto largestStream = testing_support::largestStateOf (juce::ValueTree::readFromData (componentState.getData(), componentState.getSize()));
        ASSERT_EQ (largestStream.getSize(), tolvo::StateBlobLimits {}.maxBytes);
        const auto trailer = testing_support::wrapperTrailer();
        largestStream.append (trailer.getData(), trailer.getSize());

        component->deleteAllTextElements();
        component->addTextElement (largestStream.toBase64Encoding());
        const auto file = binaryXml (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        ASSERT_TRUE (largest.replaceWithData (file.getData(), file.getSize()));
    }

    const auto resaved = folder.getChildFile ("resaved.state");
    const auto resave = runHost ({ "--load-state", largest.getFullPathName(), "--save-state", resaved.getFullPathName() });
    ASSERT_EQ (resave.exitCode, 0) << "the largest state: " << resave.output;
    const auto reopened = runHost ({ "--load-state", resaved.getFullPathName(), "--list" });
    ASSERT_EQ (reopened.exitCode, 0) << "the largest state, saved again: " << reopened.output;
    EXPECT_TRUE (reopened.output.contains ("37.0 %")) << "the largest state, saved again: " << reopened.output;

    folder.deleteRecursively();
}
