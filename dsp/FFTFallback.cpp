/*
 * Computes FFTs of any length by recursive mixed-radix decimation in time, with one precomputed
 * twiddle table each for the forward and inverse directions. perform serialises use of the shared
 * per-radix scratch with a spin lock, transforms aliasing input from a copy, and scales inverse
 * results by 1/N. The real-only transforms widen or rebuild complex data in scratch and reuse
 * perform.
 */
#include "dsp/FFTFallback.h"

#include "dsp/VectorOps.h"

#include <alloca.h>
#include <cmath>

namespace zuna
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559005768;

// The scratch lives in the caller's frame when small, so it must be taken there, not returned.
#define ZUNA_FALLBACK_SCRATCH(name, count)                                                            \
    std::vector<FFT::Complex> name##Heap;                                                             \
    FFT::Complex* name = nullptr;                                                                     \
    {                                                                                                 \
        const size_t name##Bytes = 16 + sizeof (FFT::Complex) * static_cast<size_t> (count);          \
        if (name##Bytes < maxStackScratchBytes)                                                       \
            name = static_cast<FFT::Complex*> (alloca (name##Bytes));                                 \
        else                                                                                          \
        {                                                                                             \
            name##Heap.resize (static_cast<size_t> (count));                                          \
            name = name##Heap.data();                                                                 \
        }                                                                                             \
    }
} // namespace

FFTFallback::Configuration::Configuration (int fftSize, bool isInverse) : size (fftSize), inverse (isInverse)
{
    twiddles.resize (static_cast<size_t> (size));
    const double sign = inverse ? 1.0 : -1.0;

    for (int k = 0; k < size; ++k)
    {
        const double angle = sign * twoPi * k / size;
        twiddles[static_cast<size_t> (k)] = { static_cast<float> (std::cos (angle)), static_cast<float> (std::sin (angle)) };
    }

    // Radix 4 is taken first, then 2, then odd factors by trial division; for N = 8 the factors
    // are {4, 2}, for N = 12 {4, 3}, and a prime remainder becomes one radix of its own.
    int remaining = size;

    while (remaining % 4 == 0)
    {
        factors.push_back (4);
        remaining /= 4;
    }

    while (remaining % 2 == 0)
    {
        factors.push_back (2);
        remaining /= 2;
    }

    for (int p = 3; p * p <= remaining; p += 2)
    {
        while (remaining % p == 0)
        {
            factors.push_back (p);
            remaining /= p;
        }
    }

    if (remaining > 1)
        factors.push_back (remaining);

    int largest = 1;

    for (auto f : factors)
        largest = std::max (largest, f);

    // Sized for the largest radix, since each combining step buffers one value per radix.
    radixScratch.resize (static_cast<size_t> (largest));
}

void FFTFallback::Configuration::transform (const FFT::Complex* input, FFT::Complex* output) const noexcept
{
    transformLevel (input, output, size, 1, 0);
}

// Decimation in time: the transform of `length` points taken every inputStride from input is made
// from the transforms of its p interleaved sub-sequences, p being this level's radix.
void FFTFallback::Configuration::transformLevel (const FFT::Complex* input, FFT::Complex* output, int length,
                                                 int inputStride, int factorIndex) const noexcept
{
    if (length == 1)
    {
        output[0] = input[0];
        return;
    }

    const int radix = factors[static_cast<size_t> (factorIndex)];
    const int subLength = length / radix;

    // Sub-sequence r starts r * inputStride in and steps by inputStride * radix; its transform
    // lands in the r-th block of subLength outputs.
    for (int r = 0; r < radix; ++r)
        transformLevel (input + r * inputStride, output + r * subLength, subLength, inputStride * radix, factorIndex + 1);

    // twiddleStride maps this level's roots of order length onto the size-entry table; r * k *
    // twiddleStride stays below size because r < radix and k < subLength.
    const int twiddleStride = size / length;
    // All levels share radixScratch, but each uses it only after its recursive calls return, so
    // nesting never overwrites live values; concurrent calls rely on the lock in perform.
    auto* t = radixScratch.data();
    const FFT::Complex j = inverse ? FFT::Complex (0.0f, 1.0f) : FFT::Complex (0.0f, -1.0f);

    for (int k = 0; k < subLength; ++k)
    {
        // Every radix value for bin k is read into t before any is written, which lets the
        // butterfly overwrite the same output slots.
        for (int r = 0; r < radix; ++r)
            t[r] = output[k + r * subLength] * twiddles[static_cast<size_t> (r * k * twiddleStride)];

        if (radix == 2)
        {
            output[k] = t[0] + t[1];
            output[k + subLength] = t[0] - t[1];
        }
        else if (radix == 4)
        {
            const auto s02 = t[0] + t[2], d02 = t[0] - t[2];
            // j is -i forward and +i inverse, giving the quarter-turn rotation of the 4-point
            // butterfly.
            const auto s13 = t[1] + t[3], d13 = j * (t[1] - t[3]);
            output[k] = s02 + s13;
            output[k + subLength] = d02 + d13;
            output[k + 2 * subLength] = s02 - s13;
            output[k + 3 * subLength] = d02 - d13;
        }
        else
        {
            // Other radices use a direct p-point DFT: table entry ((r * q) mod radix) * size /
            // radix is the radix-th root of unity raised to r * q.
            const int rootStride = size / radix;

            for (int q = 0; q < radix; ++q)
            {
                FFT::Complex sum {};

                for (int r = 0; r < radix; ++r)
                    sum += t[r] * twiddles[static_cast<size_t> (((r * q) % radix) * rootStride)];

                output[k + q * subLength] = sum;
            }
        }
    }
}

FFTFallback::FFTFallback (int order)
    : forward (1 << order, false), inverse (1 << order, true), size (1 << order)
{
}

void FFTFallback::perform (const FFT::Complex* input, FFT::Complex* output, bool isInverse) const noexcept
{
    if (size == 1)
    {
        output[0] = input[0];
        return;
    }

    // Calls on one instance are serialised because the configurations' radixScratch is mutable
    // shared state.
    const juce::SpinLock::ScopedLockType lock (processLock);
    const auto& configuration = isInverse ? inverse : forward;

    if (input == output)
    {
        // transformLevel writes output while still reading input, so an in-place call transforms
        // from a copy.
        ZUNA_FALLBACK_SCRATCH (copy, size)
        std::copy (input, input + size, copy);
        configuration.transform (copy, output);
    }
    else
    {
        configuration.transform (input, output);
    }

    if (isInverse)
    {
        const float scale = 1.0f / static_cast<float> (size);
        auto* floats = reinterpret_cast<float*> (output);
        vsmul (floats, 1, &scale, floats, 1, static_cast<size_t> (2 * size));
    }
}

void FFTFallback::performRealOnlyForwardTransform (float* data, bool) const noexcept
{
    if (size == 1)
        return;

    // The real samples are widened to complex in scratch; perform then writes the N bins over all
    // 2N floats of data with no further copy, as scratch and data are distinct.
    ZUNA_FALLBACK_SCRATCH (scratch, size)

    for (int i = 0; i < size; ++i)
        scratch[i] = { data[i], 0.0f };

    perform (scratch, reinterpret_cast<FFT::Complex*> (data), false);
}

void FFTFallback::performRealOnlyInverseTransform (float* data) const noexcept
{
    if (size == 1)
        return;

    ZUNA_FALLBACK_SCRATCH (scratch, size)
    auto* bins = reinterpret_cast<FFT::Complex*> (data);

    // The bins above N/2 are rebuilt as conjugates of those below, so data must hold all 2N floats
    // although only bins 0 to N/2 are read.
    for (int i = size / 2; i < size; ++i)
        bins[i] = std::conj (bins[size - i]);

    perform (bins, scratch, true);

    for (int i = 0; i < size; ++i)
    {
        data[i] = scratch[i].real();
        data[i + size] = scratch[i].imag();
    }
}
} // namespace zuna
