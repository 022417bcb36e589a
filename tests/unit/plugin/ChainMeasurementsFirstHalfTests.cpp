// The first half of the block measured through the processor, one stage at a time, with every
// other section off or neutral: input trim, doubler, input meter, rumble filter, the two "Comp"
// compressors, the EQ bands and air EQ, the fixed tone peaks, the "Comp" drive and the limiter.
// The expected figures are worked out here from each stage's constants and formulas, never read
// from the processor's own members.

#include <gtest/gtest.h>

#include "support/ProcessorHelpers.h"

#include <cmath>
#include <complex>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{
using Processor = tolvo::PluginProcessor;
constexpr double rate = 48000.0;
constexpr double nyquist = rate / 2.0;
constexpr int blockSize = 256;
constexpr double pi = juce::MathConstants<double>::pi;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }
double gainToDb (double gain) { return 20.0 * std::log10 (gain); }

// Every section off, every amount and "Comp" at 0, the gains at unity. What is left is the fixed
// path: input trim, rumble filter, the compressors (the first one fully dry at "Comp" 0), the tone
// peaks, the limiter, the output high-pass and trim.
std::unique_ptr<Processor> neutralProcessor()
{
    auto p = makePrepared (rate, blockSize);
    makeNeutral (*p);
    setReal (*p->main, 0.0f);
    for (auto* gain : { p->band1Gain, p->band2Gain, p->band3Gain, p->airEqIntensity })
        setReal (*gain, 1.0f);
    return p;
}

void process (Processor& p, juce::AudioBuffer<float>& audio, int block = blockSize)
{
    processInBlocks (p, audio, block);
}

int samples (double seconds) { return juce::roundToInt (seconds * rate); }

// The same tone on both channels, faded in over 20 ms so no filter rings at the onset. At half
// the sample rate it is +a, -a, +a, ...: every filter of the chain (high-passes, peaks, shelves)
// passes that at a real gain, 1 for all but the air EQ's high shelf, and every sample has the
// same magnitude, so the compressors see a constant level as they would a DC step, which the
// rumble filter would remove.
juce::AudioBuffer<float> tone (double hz, double amplitude, double seconds)
{
    juce::AudioBuffer<float> buffer (2, samples (seconds));
    const auto fade = samples (0.02);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto ramp = i < fade ? 0.5 - 0.5 * std::cos (pi * i / fade) : 1.0;
        const auto x = hz >= nyquist ? (i % 2 == 0 ? 1.0 : -1.0) : std::sin (2.0 * pi * hz * i / rate);
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, static_cast<float> (amplitude * ramp * x));
    }
    return buffer;
}

// Amplitude of the component at `hz` in one channel over the last `seconds` of the buffer: a
// least-squares fit of a sine and a cosine, exact for a steady tone whatever the window length.
double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double hz, double seconds = 0.1)
{
    const auto end = buffer.getNumSamples();
    const auto start = end - samples (seconds);
    if (hz >= nyquist)
    {
        double sum = 0.0;
        for (int i = start; i < end; ++i)
            sum += (i % 2 == 0 ? 1.0 : -1.0) * buffer.getSample (channel, i);
        return std::abs (sum) / (end - start);
    }

    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
    for (int i = start; i < end; ++i)
    {
        const auto s = std::sin (2.0 * pi * hz * i / rate), c = std::cos (2.0 * pi * hz * i / rate);
        const auto y = static_cast<double> (buffer.getSample (channel, i));
        ss += s * s, cc += c * c, sc += s * c, ys += y * s, yc += y * c;
    }
    const auto det = ss * cc - sc * sc;
    const auto a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return std::hypot (a, b);
}

// Second-order sections designed here in double precision from the textbook formulas of the
// chain's filters, for the responses the measurements should show.
struct Biquad
{
    double b0, b1, b2, a0, a1, a2;

