#pragma once

#include "dsp/OouraFFT.h"

// The Ooura engine's inner loops, compiled once for the baseline instruction set and, on x86-64,
// once more for AVX2; the engine picks a set when it is made. Both sets do the same arithmetic in
// the same order (no fused multiply-add), so their results are identical.
namespace zuna::ooura
{
struct KernelSet
{
    // Forward complex transform of plan.count points from (aRe, aIm), ping-ponging with
    // (bRe, bIm); true when the result ends in b.
    bool (*transform) (const OouraFFT::Plan& plan, float* aRe, float* aIm, float* bRe, float* bIm) noexcept;

    // Spectrum of the even/odd sample pairs (split) to bins 0..N/2 of the real spectrum (interleaved).
    void (*realForwardPass) (const OouraFFT::Plan& plan, const float* zr, const float* zi, float* out) noexcept;

    // Bins 0..N/2 (interleaved) to the conjugated pair spectrum, scaled by 1/N (split).
    void (*realInversePass) (const OouraFFT::Plan& plan, const float* in, float* zr, float* zi) noexcept;

    // Interleaved pairs to split arrays, and split arrays (imaginary negated) back to pairs.
    void (*split) (const float* in, float* re, float* im, int count) noexcept;
    void (*joinConjugated) (const float* re, const float* im, float* out, int count) noexcept;
};

const KernelSet& baselineKernels() noexcept;
const KernelSet* avx2Kernels() noexcept; // null where the build has no such variant
} // namespace zuna::ooura
