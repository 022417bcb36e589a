/*
 * Runs the engine's transforms through one kernel set chosen per instance: the AVX2 set where the
 * build has one and the processor supports it, otherwise the baseline set compiled here. The real
 * transforms pack N samples as N/2 complex points in the upper half of the caller's 2N floats and
 * use the half-size plan. The complex transform copies into a split work area and uses the full
 * plan.
 */
#include "dsp/OouraFFT.h"

#include "dsp/OouraKernelSet.h"
#include "dsp/VectorOps.h"

#include <array>
#include <cmath>
#include <cstring>

// Instantiates the shared kernel source as the baseline set, four lanes wide; the AVX2 file
// instantiates it again under its own name.
#define ZUNA_OOURA_VARIANT baseline
#define ZUNA_OOURA_LANES 4
#include "dsp/OouraKernels.inl"
#undef ZUNA_OOURA_VARIANT
#undef ZUNA_OOURA_LANES

namespace zuna
{
namespace ooura
{
const KernelSet& baselineKernels() noexcept
{
    return baseline::kernelSet;
}
} // namespace ooura

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

const ooura::KernelSet& chooseKernels() noexcept
{
   #if defined(__x86_64__) || defined(__i386__)
    // An engine may be made before the runtime's own start-up code has read the processor's features.
    __builtin_cpu_init();

    // The AVX2 set is taken only when the build provides one (non-null) and the processor reports
    // the feature.
    if (const auto* wide = ooura::avx2Kernels(); wide != nullptr && __builtin_cpu_supports ("avx2"))
        return *wide;
   #endif
    return ooura::baselineKernels();
}
} // namespace

// Each radix-4 stage of n points, with n going from count down to 4 by quarters, stores 6 x n/4
// floats: for k = 1..3, the cosines and then the negated sines of 2 pi k p / n. For count 32 that
// is 48 floats for n = 32 and 12 for n = 8. Below 16, no stage table is built.
void OouraFFT::Plan::build (int pointCount)
{
    count = pointCount;
    stageTwiddles.clear();
    realTwiddles.clear();

    if (count >= 16)
    {
        for (int n = count; n >= 4; n /= 4)
        {
            const int quarter = n / 4;

            for (int k = 1; k <= 3; ++k)
            {
                for (int p = 0; p < quarter; ++p)
                    stageTwiddles.push_back (static_cast<float> (std::cos (2.0 * pi * k * p / n)));
                for (int p = 0; p < quarter; ++p)
                    stageTwiddles.push_back (static_cast<float> (-std::sin (2.0 * pi * k * p / n)));
            }
        }
    }

    // Example: count 4 gives 6 floats, cos(pi k / 4) for k = 0..2 at indices 0..2 and the matching
    // -sin values at 3..5.
    const int half = count / 2;
    realTwiddles.resize (static_cast<size_t> (2 * (half + 1)));

    for (int k = 0; k <= half; ++k)
    {
        realTwiddles[static_cast<size_t> (k)] = static_cast<float> (std::cos (pi * k / count));
        realTwiddles[static_cast<size_t> (half + 1 + k)] = static_cast<float> (-std::sin (pi * k / count));
    }
}

OouraFFT::OouraFFT (int fftOrder) : order (fftOrder), size (1 << fftOrder), kernels (&chooseKernels())
{
    // Order 0 would give a half plan of 0 points, so it is held at 1.
    halfPlan.build (std::max (1, size / 2));
    fullPlan.build (size);
}

void OouraFFT::perform (const FFT::Complex* input, FFT::Complex* output, bool inverse) const noexcept
{
    const int n = size;

    if (n == 1)
    {
        output[0] = input[0];
        return;
    }

    // Complex transforms serve tests and tools, not the audio path: large ones take their work
    // area from the heap.
    constexpr int stackFloats = 16384;
    std::array<float, stackFloats> stackScratch;
    std::vector<float> heapScratch;
    float* scratch = stackScratch.data();

    // Two split pairs need 4n floats; up to n = 4096 they fit on the stack.
    if (4 * n > stackFloats)
    {
        heapScratch.resize (static_cast<size_t> (4 * n));
        scratch = heapScratch.data();
    }

    float* aRe = scratch;
    float* aIm = scratch + n;
    float* bRe = scratch + 2 * n;
    float* bIm = scratch + 3 * n;
    // The inverse conjugates the input, transforms forward, conjugates the output and then scales
    // by 1/n.
    const float sign = inverse ? -1.0f : 1.0f;

    for (int i = 0; i < n; ++i)
    {
        aRe[i] = input[i].real();
        aIm[i] = sign * input[i].imag();
    }

    const bool inB = kernels->transform (fullPlan, aRe, aIm, bRe, bIm);
    const float* re = inB ? bRe : aRe;
    const float* im = inB ? bIm : aIm;

    for (int i = 0; i < n; ++i)
        output[i] = { re[i], sign * im[i] };

    if (inverse)
    {
        const float scale = 1.0f / static_cast<float> (n);
        // The n complex outputs are scaled as 2n consecutive floats.
        auto* floats = reinterpret_cast<float*> (output);
        vsmul (floats, 1, &scale, floats, 1, static_cast<size_t> (2 * n));
    }
}

void OouraFFT::performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept
{
    const int n = size;

    if (n == 1)
        return;

    const int m = n / 2;
    const auto halves = halvesOf (data);

    // Samples 2j and 2j + 1 become the real and imaginary parts of point j.
    kernels->split (data, halves.upperRe, halves.upperIm, m);
    transformUpperHalf (halves);
    kernels->realForwardPass (halfPlan, halves.upperRe, halves.upperIm, data);

    // Bins above N/2 are the conjugates of the bins below. For N = 8, bins 7, 6 and 5 take the
    // conjugates of 1, 2 and 3; bins 0 and N/2 come from the pass.
    if (! onlyCalculateNonNegativeFrequencies)
    {
        for (int k = 1; k < m; ++k)
        {
            data[2 * (n - k)] = data[2 * k];
            data[2 * (n - k) + 1] = -data[2 * k + 1];
        }
    }
}

void OouraFFT::performRealOnlyInverseTransform (float* data) const noexcept
{
    const int n = size;

    if (n == 1)
        return;

    const auto halves = halvesOf (data);

    kernels->realInversePass (halfPlan, data, halves.upperRe, halves.upperIm);
    transformUpperHalf (halves);

    // The transform ran forward on the conjugated spectrum: conjugating its result gives the
    // inverse, whose real and imaginary parts are the even and odd samples.
    kernels->joinConjugated (halves.upperRe, halves.upperIm, data, n / 2);
}

// For N = 8: real parts at 8..11, imaginary parts at 12..15 and scratch at 0..7, so the buffer
// must hold 2N floats.
OouraFFT::Halves OouraFFT::halvesOf (float* data) const noexcept
{
    const int n = size;
    const int m = n / 2;
    return { data + n, data + n + m, data, data + m };
}

// Both halves are contiguous, so one copy of N floats moves the real and the imaginary array
// together.
void OouraFFT::transformUpperHalf (const Halves& h) const noexcept
{
    // The transform reports when its result landed in the scratch half.
    if (kernels->transform (halfPlan, h.upperRe, h.upperIm, h.lowerRe, h.lowerIm))
        std::memcpy (h.upperRe, h.lowerRe, sizeof (float) * static_cast<size_t> (size));
}
} // namespace zuna
