// The second half of the block measured through the processor: the FX section, the delay, the
// reverb hand-off and the output stage, each with the other sections off. Expected figures are
// worked out here from the stages' formulas (filter designs, laws, thresholds), independently of
// the code under test; the only renders used are of the same chain with the stage off, to learn
// what reached the stage.

#include <gtest/gtest.h>

#include "support/ImpulseResponseFiles.h"
#include "support/ProcessorHelpers.h"

#include <BinaryResources.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

using namespace testing_support;

namespace
{
using Processor = tolvo::PluginProcessor;
using Setup = std::function<void (Processor&)>;
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr double pi = juce::MathConstants<double>::pi;
constexpr float outputTrim = 0.25118864f; // -12 dB
const float reverbSilence = std::pow (10.0f, -5.5f);

// Renders `input` through a neutral processor changed by `setup`. With `wireHighPass` the output
// high-pass passes everything, so the output divided by the trim is exactly what left stage 12.
juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const Setup& setup, bool wireHighPass = true,
                                 const std::function<void (Processor&, int)>& beforeBlock = {})
{
    auto p = makePrepared (rate, blockSize);
    makeNeutral (*p);
    setup (*p);
    if (wireHighPass)
        *p->outputHighPass.state = juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    // A deep copy: a buffer copied from one that refers to outside data would refer to it too.
    juce::AudioBuffer<float> out;
    out.makeCopyOf (input);
    processInBlocks (*p, out, blockSize, [&] (int start)
                     {
                         if (beforeBlock)
                             beforeBlock (*p, start);
                     });
    return out;
}

juce::AudioBuffer<float> sine (double hz, float amplitude, double seconds, double silentSeconds = 0.0)
{
    juce::AudioBuffer<float> buffer (2, juce::roundToInt (seconds * rate));
    buffer.clear();
    for (int i = juce::roundToInt (silentSeconds * rate); i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, amplitude * static_cast<float> (std::sin (2.0 * pi * hz * i / rate)));
    return buffer;
}

double rmsOver (const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += static_cast<double> (buffer.getSample (channel, i)) * buffer.getSample (channel, i);
    return std::sqrt (sum / (end - start));
}

// What a stage added: the rms of (with - without) against the rms of without, over [start, end).
double addedRatio (const juce::AudioBuffer<float>& with, const juce::AudioBuffer<float>& without, int start, int end)
{
    double added = 0.0, dry = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = start; i < end; ++i)
        {
            const auto d = static_cast<double> (with.getSample (ch, i)) - without.getSample (ch, i);
            added += d * d;
            dry += static_cast<double> (without.getSample (ch, i)) * without.getSample (ch, i);
        }
    return std::sqrt (added / dry);
}

// A biquad in double precision, normalised (a0 = 1).
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double step (double x)
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }

    double magnitudeAt (double hz) const
    {
        const auto z = std::polar (1.0, -2.0 * pi * hz / rate);
        return std::abs ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
    }
};

Biquad butterworthLowPass (double hz)
{
    const auto n = 1.0 / std::tan (pi * hz / rate), c = 1.0 / (1.0 + std::sqrt (2.0) * n + n * n);
    return { c, 2.0 * c, c, 2.0 * c * (1.0 - n * n), c * (1.0 - std::sqrt (2.0) * n + n * n) };
}

Biquad butterworthHighPass (double hz)
{
    const auto n = std::tan (pi * hz / rate), c = 1.0 / (1.0 + std::sqrt (2.0) * n + n * n);
    return { c, -2.0 * c, c, 2.0 * c * (n * n - 1.0), c * (1.0 - std::sqrt (2.0) * n + n * n) };
}

Biquad bandPass (double hz, double q)
{
    const auto n = 1.0 / std::tan (pi * hz / rate), c = 1.0 / (1.0 + n / q + n * n);
    return { c * n / q, 0.0, -c * n / q, 2.0 * c * (1.0 - n * n), c * (1.0 - n / q + n * n) };
}

