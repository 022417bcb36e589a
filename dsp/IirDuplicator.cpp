/*
 * Runs an IIR filter, with coefficients taken from state, in transposed direct form, keeping order
 * floats of state per channel in memory, channel after channel. run filters one or two adjacent
 * channels per call, through unrolled kernels for first and second order and a generic per-channel
 * loop otherwise. processCascade fuses two to four matching second-order stages into one pass per
 * channel pair and hands any other cascade to each stage's process. A change of coefficient order
 * is detected against the stored order and clears the state.
 */
#include "dsp/IirDuplicator.h"

#include <algorithm>

namespace zuna
{
namespace
{
// Each of the framework's per-sample updates, written in its operand order: the output to the bit
// depends on it.
template <size_t Order>
struct Section
{
    // c holds Order + 1 feed-forward coefficients, then Order feedback ones (for Order 2: c[0..2]
    // and c[3..4]); s0 and s1 are the two channels' states, copied to locals for the loop and
    // written back after it.
    static void run (const float* c, float* s0, float* s1, const float* in0, const float* in1, float* out0,
                     float* out1, size_t numSamples, bool bypassed) noexcept
    {
        float a[Order], b[Order];
        for (size_t j = 0; j < Order; ++j)
            a[j] = s0[j], b[j] = s1[j];

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto x0 = in0[i];
            const auto x1 = in1[i];
            const auto y0 = (x0 * c[0]) + a[0];
            const auto y1 = (x1 * c[0]) + b[0];

            for (size_t j = 0; j + 1 < Order; ++j)
            {
                a[j] = (x0 * c[j + 1]) - (y0 * c[Order + j + 1]) + a[j + 1];
                b[j] = (x1 * c[j + 1]) - (y1 * c[Order + j + 1]) + b[j + 1];
            }

            a[Order - 1] = (x0 * c[Order]) - (y0 * c[Order * 2]);
            b[Order - 1] = (x1 * c[Order]) - (y1 * c[Order * 2]);

            // The second output is written last: for a single channel both pointers are the same.
            out0[i] = bypassed ? x0 : y0;
            out1[i] = bypassed ? x1 : y1;
        }

        // snapToZero flushes tiny state values so decaying tails do not linger as denormals.
        for (size_t j = 0; j < Order; ++j)
        {
            juce::dsp::util::snapToZero (a[j]);
            juce::dsp::util::snapToZero (b[j]);
            s0[j] = a[j];
            s1[j] = b[j];
        }
    }
};

// The single-channel general-order update, working on s in place; with order 0 the output is just
// input * c[0] and no state is touched.
void runAnyOrder (const float* c, size_t order, float* s, const float* in, float* out, size_t numSamples,
                  bool bypassed) noexcept
{
    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto input = in[i];
        const auto output = (input * c[0]) + (order > 0 ? s[0] : 0.0f);

        if (order > 0)
        {
            for (size_t j = 0; j + 1 < order; ++j)
                s[j] = (input * c[j + 1]) - (output * c[order + j + 1]) + s[j + 1];

            s[order - 1] = (input * c[order]) - (output * c[order * 2]);
        }

        out[i] = bypassed ? input : output;
    }

    for (size_t j = 0; j < order; ++j)
        juce::dsp::util::snapToZero (s[j]);
}
} // namespace

IirDuplicator::IirDuplicator()
    : state (new Coefficients())
{
}

void IirDuplicator::prepare (const juce::dsp::ProcessSpec& spec)
{
    numChannels = spec.numChannels;

    // Room for designs up to eighth order, so a change of order on the audio thread never allocates.
    memory.reserve (8 * juce::jmax<size_t> (1, numChannels));
    reset();
}

void IirDuplicator::reset() noexcept
{
    order = state != nullptr ? state->getFilterOrder() : 0;
    memory.assign (order * numChannels, 0.0f);
}

void IirDuplicator::checkOrder() noexcept
{
    // Only a change of order clears the state; new coefficients of the same order keep the running
    // state.
    if (state != nullptr && state->getFilterOrder() != order)
        reset();
}

void IirDuplicator::run (size_t firstChannel, const float* const* inputs, float* const* outputs, size_t count,
                         size_t numSamples, bool bypassed) noexcept
{
    if (state == nullptr || numSamples == 0)
        return;

    const auto* c = state->getRawCoefficients();
    // Channel ch's state starts at memory[ch * order], so s0 + order is the next channel's.
    auto* s0 = memory.data() + firstChannel * order;
    // A lone channel is its own pair partner, on a copy of its state: both halves then compute the
    // same values and write the same output.
    float scratch[8] = {};
    auto* s1 = s0 + order;
    if (count < 2)
    {
        std::copy (s0, s0 + juce::jmin<size_t> (order, 8), scratch);
        s1 = scratch;
    }

    // The unrolled kernels always read inputs[1] and outputs[1], so callers pass two entries even
    // for one channel, the same pointer twice; the generic branch, also taken for order 0, uses
    // only the first count entries.
    switch (order)
    {
        case 1: Section<1>::run (c, s0, s1, inputs[0], inputs[1], outputs[0], outputs[1], numSamples, bypassed); break;
        case 2: Section<2>::run (c, s0, s1, inputs[0], inputs[1], outputs[0], outputs[1], numSamples, bypassed); break;
        default:
            for (size_t k = 0; k < count; ++k)
                runAnyOrder (c, order, memory.data() + (firstChannel + k) * order, inputs[k], outputs[k], numSamples, bypassed);
            break;
    }
}

