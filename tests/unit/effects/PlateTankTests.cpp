/*
 * Checks the plate reverb tank through its audio output. runTank pushes a one-sample click through
 * process() in place, in sub-blocks of a chosen size, and expectSparse demands silence everywhere
 * except at listed samples. With timingSettings the tank reduces to plain delays, so each tap
 * appears as a single ±0.6 spike at a position that scaled() predicts from the tabled lengths.
 * Other tests cover clamping of long lines at 192 kHz, averaging of the input channels, an
 * untouched third channel, and a double-precision model of the whole topology. Every tank is
 * prepared with rate and channel count before settings are set and audio processed.
 */
#include <gtest/gtest.h>

#include "effects/PlateTank.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
// Every length is tabled at 29.8 kHz and scaled to the rate with a single-precision factor.
int scaled (int tableLength, double sampleRate)
{
    // The factor is computed in double, narrowed to float, and the product rounded to nearest: 142
    // at 48 kHz gives 142 × 1.61074 ≈ 228.7, so 229.
    return static_cast<int> (std::lround (static_cast<float> (tableLength) * static_cast<float> (sampleRate / 29800.0)));
}

// Diffusers and modulated all-passes reduced to plain delays, nothing fed back, nothing filtered:
// an impulse then reaches each output only through the taps on the two delay-1 inputs.
tolvo::PlateTank::Settings timingSettings()
{
    tolvo::PlateTank::Settings settings;
    // Damping 0 and bandwidth 1 make both one-pole filters pass their input unchanged, as in the
    // model at the end; decay 0 stops the cross feedback.
    settings.damping = 0.0f;
    settings.decay = 0.0f;
    settings.inputDiffusion1 = 0.0f;
    settings.inputDiffusion2 = 0.0f;
    settings.decayDiffusion1 = 0.0f;
    settings.decayDiffusion2 = 0.0f;
    settings.bandwidth = 1.0f;
    // Zero excursion holds the swept all-passes at their tabled lengths.
    settings.excursion = 0.0f;
    return settings;
}

struct Response
{
    // right stays empty for a one-channel run.
    std::vector<float> left, right;
};

// Feeds the given first samples of each channel (the rest silent) through a fresh tank.
Response runTank (tolvo::PlateTank& tank, int numChannels, float leftImpulse, float rightImpulse, int numSamples,
                  int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // Silence everywhere, then the click only at sample 0.
    buffer.clear();
    buffer.setSample (0, 0, leftImpulse);
    if (numChannels > 1)
        buffer.setSample (1, 0, rightImpulse);

    // Chunks are sub-blocks of the same buffer, processed in place. The last one is shorter: 1000
    // samples in blocks of 77 end with a chunk of 76.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = std::min (blockSize, numSamples - start);
        tank.process (juce::dsp::AudioBlock<float> (buffer).getSubBlock (static_cast<size_t> (start), static_cast<size_t> (length)));
    }

    Response response;
    response.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples);
    if (numChannels > 1)
        response.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + numSamples);
    return response;
}

// Samples not listed must be zero within 1e-6. ASSERT stops at the first mismatch, so a shifted
// tap reports one sample rather than thousands.
void expectSparse (const std::vector<float>& output, const std::map<int, float>& expected, const std::string& name)
{
    for (int i = 0; i < static_cast<int> (output.size()); ++i)
    {
        const auto found = expected.find (i);
        const float want = found != expected.end() ? found->second : 0.0f;
        ASSERT_NEAR (output[static_cast<size_t> (i)], want, 1.0e-6f) << name << ", sample " << i;
    }
}

class PlateTankTiming : public testing::TestWithParam<double>
{
};

