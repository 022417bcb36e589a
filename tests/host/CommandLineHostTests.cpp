// Runs the built command-line host as a user does: a mono take reaches both of the plug-in's
// inputs, a broken render is never shown as silence, and hostile arguments get a one-line error
// without harming the user's files.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
const juce::File hostExecutable { BRELVA_HOST_EXECUTABLE };
const juce::File bundle { BRELVA_VST3_BUNDLE };

struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run runHost (juce::StringArray args)
{
    args.insert (0, hostExecutable.getFullPathName());
    args.insert (1, "--plugin");
    args.insert (2, bundle.getFullPathName());

    juce::ChildProcess process;
    EXPECT_TRUE (process.start (args)) << args.joinIntoString (" ");

    // Read as it runs, so a chatty run never fills the pipe; a run that blocks is killed.
    Run run;
    const auto deadline = juce::Time::getMillisecondCounter() + 120'000u;
    char buffer[4096];

    // JUCE's isRunning reaps the child and keeps its exit code only on the first call that sees
    // it gone; a later call overwrites that code with 0, so it is asked once per turn.
    bool running = true;
    while ((running = process.isRunning()) && juce::Time::getMillisecondCounter() < deadline)
    {
        const auto n = process.readProcessOutput (buffer, sizeof (buffer));
        if (n > 0)
            run.output += juce::String::fromUTF8 (buffer, n);
        else
            juce::Thread::sleep (5);
    }

    if (running)
    {
        process.kill();
        ADD_FAILURE() << "brelva-host did not finish within 120 s: " << args.joinIntoString (" ");
        return run;
    }

    run.output += process.readAllProcessOutput();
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

float rmsDb (const juce::AudioBuffer<float>& audio, int channel)
{
    return juce::Decibels::gainToDecibels (audio.getRMSLevel (channel, 0, audio.getNumSamples()), -200.0f);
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

    const struct
    {
        const char* name;
        juce::StringArray args;
    } cases[] = {
        { "a preset nested 100,000 deep", { "--preset", deepPreset.getFullPathName() } },
        { "a preset that is a FIFO", { "--preset", fifo.getFullPathName() } },
        { "a state that is a FIFO", { "--load-state", fifo.getFullPathName() } },
        { "a WAV whose header claims 2 GB", { "--input", liar.getFullPathName(), "--output", folder.getChildFile ("o1.wav").getFullPathName() } },
        { "a WAV at 4 kHz", { "--input", lowRate.getFullPathName(), "--output", folder.getChildFile ("o2.wav").getFullPathName() } },
        { "--output naming an empty folder", { "--seconds", "0.1", "--output", emptyFolder.getFullPathName() } },
        { "--save-state naming an empty folder", { "--save-state", emptyFolder.getFullPathName() } },
        { "--editor-png naming an empty folder", { "--editor-png", emptyFolder.getFullPathName() } },
        { "--output naming the input", { "--input", take.getFullPathName(), "--output", take.getFullPathName() } },
        { "--save-state naming the input", { "--input", take.getFullPathName(), "--save-state", take.getFullPathName() } },
        { "--block 2.7", { "--block", "2.7", "--seconds", "0.1", "--output", folder.getChildFile ("o3.wav").getFullPathName() } },
    };

    for (const auto& c : cases)
    {
        const auto run = runHost (c.args);
        EXPECT_EQ (run.exitCode, 1) << c.name << ": " << run.output;
        EXPECT_TRUE (run.output.startsWith ("brelva-host: ")) << c.name << ": " << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << c.name << ": one line, not " << run.output;
    }

    EXPECT_TRUE (emptyFolder.isDirectory()) << "an output path must never delete a folder";
    EXPECT_EQ (take.getSize(), takeBytes) << "an output path must never overwrite an input";
    for (const auto* name : { "o1.wav", "o2.wav", "o3.wav" })
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;

    folder.deleteRecursively();
}
