/*
 * Checks two FFT engines, created through a small factory table, against a double-precision direct
 * DFT, and also checks real round trips, fixed known vectors, the engine registry's order and
 * bit-exact agreement between two kernel sets. A real transform works in place on a buffer of 2n
 * floats: the signal goes in the first n floats and the spectrum comes out as interleaved real and
 * imaginary pairs. Errors are measured relative to the largest reference magnitude, so one
 * tolerance serves every order.
 */
#include <gtest/gtest.h>

#include "dsp/FFT.h"
#include "dsp/FFTFallback.h"
#include "dsp/OouraFFT.h"
#include "dsp/OouraKernelSet.h"

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Complex = std::complex<float>;
using ComplexD = std::complex<double>;

struct EngineCase
{
    const char* name;
    // Creates an engine of the given order behind the `FFT::Instance` base, so every test calls
    // both engines through the same interface.
    std::unique_ptr<zuna::FFT::Instance> (*make) (int order);
};

const EngineCase engineCases[] = {
    { "ooura", [] (int order) -> std::unique_ptr<zuna::FFT::Instance> { return std::make_unique<zuna::OouraFFT> (order); } },
    { "fallback", [] (int order) -> std::unique_ptr<zuna::FFT::Instance> { return std::make_unique<zuna::FFTFallback> (order); } },
};

// A direct O(n²) DFT in double precision. Because roots[(j·k) mod n] equals the root for j·k, one
// table of n roots serves every product. The inverse uses the positive exponent and divides by n,
// which is the scaling the engines' inverse complex transforms are held to.
std::vector<ComplexD> naiveDft (const std::vector<ComplexD>& x, bool inverse)
{
    const auto n = x.size();
    std::vector<ComplexD> roots (n), result (n);
    const double sign = inverse ? 1.0 : -1.0;

    for (size_t k = 0; k < n; ++k)
        roots[k] = std::polar (1.0, sign * 2.0 * M_PI * static_cast<double> (k) / static_cast<double> (n));

    for (size_t k = 0; k < n; ++k)
    {
        ComplexD sum {};
        for (size_t j = 0; j < n; ++j)
            sum += x[j] * roots[(j * k) % n];
        result[k] = inverse ? sum / static_cast<double> (n) : sum;
    }

    return result;
}

std::vector<float> randomSignal (size_t count, unsigned seed)
{
    // `mt19937` with a fixed seed, so each order's signal is the same on every run.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> values (count);
    for (auto& v : values)
        v = distribution (generator);
    return values;
}

// Largest error relative to the largest reference magnitude.
double relativeError (const std::vector<ComplexD>& reference, const Complex* actual, size_t count)
{
    // Starting the magnitude at 1e-30 keeps the division finite even when the reference is all
    // zeros.
    double maxError = 0.0, maxMagnitude = 1.0e-30;
    for (size_t k = 0; k < count; ++k)
    {
        maxError = std::max (maxError, std::abs (reference[k] - ComplexD (actual[k])));
        maxMagnitude = std::max (maxMagnitude, std::abs (reference[k]));
    }
    return maxError / maxMagnitude;
}

constexpr double spectrumTolerance = 2.0e-6;
constexpr int largestCheckedOrder = 12;
} // namespace

