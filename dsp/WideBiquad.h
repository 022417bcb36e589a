#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace zuna
{
// A second-order filter designed as the float filters are (assign into *state), run with its
// arithmetic and state in double. In float, a high-pass whose poles sit close to z = 1 keeps a
// state as large as a DC input while its output is near zero; the rounding of that state then
// circulates as a steady tone (a DC of 5.65, +1.0 through the input gain at its top, left a
// 1.7 kHz tone at -101 dBFS behind a 90 Hz high-pass, which the gains after it lifted to
// -30 dBFS). In double the same rounding lies some 170 dB lower, and the coefficients, so the
// response, are the float design's.
class WideBiquad
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    WideBiquad();

    // Keeps state for spec.numChannels channels, then reset().
    void prepare (const juce::dsp::ProcessSpec& spec);

    void reset() noexcept;

    // Filters the first min (block, prepared) channels in place. A design that is not second
    // order leaves the block as it is.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    Coefficients::Ptr state;

private:
    std::vector<std::array<double, 2>> memory;
};
} // namespace zuna