    double magnitudeDb (double hz) const
    {
        const auto z = std::polar (1.0, -2.0 * pi * hz / rate);
        return gainToDb (std::abs ((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z)));
    }

    double process (double x)
    {
        const auto y = (b0 * x + s1) / a0;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    double s1 = 0.0, s2 = 0.0;
};

Biquad highPass (double hz, double q)
{
    const auto n = std::tan (pi * hz / rate), c = 1.0 / (1.0 + n / q + n * n);
    return { c, -2.0 * c, c, 1.0, 2.0 * c * (n * n - 1.0), c * (1.0 - n / q + n * n) };
}

Biquad peak (double hz, double q, double gainDb)
{
    const auto w = 2.0 * pi * hz / rate, alpha = std::sin (w) / (2.0 * q), a = dbToGain (gainDb / 2.0);
    return { 1.0 + alpha * a, -2.0 * std::cos (w), 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * std::cos (w), 1.0 - alpha / a };
}

// `sign` +1 for a low shelf, -1 for a high shelf (the same section mirrored in frequency).
Biquad shelf (double hz, double q, double gainDb, double sign)
{
    const auto w = 2.0 * pi * hz / rate, a = dbToGain (gainDb / 2.0), cw = sign * std::cos (w);
    const auto beta = std::sqrt (a) * std::sin (w) / q;
    return { a * ((a + 1.0) - (a - 1.0) * cw + beta), sign * 2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
             a * ((a + 1.0) - (a - 1.0) * cw - beta), (a + 1.0) + (a - 1.0) * cw + beta,
             sign * -2.0 * ((a - 1.0) + (a + 1.0) * cw), (a + 1.0) + (a - 1.0) * cw - beta };
}

// The fixed filters of the whole chain at "Comp" 0 and the sections off.
double fixedFiltersDb (double hz)
{
    return highPass (90.0, std::sqrt (0.5)).magnitudeDb (hz) + peak (527.0, 0.45, -2.5).magnitudeDb (hz)
           + peak (10000.0, 1.5, -1.0).magnitudeDb (hz) + highPass (100.0, std::sqrt (0.5)).magnitudeDb (hz);
}

// What the chain sets on each of its three compressors.
struct Dynamics
{
    double thresholdDb, ratio, knee, attackMs, releaseMs, makeupDb;
};

const Dynamics firstCompressor { -33.0, 10.0, 0.3, 0.0, 80.0, 2.7 };
const Dynamics secondCompressor { -18.0, 4.0, 0.3, 0.9, 100.0, 3.8 };
const Dynamics limiterStage { -1.0, 200.0, 0.0, 2.4, 80.0, 7.0 }; // the chain's 31 acts as 200

// Every instance at rest lifts its wet path by +1 dB in each of its two gain cells.
constexpr double restingLiftDb = 2.0;

// Gain reduction in dB for a constant level: a soft knee of 0.25 x knee x (threshold + 60) dB
// below the threshold, in which the ratio grows from 1 to its full value.
double reductionDb (const Dynamics& d, double levelDb)
{
    const auto width = 0.25 * d.knee * (d.thresholdDb + 60.0);
    const auto kneeStart = d.thresholdDb - width;
    if (levelDb < kneeStart)
        return 0.0;
    auto ratio = d.ratio;
    if (d.knee > 0.0)
    {
        const auto q = 1.0 - (std::min (d.thresholdDb + width / d.ratio, levelDb) - kneeStart) / (width + width / d.ratio);
        ratio = d.ratio / ((1.0 - q) + d.ratio * q);
    }
    return levelDb - (kneeStart + (levelDb - kneeStart) / ratio);
}

// A constant amplitude through one compressor at the given mix.
double compress (const Dynamics& d, double amplitude, double mix)
{
    const auto wet = dbToGain (restingLiftDb + d.makeupDb - reductionDb (d, gainToDb (amplitude)));
    return amplitude * ((1.0 - mix) + mix * wet);
}

// "Comp" drive: 0 dB at 0, +5 dB at the middle, +10 dB at full, on a skewed range.
double compDriveGain (double comp)
{
    const auto skew = std::log (0.5) / std::log ((dbToGain (5.0) - 1.0) / (dbToGain (10.0) - 1.0));
    return 1.0 + (dbToGain (10.0) - 1.0) * std::pow (comp, 1.0 / skew);
}

constexpr double inputTrimDb = 3.0, outputTrimDb = -12.0;

// Steady output amplitude of the chain at half the sample rate, where every filter is a wire.
double expectedAtNyquist (double amplitude, double comp, double inGain)
{
    auto x = amplitude * dbToGain (inputTrimDb) * inGain;
    x = compress (firstCompressor, x, comp);
    x = compress (secondCompressor, x, 1.0);
    x *= (1.0 + comp) * compDriveGain (comp);
    x = compress (limiterStage, x, 1.0);
    if (comp >= 0.86)
        x *= dbToGain ((comp - 0.86) * 6.0 / 0.14);
    return x * dbToGain (outputTrimDb);
}

// One compressor sample by sample: the level of each sample, its static reduction, smoothed with
// e^(-1 / (time x rate)), the attack time while the reduction rises and the release while it falls.
struct CompressorModel
{
    const Dynamics& d;
    double mix;
    double reduction = 0.0;

