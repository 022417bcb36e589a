#include <gtest/gtest.h>

#include "plugin/Doubler.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Runs silence long enough for the mixer's wet ramp to settle, then an impulse on both channels,
// and returns `length` samples of the response.
juce::AudioBuffer<float> impulseResponse (tolvo::Doubler& doubler, float intensity, int length)
{
    doubler.intensity = intensity;
    juce::AudioBuffer<float> buffer (2, block);
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        doubler.process (buffer, block);
    }

    juce::AudioBuffer<float> response (2, length);
    for (int start = 0; start < length; start += block)
    {
        buffer.clear();
        if (start == 0)
            buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
        doubler.process (buffer, block);
        for (int ch = 0; ch < 2; ++ch)
            response.copyFrom (ch, start, buffer, ch, 0, juce::jmin (block, length - start));
    }
    return response;
}
} // namespace

TEST (Doubler, FullIntensityAddsTheDelayedHighBandLeftAndSubtractsItRight)
{
    tolvo::Doubler doubler;
    doubler.prepare (rate, block);
    EXPECT_EQ (doubler.crossoverFrequency, 100.0f);

    const auto response = impulseResponse (doubler, 1.0f, 1024);
    // L - R = 2 x the delayed high band: its biggest excursion sits at the 2.5 ms delay.
    int peakIndex = 0;
    float peak = 0.0f;
    for (int i = 0; i < 1024; ++i)
    {
        const auto side = std::abs (response.getSample (0, i) - response.getSample (1, i));
        if (side > peak)
            peak = side, peakIndex = i;
    }
    EXPECT_NEAR (peakIndex, 120, 2) << "2.5 ms at 48 kHz";
    EXPECT_GT (peak, 1.0f);

    // L + R = 2 x (high + low): the undelayed all-pass sum, nothing delayed.
    float sumAfterDelay = 0.0f;
    for (int i = 110; i < 130; ++i)
        sumAfterDelay = juce::jmax (sumAfterDelay, std::abs (response.getSample (0, i) + response.getSample (1, i)));
    EXPECT_LT (sumAfterDelay, 0.05f) << "the mid signal carries no delayed copy";
}

TEST (Doubler, ZeroIntensityPassesTheAllPassedVoiceOnly)
{
    tolvo::Doubler doubler;
    doubler.prepare (rate, block);
    const auto response = impulseResponse (doubler, 0.0f, 1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (response.getSample (0, i), response.getSample (1, i), 1.0e-6f) << "sample " << i;
}

TEST (Doubler, ResetMatchesAFreshUnit)
{
    tolvo::Doubler used, fresh;
    used.prepare (rate, block);
    fresh.prepare (rate, block);
    impulseResponse (used, 1.0f, 2048);
    used.reset();
    // Both mixers start the comparison settled at full wet, as `used` left its own.
    fresh.mixer.setWetMixProportion (1.0f);
    fresh.mixer.reset();
    fresh.intensity = used.intensity = 1.0f;

    juce::AudioBuffer<float> a (2, block), b (2, block);
    for (auto* x : { &a, &b })
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                x->setSample (ch, i, std::sin (0.05f * i));
    used.process (a, block);
    fresh.process (b, block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f) << "channel " << ch << " sample " << i;
}
