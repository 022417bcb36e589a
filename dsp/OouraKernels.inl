// The Ooura engine's inner loops. Included by a source file that has first included every standard
// header used here and defined ZUNA_OOURA_VARIANT (the namespace of this copy) and
// ZUNA_OOURA_LANES (4, or 8 where the including file enables AVX2); no header is included from
// here, so that nothing shared is compiled for a wider instruction set than the baseline.
//
// The transform is a radix-4 decimation-in-frequency Stockham (self-sorting) FFT on split real and
// imaginary arrays, with a radix-2 last stage for odd powers of two. Split arrays make every stage
// a run of plain vector loads, adds and multiplies, where the interleaved complex layout would need
// shuffles in every multiply. The first stage works across twiddle indices (its stride is 1) and
// transposes on store; every later stage works along its stride. Twiddles come from tables built
// in double precision when the engine is made.

namespace zuna::ooura::ZUNA_OOURA_VARIANT
{
namespace
{
using v4 = float __attribute__ ((vector_size (16)));
using i4 = int __attribute__ ((vector_size (16)));

template <typename V>
constexpr int lanes = static_cast<int> (sizeof (V) / sizeof (float));

template <typename V>
inline V load (const float* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

template <typename V>
inline void store (float* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

template <typename V>
inline V splat (float x) noexcept
{
    return V {} + x;
}

inline v4 reversed (v4 v) noexcept { return __builtin_shuffle (v, i4 { 3, 2, 1, 0 }); }
inline v4 evenLanes (v4 a, v4 b) noexcept { return __builtin_shuffle (a, b, i4 { 0, 2, 4, 6 }); }
inline v4 oddLanes (v4 a, v4 b) noexcept { return __builtin_shuffle (a, b, i4 { 1, 3, 5, 7 }); }
inline v4 zipLow (v4 a, v4 b) noexcept { return __builtin_shuffle (a, b, i4 { 0, 4, 1, 5 }); }
inline v4 zipHigh (v4 a, v4 b) noexcept { return __builtin_shuffle (a, b, i4 { 2, 6, 3, 7 }); }

#if ZUNA_OOURA_LANES == 8
using v8 = float __attribute__ ((vector_size (32)));
using i8 = int __attribute__ ((vector_size (32)));
using Wide = v8;

inline v8 reversed (v8 v) noexcept { return __builtin_shuffle (v, i8 { 7, 6, 5, 4, 3, 2, 1, 0 }); }
inline v8 evenLanes (v8 a, v8 b) noexcept { return __builtin_shuffle (a, b, i8 { 0, 2, 4, 6, 8, 10, 12, 14 }); }
inline v8 oddLanes (v8 a, v8 b) noexcept { return __builtin_shuffle (a, b, i8 { 1, 3, 5, 7, 9, 11, 13, 15 }); }
inline v8 zipLow (v8 a, v8 b) noexcept { return __builtin_shuffle (a, b, i8 { 0, 8, 1, 9, 2, 10, 3, 11 }); }
inline v8 zipHigh (v8 a, v8 b) noexcept { return __builtin_shuffle (a, b, i8 { 4, 12, 5, 13, 6, 14, 7, 15 }); }
#else
using Wide = v4;
#endif

// Writes a0 b0 c0 d0 a1 b1 c1 d1 ... to 4 * lanes consecutive floats.
template <typename V>
inline void storeTransposed (float* p, V a, V b, V c, V d) noexcept
{
    constexpr int n = lanes<V>;
    const V ac0 = zipLow (a, c), ac1 = zipHigh (a, c);
    const V bd0 = zipLow (b, d), bd1 = zipHigh (b, d);
    store (p, zipLow (ac0, bd0));
    store (p + n, zipHigh (ac0, bd0));
    store (p + 2 * n, zipLow (ac1, bd1));
    store (p + 3 * n, zipHigh (ac1, bd1));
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

// Stride-1 stage over n = 4 * quarter points; quarter is a multiple of the lane count.
template <typename V>
void firstStage (const float* sr, const float* si, float* dr, float* di, int quarter, const float* tw) noexcept
{
    constexpr int n = lanes<V>;
    const float* w1r = tw;
    const float* w1i = tw + quarter;
    const float* w2r = tw + 2 * quarter;
    const float* w2i = tw + 3 * quarter;
    const float* w3r = tw + 4 * quarter;
    const float* w3i = tw + 5 * quarter;

    for (int p = 0; p < quarter; p += n)
    {
        auto y = radix4 (load<V> (sr + p), load<V> (si + p),
                         load<V> (sr + p + quarter), load<V> (si + p + quarter),
                         load<V> (sr + p + 2 * quarter), load<V> (si + p + 2 * quarter),
                         load<V> (sr + p + 3 * quarter), load<V> (si + p + 3 * quarter));

        twiddle (y.y1r, y.y1i, load<V> (w1r + p), load<V> (w1i + p));
        twiddle (y.y2r, y.y2i, load<V> (w2r + p), load<V> (w2i + p));
        twiddle (y.y3r, y.y3i, load<V> (w3r + p), load<V> (w3i + p));

        storeTransposed (dr + 4 * p, y.y0r, y.y1r, y.y2r, y.y3r);
        storeTransposed (di + 4 * p, y.y0i, y.y1i, y.y2i, y.y3i);
    }
}

// Stage of stride s (a multiple of the lane count) over n = 4 * quarter points.
template <typename V>
void laterStage (const float* sr, const float* si, float* dr, float* di, int s, int quarter, const float* tw) noexcept
{
    constexpr int n = lanes<V>;
    const int sq = s * quarter;

    for (int p = 0; p < quarter; ++p)
    {
        const float* ar = sr + s * p;
        const float* ai = si + s * p;
        float* yr = dr + 4 * s * p;
        float* yi = di + 4 * s * p;

        const auto storeAll = [&] (int q, const Butterfly<V>& y)
        {
            store (yr + q, y.y0r);
            store (yi + q, y.y0i);
            store (yr + q + s, y.y1r);
            store (yi + q + s, y.y1i);
            store (yr + q + 2 * s, y.y2r);
            store (yi + q + 2 * s, y.y2i);
            store (yr + q + 3 * s, y.y3r);
            store (yi + q + 3 * s, y.y3i);
        };

        if (p == 0)
        {
            for (int q = 0; q < s; q += n)
                storeAll (q, radix4 (load<V> (ar + q), load<V> (ai + q), load<V> (ar + q + sq), load<V> (ai + q + sq),
                                     load<V> (ar + q + 2 * sq), load<V> (ai + q + 2 * sq),
                                     load<V> (ar + q + 3 * sq), load<V> (ai + q + 3 * sq)));
            continue;
        }

        const auto w1r = splat<V> (tw[p]), w1i = splat<V> (tw[quarter + p]);
        const auto w2r = splat<V> (tw[2 * quarter + p]), w2i = splat<V> (tw[3 * quarter + p]);
        const auto w3r = splat<V> (tw[4 * quarter + p]), w3i = splat<V> (tw[5 * quarter + p]);

        for (int q = 0; q < s; q += n)
        {
            auto y = radix4 (load<V> (ar + q), load<V> (ai + q), load<V> (ar + q + sq), load<V> (ai + q + sq),
                             load<V> (ar + q + 2 * sq), load<V> (ai + q + 2 * sq),
                             load<V> (ar + q + 3 * sq), load<V> (ai + q + 3 * sq));
            twiddle (y.y1r, y.y1i, w1r, w1i);
            twiddle (y.y2r, y.y2i, w2r, w2i);
            twiddle (y.y3r, y.y3i, w3r, w3i);
            storeAll (q, y);
        }
    }
}

template <typename V>
void radix2Stage (const float* sr, const float* si, float* dr, float* di, int s) noexcept
{
    for (int q = 0; q < s; q += lanes<V>)
    {
        const auto ar = load<V> (sr + q), ai = load<V> (si + q);
        const auto br = load<V> (sr + q + s), bi = load<V> (si + q + s);
        store (dr + q, ar + br);
        store (di + q, ai + bi);
        store (dr + q + s, ar - br);
        store (di + q + s, ai - bi);
    }
}

// Sizes below 16 points: a direct transform, accumulated in double precision.
void directTransform (const float* sr, const float* si, float* dr, float* di, int count) noexcept
{
    const double step = -6.283185307179586476925286766559005768 / count;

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

bool transform (const OouraFFT::Plan& plan, float* aRe, float* aIm, float* bRe, float* bIm) noexcept
{
    const int count = plan.count;

    if (count < 16)
    {
        directTransform (aRe, aIm, bRe, bIm, count);
        return true;
    }

    constexpr int wide = lanes<Wide>;
    const float* tw = plan.stageTwiddles.data();
    float* sr = aRe;
    float* si = aIm;
    float* dr = bRe;
    float* di = bIm;
    bool inB = false;

    const auto swapBuffers = [&]
    {
        float* t = sr;
        sr = dr;
        dr = t;
        t = si;
        si = di;
        di = t;
        inB = ! inB;
    };

    int n = count;
    int s = 1;

    if ((n / 4) % wide == 0)
        firstStage<Wide> (sr, si, dr, di, n / 4, tw);
    else
        firstStage<v4> (sr, si, dr, di, n / 4, tw);

    tw += 6 * (n / 4);
    swapBuffers();
    n /= 4;
    s = 4;

    for (; n >= 4; n /= 4, s *= 4)
    {
        if (s % wide == 0)
            laterStage<Wide> (sr, si, dr, di, s, n / 4, tw);
        else
            laterStage<v4> (sr, si, dr, di, s, n / 4, tw);

        tw += 6 * (n / 4);
        swapBuffers();
    }

    if (n == 2)
    {
        if (s % wide == 0)
            radix2Stage<Wide> (sr, si, dr, di, s);
        else
            radix2Stage<v4> (sr, si, dr, di, s);

        swapBuffers();
    }

    return inB;
}

void realForwardPass (const OouraFFT::Plan& plan, const float* zr, const float* zi, float* out) noexcept
{
    using V = Wide;
    constexpr int n = lanes<V>;
    const int m = plan.count;
    const int half = m / 2;
    const float* wr = plan.realTwiddles.data();
    const float* wi = wr + half + 1;
    const float zr0 = zr[0], zi0 = zi[0];
    const auto h = splat<V> (0.5f);
    int k = 1;

    // Bins k and m - k come from the same two points; a vector holds n consecutive k.
    for (; k + n - 1 <= half; k += n)
    {
        const auto ar = load<V> (zr + k), ai = load<V> (zi + k);
        const auto br = reversed (load<V> (zr + m - k - (n - 1))), bi = reversed (load<V> (zi + m - k - (n - 1)));
        const auto er = h * (ar + br), ei = h * (ai - bi);
        const auto orr = h * (ai + bi), oi = h * (br - ar);
        const auto twr = load<V> (wr + k), twi = load<V> (wi + k);
        const auto tr = twr * orr - twi * oi;
        const auto ti = twr * oi + twi * orr;

        const auto xr = er + tr, xi = ei + ti;
        store (out + 2 * k, zipLow (xr, xi));
        store (out + 2 * k + n, zipHigh (xr, xi));

        const auto mr = reversed (er - tr), mi = reversed (ti - ei);
        store (out + 2 * (m - k - (n - 1)), zipLow (mr, mi));
        store (out + 2 * (m - k - (n - 1)) + n, zipHigh (mr, mi));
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

void realInversePass (const OouraFFT::Plan& plan, const float* in, float* zr, float* zi) noexcept
{
    using V = Wide;
    constexpr int n = lanes<V>;
    const int m = plan.count;
    const int half = m / 2;
    const float* wr = plan.realTwiddles.data();
    const float* wi = wr + half + 1;
    const float scale = 1.0f / static_cast<float> (2 * m);
    const float x0 = in[0], xm = in[2 * m];
    const auto g = splat<V> (scale);
    int k = 1;

    for (; k + n - 1 <= half; k += n)
    {
        const auto u = load<V> (in + 2 * k), w = load<V> (in + 2 * k + n);
        const auto xr = evenLanes (u, w), xi = oddLanes (u, w);
        const auto u2 = load<V> (in + 2 * (m - k - (n - 1))), w2 = load<V> (in + 2 * (m - k - (n - 1)) + n);
        const auto yr = reversed (evenLanes (u2, w2)), yi = reversed (oddLanes (u2, w2));

        const auto er = xr + yr, ei = xi - yi;
        const auto dr = xr - yr, di = xi + yi;
        const auto twr = load<V> (wr + k), twi = load<V> (wi + k);
        const auto orr = dr * twr + di * twi;
        const auto oi = di * twr - dr * twi;

        store (zr + k, g * (er - oi));
        store (zi + k, -(g * (ei + orr)));
        store (zr + m - k - (n - 1), reversed (g * (er + oi)));
        store (zi + m - k - (n - 1), reversed (g * (ei - orr)));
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

void split (const float* in, float* re, float* im, int count) noexcept
{
    constexpr int n = lanes<Wide>;
    int j = 0;

    for (; j + n <= count; j += n)
    {
        const auto u = load<Wide> (in + 2 * j), w = load<Wide> (in + 2 * j + n);
        store (re + j, evenLanes (u, w));
        store (im + j, oddLanes (u, w));
    }

    for (; j < count; ++j)
    {
        re[j] = in[2 * j];
        im[j] = in[2 * j + 1];
    }
}

void joinConjugated (const float* re, const float* im, float* out, int count) noexcept
{
    constexpr int n = lanes<Wide>;
    int j = 0;

    for (; j + n <= count; j += n)
    {
        const auto r = load<Wide> (re + j), i = -load<Wide> (im + j);
        store (out + 2 * j, zipLow (r, i));
        store (out + 2 * j + n, zipHigh (r, i));
    }

    for (; j < count; ++j)
    {
        out[2 * j] = re[j];
        out[2 * j + 1] = -im[j];
    }
}
} // namespace

const KernelSet kernelSet { transform, realForwardPass, realInversePass, split, joinConjugated };
} // namespace zuna::ooura::ZUNA_OOURA_VARIANT
