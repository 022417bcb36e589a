/*
 * Checks that zuna::IirDuplicator produces bit-identical output to JUCE's ProcessorDuplicator of
 * IIR filters, which serves as the reference. Each case gives both processors the same
 * coefficients and spec, then feeds them identical noise blocks and compares every sample with
 * exact float equality. The cases cover ordinary processing, a change of filter order in
 * mid-stream followed by reset(), and processCascade run against the same stages applied one after
 * another.
 */
#include <gtest/gtest.h>

#include "dsp/IirDuplicator.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;
using Reference = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, Coefficients>;

// Fills every channel with uniform values in [-1, 1) from a seeded juce::Random, so a given seed
// always yields the same buffer.
void fillNoise (juce::AudioBuffer<float>& buffer, int seed)
{
    juce::Random random (seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
}

// The design is a plain function pointer; each captureless lambda in the table converts to one. It
// is called once per processor so each gets its own coefficient values.
struct Case
{
    std::string name;
    Coefficients::Ptr (*design)();
    int channels;
};
} // namespace

// The duplicator replaces the framework's per-channel filters in the processor's chain, where the
// output must not change: every sample is compared exactly, across several blocks (state carried),
// orders 1 to 3 and odd channel counts.
TEST (IirDuplicator, MatchesTheFrameworksFiltersToTheBit)
{
    // The third-order case passes eight values to the Coefficients constructor: four feedforward
    // terms, then four feedback terms with a0 = 1.
    const Case cases[] = {
        { "first-order high-pass, stereo", [] { return Coefficients::makeFirstOrderHighPass (48000.0, 120.0f); }, 2 },
        { "peak, stereo", [] { return Coefficients::makePeakFilter (48000.0, 527.0f, 0.45f, 0.75f); }, 2 },
        { "high-pass, mono", [] { return Coefficients::makeHighPass (48000.0, 90.0f); }, 1 },
        { "high shelf, three channels", [] { return Coefficients::makeHighShelf (44100.0, 8450.0f, 0.7f, 3.0f); }, 3 },
        { "third order, stereo",
          [] { return Coefficients::Ptr (new Coefficients (1.0f, 0.3f, 0.2f, 0.1f, 1.0f, -0.5f, 0.2f, -0.05f)); },
          2 },
    };

    for (const auto& c : cases)
    {
        // The spec's maximum block size of 256 matches the first block; later blocks are shorter,
        // so none exceeds what prepare was told.
        const juce::dsp::ProcessSpec spec { 48000.0, 256, static_cast<juce::uint32> (c.channels) };
        Reference reference;
        zuna::IirDuplicator duplicator;
        *reference.state = *c.design();
        *duplicator.state = *c.design();
        // Coefficients are copied into each shared state before prepare, so both processors start
        // from the same values.
        reference.prepare (spec);
        duplicator.prepare (spec);

        // Block lengths are 256, 195, 134 and 73. Nothing is reset between blocks, so any
        // difference in carried filter state shows up in the later blocks.
        for (int block = 0; block < 4; ++block)
        {
            juce::AudioBuffer<float> expected (c.channels, 256 - 61 * block);
            fillNoise (expected, block);
            // The copy makes the duplicator's input bit-identical to the reference's.
            juce::AudioBuffer<float> actual (expected);

            juce::dsp::AudioBlock<float> expectedBlock (expected), actualBlock (actual);
            reference.process (juce::dsp::ProcessContextReplacing<float> (expectedBlock));
            duplicator.process (juce::dsp::ProcessContextReplacing<float> (actualBlock));

            // ASSERT_EQ returns from the test function at the first mismatch, so the report names
            // just that one sample.
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i))
                        << c.name << ", block " << block << ", channel " << ch << ", sample " << i << " (exact)";
        }
    }
}