Biquad peaking (double hz, double q, double gain)
{
    const auto a = std::sqrt (std::max (gain, 1.0e-15)), w = 2.0 * pi * hz / rate, alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha / a;
    return { (1.0 + alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos (w) / a0,
             (1.0 - alpha / a) / a0 };
}

// What reached the FX section: the FX-off output with a wired high-pass, undone by the trim.
juce::AudioBuffer<float> reachingStage (const juce::AudioBuffer<float>& input)
{
    auto x = render (input, [] (Processor&) {});
    x.applyGain (1.0f / outputTrim);
    return x;
}
} // namespace

TEST (LateStages, DriveAndPhoneFollowTheirDesignsInChainOrder)
{
    // Phone: four identical Butterworth low-passes at 5870 + 14130 (1 - t) Hz, then four
    // high-passes at 20 + 805 t Hz, then x(1 + 0.7 t). Drive runs before it.
    const struct
    {
        const char* name;
        float drive, phone;
    } cases[] = {
        { "phone 1", 0.0f, 1.0f },
        { "phone 0.5", 0.0f, 0.5f },
        { "drive 0.6 then phone 1", 0.6f, 1.0f },
    };

    juce::AudioBuffer<float> input (2, juce::roundToInt (0.3 * rate));
    fillVoice (input, 0, rate, 0.8f);
    const auto x = reachingStage (input);

    for (const auto& c : cases)
    {
        auto y = render (input, [&] (Processor& p)
                         {
                             setSwitch (*p.fxSection, true);
                             setReal (*p.drive, c.drive);
                             setReal (*p.telephone, c.phone);
                         });

        for (int ch = 0; ch < 2; ++ch)
        {
            std::vector<Biquad> phone (4, butterworthLowPass (5870.0 + 14130.0 * (1.0 - c.phone)));
            phone.resize (8, butterworthHighPass (20.0 + 805.0 * c.phone));
            double worst = 0.0;
            for (int i = 0; i < x.getNumSamples(); ++i)
            {
                double v = x.getSample (ch, i);
                if (c.drive > 0.0f)
                {
                    const auto g = 1.0 + (std::pow (10.0, 15.0 / 20.0) - 1.0) * c.drive;
                    v = c.drive * juce::jlimit (-1.0, 1.0, g * v) / (g / 2.5 + 0.6) + (1.0 - c.drive) * v;
                }
                for (auto& stage : phone)
                    v = stage.step (v);
                v *= 1.0 + 0.7 * c.phone;
                worst = std::max (worst, std::abs (y.getSample (ch, i) / outputTrim - v));
            }
            EXPECT_LT (worst, 1.0e-4) << c.name << ", channel " << ch << ": largest deviation from the design";
        }
    }
}

