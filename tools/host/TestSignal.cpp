/*
 * Builds a repeatable, speech-like stereo test buffer. A pulse train whose pitch glides drives
 * three two-pole resonators tuned to one vowel's formants. The vowel changes with each syllable. A
 * half-sine envelope, a noise burst on some syllables and a silent syllable every seventh shape
 * the sound. The fixed Random seed makes equal arguments give equal samples, and the result is
 * peak-normalised to 0.5.
 */
#include "host/TestSignal.h"

#include <cmath>

namespace brelvahost
{
namespace
{
struct Resonator
{
    void design (double frequency, double bandwidth, double sampleRate)
    {
        // The pole radius follows from the bandwidth: 60 Hz at 48 kHz gives r = exp(-pi*60/48000)
        // ≈ 0.9961, so gain ≈ 0.0039.
        const auto r = std::exp (-juce::MathConstants<double>::pi * bandwidth / sampleRate);
        a1 = 2.0 * r * std::cos (juce::MathConstants<double>::twoPi * frequency / sampleRate);
        a2 = -r * r;
        gain = 1.0 - r;
    }

    // The y1 and y2 state survives calls to design, so retuning to a new vowel keeps the resonator
    // ringing instead of resetting it.
    double process (double x)
    {
        const auto y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

    double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
};

// Formant frequencies of a few vowels (roughly a, e, i, o, u of an adult voice).
constexpr double vowels[5][3] = {
    { 730, 1090, 2440 }, { 530, 1840, 2480 }, { 270, 2290, 3010 }, { 570, 840, 2410 }, { 300, 870, 2240 }
};
} // namespace

juce::AudioBuffer<float> makeVocalTestSignal (double sampleRate, double seconds)
{
    // At least one sample is kept even for zero or negative lengths; 2 s at 48 kHz gives 96000.
    const auto numSamples = juce::jmax (1, static_cast<int> (seconds * sampleRate));
    juce::AudioBuffer<float> buffer (2, numSamples);

    Resonator formants[3];
    juce::Random random (1234);
    double phase = 0.0;
    // Each syllable lasts 0.32 s, which is 15360 samples at 48 kHz.
    const auto syllableLength = 0.32 * sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto syllable = static_cast<int> (i / syllableLength);
        const auto inSyllable = std::fmod (i, syllableLength) / syllableLength;

        // The filters are redesigned only every 64 samples, so a new vowel starts up to 63 samples
        // after its syllable boundary.
        if (i % 64 == 0)
        {
            // The five vowels cycle by syllable, and formant bandwidths are 60, 100 and 140 Hz.
            const auto& v = vowels[syllable % 5];
            for (int f = 0; f < 3; ++f)
                formants[f].design (v[f], 60.0 + 40.0 * f, sampleRate);
        }

        // Pitch glides like speech intonation around 140 Hz.
        const auto pitch = 140.0 + 25.0 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t)
                           + 10.0 * std::sin (juce::MathConstants<double>::twoPi * 5.5 * t);
        // This phase accumulator emits one unit impulse per pitch period, which is about every 343
        // samples at 140 Hz and 48 kHz.
        phase += pitch / sampleRate;
        double pulse = 0.0;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            pulse = 1.0;
        }

        double voiced = 0.0;
        for (auto& f : formants)
            voiced += f.process (pulse);

        // Every fourth syllable ends in a sibilant; every seventh is a pause.
        const bool pause = syllable % 7 == 6;
        // The half-sine is zero at both ends of a syllable, so syllables do not click.
        const auto envelope = pause ? 0.0 : std::sin (juce::MathConstants<double>::pi * inSyllable);
        // Noise of up to ±0.08 fills the last 30% of every syllable where syllable % 4 == 3, faded
        // in and out by its own half-sine.
        const auto sibilant = (syllable % 4 == 3 && inSyllable > 0.7)
                                  ? 0.08 * (random.nextFloat() * 2.0 - 1.0) * std::sin (juce::MathConstants<double>::pi * (inSyllable - 0.7) / 0.3)
                                  : 0.0;

        // The factor 6 offsets the small resonator gain; the pause flag silences both the voice
        // and the noise.
        const auto sample = static_cast<float> (envelope * voiced * 6.0 + (pause ? 0.0 : sibilant));
        buffer.setSample (0, i, sample);
        // The right channel is 0.96 of the left, so the two channels differ slightly.
        buffer.setSample (1, i, sample * 0.96f);
    }

    // If the peak is zero, the gain step is skipped. A single-sample buffer is one such case: its
    // envelope is sin(0) = 0.
    const auto peak = buffer.getMagnitude (0, numSamples);
    if (peak > 0.0f)
        buffer.applyGain (0.5f / peak);

    return buffer;
}
} // namespace brelvahost
