#pragma once

#include "dsp/FFT.h"

#include <vector>

namespace zuna
{
namespace ooura
{
struct KernelSet;
}

// The library's main FFT engine: serves every power-of-two size in single precision. A real
// transform of N points runs as a complex transform of N/2 points with a split (re, im) layout in
// the caller's 2N-float buffer, so it needs no work area of its own and several threads may use
// one instance at once. Twiddle factors are computed once, in double precision, at construction;
// on processors with AVX2 the inner loops run eight lanes wide.
class OouraFFT final : public FFT::Instance
{
public:
    static constexpr int priority = 2;

    explicit OouraFFT (int order);

    void perform (const FFT::Complex* input, FFT::Complex* output, bool inverse) const noexcept override;
    void performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept override;
    void performRealOnlyInverseTransform (float* data) const noexcept override;

    // Complex transform of `count` points on split arrays, as the real transforms use it.
    struct Plan
    {
        void build (int count);

        int count = 1;
        std::vector<float> stageTwiddles; // per radix-4 stage: w^p, w^2p, w^3p, real parts then imaginary
        std::vector<float> realTwiddles;  // cos and -sin of 2 pi k / (2 count), k = 0 .. count / 2
    };

private:
    // A real transform of N points runs as a complex one of N/2 points on split arrays in the
    // upper half of the caller's 2N floats, the lower half serving as the transform's scratch.
    struct Halves
    {
        float* upperRe;
        float* upperIm;
        float* lowerRe;
        float* lowerIm;
    };

    Halves halvesOf (float* data) const noexcept;
    void transformUpperHalf (const Halves& halves) const noexcept;

    int order = 0;
    int size = 1;
    Plan halfPlan; // count N/2: the real transforms
    Plan fullPlan; // count N: the complex transform
    const ooura::KernelSet* kernels;
};
} // namespace zuna