TEST_P (PlateTankTiming, FirstTapsLandWhereTheScaledLengthsPutThem)
{
    const double rate = GetParam();
    const auto name = "rate " + std::to_string (rate);

    tolvo::PlateTank tank;
    tank.prepare (rate, 2);
    tank.setSettings (timingSettings());

    // Delay through the four input diffusers in series. Each side then adds its own swept
    // all-pass, 672 tabled on the left and 908 on the right.
    const int diffusion = scaled (142, rate) + scaled (107, rate) + scaled (379, rate) + scaled (277, rate);
    const int leftIn = diffusion + scaled (672, rate);  // reaches left delay 1
    const int rightIn = diffusion + scaled (908, rate); // reaches right delay 1

    // Each output sums two taps on the opposite side's delay 1 and one inverted tap on its own.
    // The click is 1 on both channels, so each spike carries the full 0.6 tap gain.
    const std::map<int, float> left { { rightIn + scaled (266, rate), 0.6f },
                                      { rightIn + scaled (2974, rate), 0.6f },
                                      { leftIn + scaled (1990, rate), -0.6f } };
    const std::map<int, float> right { { leftIn + scaled (353, rate), 0.6f },
                                       { leftIn + scaled (3627, rate), 0.6f },
                                       { rightIn + scaled (2111, rate), -0.6f } };

    // An odd block size puts the chunk edges everywhere relative to the taps.
    const auto response = runTank (tank, 2, 1.0f, 1.0f, leftIn + scaled (3627, rate) + 200, 77);

    expectSparse (response.left, left, name + ", left");
    expectSparse (response.right, right, name + ", right");
}

// Names each instance by whole hertz, e.g. 44100Hz.
INSTANTIATE_TEST_SUITE_P (Rates, PlateTankTiming, testing::Values (22050.0, 44100.0, 48000.0, 96000.0),
                          [] (const testing::TestParamInfo<double>& rate)
                          { return std::to_string (static_cast<int> (rate.param)) + "Hz"; });

TEST (PlateTank, ScaledLengthsAtFortyEightKilohertz)
{
    // The scaled lengths at 48 kHz, written out: diffusers 229, 172, 610, 446; modulated
    // all-passes 1082 and 1463; taps 428, 4790, 3205 (left) and 569, 5842, 3400 (right).
    tolvo::PlateTank tank;
    tank.prepare (48000.0, 2);
    tank.setSettings (timingSettings());

    // Four diffusers, then each side's swept all-pass: 1082 on the left and 1463 on the right.
    const int leftIn = 229 + 172 + 610 + 446 + 1082;
    const int rightIn = 229 + 172 + 610 + 446 + 1463;
    // 9000 samples reach past the latest tap, 2539 + 5842 = 8381.
    const auto response = runTank (tank, 2, 1.0f, 1.0f, 9000);

    expectSparse (response.left, { { rightIn + 428, 0.6f }, { rightIn + 4790, 0.6f }, { leftIn + 3205, -0.6f } }, "48 kHz, left");
    expectSparse (response.right, { { leftIn + 569, 0.6f }, { leftIn + 5842, 0.6f }, { rightIn + 3400, -0.6f } }, "48 kHz, right");
}

TEST (PlateTank, LongElementsClampToTheirLinesAt192Kilohertz)
{
    // With half the level fed back, the left delay 1 output reaches the right output through the
    // tap on the left all-pass. At this rate left delay 1 (28 690 samples) holds 20 001 at most
    // and the left modulated all-pass (4 330) 3 001.
    const double rate = 192000.0;
    auto settings = timingSettings();
    // Decay is the only nonzero gain, so the path picks up a single factor of 0.5 on its way from
    // left delay 1 into the left all-pass.
    settings.decay = 0.5f;

    tolvo::PlateTank tank;
    tank.prepare (rate, 2);
    tank.setSettings (settings);

    // The left swept all-pass contributes its clamped 3001 samples, not the scaled 4330.
    const int leftIn = scaled (142, rate) + scaled (107, rate) + scaled (379, rate) + scaled (277, rate) + 3001;
    // Next come the clamped 20001 of left delay 1 and the 1228 tap on the left all-pass, 7912
    // samples at this rate. With decayDiffusion2 at 0 the all-pass stores 0.5 × its input, and
    // this tap enters the right output inverted.
    const int arrival = leftIn + 20001 + scaled (1228, rate);
    const auto response = runTank (tank, 2, 1.0f, 1.0f, arrival + 10);

    EXPECT_NEAR (response.right[static_cast<size_t> (arrival)], -0.6f * 0.5f, 1.0e-6f) << "192 kHz, clamped left delay 1";
    // The preceding sample must be silent, so the arrival lands exactly on one sample.
    EXPECT_NEAR (response.right[static_cast<size_t> (arrival - 1)], 0.0f, 1.0e-6f) << "192 kHz, sample before the arrival";
}