TEST (LateStages, DeEsserCutsASteadySibilantByItsLaw)
{
    // A steady tone: the band levels are its amplitude through the detector band-passes, the
    // reduction follows -35 x amount x fastAtan((L + 60) pi / 180) / (pi / 2), and each cut is a
    // peaking filter whose depth is the averaged reduction.
    const auto fastAtan = [] (double v)
    {
        const auto poly = [] (double u)
        {
            const auto e = u * u;
            return u * (1.0 - e * (0.33333334 - e * (0.2 - e / 7.0)));
        };
        return std::abs (v) > 1.0 ? std::copysign (pi / 2.0 - poly (1.0 / std::abs (v)), v) : poly (v);
    };

    const struct
    {
        const char* name;
        double hz;
        float amount;
    } cases[] = {
        { "8300 Hz, full", 8300.0, 1.0f },
        { "8300 Hz, 0.4", 8300.0, 0.4f },
        { "4200 Hz, full", 4200.0, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto input = sine (c.hz, 0.3f, 0.5);
        const auto steady = input.getNumSamples() - juce::roundToInt (0.1 * rate);
        const auto off = render (input, [] (Processor& p) { setSwitch (*p.fxSection, true); });
        const auto on = render (input, [&] (Processor& p)
                                {
                                    setSwitch (*p.fxSection, true);
                                    setReal (*p.deesserThreshold, c.amount);
                                });

        const auto toneRms = rmsOver (off, 0, steady, off.getNumSamples()) / outputTrim;
        const auto ref = toneRms * bandPass (300.0, 0.5).magnitudeAt (c.hz);
        const auto index = [&] (double level)
        {
            const auto v = level / (0.05 * level + ref + 1.0e-6);
            return level < 0.001 ? 0.0 : 0.2 * v + 0.8 * v * v;
        };
        const auto reductionDb = [&] (double level, bool alsoRequired)
        {
            if (! (index (level) > 15.0 && level > 5.0 * ref && level > 0.01 && alsoRequired))
                return 0.0;
            return std::min (0.0, -35.0 * c.amount * fastAtan ((20.0 * std::log10 (level) + 60.0) * pi / 180.0) / (pi / 2.0));
        };

        const auto high = toneRms * bandPass (8300.0, 0.9).magnitudeAt (c.hz);
        const auto mid = toneRms * bandPass (4200.0, 1.1).magnitudeAt (c.hz);
        const auto highDb = reductionDb (high, true);
        const auto midDb = reductionDb (mid, mid > 0.2 * high);
        ASSERT_LT (highDb + midDb, -3.0) << c.name << ": the tone must be sibilant enough to be cut";

        const auto expected = peaking (8300.0, 0.9, std::pow (10.0, highDb / 20.0)).magnitudeAt (c.hz)
                              * peaking (4200.0, 1.1, std::pow (10.0, midDb / 20.0)).magnitudeAt (c.hz);
        const auto measured = rmsOver (on, 0, steady, on.getNumSamples()) / rmsOver (off, 0, steady, off.getNumSamples());
        EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (expected), 0.1) << c.name << " (dB)";
    }
}

