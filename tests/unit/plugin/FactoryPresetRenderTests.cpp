#include <gtest/gtest.h>

#include "presets/FactoryPresets.h"
#include "support/ProcessorHelpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

// Every factory preset, rendered at the common rates, must give exactly the output bits recorded
// in tests/data/factory-preset-renders.txt. The file keeps each preset's parameter values next to
// its renders, and the render applies those values rather than the factory table's, so a retuned
// preset does not invalidate the record.
//
// A hash only says that something changed. So that a failure also says how much, every keptStride-th
// output frame of each render is kept as float32 in tests/data/factory-preset-renders.samples.gz
// (the whole renders are some 38 million samples); a render whose bits differ is compared with
// them and reported with its largest difference in dBFS and its residual (difference energy over
// the reference's) in dB. A rounding change lands far down (the output gain times 1 + 1e-7: residual
// -136 to -141 dB), a real one far above (the output high-pass moved from 100 to 120 Hz: -15 dB).
namespace
{
using namespace testing_support;

constexpr double recordedRates[] = { 44100.0, 48000.0, 96000.0 };
constexpr int renderBlock = 512;
constexpr double soundSeconds = 1.0, tailSeconds = 0.5;

// One frame (both channels) in 61 is kept: 2.3 MB compressed for the 204 renders, over a thousand
// frames per render at 44.1 kHz, 1.4 ms apart at most. A real change (a gain, a filter, a stage's
// timing) reaches nearly every sample and cannot fall between them. 61 is odd, so the kept frames
// walk through every position within the 512-sample blocks and a fault at a block edge is seen too.
constexpr int keptStride = 61;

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

// The hash of every output bit and every keptStride-th frame, channels interleaved.
struct Render
{
    juce::String hash;
    std::vector<float> kept;
};

// The spoken-vowel signal for soundSeconds, then silence for the tails, in fixed blocks.
Render render (const RecordedPreset& preset, double rate)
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
    Render result;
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
        for (int i = (keptStride - done % keptStride) % keptStride; i < renderBlock; i += keptStride)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                result.kept.push_back (buffer.getSample (ch, i));
    }
    result.hash = hash.text();
    return result;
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

// The kept frames of every render, by preset name and rate.
using KeptFrames = std::map<std::pair<juce::String, int>, std::vector<float>>;

const juce::String keptFormat = "brelva kept render frames";

// The kept frames sit next to a record file, under its name with ".samples.gz".
juce::File keptFileFor (const juce::File& record)
{
    return record.withFileExtension (".samples.gz");
}