    double process (double x)
    {
        const auto level = x * x > 1.0e-6 ? 10.0 * std::log10 (x * x) : -60.0;
        const auto target = reductionDb (d, level);
        const auto ms = reduction < target ? d.attackMs : d.releaseMs;
        const auto coef = ms > 0.0 ? std::exp (-1.0 / (ms * 0.001 * rate)) : 0.0;
        reduction = (1.0 - coef) * target + coef * reduction;
        return x * ((1.0 - mix) + mix * dbToGain (restingLiftDb + d.makeupDb - reduction));
    }
};

// The chain at "Comp" `comp` with the sections off, sample by sample, for one channel of a stereo
// signal whose channels are equal.
std::vector<double> modelOfTheCompPath (const juce::AudioBuffer<float>& input, double comp, double inGain)
{
    auto rumble = highPass (90.0, std::sqrt (0.5)), outputHighPass = highPass (100.0, std::sqrt (0.5));
    auto tonePeak1 = peak (527.0, 0.45, -2.5), tonePeak2 = peak (10000.0, 1.5, -1.0);
    CompressorModel first { firstCompressor, comp }, second { secondCompressor, 1.0 }, limiter { limiterStage, 1.0 };
    const auto extraGain = comp >= 0.86 ? dbToGain ((comp - 0.86) * 6.0 / 0.14) : 1.0;

    std::vector<double> out;
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        auto x = rumble.process (input.getSample (0, i) * dbToGain (inputTrimDb) * inGain);
        x = second.process (first.process (x)) * (1.0 + comp);
        x = tonePeak2.process (tonePeak1.process (x)) * compDriveGain (comp);
        x = limiter.process (x) * extraGain;
        out.push_back (outputHighPass.process (x) * dbToGain (outputTrimDb));
    }
    return out;
}
} // namespace

