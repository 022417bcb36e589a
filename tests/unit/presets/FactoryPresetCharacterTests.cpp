// Each factory preset sounds like its name: rendered through the processor with a sine, two "s"
// sounds, the host's spoken-vowel voice and a short burst, the delay presets give an echo you hear,
// the reverb presets a tail, the phone presets a narrow band, the drive presets distortion, the
// doubler presets width and the de-ess presets less sibilance than with their De-ess at 0.

#include <gtest/gtest.h>

#include "effects/DelayUnit.h"
#include "host/TestSignal.h"
#include "presets/FactoryPresets.h"
#include "support/ProcessorHelpers.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double bpm = 120.0; // no play head

enum Character : unsigned
{
    delay = 1,
    reverb = 2,
    phone = 4,
    drive = 8,
    doubler = 16,
    deess = 32
};

// What a listener expects from each name and group; presets without a clue in their name (plain
// leads, clean streams) have no entry and are only rendered.
const std::map<std::string, unsigned> expectedCharacters {
    { "Lead Rockabilly 50's", delay },          // the rockabilly slapback
    { "Lead Spacey", reverb },
    { "Lead Ballad Song", reverb },
    { "Lead Metal Screaming", drive },
    { "Lead Punk Rock", drive },
    { "Backs Rap", doubler },
    { "Backs QX", doubler },
    { "Adlibs Outta Space", reverb },
    { "Adlibs Phoneverb", phone | reverb },
    { "Adlibs Trap delay", delay },
    { "FX Megaphone", phone | drive },
    { "FX Phone Dry", phone },
    { "FX Radio dans la cuisine", phone },
    { "AMBIANCES TVDRL", reverb },
    { "BACKS TVDRL", doubler },
    { "WOO C LES ADLIBS DE LESPACE", reverb },
    { "BACKS DANS LES TOILETTES EN BOIS", reverb | doubler }, // a small wooden room
    { "Dist & Wet Adlib", drive | reverb },
    { "Slap delay Vocal", delay },
    { "808 parallel Dist", drive },
    { "Cavernnnnnn", reverb },
    { "Talkie Walkie 3467", phone },
    { "Clean Vocals Reverb", reverb },
    { "Lead KQ Delay", delay },
    { "Megaphone Soundsystem", phone | drive },
    { "Space KQ", reverb },
    { "Warm Slapback", delay },
    { "Female Lead Spacey", reverb },
    { "Male Lead Spacey", reverb },
    { "Spacial Drive", drive | reverb },
    { "Large Voice", doubler },
    { "Dblssss", doubler | deess },
    { "Harmo Phone", phone },
    { "Godd Screaming", drive },
};

// Where each part of the test signal lies, in seconds.
constexpr double sineStart = 0.0, sineEnd = 0.5, sineHz = 1000.0;
constexpr double sibilantStarts[] = { 0.8, 1.1 }, sibilantSeconds = 0.12;
constexpr double voiceStart = 1.5, voiceSeconds = 2.6;
constexpr double burstStart = 5.3, burstSeconds = 0.02;
constexpr double totalSeconds = 7.5;

int at (double seconds)
{
    return juce::roundToInt (seconds * rate);
}

juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> input (2, at (totalSeconds));
    input.clear();

    for (int i = at (sineStart); i < at (sineEnd); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * sineHz * i / rate));

    // "s" sounds: noise tilted towards the highs (a double first difference), 120 ms each.
    juce::Random random (99);
    for (auto start : sibilantStarts)
    {
        float previous = 0.0f, previousDifference = 0.0f;
        for (int i = at (start); i < at (start + sibilantSeconds); ++i)
        {
            const auto noise = random.nextFloat() * 2.0f - 1.0f;
            const auto difference = noise - previous;
            const auto sample = 0.1f * (difference - previousDifference);
            previous = noise;
            previousDifference = difference;
            for (int ch = 0; ch < 2; ++ch)
                input.setSample (ch, i, sample);
        }
    }

    const auto voice = brelvahost::makeVocalTestSignal (rate, voiceSeconds);
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, at (voiceStart), voice, ch, 0, voice.getNumSamples());

    // The burst: the loudest 20 ms of the first syllable, faded in and out over 2 ms.
    const int from = at (0.15), length = at (burstSeconds), fade = at (0.002);
    for (int i = 0; i < length; ++i)
    {
        const auto edge = (float) juce::jmin (1.0, juce::jmin (i, length - 1 - i) / (double) fade);
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, at (burstStart) + i, voice.getSample (ch, from + i) * edge);
    }

    return input;
}