// gzip: format name, stride, count, then per render its name, rate, sample count and samples as
// little-endian float32. Written through a temporary file, so a failed write leaves the old one.
bool writeKept (const juce::File& file, const KeptFrames& kept)
{
    juce::TemporaryFile temporary (file);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;
        {
            juce::GZIPCompressorOutputStream zipped (out, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
            zipped.writeString (keptFormat);
            zipped.writeInt (keptStride);
            zipped.writeInt (static_cast<int> (kept.size()));
            for (const auto& [key, samples] : kept)
            {
                zipped.writeString (key.first);
                zipped.writeInt (key.second);
                zipped.writeInt (static_cast<int> (samples.size()));
                for (const auto sample : samples)
                    zipped.writeFloat (sample);
            }
        }
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

// A missing, foreign, truncated or differently strided file reads as empty.
KeptFrames readKept (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::GZIPDecompressorInputStream zipped (new juce::FileInputStream (file), true, juce::GZIPDecompressorInputStream::gzipFormat);
    if (zipped.readString() != keptFormat || zipped.readInt() != keptStride)
        return {};

    KeptFrames kept;
    const auto renders = zipped.readInt();
    for (int r = 0; r < renders; ++r)
    {
        if (zipped.isExhausted())
            return {};
        const auto name = zipped.readString();
        const auto rate = zipped.readInt();
        const auto count = zipped.readInt();
        // Far above any render's 2 * 192000 * 1.5 / keptStride samples: a corrupt count.
        if (count < 0 || count > (1 << 20))
            return {};

        juce::MemoryBlock bytes (static_cast<size_t> (count) * sizeof (float));
        if (zipped.read (bytes.getData(), static_cast<int> (bytes.getSize())) != static_cast<int> (bytes.getSize()))
            return {};

        std::vector<float> samples (static_cast<size_t> (count));
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + i * sizeof (float));
            std::memcpy (&samples[i], &bits, sizeof (float));
        }
        kept[{ name, rate }] = std::move (samples);
    }
    return kept;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// How far a render lies from the reference over the kept frames.
struct Difference
{
    juce::String text;
    double residualDb; // what the worst cases are ranked by; +inf when it cannot be measured
};

juce::String decibelText (double db)
{
    return std::isfinite (db) ? juce::String (db, 1) : juce::String ("-inf");
}

Difference measure (const std::vector<float>& now, const std::vector<float>* reference)
{
    constexpr auto unmeasured = std::numeric_limits<double>::infinity();
    if (reference == nullptr)
        return { "no kept frames to measure against", unmeasured };
    if (reference->size() != now.size())
        return { juce::String (now.size()) + " kept samples against " + juce::String (reference->size()) + " in the reference", unmeasured };

    double largest = 0.0, differenceEnergy = 0.0, referenceEnergy = 0.0;
    for (size_t i = 0; i < now.size(); ++i)
    {
        const auto difference = static_cast<double> (now[i]) - static_cast<double> ((*reference)[i]);
        if (! std::isfinite (difference))
            return { "a kept sample is not finite", unmeasured };
        largest = std::max (largest, std::abs (difference));
        differenceEnergy += difference * difference;
        referenceEnergy += static_cast<double> ((*reference)[i]) * (*reference)[i];
    }

    const auto over = " (over 1 in " + juce::String (keptStride) + " frames)";
    if (largest == 0.0)
        return { "no difference over the kept frames" + over + ": a change confined to a few samples", -unmeasured };

    const auto residualDb = referenceEnergy > 0.0 ? 10.0 * std::log10 (differenceEnergy / referenceEnergy) : unmeasured;
    return { "largest difference " + decibelText (20.0 * std::log10 (largest)) + " dBFS, residual "
                 + (referenceEnergy > 0.0 ? decibelText (residualDb) + " dB" : juce::String ("against a silent reference")) + over,
             residualDb };
}

const juce::File recordFile { juce::String (BRELVA_TEST_DATA_DIR) + "/factory-preset-renders.txt" };

std::string rateName (const ::testing::TestParamInfo<double>& rate)
{
    return std::to_string (static_cast<int> (rate.param)) + "Hz";
}

class FactoryPresetRenders : public ::testing::TestWithParam<double>
{
};

// The exact bits decide; a render that differs is reported with how large the difference is, and
// one line at the end ranks the worst.
TEST_P (FactoryPresetRenders, MatchTheRecordedOutputBits)
{
    const auto rate = static_cast<int> (GetParam());
    const auto presets = parseRecord (recordFile.loadFileAsString());
    ASSERT_FALSE (presets.empty()) << "a readable record in " << recordFile.getFullPathName();
    const auto reference = readKept (keptFileFor (recordFile));
    EXPECT_FALSE (reference.empty()) << "readable kept frames in " << keptFileFor (recordFile).getFullPathName();

    std::vector<std::pair<double, juce::String>> differing; // residual in dB, preset
    for (const auto& preset : presets)
    {
        EXPECT_EQ (preset.values.size(), 30u) << "parameter values of " << preset.name;
        const auto recorded = std::find_if (preset.hashes.begin(), preset.hashes.end(), [rate] (const auto& h) { return h.first == rate; });
        ASSERT_NE (recorded, preset.hashes.end()) << "render of " << preset.name << " at " << rate << " Hz";

        const auto now = render (preset, rate);
        const auto kept = reference.find ({ preset.name, rate });
        const auto* keptSamples = kept != reference.end() ? &kept->second : nullptr;
        if (now.hash == recorded->second)
        {
            // Frames from other code than the hashes' would give wrong figures on the next change.
            EXPECT_TRUE (keptSamples != nullptr && sameBits (now.kept, *keptSamples))
                << preset.name << " @ " << rate << ": the bits match but the kept frames are missing or differ;"
                << " the record was not regenerated as a whole";
            continue;
        }

        const auto difference = measure (now.kept, keptSamples);
        ADD_FAILURE() << preset.name << " @ " << rate << ": bits differ; " << difference.text;
        differing.emplace_back (difference.residualDb, preset.name);
    }

    if (! differing.empty())
    {
        std::stable_sort (differing.begin(), differing.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
        juce::StringArray worst;
        for (size_t i = 0; i < std::min<size_t> (differing.size(), 5); ++i)
            worst.add (differing[i].second + " " + (std::isinf (differing[i].first) && differing[i].first > 0.0 ? juce::String ("unmeasured")
                                                                                                               : decibelText (differing[i].first) + " dB"));
        ADD_FAILURE() << rate << " Hz: " << differing.size() << " of " << presets.size()
                      << " renders differ; largest residuals: " << worst.joinIntoString (", ");
    }
}

INSTANTIATE_TEST_SUITE_P (AtRate, FactoryPresetRenders, ::testing::ValuesIn (recordedRates),
                          rateName);

// Not checks: the two ways to renew the record, hashes and kept frames together, so both always
// come from the same code. Run with --gtest_also_run_disabled_tests and a filter naming one of
// them; each writes over tests/data/factory-preset-renders.txt and its .samples.gz, or over the
// file named by BRELVA_RECORD_PRESET_RENDERS and its .samples.gz.
// - RerenderRecordedValues keeps each preset's recorded values and renders them with the current
//   code: the way to accept a change of sound that was meant.
// - WriteFromFactoryTable takes the values from the current factory table as well, so retuned
//   presets are recorded anew.
void writeRecord (std::vector<RecordedPreset> presets)
{
    const char* target = std::getenv ("BRELVA_RECORD_PRESET_RENDERS");
    const auto file = target != nullptr ? juce::File (juce::String (target)) : recordFile;

    KeptFrames kept;
    for (auto& preset : presets)
    {
        preset.hashes.clear();
        for (const auto rate : recordedRates)
        {
            auto result = render (preset, rate);
            preset.hashes.emplace_back (static_cast<int> (rate), result.hash);
            kept[{ preset.name, static_cast<int> (rate) }] = std::move (result.kept);
        }
    }
    ASSERT_TRUE (file.replaceWithText (recordText (presets), false, false, "\n")) << "writing " << file.getFullPathName();
    ASSERT_TRUE (writeKept (keptFileFor (file), kept)) << "writing " << keptFileFor (file).getFullPathName();
}

TEST (FactoryPresetRenderRecord, DISABLED_RerenderRecordedValues)
{
    auto presets = parseRecord (recordFile.loadFileAsString());
    ASSERT_FALSE (presets.empty()) << "a readable record in " << recordFile.getFullPathName();
    writeRecord (std::move (presets));
}

TEST (FactoryPresetRenderRecord, DISABLED_WriteFromFactoryTable)
{
    writeRecord (presetsFromFactoryTable());
}
} // namespace
