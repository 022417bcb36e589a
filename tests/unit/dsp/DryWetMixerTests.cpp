/*
 * Tests a mixer that turns a wet proportion and a mixing rule into dry and wet gains, holds them
 * as linear and exponential smoothed values, and blends a stored dry block into the wet one.
 * `setMixingRule` and `setWetMixProportion` set gain targets. `prepare` sizes the ramps from the
 * sample rate (2205 steps at 44.1 kHz, 4800 at 96 kHz) and snaps them to their targets. Each block
 * is handled by `pushDrySamples` followed by `mixWetSamples` on the wet block in place. The static
 * `computeGains` must return exactly the gains the mixer holds.
 */
#include <gtest/gtest.h>

#include "dsp/DryWetMixer.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Rule = zuna::DryWetMixingRule;

// One row per rule and proportion, with the dry and wet gains expected to within 1e-5.
struct RuleCase
{
    const char* name;
    Rule rule;
    float mix;
    float dry, wet;
};

// A rule value that is none of the named rules in the table, to test what gains such a value gets.
const Rule unknownRule = static_cast<Rule> (9);

const RuleCase ruleCases[] = {
    { "linear 0", Rule::linear, 0.0f, 1.0f, 0.0f },
    { "linear 0.2", Rule::linear, 0.2f, 0.8f, 0.2f },
    { "linear 0.5", Rule::linear, 0.5f, 0.5f, 0.5f },
    { "linear 1", Rule::linear, 1.0f, 0.0f, 1.0f },
    { "balanced 0", Rule::balanced, 0.0f, 1.0f, 0.0f },
    { "balanced 0.2", Rule::balanced, 0.2f, 1.0f, 0.4f },
    { "balanced 0.5", Rule::balanced, 0.5f, 1.0f, 1.0f },
    { "balanced 1", Rule::balanced, 1.0f, 0.0f, 1.0f },
    { "sin3dB 0", Rule::sin3dB, 0.0f, 1.0f, 0.0f },
    { "sin3dB 0.2", Rule::sin3dB, 0.2f, 0.951057f, 0.309017f },
    { "sin3dB 0.5", Rule::sin3dB, 0.5f, 0.707107f, 0.707107f },
    { "sin3dB 1", Rule::sin3dB, 1.0f, 0.0f, 1.0f },
    { "sin4p5dB 0.2", Rule::sin4p5dB, 0.2f, 0.927491f, 0.171780f },
    { "sin4p5dB 0.5", Rule::sin4p5dB, 0.5f, 0.594604f, 0.594604f },
    { "sin4p5dB 1", Rule::sin4p5dB, 1.0f, 0.0f, 1.0f },
    { "sin6dB 0.2", Rule::sin6dB, 0.2f, 0.904508f, 0.095492f },
    { "sin6dB 0.5", Rule::sin6dB, 0.5f, 0.5f, 0.5f },
    { "sin6dB 0", Rule::sin6dB, 0.0f, 1.0f, 0.0f },
    { "squareRoot3dB 0.2", Rule::squareRoot3dB, 0.2f, 0.894427f, 0.447214f },
    { "squareRoot3dB 0.5", Rule::squareRoot3dB, 0.5f, 0.707107f, 0.707107f },
    { "squareRoot3dB 1", Rule::squareRoot3dB, 1.0f, 0.0f, 1.0f },
    { "squareRoot4p5dB 0.2", Rule::squareRoot4p5dB, 0.2f, 0.845897f, 0.299070f },
    { "squareRoot4p5dB 0.5", Rule::squareRoot4p5dB, 0.5f, 0.594604f, 0.594604f },
    { "squareRoot4p5dB 0", Rule::squareRoot4p5dB, 0.0f, 1.0f, 0.0f },
    { "sin3p6dB 0.2", Rule::sin3p6dB, 0.2f, 0.941559f, 0.244331f },
    { "sin3p6dB 0.5", Rule::sin3p6dB, 0.5f, 0.659754f, 0.659754f },
    { "sin3p6dB 1", Rule::sin3p6dB, 1.0f, 0.0f, 1.0f },
    { "unknown rule 0.2", unknownRule, 0.2f, 0.5f, 0.2f },
    { "unknown rule 0.5", unknownRule, 0.5f, 0.5f, 0.5f },
    { "unknown rule 1", unknownRule, 1.0f, 0.0f, 0.5f },
    // Out-of-range proportions would make roots and fractional powers NaN: clamped.
    { "squareRoot3dB -0.5", Rule::squareRoot3dB, -0.5f, 1.0f, 0.0f },
    { "sin4p5dB 1.5", Rule::sin4p5dB, 1.5f, 0.0f, 1.0f },
    { "squareRoot4p5dB 2", Rule::squareRoot4p5dB, 2.0f, 0.0f, 1.0f },
};