// Passing false fills all n bins (2n floats), while passing true must give the same floats 0 to n
// + 1, i.e. bins 0 to n/2, bit for bit.
TEST (FFTEngines, RealForwardMatchesDoublePrecisionDft)
{
    for (const auto& engineCase : engineCases)
    {
        for (int order = 0; order <= largestCheckedOrder; ++order)
        {
            const size_t n = size_t (1) << order;
            const auto input = randomSignal (n, 17u + unsigned (order));
            const auto fft = engineCase.make (order);

            std::vector<ComplexD> reference (input.begin(), input.end());
            reference = naiveDft (reference, false);

            std::vector<float> full (2 * n, 0.0f), half (2 * n, 0.0f);
            std::copy (input.begin(), input.end(), full.begin());
            std::copy (input.begin(), input.end(), half.begin());
            fft->performRealOnlyForwardTransform (full.data(), false);
            fft->performRealOnlyForwardTransform (half.data(), true);

            const std::string name = std::string (engineCase.name) + " order " + std::to_string (order);

            // An order-0 transform of one sample is that sample, so the DFT comparison and the
            // Nyquist checks are skipped.
            if (n == 1)
            {
                EXPECT_EQ (full[0], input[0]) << name << ": a one-point transform leaves the sample (exact)";
                continue;
            }

            EXPECT_LE (relativeError (reference, reinterpret_cast<const Complex*> (full.data()), n), spectrumTolerance) << name;
            // For real input, DC and Nyquist are real, so their imaginary floats must be exactly
            // 0, not merely small.
            EXPECT_EQ (full[1], 0.0f) << name << ": DC imaginary part (exact)";
            EXPECT_EQ (full[n + 1], 0.0f) << name << ": Nyquist imaginary part (exact)";

            for (size_t i = 0; i <= n + 1; ++i)
                ASSERT_EQ (half[i], full[i]) << name << ": non-negative bins equal the full transform's (exact), float " << i;
        }
    }
}

// Each engine is run both out of place and in place with the same input; both results must match
// the reference in each direction.
TEST (FFTEngines, ComplexTransformsMatchDoublePrecisionDft)
{
    for (const auto& engineCase : engineCases)
    {
        for (int order = 0; order <= largestCheckedOrder; ++order)
        {
            const size_t n = size_t (1) << order;
            const auto values = randomSignal (2 * n, 91u + unsigned (order));
            std::vector<Complex> input (n);
            std::vector<ComplexD> inputD (n);
            for (size_t k = 0; k < n; ++k)
            {
                input[k] = { values[2 * k], values[2 * k + 1] };
                inputD[k] = input[k];
            }

            const auto fft = engineCase.make (order);

            for (const bool inverse : { false, true })
            {
                const auto reference = naiveDft (inputD, inverse);
                std::vector<Complex> separate (n), inPlace (input);
                fft->perform (input.data(), separate.data(), inverse);
                fft->perform (inPlace.data(), inPlace.data(), inverse);

                const std::string name = std::string (engineCase.name) + " order " + std::to_string (order)
                                       + (inverse ? " inverse" : " forward");
                EXPECT_LE (relativeError (reference, separate.data(), n), spectrumTolerance) << name;
                EXPECT_LE (relativeError (reference, inPlace.data(), n), spectrumTolerance) << name << " in place";
            }
        }
    }
}

// Goes up to order 14, beyond the other tests. Recovering the input shows that the real inverse
// includes the 1/n scaling.
TEST (FFTEngines, RealRoundTripReproducesInput)
{
    for (const auto& engineCase : engineCases)
    {
        for (int order = 0; order <= 14; ++order)
        {
            const size_t n = size_t (1) << order;
            const auto input = randomSignal (n, 5u + unsigned (order));
            std::vector<float> data (2 * n, 0.0f);
            std::copy (input.begin(), input.end(), data.begin());

            const auto fft = engineCase.make (order);
            fft->performRealOnlyForwardTransform (data.data(), true);
            fft->performRealOnlyInverseTransform (data.data());

            float maxError = 0.0f;
            for (size_t i = 0; i < n; ++i)
                maxError = std::max (maxError, std::abs (data[i] - input[i]));

            EXPECT_LE (maxError, 2.0e-6f) << engineCase.name << " order " << order;
        }
    }
}

// The fallback rebuilds the negative bins from the positive ones, so only the Ooura engine is
// bound to ignore these parts exactly.
TEST (FFTEngines, OouraInverseIgnoresImaginaryPartsOfDcAndNyquist)
{
    // The spectrum holds no imaginary part at DC (float 1) or Nyquist (float n + 1). Writing 7 and
    // -3 there must leave the Ooura inverse output bit-identical.
    for (int order = 1; order <= 10; ++order)
    {
        const size_t n = size_t (1) << order;
        const auto input = randomSignal (n, 3u + unsigned (order));
        std::vector<float> clean (2 * n, 0.0f);
        std::copy (input.begin(), input.end(), clean.begin());

        const zuna::OouraFFT fft (order);
        fft.performRealOnlyForwardTransform (clean.data(), true);
        auto dirty = clean;
        dirty[1] = 7.0f;
        dirty[n + 1] = -3.0f;

        fft.performRealOnlyInverseTransform (clean.data());
        fft.performRealOnlyInverseTransform (dirty.data());

        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ (dirty[i], clean[i]) << "order " << order << " sample " << i << " (exact)";
    }
}