TEST (ChainMeasurementsFirstHalf, InputTrimAndInputMeterPlace)
{
    // The meter reads the block after the trims and the doubler, before the rumble filter: a DC
    // level reaches it whole, and at "Doubler" 100 % a 1 kHz tone, delayed by 2.5 ms (two and a
    // half periods), cancels on the left and doubles on the right.
    const struct
    {
        const char* name;
        double hz, amplitude, inGain, doubler, expectedPeak, expectedRms;
        int block = blockSize;
    } cases[] = {
        { "DC, In Gain 0 dB", 0.0, 0.1, 1.0, 0.0, 0.1 * dbToGain (3.0), 0.1 * dbToGain (3.0) },
        { "DC, In Gain +12 dB", 0.0, 0.1, 4.0, 0.0, 0.4 * dbToGain (3.0), 0.4 * dbToGain (3.0) },
        { "DC, In Gain -6 dB", 0.0, 0.1, 0.5, 0.0, 0.05 * dbToGain (3.0), 0.05 * dbToGain (3.0) },
        // A host may hand over one sample at a time: each still reaches the RMS window.
        { "DC, In Gain 0 dB, one-sample blocks", 0.0, 0.1, 1.0, 0.0, 0.1 * dbToGain (3.0), 0.1 * dbToGain (3.0), 1 },
        { "1 kHz, Doubler 100 %", 1000.0, 0.1, 1.0, 1.0, 0.2 * dbToGain (3.0), 0.0 },
    };

    for (const auto& c : cases)
    {
        auto p = neutralProcessor();
        setReal (*p->inputGain, static_cast<float> (c.inGain));
        setSwitch (*p->fxSection, c.doubler > 0.0);
        setReal (*p->doublerIntensity, static_cast<float> (c.doubler));

        // Longer than the 0.3 s RMS window, so the window holds only the steady part.
        juce::AudioBuffer<float> audio (2, samples (0.5));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, static_cast<float> (c.hz > 0.0 ? c.amplitude * std::sin (2.0 * pi * c.hz * i / rate) : c.amplitude));
        process (*p, audio, c.block);

        EXPECT_NEAR (p->inputMeter.peak.load(), c.expectedPeak, 1.0e-3 * c.expectedPeak) << c.name << ": peak";
        EXPECT_NEAR (p->inputMeter.rms.load(), c.expectedRms, 2.0e-3 * juce::jmax (c.expectedRms, 0.1)) << c.name << ": RMS";
    }
}

TEST (ChainMeasurementsFirstHalf, DoublerDelayAndMix)
{
    // A 2 kHz burst, far above the 100 Hz crossover: the side (L - R) / 2 is the mid (L + R) / 2
    // delayed by 2 ms + 0.5 ms x "Doubler" and scaled by "Doubler".
    for (const auto v : { 0.25, 0.5, 1.0 })
    {
        const auto name = "Doubler " + std::to_string (juce::roundToInt (100.0 * v)) + " %";
        auto p = neutralProcessor();
        setSwitch (*p->fxSection, true);
        setReal (*p->doublerIntensity, static_cast<float> (v));

        // Silence while the mixer's wet proportion ramps up from 0.
        const auto burstAt = samples (0.2), burstLength = samples (0.01);
        juce::AudioBuffer<float> audio (2, burstAt + samples (0.05));
        audio.clear();
        for (int i = 0; i < burstLength; ++i)
        {
            const auto window = 0.5 - 0.5 * std::cos (2.0 * pi * i / burstLength);
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, burstAt + i, static_cast<float> (0.02 * window * std::sin (2.0 * pi * 2000.0 * i / rate)));
        }
        process (*p, audio);

        std::vector<double> mid, side;
        for (int i = burstAt; i < audio.getNumSamples(); ++i)
        {
            mid.push_back (0.5 * (audio.getSample (0, i) + audio.getSample (1, i)));
            side.push_back (0.5 * (audio.getSample (0, i) - audio.getSample (1, i)));
        }

        int lag = 0;
        double best = -1.0, midEnergy = 0.0, sideEnergy = 0.0;
        for (int k = 0; k < samples (0.01); ++k)
        {
            double sum = 0.0;
            for (size_t i = 0; i + static_cast<size_t> (k) < side.size(); ++i)
                sum += mid[i] * side[i + static_cast<size_t> (k)];
            if (sum > best)
                best = sum, lag = k;
        }
        for (size_t i = 0; i < mid.size(); ++i)
            midEnergy += mid[i] * mid[i], sideEnergy += side[i] * side[i];

        EXPECT_NEAR (lag, rate * (0.002 + 0.0005 * v), 1.0) << name << ": delay in samples";
        EXPECT_NEAR (std::sqrt (sideEnergy / midEnergy), v, 0.002 * v) << name << ": mix";
    }
}

