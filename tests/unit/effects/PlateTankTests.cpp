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
    return static_cast<int> (std::lround (static_cast<float> (tableLength) * static_cast<float> (sampleRate / 29800.0)));
}

// Diffusers and modulated all-passes reduced to plain delays, nothing fed back, nothing filtered:
// an impulse then reaches each output only through the taps on the two delay-1 inputs.
tolvo::PlateTank::Settings timingSettings()
{
    tolvo::PlateTank::Settings settings;
    settings.damping = 0.0f;
    settings.decay = 0.0f;
    settings.inputDiffusion1 = 0.0f;
    settings.inputDiffusion2 = 0.0f;
    settings.decayDiffusion1 = 0.0f;
    settings.decayDiffusion2 = 0.0f;
    settings.bandwidth = 1.0f;
    settings.excursion = 0.0f;
    return settings;
}

struct Response
{
    std::vector<float> left, right;
};

// Feeds the given first samples of each channel (the rest silent) through a fresh tank.
Response runTank (tolvo::PlateTank& tank, int numChannels, float leftImpulse, float rightImpulse, int numSamples,
                  int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    buffer.setSample (0, 0, leftImpulse);
    if (numChannels > 1)
        buffer.setSample (1, 0, rightImpulse);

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

    const int diffusion = scaled (142, rate) + scaled (107, rate) + scaled (379, rate) + scaled (277, rate);
    const int leftIn = diffusion + scaled (672, rate);  // reaches left delay 1
    const int rightIn = diffusion + scaled (908, rate); // reaches right delay 1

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

    const int leftIn = 229 + 172 + 610 + 446 + 1082;
    const int rightIn = 229 + 172 + 610 + 446 + 1463;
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
    settings.decay = 0.5f;

    tolvo::PlateTank tank;
    tank.prepare (rate, 2);
    tank.setSettings (settings);

    const int leftIn = scaled (142, rate) + scaled (107, rate) + scaled (379, rate) + scaled (277, rate) + 3001;
    const int arrival = leftIn + 20001 + scaled (1228, rate);
    const auto response = runTank (tank, 2, 1.0f, 1.0f, arrival + 10);

    EXPECT_NEAR (response.right[static_cast<size_t> (arrival)], -0.6f * 0.5f, 1.0e-6f) << "192 kHz, clamped left delay 1";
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
        ASSERT_EQ (fromLeft.left[i], fromRight.left[i]) << "left-only against right-only, left output, sample " << i;
        ASSERT_EQ (fromLeft.right[i], fromRight.right[i]) << "left-only against right-only, right output, sample " << i;
        ASSERT_NEAR (fromMono.left[i], fromBoth.left[i], 1.0e-7f) << "mono against the same on both channels, sample " << i;
    }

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
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < 4096; ++i)
            buffer.setSample (channel, i, std::sin (0.01f * static_cast<float> (i * (channel + 1))));

    juce::AudioBuffer<float> original (buffer);
    tank.process (juce::dsp::AudioBlock<float> (buffer));

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (buffer.getSample (2, i), original.getSample (2, i)) << "third channel, sample " << i;
}
} // namespace
