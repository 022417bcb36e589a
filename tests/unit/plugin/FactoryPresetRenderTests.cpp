#include <gtest/gtest.h>

#include "presets/FactoryPresets.h"
#include "support/ProcessorHelpers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Every factory preset, rendered at the common rates, must give exactly the output bits recorded
// in tests/data/factory-preset-renders.txt. The file keeps each preset's parameter values next to
// its renders, and the render applies those values rather than the factory table's, so a retuned
// preset does not invalidate the record.
namespace
{
using namespace testing_support;

constexpr double recordedRates[] = { 44100.0, 48000.0, 96000.0 };
constexpr int renderBlock = 512;
constexpr double soundSeconds = 1.0, tailSeconds = 0.5;

struct RecordedPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values; // parameter id, real value
    std::vector<std::pair<int, juce::String>> hashes;   // rate, hash of the output bits
};

// Shortest text that reads back as the same float.
juce::String exactText (float value)
{
    char text[32] = {};
    const auto result = std::to_chars (std::begin (text), std::end (text), value);
    return juce::String (text, static_cast<size_t> (result.ptr - text));
}

bool readExact (const juce::String& text, float& value)
{
    const auto utf8 = text.trim().toStdString();
    const auto result = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);
    return result.ec == std::errc() && result.ptr == utf8.data() + utf8.size();
}

// 64-bit FNV-1a over every output sample's bit pattern, channels interleaved.
struct BitHash
{
    std::uint64_t value = 14695981039346656037ull;

    void add (const juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                std::uint32_t bits;
                const auto sample = buffer.getSample (ch, i);
                std::memcpy (&bits, &sample, sizeof (bits));
                for (int byte = 0; byte < 4; ++byte)
                {
                    value ^= (bits >> (8 * byte)) & 0xffu;
                    value *= 1099511628211ull;
                }
            }
    }

    juce::String text() const { return juce::String::toHexString (static_cast<juce::int64> (value)).paddedLeft ('0', 16); }
};

// The spoken-vowel signal for soundSeconds, then silence for the tails, in fixed blocks.
juce::String renderHash (const RecordedPreset& preset, double rate)
{
    auto processor = makePrepared (rate, renderBlock);
    for (const auto& [id, value] : preset.values)
    {
        if (auto* parameter = processor->apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        else
            ADD_FAILURE() << preset.name << ": no parameter \"" << id << "\"";
    }
    // Prepared again so every smoother and filter starts from the preset's values.
    processor->prepareToPlay (rate, renderBlock);

    BitHash hash;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, renderBlock);
    const auto soundSamples = static_cast<int> (rate * soundSeconds);
    const auto totalSamples = static_cast<int> (rate * (soundSeconds + tailSeconds));
    for (int done = 0; done < totalSamples; done += renderBlock)
    {
        if (done < soundSamples)
            fillVoice (buffer, done, rate, 0.5f);
        else
            buffer.clear();
        processor->processBlock (buffer, midi);
        hash.add (buffer);
    }
    return hash.text();
}

std::vector<RecordedPreset> presetsFromFactoryTable()
{
    std::vector<RecordedPreset> presets;
    auto processor = makePrepared (44100.0, renderBlock);
    for (const auto& record : tolvo::createFactoryPresets())
    {
        processor->presetManager.loadPreset (record);
        RecordedPreset preset { record.getProperty ("name").toString(), {}, {} };
        for (auto* parameter : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                preset.values.emplace_back (ranged->paramID, ranged->convertFrom0to1 (ranged->getValue()));
        presets.push_back (std::move (preset));
    }
    return presets;
}

juce::String recordText (const std::vector<RecordedPreset>& presets)
{
    juce::String text;
    for (const auto& preset : presets)
    {
        text << "[" << preset.name << "]\n";
        for (const auto& [id, value] : preset.values)
            text << "value " << id << " " << exactText (value) << "\n";
        for (const auto& [rate, hash] : preset.hashes)
            text << "render " << rate << " " << hash << "\n";
    }
    return text;
}

// Any line the format does not know makes the whole record unreadable (an empty list).
std::vector<RecordedPreset> parseRecord (const juce::String& text)
{
    std::vector<RecordedPreset> presets;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.isEmpty())
            continue;
        if (line.startsWith ("[") && line.endsWith ("]"))
        {
            presets.push_back ({ line.substring (1, line.length() - 1), {}, {} });
            continue;
        }

        const auto words = juce::StringArray::fromTokens (line, " ", "");
        float value = 0.0f;
        if (presets.empty() || words.size() != 3)
            return {};
        if (words[0] == "value" && readExact (words[2], value))
            presets.back().values.emplace_back (words[1], value);
        else if (words[0] == "render" && words[1].containsOnly ("0123456789"))
            presets.back().hashes.emplace_back (words[1].getIntValue(), words[2]);
        else
            return {};
    }
    return presets;
}

const juce::File recordFile { juce::String (BRELVA_TEST_DATA_DIR) + "/factory-preset-renders.txt" };

std::string rateName (const ::testing::TestParamInfo<double>& rate)
{
    return std::to_string (static_cast<int> (rate.param)) + "Hz";
}

class FactoryPresetRenders : public ::testing::TestWithParam<double>
{
};

TEST_P (FactoryPresetRenders, MatchTheRecordedOutputBits)
{
    const auto rate = static_cast<int> (GetParam());
    const auto presets = parseRecord (recordFile.loadFileAsString());
    ASSERT_FALSE (presets.empty()) << "a readable record in " << recordFile.getFullPathName();

    for (const auto& preset : presets)
    {
        EXPECT_EQ (preset.values.size(), 30u) << "parameter values of " << preset.name;
        const auto recorded = std::find_if (preset.hashes.begin(), preset.hashes.end(), [rate] (const auto& h) { return h.first == rate; });
        ASSERT_NE (recorded, preset.hashes.end()) << "render of " << preset.name << " at " << rate << " Hz";
        EXPECT_EQ (renderHash (preset, rate), recorded->second) << preset.name << " at " << rate << " Hz (exact bits)";
    }
}

INSTANTIATE_TEST_SUITE_P (AtRate, FactoryPresetRenders, ::testing::ValuesIn (recordedRates),
                          rateName);

// Not a check: run with --gtest_also_run_disabled_tests to write a new record from the current
// factory table and code, to the file named by BRELVA_RECORD_PRESET_RENDERS or over the record.
TEST (FactoryPresetRenderRecord, DISABLED_WriteFromFactoryTable)
{
    const char* target = std::getenv ("BRELVA_RECORD_PRESET_RENDERS");
    const auto file = target != nullptr ? juce::File (juce::String (target)) : recordFile;

    auto presets = presetsFromFactoryTable();
    for (auto& preset : presets)
        for (const auto rate : recordedRates)
            preset.hashes.emplace_back (static_cast<int> (rate), renderHash (preset, rate));
    ASSERT_TRUE (file.replaceWithText (recordText (presets), false, false, "\n")) << "writing " << file.getFullPathName();
}
} // namespace