TEST (ChainMeasurementsFirstHalf, DoublerTailLasts250Milliseconds)
{
    // After the knob reaches 0 the doubler keeps running with its wet part at 0, so its crossover
    // still turns an impulse into an all-pass response; once the tail has run out the block
    // passes as if the doubler had never been on. Blocks of 100 samples end exactly on the tail.
    constexpr int block = 100;
    const auto tail = samples (0.25);
    for (const auto impulseAt : { tail - block, tail })
    {
        const auto name = "impulse " + std::to_string (impulseAt) + " samples after the knob reached 0";
        auto doubled = neutralProcessor();
        auto plain = neutralProcessor();
        for (auto* p : { doubled.get(), plain.get() })
            setSwitch (*p->fxSection, true);
        setReal (*doubled->doublerIntensity, 0.5f);

        juce::AudioBuffer<float> warm (2, samples (0.1));
        warm.clear();
        process (*doubled, warm, block);
        setReal (*doubled->doublerIntensity, 0.0f);

        juce::AudioBuffer<float> a (2, impulseAt + 2 * block);
        a.clear();
        a.setSample (0, impulseAt, 0.05f);
        a.setSample (1, impulseAt, 0.05f);
        auto b = a;
        process (*doubled, a, block);
        process (*plain, b, block);

        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = impulseAt; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        if (impulseAt < tail)
            EXPECT_GT (largest, 1.0e-4f) << name << ": the tail should still be running";
        else
            EXPECT_LE (largest, 1.0e-7f) << name << ": the tail should be over";
    }
}

TEST (ChainMeasurementsFirstHalf, FixedFiltersAndRestingGainsOnSmallTones)
{
    // Below every knee the chain at "Comp" 0 is linear: the trims, the resting gains of the second
    // compressor and the limiter, the rumble and output high-passes and the two tone peaks.
    // The loud 45 Hz tone shows the rumble filter's place before the compressors: after it the
    // tone stays below the second compressor's knee, before it the tone would be compressed.
    const auto restingDb = inputTrimDb + restingLiftDb + secondCompressor.makeupDb + restingLiftDb
                           + limiterStage.makeupDb + outputTrimDb;
    const struct
    {
        const char* name;
        double hz, amplitude;
    } cases[] = {
        { "an octave below the rumble corner", 45.0, 0.02 },
        { "rumble corner", 90.0, 0.02 },
        { "first tone peak", 527.0, 0.02 },
        { "second tone peak", 10000.0, 0.02 },
        { "half the sample rate: resting gains alone", nyquist, 0.02 },
        { "loud tone an octave below the rumble corner", 45.0, 0.2 },
    };

    for (const auto& c : cases)
    {
        auto p = neutralProcessor();
        auto audio = tone (c.hz, c.amplitude, 0.6);
        process (*p, audio);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (gainToDb (amplitudeAt (audio, ch, c.hz, 0.2) / c.amplitude), restingDb + fixedFiltersDb (c.hz), 0.01)
                << c.name << ", channel " << ch;
    }
}