TEST (PlateTank, InputIsTheMeanOfBothChannels)
{
    const double rate = 48000.0;
    const int numSamples = 24000;

    tolvo::PlateTank leftOnly, rightOnly, both, mono;
    for (auto* tank : { &leftOnly, &rightOnly, &both, &mono })
        tank->prepare (rate, 2); // the defaults: diffusion, decay and modulation all on

    const auto fromLeft = runTank (leftOnly, 2, 1.0f, 0.0f, numSamples);
    const auto fromRight = runTank (rightOnly, 2, 0.0f, 1.0f, numSamples);
    const auto fromBoth = runTank (both, 2, 0.5f, 0.5f, numSamples);
    const auto fromMono = runTank (mono, 1, 0.5f, 0.0f, numSamples);

    for (size_t i = 0; i < static_cast<size_t> (numSamples); ++i)
    {
        // Compared for exact equality: left-only and right-only clicks have the same mean, 0.5,
        // and must produce bit-identical outputs.
        ASSERT_EQ (fromLeft.left[i], fromRight.left[i]) << "left-only against right-only, left output, sample " << i;
        ASSERT_EQ (fromLeft.right[i], fromRight.right[i]) << "left-only against right-only, right output, sample " << i;
        // A mono buffer of 0.5 must match 0.5 on both channels, whose mean is also 0.5; only the
        // left output exists for mono.
        ASSERT_NEAR (fromMono.left[i], fromBoth.left[i], 1.0e-7f) << "mono against the same on both channels, sample " << i;
    }

    // Without a real tail every comparison above would pass on silence, so the energy of the left
    // output must exceed 1e-3.
    float energy = 0.0f;
    for (auto x : fromLeft.left)
        energy += x * x;
    EXPECT_GT (energy, 1.0e-3f) << "the defaults make a tail";
}

TEST (PlateTank, ChannelsBeyondTheSecondAreLeftAlone)
{
    tolvo::PlateTank tank;
    tank.prepare (48000.0, 3);

    juce::AudioBuffer<float> buffer (3, 4096);
    // Each channel gets a sine of a different frequency, so no channel matches another by
    // accident.
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < 4096; ++i)
            buffer.setSample (channel, i, std::sin (0.01f * static_cast<float> (i * (channel + 1))));

    // A copy taken before processing, for the exact comparison below.
    juce::AudioBuffer<float> original (buffer);
    tank.process (juce::dsp::AudioBlock<float> (buffer));

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (buffer.getSample (2, i), original.getSample (2, i)) << "third channel, sample " << i;
}
} // namespace

