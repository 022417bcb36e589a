#include "dsp/OouraFFT.h"

#include "dsp/VectorOps.h"

#include <array>
#include <cmath>
#include <cstring>

// The transform is a radix-4 decimation-in-frequency Stockham (self-sorting) FFT on split real and
// imaginary arrays, four lanes at a time, with a radix-2 last stage for odd powers of two. Split
// arrays make every stage a run of plain vector loads, adds and multiplies, where the interleaved
// complex layout would need a shuffle per multiply. The first stage works across twiddle
// indices (its stride is 1) and transposes on store; every later stage works along its stride.
namespace zuna::ooura
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

using v4 = float __attribute__ ((vector_size (16)));
using i4 = int __attribute__ ((vector_size (16)));

inline v4 load (const float* p) noexcept
{
    v4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store (float* p, v4 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

inline v4 splat (float x) noexcept
{
    return v4 { x, x, x, x };
}

inline v4 reversed (v4 v) noexcept
{
    return __builtin_shuffle (v, i4 { 3, 2, 1, 0 });
}

inline v4 evenLanes (v4 a, v4 b) noexcept
{
    return __builtin_shuffle (a, b, i4 { 0, 2, 4, 6 });
}

inline v4 oddLanes (v4 a, v4 b) noexcept
{
    return __builtin_shuffle (a, b, i4 { 1, 3, 5, 7 });
}

inline v4 zipLow (v4 a, v4 b) noexcept
{
    return __builtin_shuffle (a, b, i4 { 0, 4, 1, 5 });
}

inline v4 zipHigh (v4 a, v4 b) noexcept
{
    return __builtin_shuffle (a, b, i4 { 2, 6, 3, 7 });
}

// Writes a0 b0 c0 d0 a1 b1 c1 d1 ... to 16 consecutive floats.
inline void storeTransposed (float* p, v4 a, v4 b, v4 c, v4 d) noexcept
{
    const auto ab0 = zipLow (a, b), ab1 = zipHigh (a, b);
    const auto cd0 = zipLow (c, d), cd1 = zipHigh (c, d);
    store (p, __builtin_shuffle (ab0, cd0, i4 { 0, 1, 4, 5 }));
    store (p + 4, __builtin_shuffle (ab0, cd0, i4 { 2, 3, 6, 7 }));
    store (p + 8, __builtin_shuffle (ab1, cd1, i4 { 0, 1, 4, 5 }));
    store (p + 12, __builtin_shuffle (ab1, cd1, i4 { 2, 3, 6, 7 }));
}

template <typename V>
struct Butterfly
{
    V y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
};

// Four-point DFT (negative exponent) of a, b, c, d, before twiddling.
template <typename V>
inline Butterfly<V> radix4 (V ar, V ai, V br, V bi, V cr, V ci, V dr, V di) noexcept
{
    const V apcR = ar + cr, apcI = ai + ci;
    const V amcR = ar - cr, amcI = ai - ci;
    const V bpdR = br + dr, bpdI = bi + di;
    const V bmdR = br - dr, bmdI = bi - di;

    return { apcR + bpdR, apcI + bpdI,
             amcR + bmdI, amcI - bmdR,
             apcR - bpdR, apcI - bpdI,
             amcR - bmdI, amcI + bmdR };
}

template <typename V>
inline void twiddle (V& re, V& im, V wr, V wi) noexcept
{
    const V r = re * wr - im * wi;
    im = re * wi + im * wr;
    re = r;
}

// Stride-1 stage over n = 4 * quarter points; quarter is a multiple of 4.
void firstStage (const float* sr, const float* si, float* dr, float* di, int quarter, const float* tw) noexcept
{
    const float* w1r = tw;
    const float* w1i = tw + quarter;
    const float* w2r = tw + 2 * quarter;
    const float* w2i = tw + 3 * quarter;
    const float* w3r = tw + 4 * quarter;
    const float* w3i = tw + 5 * quarter;

    for (int p = 0; p < quarter; p += 4)
    {
        auto y = radix4 (load (sr + p), load (si + p),
                         load (sr + p + quarter), load (si + p + quarter),
                         load (sr + p + 2 * quarter), load (si + p + 2 * quarter),
                         load (sr + p + 3 * quarter), load (si + p + 3 * quarter));

        twiddle (y.y1r, y.y1i, load (w1r + p), load (w1i + p));
        twiddle (y.y2r, y.y2i, load (w2r + p), load (w2i + p));
        twiddle (y.y3r, y.y3i, load (w3r + p), load (w3i + p));

        storeTransposed (dr + 4 * p, y.y0r, y.y1r, y.y2r, y.y3r);
        storeTransposed (di + 4 * p, y.y0i, y.y1i, y.y2i, y.y3i);
    }
}

// Stage of stride s (a multiple of 4) over n = 4 * quarter points.
void laterStage (const float* sr, const float* si, float* dr, float* di, int s, int quarter, const float* tw) noexcept
{
    const int sq = s * quarter;

    for (int p = 0; p < quarter; ++p)
    {
        const float* ar = sr + s * p;
        const float* ai = si + s * p;
        float* yr = dr + 4 * s * p;
        float* yi = di + 4 * s * p;

        if (p == 0)
        {
            for (int q = 0; q < s; q += 4)
            {
                const auto y = radix4 (load (ar + q), load (ai + q), load (ar + q + sq), load (ai + q + sq),
                                       load (ar + q + 2 * sq), load (ai + q + 2 * sq),
                                       load (ar + q + 3 * sq), load (ai + q + 3 * sq));
                store (yr + q, y.y0r);
                store (yi + q, y.y0i);
                store (yr + q + s, y.y1r);
                store (yi + q + s, y.y1i);
                store (yr + q + 2 * s, y.y2r);
                store (yi + q + 2 * s, y.y2i);
                store (yr + q + 3 * s, y.y3r);
                store (yi + q + 3 * s, y.y3i);
            }
            continue;
        }

        const auto w1r = splat (tw[p]), w1i = splat (tw[quarter + p]);
        const auto w2r = splat (tw[2 * quarter + p]), w2i = splat (tw[3 * quarter + p]);
        const auto w3r = splat (tw[4 * quarter + p]), w3i = splat (tw[5 * quarter + p]);

        for (int q = 0; q < s; q += 4)
        {
            auto y = radix4 (load (ar + q), load (ai + q), load (ar + q + sq), load (ai + q + sq),
                             load (ar + q + 2 * sq), load (ai + q + 2 * sq),
                             load (ar + q + 3 * sq), load (ai + q + 3 * sq));
            twiddle (y.y1r, y.y1i, w1r, w1i);
            twiddle (y.y2r, y.y2i, w2r, w2i);
            twiddle (y.y3r, y.y3i, w3r, w3i);
            store (yr + q, y.y0r);
            store (yi + q, y.y0i);
            store (yr + q + s, y.y1r);
            store (yi + q + s, y.y1i);
            store (yr + q + 2 * s, y.y2r);
            store (yi + q + 2 * s, y.y2i);
            store (yr + q + 3 * s, y.y3r);
            store (yi + q + 3 * s, y.y3i);
        }
    }
}

void radix2Stage (const float* sr, const float* si, float* dr, float* di, int s) noexcept
{
    for (int q = 0; q < s; q += 4)
    {
        const auto ar = load (sr + q), ai = load (si + q);
        const auto br = load (sr + q + s), bi = load (si + q + s);
        store (dr + q, ar + br);
        store (di + q, ai + bi);
        store (dr + q + s, ar - br);
        store (di + q + s, ai - bi);
    }
}

// Sizes below 16 points: a direct transform, accumulated in double precision.
void directTransform (const float* sr, const float* si, float* dr, float* di, int count) noexcept
{
    const double step = -2.0 * pi / count;

    for (int k = 0; k < count; ++k)
    {
        double accR = 0.0, accI = 0.0;

        for (int n = 0; n < count; ++n)
        {
            const double angle = step * ((n * k) % count);
            const double c = std::cos (angle), s = std::sin (angle);
            accR += sr[n] * c - si[n] * s;
            accI += sr[n] * s + si[n] * c;
        }

        dr[k] = static_cast<float> (accR);
        di[k] = static_cast<float> (accI);
    }
}

// Forward complex transform of plan.count points from (aRe, aIm), using (bRe, bIm) as the other
// half of the ping-pong. Returns true when the result ends in b.
bool transform (const OouraFFT::Plan& plan, float* aRe, float* aIm, float* bRe, float* bIm) noexcept
{
    const int count = plan.count;

    if (count < 16)
    {
        directTransform (aRe, aIm, bRe, bIm, count);
        return true;
    }

    const float* tw = plan.stageTwiddles.data();
    float* sr = aRe;
    float* si = aIm;
    float* dr = bRe;
    float* di = bIm;
    bool inB = false;

    const auto swapBuffers = [&]
    {
        std::swap (sr, dr);
        std::swap (si, di);
        inB = ! inB;
    };

    int n = count;
    int s = 1;
    firstStage (sr, si, dr, di, n / 4, tw);
    tw += 6 * (n / 4);
    swapBuffers();
    n /= 4;
    s = 4;

    for (; n >= 4; n /= 4, s *= 4)
    {
        laterStage (sr, si, dr, di, s, n / 4, tw);
        tw += 6 * (n / 4);
        swapBuffers();
    }

    if (n == 2)
    {
        radix2Stage (sr, si, dr, di, s);
        swapBuffers();
    }

    return inB;
}

// The real forward transform's last pass: the N/2-point spectrum Z of the even/odd pairs, split
// in (zr, zi), becomes bins 0 to N/2 of the N-point real spectrum, interleaved into out.
void realForwardPass (const OouraFFT::Plan& plan, const float* zr, const float* zi, float* out) noexcept
{
    const int m = plan.count;
    const int half = m / 2;
    const float* wr = plan.realTwiddles.data();
    const float* wi = wr + half + 1;
    const float zr0 = zr[0], zi0 = zi[0];
    int k = 1;

    if (m >= 8)
    {
        const auto h = splat (0.5f);

        for (; k + 3 <= half; k += 4)
        {
            const auto ar = load (zr + k), ai = load (zi + k);
            const auto br = reversed (load (zr + m - k - 3)), bi = reversed (load (zi + m - k - 3));
            const auto er = h * (ar + br), ei = h * (ai - bi);
            const auto orr = h * (ai + bi), oi = h * (br - ar);
            const auto twr = load (wr + k), twi = load (wi + k);
            const auto tr = twr * orr - twi * oi;
            const auto ti = twr * oi + twi * orr;

            const auto xr = er + tr, xi = ei + ti;
            store (out + 2 * k, zipLow (xr, xi));
            store (out + 2 * k + 4, zipHigh (xr, xi));

            const auto mr = reversed (er - tr), mi = reversed (ti - ei);
            store (out + 2 * (m - k - 3), zipLow (mr, mi));
            store (out + 2 * (m - k - 3) + 4, zipHigh (mr, mi));
        }
    }

    for (; k <= half; ++k)
    {
        const float ar = zr[k], ai = zi[k], br = zr[m - k], bi = zi[m - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float orr = 0.5f * (ai + bi), oi = 0.5f * (br - ar);
        const float tr = wr[k] * orr - wi[k] * oi;
        const float ti = wr[k] * oi + wi[k] * orr;
        out[2 * k] = er + tr;
        out[2 * k + 1] = ei + ti;
        out[2 * (m - k)] = er - tr;
        out[2 * (m - k) + 1] = ti - ei;
    }

    out[0] = zr0 + zi0;
    out[1] = 0.0f;
    out[2 * m] = zr0 - zi0;
    out[2 * m + 1] = 0.0f;
}

// The real inverse transform's first pass: bins 0 to N/2 (interleaved in in) become the conjugated
// N/2-point spectrum of the even/odd pairs, scaled by 1/N, split into (zr, zi).
void realInversePass (const OouraFFT::Plan& plan, const float* in, float* zr, float* zi) noexcept
{
    const int m = plan.count;
    const int half = m / 2;
    const float* wr = plan.realTwiddles.data();
    const float* wi = wr + half + 1;
    const float scale = 1.0f / static_cast<float> (2 * m);
    const float x0 = in[0], xm = in[2 * m];
    int k = 1;

    if (m >= 8)
    {
        const auto g = splat (scale);

        for (; k + 3 <= half; k += 4)
        {
            const auto u = load (in + 2 * k), w = load (in + 2 * k + 4);
            const auto xr = evenLanes (u, w), xi = oddLanes (u, w);
            const auto u2 = load (in + 2 * (m - k - 3)), w2 = load (in + 2 * (m - k - 3) + 4);
            const auto yr = reversed (evenLanes (u2, w2)), yi = reversed (oddLanes (u2, w2));

            const auto er = xr + yr, ei = xi - yi;
            const auto dr = xr - yr, di = xi + yi;
            const auto twr = load (wr + k), twi = load (wi + k);
            const auto orr = dr * twr + di * twi;
            const auto oi = di * twr - dr * twi;

            store (zr + k, g * (er - oi));
            store (zi + k, -(g * (ei + orr)));
            store (zr + m - k - 3, reversed (g * (er + oi)));
            store (zi + m - k - 3, reversed (g * (ei - orr)));
        }
    }

    for (; k <= half; ++k)
    {
        const float xr = in[2 * k], xi = in[2 * k + 1];
        const float yr = in[2 * (m - k)], yi = in[2 * (m - k) + 1];
        const float er = xr + yr, ei = xi - yi;
        const float dr = xr - yr, di = xi + yi;
        const float orr = dr * wr[k] + di * wi[k];
        const float oi = di * wr[k] - dr * wi[k];
        zr[k] = scale * (er - oi);
        zi[k] = -(scale * (ei + orr));
        zr[m - k] = scale * (er + oi);
        zi[m - k] = scale * (ei - orr);
    }

    zr[0] = scale * (x0 + xm);
    zi[0] = -(scale * (x0 - xm));
}
} // namespace
} // namespace zuna::ooura

namespace zuna
{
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
                    stageTwiddles.push_back (static_cast<float> (std::cos (2.0 * ooura::pi * k * p / n)));
                for (int p = 0; p < quarter; ++p)
                    stageTwiddles.push_back (static_cast<float> (-std::sin (2.0 * ooura::pi * k * p / n)));
            }
        }
    }

    const int half = count / 2;
    realTwiddles.resize (static_cast<size_t> (2 * (half + 1)));

    for (int k = 0; k <= half; ++k)
    {
        realTwiddles[static_cast<size_t> (k)] = static_cast<float> (std::cos (ooura::pi * k / count));
        realTwiddles[static_cast<size_t> (half + 1 + k)] = static_cast<float> (-std::sin (ooura::pi * k / count));
    }
}