TEST (FFTEngines, KnownVectors)
{
    for (const auto& engineCase : engineCases)
    {
        const std::string name = engineCase.name;
        constexpr float tolerance = 1.0e-6f;

        {
            const auto fft = engineCase.make (2);
            std::vector<float> data { 1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f };
            fft->performRealOnlyForwardTransform (data.data(), false);
            // DFT of 1 2 3 4: X0 = 10, X1 = -2 + 2i, X2 = -2, X3 = -2 - 2i.
            const float expected[] = { 10.0f, 0.0f, -2.0f, 2.0f, -2.0f, 0.0f, -2.0f, -2.0f };
            for (size_t i = 0; i < 8; ++i)
                EXPECT_NEAR (data[i], expected[i], tolerance) << name << ": forward of 1 2 3 4, float " << i;

            fft->performRealOnlyInverseTransform (data.data());
            for (size_t i = 0; i < 4; ++i)
                EXPECT_NEAR (data[i], float (i + 1), tolerance) << name << ": inverse back to 1 2 3 4, sample " << i;
        }
        {
            const auto fft = engineCase.make (1);
            // Two-point case: 0.25 + (-1.5) = -1.25 and 0.25 - (-1.5) = 1.75. The 9s in floats 2
            // and 3 must be overwritten by bin 1's pair, whose imaginary part is 0.
            std::vector<float> data { 0.25f, -1.5f, 9.0f, 9.0f };
            fft->performRealOnlyForwardTransform (data.data(), false);
            const float expected[] = { -1.25f, 0.0f, 1.75f, 0.0f };
            for (size_t i = 0; i < 4; ++i)
                EXPECT_NEAR (data[i], expected[i], tolerance) << name << ": two-point forward, float " << i;
        }
        {
            const auto fft = engineCase.make (1);
            // Points 1 and i give 1 + i and 1 - i; the inverse must bring back the input.
            const Complex input[] = { { 1.0f, 0.0f }, { 0.0f, 1.0f } };
            Complex forward[2], back[2];
            fft->perform (input, forward, false);
            EXPECT_NEAR (std::abs (forward[0] - Complex (1.0f, 1.0f)), 0.0f, tolerance) << name << ": complex bin 0";
            EXPECT_NEAR (std::abs (forward[1] - Complex (1.0f, -1.0f)), 0.0f, tolerance) << name << ": complex bin 1";
            fft->perform (forward, back, true);
            for (int i = 0; i < 2; ++i)
                EXPECT_NEAR (std::abs (back[i] - input[i]), 0.0f, tolerance) << name << ": complex inverse, point " << i;
        }
        {
            // At order 0 both real transforms must leave both floats untouched, and the complex
            // transform must copy its single point exactly.
            const auto fft = engineCase.make (0);
            float data[] = { 0.5f, 7.0f };
            fft->performRealOnlyForwardTransform (data, false);
            fft->performRealOnlyInverseTransform (data);
            EXPECT_EQ (data[0], 0.5f) << name << ": order 0 real transforms change nothing (exact)";
            EXPECT_EQ (data[1], 7.0f) << name << ": order 0 real transforms change nothing (exact)";
            const Complex input[] = { { 0.25f, -2.0f } };
            Complex output[1];
            fft->perform (input, output, false);
            EXPECT_EQ (output[0], input[0]) << name << ": order 0 complex transform returns its input (exact)";
        }
    }
}

