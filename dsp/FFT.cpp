#include "dsp/FFT.h"

#include "dsp/OouraFFT.h"

#include <juce_core/juce_core.h>

namespace zuna
{
namespace
{
// Filled during static initialisation, before any transform exists, and only read afterwards.
juce::Array<FFT::Engine*>& engineList()
{
    static juce::Array<FFT::Engine*> engines;
    return engines;
}
} // namespace

FFT::Engine::Engine (int priority) : enginePriority (priority)
{
    auto& engines = engineList();
    engines.add (this);
    std::sort (engines.begin(), engines.end(),
               [] (const Engine* a, const Engine* b) { return a->enginePriority > b->enginePriority; });
}

FFT::FFT (int order) : size (1 << juce::jlimit (0, 30, order))
{
    const auto clampedOrder = juce::jlimit (0, 30, order);

    for (auto* candidate : engineList())
        if ((engine = candidate->create (clampedOrder)) != nullptr)
            break;

    // The engines register from the always-linked module globals; should a build ever leave them
    // out, or a transform be made during static initialisation, a transform still transforms.
    if (engine == nullptr)
        engine = std::make_unique<OouraFFT> (clampedOrder);
}

FFT::~FFT() = default;
FFT::FFT (FFT&&) noexcept = default;
FFT& FFT::operator= (FFT&&) noexcept = default;

void FFT::perform (const Complex* input, Complex* output, bool inverse) const noexcept
{
    if (engine != nullptr)
        engine->perform (input, output, inverse);
}

void FFT::performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept
{
    if (engine != nullptr)
        engine->performRealOnlyForwardTransform (data, onlyCalculateNonNegativeFrequencies);
}

void FFT::performRealOnlyInverseTransform (float* data) const noexcept
{
    if (engine != nullptr)
        engine->performRealOnlyInverseTransform (data);
}

int FFT::getNumEngines() noexcept
{
    return engineList().size();
}

const FFT::Engine* FFT::getEngine (int index) noexcept
{
    return engineList()[index];
}
} // namespace zuna
