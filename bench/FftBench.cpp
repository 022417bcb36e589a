// Forward plus inverse real transform at orders 7 to 13: our engines against JUCE's own FFT as
// built here and against FFTW's single-precision real transforms (planned with FFTW_MEASURE).
// Every case first checks its spectrum against the Ooura engine's before it is timed.

#include <benchmark/benchmark.h>

#include "dsp/FFTFallback.h"
#include "dsp/OouraFFT.h"

#include <juce_dsp/juce_dsp.h>

#if BRELVA_BENCH_HAVE_FFTW
 #include <fftw3.h>
#endif

#include <cmath>
#include <random>
#include <vector>

namespace
{
// The first n values are uniform noise from a fixed seed, so every call returns the same signal;
// the buffer is 2n long because forward transforms here write n + 2 floats into it, and the upper
// half starts at zero.
std::vector<float> benchSignal (int n)
{
    std::mt19937 generator (1234u);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> data (static_cast<size_t> (2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
        data[static_cast<size_t> (i)] = distribution (generator);
    return data;
}

// Bins 0 to N/2 of the Ooura engine, the reference every other implementation is checked against.
std::vector<float> referenceSpectrum (int order)
{
    const zuna::OouraFFT fft (order);
    auto data = benchSignal (1 << order);
    fft.performRealOnlyForwardTransform (data.data(), true);
    // Keeps n + 2 floats, bins 0 to N/2 as interleaved pairs: at order 7, 130 floats for 65 bins.
    data.resize (static_cast<size_t> ((1 << order) + 2));
    return data;
}

bool spectraAgree (const std::vector<float>& reference, const float* candidate)
{
    double peak = 0.0, error = 0.0;
    // Only the reference's length is compared, so anything a candidate leaves past bin N/2 is
    // ignored.
    for (size_t i = 0; i < reference.size(); ++i)
    {
        peak = std::max (peak, (double) std::abs (reference[i]));
        error = std::max (error, (double) std::abs (reference[i] - candidate[i]));
    }
    // The bound is relative to the reference's peak, 1e-5 of it; a zero peak would demand an exact
    // match.
    return error <= 1.0e-5 * peak;
}

template <typename Transform>
void runRealRoundTrip (benchmark::State& state, const Transform& transform)
{
    const int order = static_cast<int> (state.range (0));
    const int n = 1 << order;
    auto data = benchSignal (n);

    {
        // The check runs on a copy, so the timed loop starts from the untouched signal.
        auto check = data;
        transform.forward (check.data());
        if (! spectraAgree (referenceSpectrum (order), check.data()))
        {
            state.SkipWithError ("spectrum differs from the Ooura engine's");
            return;
        }
    }

    // Each iteration is a forward and an inverse transform in place on one buffer, so the next
    // iteration transforms the previous round trip's output.
    for (auto _ : state)
    {
        transform.forward (data.data());
        transform.inverse (data.data());
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
}

struct ZunaTransform
{
    // Refers to an engine made by the caller, which must outlive the run; both OouraFFT and
    // FFTFallback are passed in through it.
    const zuna::FFT::Instance& fft;
    void forward (float* d) const { fft.performRealOnlyForwardTransform (d, true); }
    void inverse (float* d) const { fft.performRealOnlyInverseTransform (d); }
};

void BM_ZunaOouraFFT (benchmark::State& state)
{
    const zuna::OouraFFT fft (static_cast<int> (state.range (0)));
    runRealRoundTrip (state, ZunaTransform { fft });
}

void BM_ZunaFallbackFFT (benchmark::State& state)
{
    const zuna::FFTFallback fft (static_cast<int> (state.range (0)));
    runRealRoundTrip (state, ZunaTransform { fft });
}

struct JuceTransform
{
    juce::dsp::FFT& fft;
    // true is JUCE's onlyCalculateNonNegativeFrequencies, giving the half spectrum the reference
    // keeps.
    void forward (float* d) const { fft.performRealOnlyForwardTransform (d, true); }
    void inverse (float* d) const { fft.performRealOnlyInverseTransform (d); }
};

void BM_JuceFFT (benchmark::State& state)
{
    juce::dsp::FFT fft (static_cast<int> (state.range (0)));
    runRealRoundTrip (state, JuceTransform { fft });
}

#if BRELVA_BENCH_HAVE_FFTW
// FFTW's packed half spectrum is the same interleaved bins 0 to N/2; its inverse is unscaled.
struct FftwTransform
{
    explicit FftwTransform (int order) : n (1 << order)
    {
        time = fftwf_alloc_real (static_cast<size_t> (n));
        // n / 2 + 1 complex bins are the n + 2 floats forward copies out and inverse copies in.
        spectrum = fftwf_alloc_complex (static_cast<size_t> (n / 2 + 1));
        // FFTW_MEASURE plans by running trial transforms that overwrite both arrays, so planning
        // comes before any data is placed in them.
        forwardPlan = fftwf_plan_dft_r2c_1d (n, time, spectrum, FFTW_MEASURE);
        inversePlan = fftwf_plan_dft_c2r_1d (n, spectrum, time, FFTW_MEASURE);
    }

    ~FftwTransform()
    {
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
        fftwf_free (time);
        fftwf_free (spectrum);
    }

    void forward (float* d) const
    {
        std::copy (d, d + n, time);
        fftwf_execute (forwardPlan);
        // Copies out n + 2 floats, so d needs that much room; benchSignal's 2n buffers have it.
        std::copy (reinterpret_cast<float*> (spectrum), reinterpret_cast<float*> (spectrum) + n + 2, d);
    }

    void inverse (float* d) const
    {
        std::copy (d, d + n + 2, reinterpret_cast<float*> (spectrum));
        // The complex-to-real plan may overwrite spectrum, which is refilled from d on every call.
        fftwf_execute (inversePlan);
        // FFTW's inverse returns n times the input, so it is scaled by 1/n, 1/128 at order 7, to
        // give back the signal.
        const float scale = 1.0f / static_cast<float> (n);
        for (int i = 0; i < n; ++i)
            d[i] = time[i] * scale;
    }

    // time and spectrum come from fftwf_alloc and are freed with both plans in the destructor.
    int n;
    float* time;
    fftwf_complex* spectrum;
    fftwf_plan forwardPlan, inversePlan;
};

// FFTW working in its own arrays with no copies or scaling: its best case.
void BM_FftwInPlaceArrays (benchmark::State& state)
{
    const FftwTransform fftw (static_cast<int> (state.range (0)));
    const auto reference = referenceSpectrum (static_cast<int> (state.range (0)));
    auto signal = benchSignal (fftw.n);
    // Only the time array is filled, once; the loop below runs the plans on whatever they leave in
    // place, with no copy or scaling between them.
    std::copy (signal.begin(), signal.begin() + fftw.n, fftw.time);
    fftwf_execute (fftw.forwardPlan);

    // The spectrum array, read as n + 2 floats, is compared directly with the reference.
    if (! spectraAgree (reference, reinterpret_cast<float*> (fftw.spectrum)))
    {
        state.SkipWithError ("spectrum differs from the Ooura engine's");
        return;
    }

    for (auto _ : state)
    {
        fftwf_execute (fftw.forwardPlan);
        fftwf_execute (fftw.inversePlan);
        benchmark::ClobberMemory();
    }
}

void BM_FftwWithCopies (benchmark::State& state)
{
    const FftwTransform fftw (static_cast<int> (state.range (0)));
    // Its forward and inverse are const, so the object itself serves as runRealRoundTrip's
    // transform, adding two copies and a scaling pass to each round trip.
    runRealRoundTrip (state, fftw);
}

// DenseRange gives every order from 7 to 13, sizes 128 to 8192.
BENCHMARK (BM_FftwInPlaceArrays)->DenseRange (7, 13);
BENCHMARK (BM_FftwWithCopies)->DenseRange (7, 13);
#endif

BENCHMARK (BM_ZunaOouraFFT)->DenseRange (7, 13);
BENCHMARK (BM_ZunaFallbackFFT)->DenseRange (7, 13);
BENCHMARK (BM_JuceFFT)->DenseRange (7, 13);
} // namespace