float toDb (double energyRatio)
{
    return (float) (10.0 * std::log10 (juce::jmax (energyRatio, 1.0e-20)));
}

double energy (const juce::AudioBuffer<float>& b, int channel, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
    return sum / juce::jmax (1, end - start);
}

// The loudest (or quietest) short window of either channel in [start, end).
double windowEnergy (const juce::AudioBuffer<float>& b, int start, int end, int window, bool loudest)
{
    auto result = loudest ? 0.0 : 1.0e30;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i + window <= end; i += window / 2)
        {
            const auto e = energy (b, ch, i, i + window);
            result = loudest ? juce::jmax (result, e) : juce::jmin (result, e);
        }
    return result;
}

// Hann-windowed level of one frequency in the mid signal of [start, end).
double toneEnergy (const juce::AudioBuffer<float>& b, double hz, int start, int end)
{
    const auto n = end - start;
    const auto w = juce::MathConstants<double>::twoPi * hz / rate;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (n - 1));
        const auto x = hann * 0.5 * (b.getSample (0, start + i) + b.getSample (1, start + i));
        re += x * std::cos (w * i);
        im -= x * std::sin (w * i);
    }
    return re * re + im * im;
}

// Energy of the mid signal of [start, end) in the band [lowHz, highHz), from averaged spectra.
double bandEnergy (const juce::AudioBuffer<float>& b, int start, int end, double lowHz, double highHz)
{
    constexpr int order = 11, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> frame (2 * size);
    double sum = 0.0;

    for (int s = start; s + size <= end; s += size / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size; ++i)
        {
            const auto hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size);
            frame[(size_t) i] = (float) (hann * 0.5 * (b.getSample (0, s + i) + b.getSample (1, s + i)));
        }
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int k = 1; k < size / 2; ++k)
        {
            const auto hz = k * rate / size;
            if (hz >= lowHz && hz < highHz)
                sum += (double) frame[(size_t) k] * frame[(size_t) k];
        }
    }
    return sum;
}

struct Measures
{
    float echoDb;       // loudest 5 ms of the first echo against the loudest 5 ms of the burst
    float tailDb;       // quietest 10 ms from 60 to 260 ms after the burst against the burst
    float lowDb, highDb; // voice below 300 Hz and above 4 kHz against 700 Hz to 2.5 kHz
    float harmonicsDb;  // harmonics 2 to 5 of the sine against its fundamental
    float widthDb;      // side against mid over the voice
    float sibilanceDb;  // 3.5 to 10 kHz in the "s" sounds
};

Measures measure (const juce::AudioBuffer<float>& out, double delaySeconds)
{
    Measures m {};
    const auto burst = at (burstStart), burstEnd = at (burstStart + burstSeconds);
    const auto direct = windowEnergy (out, burst, burstEnd + at (0.005), at (0.005), true);
    const auto echoAt = burst + at (delaySeconds);
    m.echoDb = toDb (windowEnergy (out, echoAt - at (0.005), echoAt + at (0.03), at (0.005), true) / direct);
    m.tailDb = toDb (windowEnergy (out, burstEnd + at (0.06), burstEnd + at (0.26), at (0.01), false) / direct);

    const auto v0 = at (voiceStart + 0.1), v1 = at (voiceStart + voiceSeconds - 0.1);
    const auto mid = bandEnergy (out, v0, v1, 700.0, 2500.0);
    m.lowDb = toDb (bandEnergy (out, v0, v1, 0.0, 300.0) / mid);
    m.highDb = toDb (bandEnergy (out, v0, v1, 4000.0, 24000.0) / mid);

    const auto s0 = at (sineStart + 0.2), s1 = at (sineEnd);
    double harmonics = 0.0;
    for (int h = 2; h <= 5; ++h)
        harmonics += toneEnergy (out, sineHz * h, s0, s1);
    m.harmonicsDb = toDb (harmonics / toneEnergy (out, sineHz, s0, s1));

    double side = 0.0, sum = 0.0;
    for (int i = v0; i < v1; ++i)
    {
        const auto l = out.getSample (0, i), r = out.getSample (1, i);
        side += (l - r) * (l - r);
        sum += (l + r) * (l + r);
    }
    m.widthDb = toDb (side / sum);

    double sibilance = 0.0;
    for (auto start : sibilantStarts)
        sibilance += bandEnergy (out, at (start), at (start + sibilantSeconds), 3500.0, 10000.0);
    m.sibilanceDb = toDb (sibilance);
    return m;
}