TEST (LateStages, ChorusSweepsEachSideAtItsRateAndRingsOutForTwoSeconds)
{
    // Clicks every 20 ms; the echo of each lands one modulated delay later: 5.7 ms + 2.5 ms x the
    // oscillator (depth 0.25 of the chorus's 10 ms swing), 0.6 Hz on the left and 0.65 Hz on the
    // right. The knob goes to 0 at `downAt` and back up at `upAt`: the chorus keeps running (its
    // oscillator too) for 2 s after `downAt`, so on its return the oscillator has missed only
    // upAt - downAt - 2 s.
    constexpr int spacing = 960;
    constexpr int downAt = 225 * blockSize, upAt = 788 * blockSize, end = upAt + 225 * blockSize;
    constexpr int missed = upAt - downAt - 96000;

    juce::AudioBuffer<float> clicks (2, end);
    clicks.clear();
    for (int i = 0; i < end; i += spacing)
        for (int ch = 0; ch < 2; ++ch)
            clicks.setSample (ch, i, 0.3f);

    const auto x = reachingStage (clicks);
    const auto chorusAt = [&] (float amount, int length)
    {
        juce::AudioBuffer<float> input (clicks.getArrayOfWritePointers(), 2, 0, length);
        return render (input, [&] (Processor& p)
                       {
                           setSwitch (*p.fxSection, true);
                           setReal (*p.chorus, amount);
                       },
                       true, [&] (Processor& p, int start)
                       {
                           if (start == downAt)
                               setReal (*p.chorus, 0.0f);
                           if (start == upAt)
                               setReal (*p.chorus, amount);
                       });
    };

    // The dry part at each click: mix 0.5 x amount with the dry at 1 - mix, then x(1 + 0.2 amount).
    for (const auto amount : { 1.0f, 0.5f })
    {
        const auto y = chorusAt (amount, downAt);
        for (int ch = 0; ch < 2; ++ch)
            for (int click = 10 * spacing; click < downAt; click += 40 * spacing)
            {
                int peak = click;
                for (int i = click; i < click + 8; ++i)
                    if (std::abs (x.getSample (ch, i)) > std::abs (x.getSample (ch, peak)))
                        peak = i;
                EXPECT_NEAR (y.getSample (ch, peak) / outputTrim / x.getSample (ch, peak),
                             (1.0f - 0.5f * amount) * (1.0f + 0.2f * amount), 0.01f)
                    << "amount " << amount << ", channel " << ch << ", click at " << click;
            }
    }

    const auto y = chorusAt (1.0f, end);
    const struct
    {
        const char* name;
        int channel;
        double hz;
    } sides[] = { { "left", 0, 0.6 }, { "right", 1, 0.65 } };

    for (const auto& side : sides)
    {
        // Fit centre + a sin + b cos at the side's rate to the measured delays over the oscillator's
        // own running time, then see every delay within a sample of the fit.
        std::vector<double> times, delaysMs;
        for (int click = 0; click + spacing <= end; click += spacing)
        {
            const auto running = click < downAt || click >= upAt;
            if (! running || click < 5 * spacing || (click >= upAt && click < upAt + 5 * spacing))
                continue;
            int best = click + 120;
            for (int i = click + 120; i < click + 440; ++i)
                if (std::abs (y.getSample (side.channel, i)) > std::abs (y.getSample (side.channel, best)))
                    best = i;
            const auto l = std::abs (y.getSample (side.channel, best - 1)), m = std::abs (y.getSample (side.channel, best)),
                       r = std::abs (y.getSample (side.channel, best + 1));
            const auto offset = (l - r) / (2.0 * (l - 2.0 * m + r));
            times.push_back ((click >= upAt ? click - missed : click) / rate);
            delaysMs.push_back ((best + offset - click) * 1000.0 / rate);
        }

        double s[3][3] = {}, v[3] = {};
        for (size_t k = 0; k < times.size(); ++k)
        {
            const double basis[3] = { 1.0, std::sin (2.0 * pi * side.hz * times[k]), std::cos (2.0 * pi * side.hz * times[k]) };
            for (int i = 0; i < 3; ++i)
            {
                v[i] += basis[i] * delaysMs[k];
                for (int j = 0; j < 3; ++j)
                    s[i][j] += basis[i] * basis[j];
            }
        }
        const auto det = [] (const double m[3][3])
        {
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                   + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        double fit[3];
        for (int col = 0; col < 3; ++col)
        {
            double replaced[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    replaced[i][j] = j == col ? v[i] : s[i][j];
            fit[col] = det (replaced) / det (s);
        }

        EXPECT_NEAR (fit[0], 5.7, 0.03) << side.name << ": centre delay (ms)";
        EXPECT_NEAR (std::hypot (fit[1], fit[2]), 2.5, 0.03) << side.name << ": swing (ms)";
        double worst = 0.0;
        for (size_t k = 0; k < times.size(); ++k)
            worst = std::max (worst, std::abs (delaysMs[k] - fit[0] - fit[1] * std::sin (2.0 * pi * side.hz * times[k])
                                               - fit[2] * std::cos (2.0 * pi * side.hz * times[k])));
        EXPECT_LT (worst, 0.03) << side.name << ": largest delay off the fitted sweep (ms)";
    }
}

TEST (LateStages, DelayReturnFollowsSendFeedbackFilterAndDucking)
{
    // A steady 500 Hz tone repeats in phase every 500 ms, so in steady state the return is the
    // tone times s F / (1 + fb F): s = mix^2.5 the send, F the loop's state-variable high-pass and
    // low-pass at the filter knob's cut-offs, fb the feedback; then x10^(-5/20) while the dry
    // voice is above 10^(-15/20) rms. The tone starts after the delay time has glided in.
    const auto loopResponse = [] (float filter)
    {
        const auto at = [] (double cutoff)
        {
            const auto s = std::complex<double> (0.0, std::tan (pi * 500.0 / rate) / std::tan (pi * cutoff / rate));
            return 1.0 / (s * s + std::sqrt (2.0) * s + 1.0);
        };
        const auto highPassHz = 20.0 + 730.0 * std::pow (filter, 1.0 / 0.34);
        const auto lowPassHz = 950.0 + 19050.0 * std::pow (1.0 - filter, 1.0 / 0.5);
        const auto sHigh = std::complex<double> (0.0, std::tan (pi * 500.0 / rate) / std::tan (pi * highPassHz / rate));
        return sHigh * sHigh * at (highPassHz) * at (lowPassHz);
    };

    const struct
    {
        const char* name;
        float mix, feedback, filter;
        bool loud;
    } cases[] = {
        { "full send", 1.0f, 0.0f, 0.0f, false },
        { "send 0.6", 0.6f, 0.0f, 0.0f, false },
        { "feedback 0.3", 1.0f, 0.3f, 0.0f, false },
        { "filter 0.8", 1.0f, 0.0f, 0.8f, false },
        { "ducked by a loud voice", 1.0f, 0.0f, 0.0f, true },
    };

    const auto threshold = std::pow (10.0, -15.0 / 20.0);
    for (const auto& c : cases)
    {
        // From 3.6 s on, every repeat down to feedback^6 has come round.
        const auto input = sine (500.0, c.loud ? 0.03f : 0.002f, 4.0, 0.6);
        const auto start = juce::roundToInt (3.6 * rate), end = input.getNumSamples();
        const auto off = render (input, [] (Processor&) {});
        const auto dryRms = rmsOver (off, 0, start, end) / outputTrim;
        ASSERT_TRUE (c.loud ? dryRms > 1.25 * threshold : dryRms < 0.8 * threshold) << c.name << ": dry level " << dryRms;

        const auto on = render (input, [&] (Processor& p)
                                {
                                    setSwitch (*p.delaySection, true);
                                    setReal (*p.delayMix, c.mix);
                                    setReal (*p.delayFeedback, c.feedback);
                                    setReal (*p.delayFilter, c.filter);
                                });
        const auto f = loopResponse (c.filter);
        const auto expected = std::pow (c.mix, 2.5) * std::abs (f / (1.0 + static_cast<double> (c.feedback) * f))
                              * (c.loud ? std::pow (10.0, -5.0 / 20.0) : 1.0);
        EXPECT_NEAR (addedRatio (on, off, start, end), expected, 0.005 * expected) << c.name;
    }
}

TEST (LateStages, EachReverbSpaceWakesWhereItsSendLevelLiftsAClickAboveTheSilenceLevel)
{
    // A space wakes when its send level times the block reaches 10^-5.5 at a scanned sample, so
    // the click size that wakes it measures the absolute send level: A x / 0.8 up to x = 0.8,
    // then on to B at 1, with (A, B) = 10^(0.5, 0.75), 10^(-0.5, -0.25) twice, 10^(-0.25, 0).
    const struct
    {
        const char* name;
        int space; // Short, Small, Big, Lush
        float knob;
        bool enabled;
        double level;
    } cases[] = {
        { "Short 0.4", 0, 0.4f, true, std::pow (10.0, 0.5) / 2.0 },
        { "Short 1", 0, 1.0f, true, std::pow (10.0, 0.75) },
        { "Small 0.8", 1, 0.8f, true, std::pow (10.0, -0.5) },
        { "Big 0.9", 2, 0.9f, true, (std::pow (10.0, -0.5) + std::pow (10.0, -0.25)) / 2.0 },
        { "Lush 0.5", 3, 0.5f, true, std::pow (10.0, -0.25) * 0.5 / 0.8 },
        { "Lush 1", 3, 1.0f, true, 1.0 },
        { "Lush 1 disabled", 3, 1.0f, false, 0.0 },
    };

    // Long enough for the tanks' first output to arrive.
    const auto clickOfSize = [] (double size)
    {
        juce::AudioBuffer<float> click (2, 20 * blockSize);
        click.clear();
        click.setSample (0, 0, static_cast<float> (size));
        click.setSample (1, 0, static_cast<float> (size));
        return click;
    };
    const auto reaching = reachingStage (clickOfSize (1.0e-4)).getSample (0, 0) / 1.0e-4;

    for (const auto& c : cases)
    {
        for (const auto margin : { 0.97, 1.03 })
        {
            const auto wakingSize = reverbSilence / ((c.enabled ? c.level : 1.0) * reaching);
            const auto input = clickOfSize (margin * wakingSize);
            const auto off = render (input, [] (Processor&) {});
            const auto on = render (input, [&] (Processor& p)
                                    {
                                        setSwitch (*p.reverbSection, true);
                                        juce::AudioParameterFloat* levels[] = { p.reverbGainShort, p.reverbGainSmall,
                                                                                p.reverbGainBig, p.reverbGainLush };
                                        juce::AudioParameterBool* enables[] = { p.reverbEnableShort, p.reverbEnableSmall,
                                                                                p.reverbEnableBig, p.reverbEnableLush };
                                        setReal (*levels[c.space], c.knob);
                                        setSwitch (*enables[c.space], c.enabled);
                                    });

            // The click is the loudest sample of what reaches the section, and the scan sees sample 0.
            const auto reached = off.getSample (0, 0) / outputTrim;
            ASSERT_NEAR (reached / (margin * wakingSize * reaching), 1.0, 0.003) << c.name << ": the chain is linear here";
            ASSERT_GE (std::abs (reached), off.getMagnitude (0, off.getNumSamples()) / outputTrim) << c.name;

            bool added = false;
            for (int i = 0; i < on.getNumSamples(); ++i)
                added = added || on.getSample (0, i) != off.getSample (0, i);
            EXPECT_EQ (added, c.enabled && margin > 1.0) << c.name << " with the click at " << margin << " x the waking size";
        }
    }
}

TEST (LateStages, TheWakeScanLooksAtEverySixteenthSampleThenAtTheLastSixteen)
{
    // Block of n samples: indices 0, 16, 32, ... are scanned until one lies at or beyond n - 16,
    // then every index to the end; a block shorter than 16 is scanned throughout.
    const struct
    {
        int length, position;
        bool wakes;
    } cases[] = {
        { 100, 0, true },  { 100, 16, true },  { 100, 17, false }, { 100, 80, true }, { 100, 84, false },
        { 100, 95, false }, { 100, 96, true }, { 100, 99, true },  { 256, 239, false }, { 256, 240, true },
        { 256, 255, true }, { 10, 5, true },
    };

    // Lush at 1 sends at unity; the click is sized to reach the section at 1.5 x the silence level.
    juce::AudioBuffer<float> probe (2, 16);
    probe.clear();
    probe.setSample (0, 0, 1.0e-4f);
    const auto size = static_cast<float> (1.5 * reverbSilence / (reachingStage (probe).getSample (0, 0) / 1.0e-4));

    for (const auto& c : cases)
    {
        const auto name = "click at " + std::to_string (c.position) + " of " + std::to_string (c.length);
        juce::AudioBuffer<float> input (2, c.length);
        input.clear();
        input.setSample (0, c.position, size);
        input.setSample (1, c.position, size);
        const auto off = render (input, [] (Processor&) {});

        // Only the click's own sample is above the silence level.
        for (int i = 0; i < c.length; ++i)
        {
            ASSERT_EQ (std::abs (off.getSample (0, i) / outputTrim) > reverbSilence, i == c.position)
                << name << ": sample " << i << " is " << off.getSample (0, i) / outputTrim;
        }

        // The tank answers thousands of samples later, so the space's own counter tells.
        auto p = makePrepared (rate, blockSize);
        makeNeutral (*p);
        setSwitch (*p->reverbSection, true);
        setReal (*p->reverbGainLush, 1.0f);
        processInBlocks (*p, input, blockSize);
        EXPECT_EQ (p->reverbIdleCounters[3] < p->reverbIdleLimit, c.wakes) << name;
    }
}

TEST (LateStages, ASpaceSleepsTwoSecondsAfterItsLastLoudSample)
{
    // A burst, then a tone far below the silence level that keeps the awake space's output small
    // but never zero, so the return shows how long the space keeps running. Its last sample above
    // the silence level marks (within the two low-passes' few samples) the space's last loud
    // output; two seconds of quiet later the space goes idle and nothing more is added.
    auto input = sine (300.0, 0.3f, 4.0);
    const auto burst = juce::roundToInt (0.2 * rate);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = burst; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, input.getSample (ch, i) * 5.0e-9f);
    const auto off = render (input, [] (Processor&) {});
    const auto on = render (input, [] (Processor& p)
                            {
                                setSwitch (*p.reverbSection, true);
                                setReal (*p.reverbGainShort, 0.8f);
                            });

    const auto level = std::pow (10.0, 0.5);
    ASSERT_LT (level * off.getMagnitude (0, burst + 4800, off.getNumSamples() - burst - 4800) / outputTrim, 0.3 * reverbSilence)
        << "the tone after the burst cannot wake the space";

    int lastLoud = -1, lastAdded = -1;
    for (int i = 0; i < on.getNumSamples(); ++i)
    {
        const auto added = std::abs (on.getSample (0, i) - off.getSample (0, i)) / outputTrim;
        if (added > reverbSilence)
            lastLoud = i;
        if (added > 0.0f)
            lastAdded = i;
    }
    ASSERT_GT (lastLoud, burst) << "the space has a tail";
    ASSERT_LT (lastAdded, on.getNumSamples() - blockSize) << "the space went idle within the fixture";
    EXPECT_NEAR (lastAdded, lastLoud + 96000, blockSize + 16) << "last return sample against the last loud one";
}

TEST (LateStages, ReverbReturnIsDuckedByALoudDryVoice)
{
    // Short's return of a steady tone, against the tone itself, falls to 10^-0.125 when the dry
    // block is above 10^-0.75 rms.
    const auto threshold = std::pow (10.0, -0.75);
    const auto returnOf = [&] (float amplitude, bool loud)
    {
        const auto input = sine (500.0, amplitude, 2.0);
        const auto start = juce::roundToInt (1.5 * rate), end = input.getNumSamples();
        const auto off = render (input, [] (Processor&) {});
        const auto dryRms = rmsOver (off, 0, start, end) / outputTrim;
        EXPECT_TRUE (loud ? dryRms > 1.25 * threshold : dryRms < 0.8 * threshold) << "dry level " << dryRms;
        const auto on = render (input, [] (Processor& p)
                                {
                                    setSwitch (*p.reverbSection, true);
                                    setReal (*p.reverbGainShort, 0.8f);
                                });
        return addedRatio (on, off, start, end);
    };

    const auto expected = std::pow (10.0, -0.125);
    EXPECT_NEAR (returnOf (0.03f, true) / returnOf (0.002f, false), expected, 0.01 * expected);
}

TEST (LateStages, OutputHighPassTrimGainAndMeter)
{
    // Full drive pins the FX output's peak to 1 / 2.84937 whatever reached it, so the output peak
    // is the trim (-12 dB) times "Output" times that; the meter reads the trimmed block.
    const auto loud = sine (1000.0, 0.7f, 0.1);
    for (const auto gain : { 1.0f, 0.5f, 4.0f })
    {
        auto p = makePrepared (rate, blockSize);
        makeNeutral (*p);
        setSwitch (*p->fxSection, true);
        setReal (*p->drive, 1.0f);
        setReal (*p->outputGain, gain);
        *p->outputHighPass.state = juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        auto out = loud;
        processInBlocks (*p, out, blockSize);

        const auto expected = outputTrim * gain / 2.84937f;
        EXPECT_NEAR (out.getMagnitude (0, out.getNumSamples()), expected, 1.0e-5f * gain) << "output " << gain;
        const auto lastBlock = out.getNumSamples() - (out.getNumSamples() - 1) % blockSize - 1;
        EXPECT_EQ (p->outputMeter.peak.load(), out.getMagnitude (lastBlock, out.getNumSamples() - lastBlock))
            << "output " << gain << ": meter peak of the last block";
    }

    // The high-pass: a second-order Butterworth at 100 Hz, against the same chain with it wired.
    for (const auto hz : { 40.0, 100.0, 400.0 })
    {
        const auto input = sine (hz, 0.03f, 0.6);
        const auto start = juce::roundToInt (0.4 * rate), end = input.getNumSamples();
        const auto wired = render (input, [] (Processor&) {});
        const auto filtered = render (input, [] (Processor&) {}, false);
        const auto expected = butterworthHighPass (100.0).magnitudeAt (hz);
        EXPECT_NEAR (rmsOver (filtered, 0, start, end) / rmsOver (wired, 0, start, end), expected, 0.003 * expected)
            << hz << " Hz";
    }
}

TEST (LateStages, TheFirstBlockAfterPrepareConvolvesWithTheEmbeddedResponse)
{
    // Short's return of a click in the very first block: the click as it reached the section,
    // times the send level, convolved with the embedded response scaled to an energy of 1/64 on
    // its louder channel, then through the two 5 kHz low-passes; the quiet click leaves the
    // ducker at unity.
    const auto response = testsupport::decodeWav (
        juce::MemoryBlock (BinaryResources::brelva_IR_1_wav, static_cast<size_t> (BinaryResources::brelva_IR_1_wavSize)));
    double louder = 0.0;
    for (int ch = 0; ch < response.getNumChannels(); ++ch)
        louder = std::max (louder, std::pow (static_cast<double> (response.getRMSLevel (ch, 0, response.getNumSamples())), 2.0)
                                       * response.getNumSamples());
    const auto scale = 0.125 / std::sqrt (louder);

    juce::AudioBuffer<float> click (2, blockSize);
    click.clear();
    click.setSample (0, 3, 0.01f);
    click.setSample (1, 3, 0.01f);
    const auto off = render (click, [] (Processor&) {});
    const auto on = render (click, [] (Processor& p)
                            {
                                setSwitch (*p.reverbSection, true);
                                setReal (*p.reverbGainShort, 0.6f);
                            });

    const auto level = std::pow (10.0, 0.5) * 0.6 / 0.8;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto first = butterworthLowPass (5000.0), second = butterworthLowPass (5000.0);
        double worst = 0.0, largest = 0.0;
        for (int i = 0; i < blockSize; ++i)
        {
            double wet = 0.0;
            for (int j = 0; j <= i; ++j)
                wet += level * off.getSample (ch, j) / outputTrim * scale * response.getSample (ch, i - j);
            const auto expected = first.step (second.step (wet));
            const auto measured = (on.getSample (ch, i) - off.getSample (ch, i)) / outputTrim;
            worst = std::max (worst, std::abs (measured - expected));
            largest = std::max (largest, std::abs (expected));
        }
        ASSERT_GT (largest, 1.0e-4) << "channel " << ch << ": the click reaches the response";
        EXPECT_LT (worst, 1.0e-3 * largest) << "channel " << ch << ": return against the embedded response";
    }
}