TEST (ChainMeasurementsFirstHalf, CompressorsDriveAndLimiterStaticCurves)
{
    // Steady levels at half the sample rate, where every filter is a wire: each row puts one part
    // of the "Comp" path to work (the rest below its knee, or its effect worked out alongside).
    const struct
    {
        const char* name;
        double amplitude, comp, inGain;
    } cases[] = {
        { "all at rest, Comp 0", 0.01, 0.0, 1.0 },
        { "second compressor in its knee", 0.08, 0.0, 1.0 },
        { "second compressor above its knee", 0.5, 0.0, 1.0 },
        { "first compressor above its knee, Comp 100 %", 0.1, 1.0, 1.0 },
        { "below every knee, Comp 25 %", 0.005, 0.25, 1.0 },
        { "below every knee, Comp 50 %", 0.005, 0.5, 1.0 },
        { "below every knee, Comp 75 %", 0.005, 0.75, 1.0 },
        { "below every knee, Comp 88 %", 0.005, 0.88, 1.0 },
        { "below every knee, Comp 100 %", 0.005, 1.0, 1.0 },
        { "limiter ceiling, Comp 80 %, In Gain +12 dB", 0.9, 0.8, 4.0 },
        { "limiter ceiling, Comp 50 %, In Gain +12 dB", 0.9, 0.5, 4.0 },
    };

    for (const auto& c : cases)
    {
        auto p = neutralProcessor();
        setReal (*p->main, static_cast<float> (c.comp));
        setReal (*p->inputGain, static_cast<float> (c.inGain));
        auto audio = tone (nyquist, c.amplitude, 0.5);
        process (*p, audio);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (gainToDb (amplitudeAt (audio, ch, nyquist) / c.amplitude),
                         gainToDb (expectedAtNyquist (c.amplitude, c.comp, c.inGain) / c.amplitude), 0.01)
                << c.name << ", channel " << ch;
    }
}

TEST (ChainMeasurementsFirstHalf, CompressorReleaseTimeConstants)
{
    // A loud level that only the compressor under test reduces, then a quiet one below every knee:
    // its reduction in dB falls as e^(-t / release). Measured between 20 ms (the high-passes have
    // settled) and 100 ms after the drop.
    const struct
    {
        const char* name;
        const Dynamics& stage;
        double comp, loud, quiet;
    } cases[] = {
        { "first compressor, Comp 100 %", firstCompressor, 1.0, 0.3, 0.005 },
        { "second compressor, Comp 0", secondCompressor, 0.0, 0.5, 0.01 },
    };

    for (const auto& c : cases)
    {
        auto p = neutralProcessor();
        setReal (*p->main, static_cast<float> (c.comp));
        const auto dropAt = samples (0.3);
        auto audio = tone (nyquist, c.loud, 0.6);
        for (int ch = 0; ch < 2; ++ch)
            audio.applyGain (ch, dropAt, audio.getNumSamples() - dropAt, static_cast<float> (c.quiet / c.loud));
        process (*p, audio);

        const auto settledDb = gainToDb (expectedAtNyquist (c.quiet, c.comp, 1.0));
        const auto reductionAt = [&] (double seconds)
        {
            const auto from = dropAt + samples (seconds) - 24;
            double sum = 0.0;
            for (int i = from; i < from + 48; ++i)
                sum += std::abs (audio.getSample (0, i));
            return settledDb - gainToDb (sum / 48.0);
        };

        constexpr double earlyS = 0.02, lateS = 0.1;
        const auto early = reductionAt (earlyS), late = reductionAt (lateS);
        ASSERT_GT (late, 0.5) << c.name << ": no reduction left to measure";
        EXPECT_NEAR (1000.0 * (lateS - earlyS) / std::log (early / late), c.stage.releaseMs, 0.005 * c.stage.releaseMs)
            << c.name << ": release in ms";
    }
}

