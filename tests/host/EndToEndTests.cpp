// Every factory preset through the built Brelva.vst3, as a DAW runs it: bounded output, a tail
// that dies away, a bit-exact bypass and a host state that restores the same sound.

#include <gtest/gtest.h>

#include "host/PluginHost.h"
#include "host/TestSignal.h"
#include "support/AudioChecks.h"

#include <BinaryResources.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using testing_support::allFinite;

namespace
{
const juce::File bundle { BRELVA_VST3_BUNDLE };
constexpr int blockSize = 512;

// Four syllables of the test voice, the last ending in a sibilant; it stops as that syllable fades
// out, and its middle is a syllable boundary. Kept short: the tail is what costs.
constexpr double voiceSeconds = 1.28;
constexpr double tailSeconds = 4.0;
constexpr double windowSeconds = 0.1;

// A limiter sits after the "Comp" gains, so what remains is the output gain (x2.2 at most in the
// factory set) and the effect returns: the loudest preset measured 2.6 times the input peak.
// Eight times leaves room for that without letting a runaway stage through.
constexpr float maximumPeakRatio = 8.0f;

// Echoes arrive in bursts, so one 100 ms window may be louder than the one before it. The tail's
// upper envelope is the loudest window of the last 1.1 s (the longest factory echo, a half note at
// 120 BPM, plus one window); no window may rise above it by more than 1 dB. Measured: none rises
// above it at all.
constexpr double envelopeSeconds = 1.1;
constexpr float riseToleranceDb = 1.0f;

// After 4 s the tail must sit well below the voice: its last half second at least 20 dB under the
// loudest window of the voice's last half second. The slowest factory tail (0.6 feedback on a
// ping-pong half note, with the reverbs) measured 32 dB down.
constexpr float requiredFallDb = 20.0f;

struct FactoryPreset
{
    juce::String name;
    juce::String xml;
    int numParameters = 0;
};

std::vector<FactoryPreset> embeddedFactoryPresets()
{
    std::vector<FactoryPreset> presets;
    for (int i = 0; i < BinaryResources::namedResourceListSize; ++i)
    {
        const juce::String file (BinaryResources::originalFilenames[i]);
        if (! file.endsWith (".brelva_preset"))
            continue;

        int size = 0;
        const auto* data = BinaryResources::getNamedResource (BinaryResources::namedResourceList[i], size);
        FactoryPreset preset { file.upToLastOccurrenceOf (".", false, false), juce::String::fromUTF8 (data, size) };
        if (const auto xml = juce::parseXML (preset.xml))
            preset.numParameters = xml->getNumChildElements();
        presets.push_back (preset);
    }
    return presets;
}

std::unique_ptr<juce::AudioPluginInstance> load (double rate)
{
    juce::String error;
    auto plugin = brelvahost::loadPlugin (bundle, rate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

std::unique_ptr<juce::AudioPluginInstance> loadWithPreset (double rate, const FactoryPreset& preset)
{
    auto plugin = load (rate);
    if (plugin == nullptr)
        return plugin;

    juce::String error;
    EXPECT_GE (brelvahost::applyPresetXml (*plugin, preset.xml, error), 28) << preset.name << ": " << error;
    return plugin;
}


juce::AudioBuffer<float> copyOf (const juce::AudioBuffer<float>& source, int start, int length)
{
    juce::AudioBuffer<float> part (source.getNumChannels(), length);
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        part.copyFrom (ch, 0, source, ch, start, length);
    return part;
}

// RMS over both channels of each whole window in [start, end).
std::vector<float> windowLevels (const juce::AudioBuffer<float>& buffer, int start, int end, int window)
{
    std::vector<float> levels;
    for (int i = start; i + window <= end; i += window)
        levels.push_back (brelvahost::measureLevels (copyOf (buffer, i, window)).rms);
    return levels;
}

float toDb (float gain)
{
    return juce::Decibels::gainToDecibels (gain, -300.0f);
}

// Runs [start, end) of `audio` in place through an already prepared plug-in, in host-sized blocks.
void processRange (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio, int start, int end)
{
    juce::MidiBuffer midi;
    for (int i = start; i < end; i += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), i, juce::jmin (blockSize, end - i));
        plugin.processBlock (block, midi);
        midi.clear();
    }
}

juce::AudioBuffer<float> voiceThenSilence (double rate)
{
    const auto voice = brelvahost::makeVocalTestSignal (rate, voiceSeconds);
    juce::AudioBuffer<float> input (2, voice.getNumSamples() + juce::roundToInt (tailSeconds * rate));
    input.clear();
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, 0, voice, ch, 0, voice.getNumSamples());
    return input;
}

// One slice of the factory presets at one rate. The slices let a parallel test run share the
// work; the state round trip checks a path that does not depend on the rate, so it runs at one.
struct Slice
{
    double rate = 48000.0;
    int index = 0;
    int count = 1;
    bool stateRoundTrip = true;
};

void PrintTo (const Slice& slice, std::ostream* out)
{
    *out << slice.rate << " Hz, ";
    if (slice.count == 1)
        *out << "every preset";
    else
        *out << "presets " << slice.index << ", " << slice.index + slice.count << ", ...";
}

std::string sliceName (const ::testing::TestParamInfo<Slice>& test)
{
    const auto& slice = test.param;
    auto name = std::to_string (juce::roundToInt (slice.rate)) + "Hz";
    if (slice.count > 1)
        name += "_" + std::to_string (slice.index + 1) + "of" + std::to_string (slice.count);
    return name;
}

class EveryFactoryPreset : public ::testing::TestWithParam<Slice>
{
};
} // namespace