// Besides the gains themselves, both exponential targets must equal the linear gains exactly, and
// `computeGains` must give bit-identical values.
TEST (DryWetMixer, EachRuleGivesItsDryAndWetGains)
{
    for (const auto& c : ruleCases)
    {
        zuna::DryWetMixer mixer;
        mixer.setMixingRule (c.rule);
        mixer.setWetMixProportion (c.mix);

        EXPECT_NEAR (mixer.getDryGain(), c.dry, 1e-5f) << c.name << ": dry gain";
        EXPECT_NEAR (mixer.getWetGain(), c.wet, 1e-5f) << c.name << ": wet gain";
        EXPECT_EQ (mixer.getDryVolumeExponential().getTargetValue(), mixer.getDryGain()) << c.name << ": exponential dry target (exact)";
        EXPECT_EQ (mixer.getWetVolumeExponential().getTargetValue(), mixer.getWetGain()) << c.name << ": exponential wet target (exact)";

        const auto direct = zuna::DryWetMixer::computeGains (c.rule, c.mix);
        EXPECT_EQ (direct.dry, mixer.getDryGain()) << c.name << ": computeGains dry (exact)";
        EXPECT_EQ (direct.wet, mixer.getWetGain()) << c.name << ": computeGains wet (exact)";
    }
}

// A NaN proportion is ignored: the stored proportion and the wet gain stay those of 0.5 (√0.5 ≈
// 0.707107 under squareRoot3dB).
TEST (DryWetMixer, NanProportionKeepsThePreviousOne)
{
    zuna::DryWetMixer mixer;
    mixer.setMixingRule (Rule::squareRoot3dB);
    mixer.setWetMixProportion (0.5f);
    mixer.setWetMixProportion (std::numeric_limits<float>::quiet_NaN());

    EXPECT_EQ (mixer.getWetMixProportion(), 0.5f) << "NaN proportion (exact)";
    EXPECT_NEAR (mixer.getWetGain(), 0.707107f, 1e-5f) << "NaN proportion, wet gain";
}

TEST (DryWetMixer, ConstructionAndPrepareSetTheRampsAndTheDryBuffer)
{
    zuna::DryWetMixer mixer;
    // Defaults are all wet: proportion 1 under the linear rule gives dry 0 and wet 1.
    EXPECT_EQ (mixer.getWetMixProportion(), 1.0f) << "default proportion (exact)";
    EXPECT_EQ (mixer.getMixingRule(), Rule::linear) << "default rule";
    EXPECT_EQ (mixer.getDryGain(), 0.0f) << "default dry gain (exact)";
    EXPECT_EQ (mixer.getWetGain(), 1.0f) << "default wet gain (exact)";
    // 2205 steps at 44.1 kHz is 0.05 s. The cases below follow the same rule: 96 kHz gives 4800,
    // 48 kHz gives 2400, and 22.05 kHz gives 1102.5, which becomes 1102.
    EXPECT_EQ (mixer.getDryVolume().getNumSteps(), 2205) << "ramp at 44.1 kHz (exact)";
    EXPECT_FALSE (mixer.getWetVolume().isSmoothing()) << "constructed at rest";

    struct Case { int blockSize; double rate; int steps; };
    const Case cases[] = { { 512, 96000.0, 4800 }, { 64, 48000.0, 2400 }, { 1, 22050.0, 1102 } };

    for (const auto& c : cases)
    {
        const auto name = std::to_string (c.rate) + " Hz, block " + std::to_string (c.blockSize);
        // Leaves a ramp running, so the checks below show that `prepare` snaps both linear and
        // exponential values to rest.
        mixer.setWetMixProportion (0.3f); // left ramping: prepare must snap it
        mixer.prepare (c.blockSize, c.rate);

        for (const auto* array : { &mixer.getDryVolume(), &mixer.getWetVolume() })
        {
            EXPECT_EQ (array->getNumSteps(), c.steps) << name << ": linear ramp length (exact)";
            EXPECT_FALSE (array->isSmoothing()) << name << ": snapped by prepare";
        }
        for (const auto* array : { &mixer.getDryVolumeExponential(), &mixer.getWetVolumeExponential() })
        {
            EXPECT_EQ (array->getNumSteps(), c.steps) << name << ": exponential ramp length (exact)";
            EXPECT_FALSE (array->isSmoothing()) << name << ": snapped by prepare";
        }

        // The dry buffer always has two channels and exactly the prepared maximum block size.
        EXPECT_EQ (mixer.getDryBuffer().getNumChannels(), 2) << name << ": two channels whatever the host (exact)";
        EXPECT_EQ (mixer.getDryBuffer().getNumSamples(), c.blockSize) << name << ": maximum block (exact)";
        // Restores 1, so the next iteration's 0.3 is a new target and starts a ramp again.
        mixer.setWetMixProportion (1.0f);
    }
}