TEST (FFTEngines, RegistryPutsOouraFirstForEveryOrder)
{
    // Exactly two engines are registered, ordered by priority, and an `FFT` of every order from 0
    // to 16 must pick the Ooura one.
    ASSERT_EQ (zuna::FFT::getNumEngines(), 2) << "both engines registered at load";
    EXPECT_EQ (zuna::FFT::getEngine (0)->enginePriority, zuna::OouraFFT::priority) << "highest priority first";
    EXPECT_EQ (zuna::FFT::getEngine (1)->enginePriority, zuna::FFTFallback::priority) << "fallback last";

    for (int order = 0; order <= 16; ++order)
    {
        const zuna::FFT fft (order);
        EXPECT_EQ (fft.getSize(), 1 << order) << "order " << order;
        EXPECT_NE (dynamic_cast<const zuna::OouraFFT*> (fft.getInstance()), nullptr) << "order " << order << " runs on the Ooura engine";
    }
}

// The engine runs eight lanes wide where the processor has AVX2 and four lanes wide elsewhere;
// both sets of inner loops must give identical results, so the four-lane set, which this
// machine's transforms may not use, is held to the wide set's output bit for bit.
TEST (FFTEngines, KernelSetsAgreeBitForBit)
{
    const auto& baseline = zuna::ooura::baselineKernels();
    const auto* wide = zuna::ooura::avx2Kernels();

    // `__builtin_cpu_supports` is a GCC/Clang run-time check. Without AVX2, or without a wide
    // kernel set, there is nothing to compare, so the test is skipped.
    if (wide == nullptr || ! __builtin_cpu_supports ("avx2"))
        GTEST_SKIP() << "this machine runs the baseline kernels in every other test";

    for (int order = 0; order <= 13; ++order)
    {
        const int count = 1 << order;
        zuna::OouraFFT::Plan plan;
        plan.build (count);
        // 4·count + 4 values give four count-long slices for the complex transform plus room for
        // the other passes' inputs.
        const auto values = randomSignal (size_t (4 * count + 4), 300u + unsigned (order));

        for (const auto* set : { &baseline, wide })
            ASSERT_NE (set, nullptr);

        std::vector<float> a1 (values.begin(), values.begin() + 4 * count), a2 = a1;
        // Both sets work in place on the same four count-long slices; their returned flags must
        // agree as well as every float.
        const bool inB1 = baseline.transform (plan, a1.data(), a1.data() + count, a1.data() + 2 * count, a1.data() + 3 * count);
        const bool inB2 = wide->transform (plan, a2.data(), a2.data() + count, a2.data() + 2 * count, a2.data() + 3 * count);
        EXPECT_EQ (inB1, inB2) << "order " << order;
        EXPECT_EQ (a1, a2) << "complex transform, order " << order << " (exact)";

        // Output sized 2·count + 2 floats for the real forward pass, with the same input slices
        // given to each set.
        std::vector<float> f1 (size_t (2 * count + 2), 0.0f), f2 = f1;
        baseline.realForwardPass (plan, values.data(), values.data() + count, f1.data());
        wide->realForwardPass (plan, values.data(), values.data() + count, f2.data());
        EXPECT_EQ (f1, f2) << "real forward pass, order " << order << " (exact)";

        std::vector<float> r1 (size_t (2 * count), 0.0f), r2 = r1;
        baseline.realInversePass (plan, values.data(), r1.data(), r1.data() + count);
        wide->realInversePass (plan, values.data(), r2.data(), r2.data() + count);
        EXPECT_EQ (r1, r2) << "real inverse pass, order " << order << " (exact)";

        std::vector<float> s1 (size_t (2 * count), 0.0f), s2 = s1, j1 = s1, j2 = s1;
        // `split` and `joinConjugated` are each given identical inputs and identically sized
        // zeroed outputs, and the two sets' results are compared float for float.
        baseline.split (values.data(), s1.data(), s1.data() + count, count);
        wide->split (values.data(), s2.data(), s2.data() + count, count);
        baseline.joinConjugated (values.data(), values.data() + count, j1.data(), count);
        wide->joinConjugated (values.data(), values.data() + count, j2.data(), count);
        EXPECT_EQ (s1, s2) << "split, order " << order << " (exact)";
        EXPECT_EQ (j1, j2) << "join, order " << order << " (exact)";
    }
}