juce::AudioBuffer<float> render (const juce::ValueTree& preset, bool deessOff)
{
    auto p = makePrepared (rate, blockSize);
    p->presetManager.loadPreset (preset);
    if (deessOff)
        setReal (*p->deesserThreshold, 0.0f);

    auto audio = makeInput();
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start,
                                        juce::jmin (blockSize, audio.getNumSamples() - start));
        p->processBlock (block, midi);
    }
    return audio;
}
} // namespace

class FactoryPresetCharacter : public ::testing::TestWithParam<int>
{
};

TEST_P (FactoryPresetCharacter, SoundsLikeItsName)
{
    const auto preset = tolvo::createFactoryPresets()[(size_t) GetParam()];
    const auto name = preset["name"].toString().toStdString();
    const auto found = expectedCharacters.find (name);
    const auto expected = found == expectedCharacters.end() ? 0u : found->second;

    const auto delayIndex = (size_t) juce::jlimit (0, 20, (int) preset.getChildWithProperty ("id", "delayTime")["value"]);
    const auto delaySeconds = tolvo::delayNoteLengths[delayIndex] * 4.0 * 60.0 / bpm;
    const auto input = measure (makeInput(), delaySeconds);

    const auto out = render (preset, false);
    ASSERT_TRUE (allFinite (out)) << name;
    const auto m = measure (out, delaySeconds);
    const auto lowDb = m.lowDb - input.lowDb, highDb = m.highDb - input.highDb;
    const auto deessDb = (expected & deess) != 0 ? measure (render (preset, true), delaySeconds).sibilanceDb - m.sibilanceDb
                                                 : 0.0f;

    if ((expected & delay) != 0)
    {
        EXPECT_GE (m.echoDb, -20.0f) << name << ": first echo against the burst, dB";
    }
    if ((expected & reverb) != 0)
    {
        EXPECT_GE (m.tailDb, -36.0f) << name << ": tail 60 to 260 ms after the burst against the burst, dB";
    }
    if ((expected & phone) != 0)
    {
        EXPECT_LE (lowDb, -20.0f) << name << ": lows against the mids, relative to the input, dB";
        EXPECT_LE (highDb, 0.0f) << name << ": highs against the mids, relative to the input, dB";
    }
    if ((expected & drive) != 0)
    {
        EXPECT_GE (m.harmonicsDb, -30.0f) << name << ": harmonics of a sine against its fundamental, dB";
    }
    if ((expected & doubler) != 0)
    {
        EXPECT_GE (m.widthDb, -10.0f) << name << ": side against mid over the voice, dB";
    }
    if ((expected & deess) != 0)
    {
        EXPECT_GE (deessDb, 3.0f) << name << ": sibilance taken off by its De-ess, dB";
    }
}

INSTANTIATE_TEST_SUITE_P (FactoryPresets, FactoryPresetCharacter, ::testing::Range (0, tolvo::numFactoryPresets),
                          [] (const ::testing::TestParamInfo<int>& row)
                          {
                              const auto name = tolvo::createFactoryPresets()[(size_t) row.param]["name"].toString();
                              return "Row" + std::to_string (row.param + 1) + "_"
                                     + name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                           .toStdString();
                          });

TEST (FactoryPresetCharacterTable, NamesFactoryPresets)
{
    const auto presets = tolvo::createFactoryPresets();

    for (const auto& [name, characters] : expectedCharacters)
        EXPECT_TRUE (std::any_of (presets.begin(), presets.end(),
                                  [&name = name] (const juce::ValueTree& p) { return p["name"].toString().toStdString() == name; }))
            << name << " is no factory preset";
}
