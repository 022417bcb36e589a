#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace zuna
{
// One IIR design shared by every channel, run as juce::dsp::ProcessorDuplicator runs a
// juce::dsp::IIR::Filter per channel and with the same arithmetic, so the output is the same to
// the bit. The channels of a block go through one sample loop two at a time: their recursions are
// independent and overlap in the processor instead of running one channel after the other.
class IirDuplicator
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    IirDuplicator();

    // Keeps state for spec.numChannels channels, then reset().
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Zeroes every channel's state, sized for the current design's order.
    void reset() noexcept;

    // Runs the first min (input, output, prepared) channels. A design whose order changed since
    // the last block starts from a cleared state, as the framework's filter does. A bypassed
    // context passes the input through but still runs the filter.
    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept;

    // Runs numStages filters one after the other over the block in place, with the same result as
    // calling process on each in turn. Up to four second-order stages run in one sample loop, so
    // the recursions of the whole cascade overlap; anything else runs stage by stage.
    static void processCascade (IirDuplicator* const* stages, size_t numStages,
                                const juce::dsp::AudioBlock<float>& block) noexcept;

    // The shared design; assign into it (*state = ...) to change the filter.
    Coefficients::Ptr state;

private:
    template <size_t NumStages>
    static void runSecondOrderCascade (IirDuplicator* const* stages, size_t firstChannel, size_t count,
                                       float* channel0, float* channel1, size_t numSamples) noexcept;

    void checkOrder() noexcept;
    void run (size_t firstChannel, const float* const* inputs, float* const* outputs, size_t count,
              size_t numSamples, bool bypassed) noexcept;

    // order values per channel, channel after channel.
    std::vector<float> memory;
    size_t order = 0;
    size_t numChannels = 0;
};

template <typename ProcessContext>
void IirDuplicator::process (const ProcessContext& context) noexcept
{
    static_assert (std::is_same_v<typename ProcessContext::SampleType, float>,
                   "the filter runs on float blocks");

    const auto& input = context.getInputBlock();
    const auto& output = context.getOutputBlock();
    const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels(), numChannels);
    const auto numSamples = juce::jmin (input.getNumSamples(), output.getNumSamples());

    checkOrder();

    for (size_t first = 0; first < channels; first += 2)
    {
        const auto count = juce::jmin<size_t> (2, channels - first);
        const float* inputs[2] = { input.getChannelPointer (first), input.getChannelPointer (first + count - 1) };
        float* outputs[2] = { output.getChannelPointer (first), output.getChannelPointer (first + count - 1) };
        run (first, inputs, outputs, count, numSamples, context.isBypassed);
    }
}
} // namespace zuna