// The dry path adds no delay, so dry and wet line up sample for sample; a new proportion glides
// both gains over the ramp.
TEST (DryWetMixer, MixesDryAndWetWithRampedGains)
{
    constexpr int blockSize = 256;
    // At 4 kHz the 0.05 s ramp lasts 200 samples, less than one 256-sample block, so its end is
    // visible in a single block.
    constexpr double rate = 4000.0; // 200-sample ramps
    constexpr int rampSteps = 200;

    for (int channels : { 1, 2 })
    {
        const auto name = std::to_string (channels) + " channel(s)";
        zuna::DryWetMixer mixer;
        // Set before `prepare`, so `prepare` snaps the gains and the first block mixes at rest:
        // 0.75 dry plus 0.25 wet under the linear rule.
        mixer.setWetMixProportion (0.25f);
        mixer.prepare (blockSize, rate);

        juce::Random random (42);
        juce::AudioBuffer<float> dry (channels, blockSize), wet (channels, blockSize);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < blockSize; ++n)
            {
                dry.setSample (ch, n, random.nextFloat() - 0.5f);
                wet.setSample (ch, n, random.nextFloat() - 0.5f);
            }

        // The wet block is copied and mixed in place, so `wet` stays intact for computing the
        // expected values.
        auto block = wet;
        mixer.pushDrySamples (juce::dsp::AudioBlock<const float> (dry));
        mixer.mixWetSamples (juce::dsp::AudioBlock<float> (block));

        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < blockSize; ++n)
                ASSERT_NEAR (block.getSample (ch, n), 0.75f * dry.getSample (ch, n) + 0.25f * wet.getSample (ch, n), 1e-6f)
                    << name << ", resting gains, channel " << ch << ", sample " << n;

        mixer.setWetMixProportion (0.75f);
        block = wet;
        mixer.pushDrySamples (juce::dsp::AudioBlock<const float> (dry));
        mixer.mixWetSamples (juce::dsp::AudioBlock<float> (block));

        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < blockSize; ++n)
            {
                // Models the wet proportion moving linearly from 0.25 to 0.75 over 200 steps, the
                // step applied before sample n being n + 1. So n = 0 gives 0.2525, n = 99 gives
                // 0.5, and n ≥ 199 gives 0.75; the dry gain is 1 - m.
                const float m = 0.25f + 0.5f * static_cast<float> (std::min (n + 1, rampSteps)) / rampSteps;
                ASSERT_NEAR (block.getSample (ch, n), (1.0f - m) * dry.getSample (ch, n) + m * wet.getSample (ch, n), 1e-5f)
                    << name << ", ramping gains, channel " << ch << ", sample " << n;
            }
    }
}

// `reset` must jump both linear and exponential values to their targets, here dry 1 and wet 0 for
// proportion 0.
TEST (DryWetMixer, ResetJumpsTheGainsToTheirTargets)
{
    zuna::DryWetMixer mixer;
    mixer.prepare (32, 48000.0);
    mixer.setWetMixProportion (0.0f);
    EXPECT_TRUE (mixer.getDryVolume().isSmoothing()) << "a new proportion ramps";

    mixer.reset();
    for (const auto* array : { &mixer.getDryVolume(), &mixer.getWetVolume() })
        EXPECT_FALSE (array->isSmoothing()) << "reset ends the linear ramps";
    EXPECT_EQ (mixer.getDryVolume().getCurrentValue(), 1.0f) << "reset: dry at its target (exact)";
    EXPECT_EQ (mixer.getWetVolume().getCurrentValue(), 0.0f) << "reset: wet at its target (exact)";
    EXPECT_EQ (mixer.getDryVolumeExponential().getCurrentValue(), 1.0f) << "reset: exponential dry at its target (exact)";
}
} // namespace