TEST (ChainMeasurementsFirstHalf, EqBandsAndAirEqGains)
{
    // Each row against the same section with every band flat. The band peaks give their full gain
    // at their centres and the low shelf half of it at its corner. The air EQ's high shelf gives
    // its whole gain at half the sample rate: a fixed cut below the knob's middle, and above it a
    // boost that a steady tone withdraws by the smoothstep of 10 dB into the rule's 44 dB window
    // (the block level sits 12 dB under the reference, whose window starts 22 dB under it).
    // 0.03 into EQ-Mid at +15 dB is compressed unless the EQ follows the compressors.
    const auto t = 10.0 / 44.0;
    const auto airBoostDb = 14.0 * (1.0 - t * t * (3.0 - 2.0 * t));
    const struct
    {
        const char* name;
        int band; // 1 to 3, or 4 for the air EQ
        // The boost rows outlast the air EQ's 2 s level history, so the fade-in has left it.
        double normalised, hz, amplitude, seconds, expectedDb;
    } cases[] = {
        { "EQ-Low +15 dB at its corner", 1, 1.0, 100.0, 0.005, 0.6, shelf (100.0, 0.45, 15.0, 1.0).magnitudeDb (100.0) },
        { "EQ-Mid +15 dB at its centre", 2, 1.0, 700.0, 0.03, 0.6, 15.0 },
        { "EQ-Hi -15 dB at its centre", 3, 0.0, 3900.0, 0.005, 0.6, -15.0 },
        { "EQ-Air at its minimum", 4, 0.0, nyquist, 0.01, 0.6, -14.0 },
        { "EQ-Air at a quarter", 4, 0.25, nyquist, 0.01, 0.6, -7.0 },
        { "EQ-Air at its maximum", 4, 1.0, nyquist, 0.01, 2.3, airBoostDb },
        { "EQ-Air at its maximum, at its 5670 Hz dip", 4, 1.0, 5670.0, 0.01, 2.3,
          shelf (8450.0, 0.7, airBoostDb, -1.0).magnitudeDb (5670.0) - 3.0 },
    };

    for (const auto& c : cases)
    {
        const auto measure = [&] (bool flat)
        {
            auto p = neutralProcessor();
            setSwitch (*p->eqSection, true);
            juce::RangedAudioParameter* bands[] = { p->band1Gain, p->band2Gain, p->band3Gain, p->airEqIntensity };
            if (! flat)
                bands[c.band - 1]->setValueNotifyingHost (static_cast<float> (c.normalised));
            auto audio = tone (c.hz, c.amplitude, c.seconds);
            process (*p, audio);
            return gainToDb (amplitudeAt (audio, 0, c.hz, 0.2));
        };

        EXPECT_NEAR (measure (false) - measure (true), c.expectedDb, 0.01) << c.name;
    }
}

TEST (ChainMeasurementsFirstHalf, CompressorAttacksFollowTheirTimeConstants)
{
    // A level step at half the sample rate. The rumble filter softens the step over a few
    // milliseconds, on the scale of the attack times, so the output is held against the chain
    // worked out sample by sample over the 20 ms after the rise.
    const struct
    {
        const char* name;
        double comp, inGain, quiet, loud;
    } cases[] = {
        { "first compressor (instant), Comp 100 %", 1.0, 1.0, 0.005, 0.3 },
        { "second compressor, Comp 0", 0.0, 1.0, 0.01, 0.5 },
        { "limiter, Comp 80 %, In Gain +12 dB", 0.8, 4.0, 0.05, 0.9 },
    };

    for (const auto& c : cases)
    {
        auto p = neutralProcessor();
        setReal (*p->main, static_cast<float> (c.comp));
        setReal (*p->inputGain, static_cast<float> (c.inGain));
        const auto riseAt = samples (0.3);
        auto audio = tone (nyquist, c.quiet, 0.35);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = riseAt; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, static_cast<float> (i % 2 == 0 ? c.loud : -c.loud));
        const auto expected = modelOfTheCompPath (audio, c.comp, c.inGain);
        process (*p, audio);

        const auto scale = expectedAtNyquist (c.loud, c.comp, c.inGain);
        double worst = 0.0;
        int worstAt = riseAt;
        for (int i = riseAt; i < riseAt + samples (0.02); ++i)
        {
            const auto error = std::abs (audio.getSample (0, i) - expected[(size_t) i]) / scale;
            if (error > worst)
                worst = error, worstAt = i;
        }
        EXPECT_LT (worst, 1.0e-3) << c.name << ": largest error relative to the loud output, "
                                 << (worstAt - riseAt) << " samples after the rise";
    }
}
