/*
 * Runs a second-order filter from the float design in state, with the recursion and the
 * per-channel state in double. prepare sizes the state, and each process call carries it from
 * block to block.
 */
#include "dsp/WideBiquad.h"

namespace zuna
{
WideBiquad::WideBiquad()
    : state (new Coefficients())
{
}

void WideBiquad::prepare (const juce::dsp::ProcessSpec& spec)
{
    memory.resize (spec.numChannels);
    reset();
}

void WideBiquad::reset() noexcept
{
    for (auto& channel : memory)
        channel = { 0.0, 0.0 };
}

void WideBiquad::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // A null design, or one that is not second order, leaves the block and the state untouched.
    if (state == nullptr || state->getFilterOrder() != 2)
        return;

    // Read as b0, b1, b2, a1, a2, with a0 taken as 1.
    const auto* raw = state->getRawCoefficients();
    const auto b0 = static_cast<double> (raw[0]), b1 = static_cast<double> (raw[1]), b2 = static_cast<double> (raw[2]);
    const auto a1 = static_cast<double> (raw[3]), a2 = static_cast<double> (raw[4]);

    const auto channels = juce::jmin (block.getNumChannels(), memory.size());
    const auto numSamples = block.getNumSamples();

    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto* samples = block.getChannelPointer (ch);
        auto s1 = memory[ch][0], s2 = memory[ch][1];

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto x = static_cast<double> (samples[i]);
            // Transposed direct form II: s1 and s2 hold the two delayed partial sums.
            const auto y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            samples[i] = static_cast<float> (y);
        }

        memory[ch] = { s1, s2 };
    }
}
} // namespace zuna