TEST (FactoryPresetResources, AllSixtyEightAreEmbeddedAndParse)
{
    const auto presets = embeddedFactoryPresets();
    EXPECT_EQ (presets.size(), 68u);
    for (const auto& preset : presets)
        EXPECT_GE (preset.numParameters, 28) << preset.name;
}

// Per preset: the voice and 4 s of silence through one instance whose host state is saved halfway
// through the voice, as a DAW saves a project during playback; then the same instance bypassed.
TEST_P (EveryFactoryPreset, StaysBoundedDiesAwayBypassesExactlyAndRestoresFromItsState)
{
    const auto slice = GetParam();
    const auto rate = slice.rate;
    const auto input = voiceThenSilence (rate);
    const auto voiceLength = juce::roundToInt (voiceSeconds * rate);
    const auto half = voiceLength / 2;
    const auto inputPeak = brelvahost::measureLevels (input).peak;
    const auto window = juce::roundToInt (windowSeconds * rate);
    const auto envelopeWindows = static_cast<std::ptrdiff_t> (std::ceil (envelopeSeconds / windowSeconds));
    const auto presets = embeddedFactoryPresets();
    const auto voice = copyOf (input, 0, voiceLength);
    const auto secondHalf = copyOf (input, half, voiceLength - half);

    // One instance stays loaded throughout, so the module is not loaded afresh for every preset.
    const auto keeper = load (rate);
    ASSERT_NE (keeper, nullptr);

    for (auto p = static_cast<size_t> (slice.index); p < presets.size(); p += static_cast<size_t> (slice.count))
    {
        const auto& preset = presets[p];
        const auto where = preset.name + " at " + juce::String (rate) + " Hz";
        const auto plugin = loadWithPreset (rate, preset);
        ASSERT_NE (plugin, nullptr);

        auto output = input;
        juce::MemoryBlock state;
        plugin->setRateAndBufferSizeDetails (rate, blockSize);
        plugin->prepareToPlay (rate, blockSize);
        processRange (*plugin, output, 0, half);
        plugin->getStateInformation (state);
        processRange (*plugin, output, half, output.getNumSamples());
        plugin->releaseResources();

        ASSERT_TRUE (allFinite (output)) << where;
        EXPECT_LT (brelvahost::measureLevels (output).peak, maximumPeakRatio * inputPeak) << where;

        const auto voiceLevels = windowLevels (output, voiceLength - juce::roundToInt (0.5 * rate), voiceLength, window);
        const auto tailLevels = windowLevels (output, voiceLength, output.getNumSamples(), window);
        ASSERT_EQ (tailLevels.size(), 40u);

        auto history = voiceLevels;
        for (size_t k = 0; k < tailLevels.size(); ++k)
        {
            const auto recent = history.end() - std::min (envelopeWindows, static_cast<std::ptrdiff_t> (history.size()));
            const auto envelope = *std::max_element (recent, history.end());
            EXPECT_LE (toDb (tailLevels[k]), toDb (envelope) + riseToleranceDb)
                << where << ": the tail grows in window " << k << " after the voice stops";
            history.push_back (tailLevels[k]);
        }

        const auto voiceLevel = *std::max_element (voiceLevels.begin(), voiceLevels.end());
        const auto endLevel = *std::max_element (tailLevels.end() - 5, tailLevels.end());
        EXPECT_LE (toDb (endLevel), toDb (voiceLevel) - requiredFallDb) << where << ": the tail has not died away";

        juce::String error;
        ASSERT_TRUE (brelvahost::setRealValue (*brelvahost::findParameter (*plugin, "bypass"), 1.0, error)) << error;
        const auto bypassed = brelvahost::render (*plugin, voice, rate, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < voiceLength; ++i)
                ASSERT_EQ (bypassed.getSample (ch, i), voice.getSample (ch, i))
                    << where << ": bypass changed channel " << ch << " sample " << i;

        if (! slice.stateRoundTrip)
            continue;

        const auto restored = load (rate);
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

        // The state keeps real values and the parameter state maps them back through the skewed
        // ranges, so a value may come back one float step off the one that was saved.
        const auto& saved = plugin->getParameters();
        const auto& loaded = restored->getParameters();
        ASSERT_EQ (saved.size(), loaded.size());
        for (int i = 0; i < saved.size(); ++i)
        {
            // Bypass went on after the save.
            if (saved[i] == plugin->getBypassParameter())
                continue;
            EXPECT_NEAR (loaded[i]->getValue(), saved[i]->getValue(), 1.0e-6f) << where << ": " << saved[i]->getName (64);
        }

        // What follows the saved moment depends on the parameters alone: the restored instance
        // renders exactly what a fresh instance given the same values renders.
        const auto sameValues = load (rate);
        ASSERT_NE (sameValues, nullptr);
        for (int i = 0; i < loaded.size(); ++i)
            sameValues->getParameters()[i]->setValueNotifyingHost (loaded[i]->getValue());

        const auto fromState = brelvahost::render (*restored, secondHalf, rate, blockSize);
        const auto fromValues = brelvahost::render (*sameValues, secondHalf, rate, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < secondHalf.getNumSamples(); ++i)
                ASSERT_EQ (fromState.getSample (ch, i), fromValues.getSample (ch, i))
                    << where << ": restored instance differs, channel " << ch << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, EveryFactoryPreset,
                          ::testing::Values (Slice { 44100.0, 0, 1, false }, Slice { 48000.0, 0, 1, true },
                                             Slice { 96000.0, 0, 2, false }, Slice { 96000.0, 1, 2, false }),
                          sliceName);