OouraFFT::OouraFFT (int fftOrder) : order (fftOrder), size (1 << fftOrder)
{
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

    if (4 * n > stackFloats)
    {
        heapScratch.resize (static_cast<size_t> (4 * n));
        scratch = heapScratch.data();
    }

    float* aRe = scratch;
    float* aIm = scratch + n;
    float* bRe = scratch + 2 * n;
    float* bIm = scratch + 3 * n;
    const float sign = inverse ? -1.0f : 1.0f;

    for (int i = 0; i < n; ++i)
    {
        aRe[i] = input[i].real();
        aIm[i] = sign * input[i].imag();
    }

    const bool inB = ooura::transform (fullPlan, aRe, aIm, bRe, bIm);
    const float* re = inB ? bRe : aRe;
    const float* im = inB ? bIm : aIm;

    for (int i = 0; i < n; ++i)
        output[i] = { re[i], sign * im[i] };

    if (inverse)
    {
        const float scale = 1.0f / static_cast<float> (n);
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
    float* upperRe = data + n;
    float* upperIm = data + n + m;
    float* lowerRe = data;
    float* lowerIm = data + m;

    // Samples 2j and 2j + 1 become the real and imaginary parts of point j.
    int j = 0;

    for (; j + 4 <= m; j += 4)
    {
        const auto u = ooura::load (data + 2 * j), w = ooura::load (data + 2 * j + 4);
        ooura::store (upperRe + j, ooura::evenLanes (u, w));
        ooura::store (upperIm + j, ooura::oddLanes (u, w));
    }

    for (; j < m; ++j)
    {
        upperRe[j] = data[2 * j];
        upperIm[j] = data[2 * j + 1];
    }

    if (ooura::transform (halfPlan, upperRe, upperIm, lowerRe, lowerIm))
        std::memcpy (upperRe, lowerRe, sizeof (float) * static_cast<size_t> (n));

    ooura::realForwardPass (halfPlan, upperRe, upperIm, data);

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

    const int m = n / 2;
    float* upperRe = data + n;
    float* upperIm = data + n + m;
    float* lowerRe = data;
    float* lowerIm = data + m;

    ooura::realInversePass (halfPlan, data, upperRe, upperIm);

    if (ooura::transform (halfPlan, upperRe, upperIm, lowerRe, lowerIm))
        std::memcpy (upperRe, lowerRe, sizeof (float) * static_cast<size_t> (n));

    // The transform ran forward on the conjugated spectrum: conjugating its result gives the
    // inverse, whose real and imaginary parts are the even and odd samples.
    int j = 0;

    for (; j + 4 <= m; j += 4)
    {
        const auto re = ooura::load (upperRe + j), im = -ooura::load (upperIm + j);
        ooura::store (data + 2 * j, ooura::zipLow (re, im));
        ooura::store (data + 2 * j + 4, ooura::zipHigh (re, im));
    }

    for (; j < m; ++j)
    {
        data[2 * j] = upperRe[j];
        data[2 * j + 1] = -upperIm[j];
    }
}
} // namespace zuna
