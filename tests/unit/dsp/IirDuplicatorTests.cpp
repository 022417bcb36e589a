#include <gtest/gtest.h>

#include "dsp/IirDuplicator.h"

#include <string>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;
using Reference = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, Coefficients>;

void fillNoise (juce::AudioBuffer<float>& buffer, int seed)
{
    juce::Random random (seed);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
}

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
        const juce::dsp::ProcessSpec spec { 48000.0, 256, static_cast<juce::uint32> (c.channels) };
        Reference reference;
        zuna::IirDuplicator duplicator;
        *reference.state = *c.design();
        *duplicator.state = *c.design();
        reference.prepare (spec);
        duplicator.prepare (spec);

        for (int block = 0; block < 4; ++block)
        {
            juce::AudioBuffer<float> expected (c.channels, 256 - 61 * block);
            fillNoise (expected, block);
            juce::AudioBuffer<float> actual (expected);

            juce::dsp::AudioBlock<float> expectedBlock (expected), actualBlock (actual);
            reference.process (juce::dsp::ProcessContextReplacing<float> (expectedBlock));
            duplicator.process (juce::dsp::ProcessContextReplacing<float> (actualBlock));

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

    runBoth ("second order");
    *reference.state = *Coefficients::makeFirstOrderLowPass (48000.0, 1000.0f);
    *duplicator.state = *Coefficients::makeFirstOrderLowPass (48000.0, 1000.0f);
    runBoth ("after the change to first order");
    reference.reset();
    duplicator.reset();
    runBoth ("after reset");
}
