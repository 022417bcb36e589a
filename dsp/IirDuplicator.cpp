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

        for (size_t j = 0; j < Order; ++j)
        {
            juce::dsp::util::snapToZero (a[j]);
            juce::dsp::util::snapToZero (b[j]);
            s0[j] = a[j];
            s1[j] = b[j];
        }
    }
};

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
    if (state != nullptr && state->getFilterOrder() != order)
        reset();
}

void IirDuplicator::run (size_t firstChannel, const float* const* inputs, float* const* outputs, size_t count,
                         size_t numSamples, bool bypassed) noexcept
{
    if (state == nullptr || numSamples == 0)
        return;

    const auto* c = state->getRawCoefficients();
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
} // namespace zuna