TEST (PlateTank, EveryCoefficientAtWorkMatchesTheTopologyStepByStep)
{
    // The tank written out sample by sample in double precision, straight from its topology:
    // band limiter, four diffusers, two halves with a swept all-pass (its delay gliding through a
    // 126.4 Hz one-pole), damping, decay, cross feedback and the fourteen taps. A click on the left
    // runs through it until the first returns of the cross feedback have come round.
    constexpr double rate = 48000.0;
    constexpr int length = 20000;
    tolvo::PlateTank::Settings settings;
    settings.damping = 0.3f;
    settings.decay = 0.6f;
    settings.inputDiffusion1 = 0.75f;
    settings.inputDiffusion2 = 0.625f;
    settings.decayDiffusion1 = 0.7f;
    settings.decayDiffusion2 = 0.5f;
    settings.bandwidth = 0.9f;
    // Nonzero excursion and LFO rate make the swept delays move, so their smoothing and
    // interpolation are exercised.
    settings.excursion = 0.2f;
    settings.lfoRateHz = 1.3f;

    tolvo::PlateTank tank;
    tank.prepare (rate, 2);
    tank.setSettings (settings);
    // Block size 77 places chunk edges at odd positions relative to every delay.
    const auto measured = runTank (tank, 2, 1.0f, 0.0f, length, 77);

    // The per-side elements are laid out so that swept + 1, + 2 and + 3 name that side's delay 1,
    // all-pass and delay 2.
    enum { diffuser1, diffuser2, diffuser3, diffuser4, leftSwept, leftDelay1, leftAllPass, leftDelay2, rightSwept,
           rightDelay1, rightAllPass, rightDelay2, count };
    const int tableLengths[count] = { 142, 107, 379, 277, 672, 4453, 1800, 3720, 908, 4217, 2656, 3163 };
    int lengths[count];
    for (int e = 0; e < count; ++e)
        lengths[e] = scaled (tableLengths[e], rate);

    // written[e][n]: what element e wrote at sample n (an all-pass its inner value); the delay-2
    // lines are written with their all-pass's output.
    std::vector<std::vector<double>> written (count, std::vector<double> (length, 0.0));
    // Reads before sample 0 return 0, the empty state of the lines.
    const auto at = [&] (int e, int n) { return n < 0 ? 0.0 : written[(size_t) e][(size_t) n]; };

    // Prewarped one-pole for the delay glide: g = tan(π × 126.4 / 48000) ≈ 0.008273, so G = g / (1
    // + g) ≈ 0.008205.
    const auto smoothing = std::tan (juce::MathConstants<double>::pi * 126.4 / rate);
    const auto smoothingGain = smoothing / (1.0 + smoothing);
    // Peak delay swing: 48000 × 0.2 × 5 / 1000 = 48 samples, held in float.
    const auto excursionSamples = static_cast<float> (rate * settings.excursion * 5.0 / 1000.0);
    // Both glides start at the unswept lengths, so the smoothed delay begins at rest.
    double phase = 0.0, band = 0.0, damping[2] = {}, glide[2] = { (double) lengths[leftSwept], (double) lengths[rightSwept] };
    std::vector<double> expectedLeft (length), expectedRight (length);

    for (int n = 0; n < length; ++n)
    {
        // The LFO value is read before the phase advances. -cos starts at -1, so the first delay
        // target is the tabled length minus 48.
        const auto m = static_cast<float> (-std::cos (phase)) * excursionSamples;
        phase += 2.0 * juce::MathConstants<double>::pi * settings.lfoRateHz / rate;
        if (phase >= 2.0 * juce::MathConstants<double>::pi)
            phase -= 2.0 * juce::MathConstants<double>::pi;

        // The mean of the click on the left (1) and silence on the right.
        const auto input = n == 0 ? 0.5 : 0.0; // the mean of the two channels
        // The band limiter is a one-pole with coefficient 1 - bandwidth, taking 0.9 of the input
        // and 0.1 of its previous value.
        band = (1.0 - settings.bandwidth) * band + settings.bandwidth * input;
        auto a = band;
        // Diffusers 1 and 2 use inputDiffusion1, and diffusers 3 and 4 use inputDiffusion2.
        const double diffusion[4] = { settings.inputDiffusion1, settings.inputDiffusion1, settings.inputDiffusion2,
                                      settings.inputDiffusion2 };
        for (int e = diffuser1; e <= diffuser4; ++e)
        {
            // Each diffuser writes its inner value w = a - g·d to the line and outputs d + g·w.
            const auto d = at (e, n - lengths[e]);
            const auto w = a - diffusion[e] * d;
            written[(size_t) e][(size_t) n] = w;
            a = d + diffusion[e] * w;
        }

        // Cross feedback: the left half takes the right delay 2 output and the right half the left
        // one, each scaled by decay.
        const double feedback[2] = { settings.decay * at (rightDelay2, n - lengths[rightDelay2]),
                                     settings.decay * at (leftDelay2, n - lengths[leftDelay2]) };
        for (int side = 0; side < 2; ++side)
        {
            const int swept = side == 0 ? leftSwept : rightSwept;
            const int delay1 = swept + 1, allPass = swept + 2, delay2 = swept + 3;

            // Trapezoidal one-pole on the target length: v = G(x - s), the output is v + s, and
            // the state becomes output + v. The target is formed in float.
            const auto v = smoothingGain * ((double) (static_cast<float> (lengths[swept]) + m) - glide[side]);
            const auto smoothed = static_cast<float> (v + glide[side]);
            glide[side] = v + glide[side] + v;
            // Linear interpolation between whole and whole + 1 samples back: 1081.3 takes 0.7 of
            // sample n - 1081 and 0.3 of n - 1082.
            const auto whole = static_cast<int> (std::floor (smoothed));
            const auto fraction = static_cast<double> (smoothed - static_cast<float> (whole));
            const auto d = (1.0 - fraction) * at (swept, n - whole) + fraction * at (swept, n - whole - 1);
            // The swept all-pass has the opposite signs to the diffusers: w = input + feedback +
            // g·d, and its output d - g·w is what delay 1 receives.
            const auto w = a + feedback[side] + settings.decayDiffusion1 * d;
            written[(size_t) swept][(size_t) n] = w;
            written[(size_t) delay1][(size_t) n] = d - settings.decayDiffusion1 * w;

            // A damping one-pole on delay 1's output, then decay, then the second all-pass, whose
            // output feeds delay 2.
            damping[side] = settings.damping * damping[side] + (1.0 - settings.damping) * at (delay1, n - lengths[delay1]);
            const auto inner = at (allPass, n - lengths[allPass]);
            const auto w2 = settings.decay * damping[side] - settings.decayDiffusion2 * inner;
            written[(size_t) allPass][(size_t) n] = w2;
            written[(size_t) delay2][(size_t) n] = inner + settings.decayDiffusion2 * w2;
        }

        // Each tap reads an element at its tabled offset scaled to the rate.
        const auto tap = [&] (int e, int tableLength) { return at (e, n - scaled (tableLength, rate)); };
        // Seven taps per output at 0.6 each. The opposite side's delay 1 (twice) and delay 2 add,
        // its all-pass subtracts, and all three of the own side's taps subtract.
        expectedLeft[(size_t) n] = 0.6 * (tap (rightDelay1, 266) + tap (rightDelay1, 2974) - tap (rightAllPass, 1913)
                                          + tap (rightDelay2, 1996) - tap (leftDelay1, 1990) - tap (leftAllPass, 187)
                                          - tap (leftDelay2, 1066));
        expectedRight[(size_t) n] = 0.6 * (tap (leftDelay1, 353) + tap (leftDelay1, 3627) - tap (leftAllPass, 1228)
                                           + tap (leftDelay2, 2673) - tap (rightDelay1, 2111) - tap (rightAllPass, 335)
                                           - tap (rightDelay2, 121));
    }

    // Pairs each measured output with its model by reference, so both sides go through the same
    // check.
    const struct
    {
        const char* name;
        const std::vector<float>& measured;
        const std::vector<double>& expected;
    } outputs[] = { { "left", measured.left, expectedLeft }, { "right", measured.right, expectedRight } };
    for (const auto& output : outputs)
    {
        // Tracks the largest absolute deviation and where it occurs, plus the largest expected
        // magnitude.
        double worst = 0.0, largest = 0.0;
        int worstAt = 0;
        for (int n = 0; n < length; ++n)
        {
            const auto error = std::abs (output.measured[(size_t) n] - output.expected[(size_t) n]);
            if (error > worst)
                worst = error, worstAt = n;
            largest = std::max (largest, std::abs (output.expected[(size_t) n]));
        }
        // The bound is 1e-4 of the loudest expected sample, a relative limit, since the measured
        // output is float and the model double.
        EXPECT_LT (worst, 1.0e-4 * largest) << output.name << ": largest deviation at sample " << worstAt;
    }
}
