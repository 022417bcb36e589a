#pragma once

#include "dsp/FFT.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zuna
{
// Portable mixed-radix FFT engine (radix 4, 2, 3, 5, 7 and larger odd factors), kept registered at
// the lowest priority so that a transform exists whatever other engines a build carries.
class FFTFallback final : public FFT::Instance
{
public:
    static constexpr int priority = -1;

    explicit FFTFallback (int order);

    void perform (const FFT::Complex* input, FFT::Complex* output, bool inverse) const noexcept override;
    void performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept override;
    void performRealOnlyInverseTransform (float* data) const noexcept override;

private:
    struct Configuration
    {
        Configuration (int size, bool inverse);

        void transform (const FFT::Complex* input, FFT::Complex* output) const noexcept;

        int size;
        bool inverse;
        std::vector<FFT::Complex> twiddles; // e^(-/+ 2 pi i k / size)
        std::vector<int> factors;           // radices, first to last
        mutable std::vector<FFT::Complex> radixScratch;

    private:
        void transformLevel (const FFT::Complex* input, FFT::Complex* output, int length, int inputStride,
                             int factorIndex) const noexcept;
    };

    // Real transforms work on N complex values beside the caller's buffer: on the stack below
    // this size, on the heap above it.
    static constexpr size_t maxStackScratchBytes = 256 * 1024;

    mutable juce::SpinLock processLock;
    Configuration forward, inverse;
    int size;
};
} // namespace zuna