TEST (IirDuplicator, ChangeOfOrderClearsTheStateAndResetZeroes)
{
    const juce::dsp::ProcessSpec spec { 48000.0, 64, 2 };
    Reference reference;
    zuna::IirDuplicator duplicator;
    *reference.state = *Coefficients::makeLowPass (48000.0, 1000.0f);
    *duplicator.state = *Coefficients::makeLowPass (48000.0, 1000.0f);
    reference.prepare (spec);
    duplicator.prepare (spec);

    // Both calls use seed 3, so every step sees the same input. An ASSERT failure inside the
    // lambda returns only from the lambda, so the later steps still run.
    const auto runBoth = [&] (const char* step)
    {
        juce::AudioBuffer<float> expected (2, 64);
        fillNoise (expected, 3);
        juce::AudioBuffer<float> actual (expected);
        juce::dsp::AudioBlock<float> expectedBlock (expected), actualBlock (actual);
        reference.process (juce::dsp::ProcessContextReplacing<float> (expectedBlock));
        duplicator.process (juce::dsp::ProcessContextReplacing<float> (actualBlock));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i))
                    << step << ", channel " << ch << ", sample " << i << " (exact)";
    };

    // The first pass runs the second-order low-pass and leaves filter state behind. The
    // coefficients are then swapped to first order with no prepare or reset in between.
    runBoth ("second order");
    *reference.state = *Coefficients::makeFirstOrderLowPass (48000.0, 1000.0f);
    *duplicator.state = *Coefficients::makeFirstOrderLowPass (48000.0, 1000.0f);
    runBoth ("after the change to first order");
    // After reset, both processors must again agree on the same input.
    reference.reset();
    duplicator.reset();
    runBoth ("after reset");
}

// A cascade must give what the stages give one after the other, for the fused second-order path
// (two to four stages, stereo and mono) and for the stage-by-stage path (a first-order stage).
TEST (IirDuplicator, CascadeMatchesTheStagesInTurnToTheBit)
{
    // Index 3 is the only first-order design. Any cascade that uses it takes the stage-by-stage
    // path, while the others take the fused second-order path.
    const Coefficients::Ptr designs[] = {
        Coefficients::makeLowShelf (48000.0, 200.0f, 0.7f, 2.0f),
        Coefficients::makePeakFilter (48000.0, 1500.0f, 1.0f, 0.5f),
        Coefficients::makeHighShelf (48000.0, 6000.0f, 0.7f, 3.0f),
        Coefficients::makeFirstOrderHighPass (48000.0, 60.0f),
    };

    struct CascadeCase
    {
        const char* name;
        std::vector<int> designIndices;
        int channels;
    };

    // The four-stage case uses design 1 twice, so the same coefficients appear in two stages with
    // separate state.
    const CascadeCase cases[] = {
        { "two stages, stereo", { 0, 1 }, 2 },
        { "three stages, stereo", { 0, 1, 2 }, 2 },
        { "four stages, stereo", { 2, 1, 0, 1 }, 2 },
        { "three stages, mono", { 0, 1, 2 }, 1 },
        { "three stages, three channels", { 0, 1, 2 }, 3 },
        { "with a first-order stage", { 0, 3 }, 2 },
    };

    for (const auto& c : cases)
    {
        const juce::dsp::ProcessSpec spec { 48000.0, 256, static_cast<juce::uint32> (c.channels) };
        // unique_ptr keeps each processor at a fixed address as the vectors grow, so the raw
        // pointers in stagePointers stay valid for the whole case.
        std::vector<std::unique_ptr<Reference>> references;
        std::vector<std::unique_ptr<zuna::IirDuplicator>> stages;
        std::vector<zuna::IirDuplicator*> stagePointers;

        for (auto index : c.designIndices)
        {
            references.push_back (std::make_unique<Reference>());
            stages.push_back (std::make_unique<zuna::IirDuplicator>());
            *references.back()->state = *designs[index];
            *stages.back()->state = *designs[index];
            references.back()->prepare (spec);
            stages.back()->prepare (spec);
            stagePointers.push_back (stages.back().get());
        }

        // Block lengths are 256, 186 and 116, with state carried across all three.
        for (int block = 0; block < 3; ++block)
        {
            juce::AudioBuffer<float> expected (c.channels, 256 - 70 * block);
            fillNoise (expected, 10 + block);
            juce::AudioBuffer<float> actual (expected);

            juce::dsp::AudioBlock<float> expectedBlock (expected), actualBlock (actual);
            // The reference applies each stage to the whole block in turn; processCascade gets all
            // stages at once as a pointer array and count.
            for (auto& reference : references)
                reference->process (juce::dsp::ProcessContextReplacing<float> (expectedBlock));
            zuna::IirDuplicator::processCascade (stagePointers.data(), stagePointers.size(), actualBlock);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i))
                        << c.name << ", block " << block << ", channel " << ch << ", sample " << i << " (exact)";
        }
    }
}