template <size_t NumStages>
void IirDuplicator::runSecondOrderCascade (IirDuplicator* const* stages, size_t firstChannel, size_t count,
                                           float* channel0, float* channel1, size_t numSamples) noexcept
{
    // Every stage's coefficients and states are copied to locals, so the sample loop never touches
    // the stages' memory.
    float c[NumStages][5];
    float a[NumStages][2], b[NumStages][2];

    for (size_t k = 0; k < NumStages; ++k)
    {
        const auto* coefficients = stages[k]->state->getRawCoefficients();
        std::copy (coefficients, coefficients + 5, c[k]);
        const auto* s = stages[k]->memory.data() + firstChannel * 2;
        a[k][0] = s[0], a[k][1] = s[1];
        // A lone channel runs as its own partner on a copy of its state, as in run.
        b[k][0] = count == 2 ? s[2] : s[0];
        b[k][1] = count == 2 ? s[3] : s[1];
    }

    for (size_t i = 0; i < numSamples; ++i)
    {
        auto x0 = channel0[i];
        auto x1 = channel1[i];

        // Each stage's output feeds the next stage within the same sample, so one pass over the
        // block applies the whole cascade.
        for (size_t k = 0; k < NumStages; ++k)
        {
            const auto y0 = (x0 * c[k][0]) + a[k][0];
            const auto y1 = (x1 * c[k][0]) + b[k][0];
            a[k][0] = (x0 * c[k][1]) - (y0 * c[k][3]) + a[k][1];
            b[k][0] = (x1 * c[k][1]) - (y1 * c[k][3]) + b[k][1];
            a[k][1] = (x0 * c[k][2]) - (y0 * c[k][4]);
            b[k][1] = (x1 * c[k][2]) - (y1 * c[k][4]);
            x0 = y0;
            x1 = y1;
        }

        channel0[i] = x0;
        channel1[i] = x1;
    }

    for (size_t k = 0; k < NumStages; ++k)
    {
        auto* s = stages[k]->memory.data() + firstChannel * 2;
        for (size_t j = 0; j < 2; ++j)
        {
            juce::dsp::util::snapToZero (a[k][j]);
            juce::dsp::util::snapToZero (b[k][j]);
            s[j] = a[k][j];
            // A lone channel's partner state is a copy and is discarded; only firstChannel's state
            // is stored.
            if (count == 2)
                s[2 + j] = b[k][j];
        }
    }
}

void IirDuplicator::processCascade (IirDuplicator* const* stages, size_t numStages,
                                    const juce::dsp::AudioBlock<float>& block) noexcept
{
    auto channels = block.getNumChannels();
    // Fusion needs two to four stages, each of order 2 with the first stage's channel count, since
    // the kernel assumes five coefficients and two state floats per channel in every stage.
    auto fused = numStages >= 2 && numStages <= 4;

    for (size_t k = 0; k < numStages && fused; ++k)
    {
        // checkOrder runs before a stage's order is read, so a stage whose design changed order is
        // reset before being judged; the loop stops at the first stage that fails.
        stages[k]->checkOrder();
        fused = stages[k]->state != nullptr && stages[k]->order == 2
                && stages[k]->numChannels == stages[0]->numChannels;
    }

    // On the fused path, channels beyond those the first stage was prepared for are not filtered.
    if (numStages > 0)
        channels = juce::jmin (channels, stages[0]->numChannels);

    if (! fused)
    {
        auto inPlace = block;
        for (size_t k = 0; k < numStages; ++k)
            stages[k]->process (juce::dsp::ProcessContextReplacing<float> (inPlace));
        return;
    }

    const auto numSamples = block.getNumSamples();
    // Channels go in pairs; with three channels the pairs are (0, 1), then (2, 2) with count 1,
    // the last channel running as its own partner.
    for (size_t first = 0; first < channels; first += 2)
    {
        const auto count = juce::jmin<size_t> (2, channels - first);
        auto* channel0 = block.getChannelPointer (first);
        auto* channel1 = block.getChannelPointer (first + count - 1);

        switch (numStages)
        {
            case 2: runSecondOrderCascade<2> (stages, first, count, channel0, channel1, numSamples); break;
            case 3: runSecondOrderCascade<3> (stages, first, count, channel0, channel1, numSamples); break;
            default: runSecondOrderCascade<4> (stages, first, count, channel0, channel1, numSamples); break;
        }
    }
}
} // namespace zuna
