#include "editor/ImageResize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define BRELVA_RESIZE_SSE2 1
#else
 #define BRELVA_RESIZE_SSE2 0
#endif

namespace tolvo
{
namespace
{
constexpr int lanczosLobes = 3;

double lanczos (double x)
{
    x = std::abs (x);

    if (x < 1.0e-9)
        return 1.0;

    if (x >= lanczosLobes)
        return 0.0;

    const auto px = juce::MathConstants<double>::pi * x;
    return lanczosLobes * std::sin (px) * std::sin (px / lanczosLobes) / (px * px);
}

int mirror (int index, int length)
{
    if (length == 1)
        return 0;

    const auto period = 2 * (length - 1);
    auto folded = index % period;

    if (folded < 0)
        folded += period;

    return folded < length ? folded : period - folded;
}

// The filter taps of one axis, computed once per call: output sample i is the weighted sum of
// source samples first[i] ... first[i] + count[i] - 1, with weights at i * stride.
struct AxisFilter
{
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    int stride = 0;
};

AxisFilter makeAxisFilter (int sourceLength, int targetLength)
{
    const auto scale = (double) sourceLength / (double) targetLength;
    // Widening the kernel by the shrink factor makes it a low-pass at the new sample rate; without
    // it a downscaled checkerboard aliases into stripes instead of settling at its mean.
    const auto kernelScale = std::max (1.0, scale);
    const auto support = lanczosLobes * kernelScale;

    AxisFilter filter;
    filter.stride = (int) std::ceil (2.0 * support) + 2;
    filter.first.resize ((size_t) targetLength);
    filter.count.resize ((size_t) targetLength);
    filter.weights.assign ((size_t) targetLength * (size_t) filter.stride, 0.0f);

    std::vector<double> taps ((size_t) filter.stride);

    for (int i = 0; i < targetLength; ++i)
    {
        // Pixel centres sit at half-integers on both axes, so the two images cover the same extent.
        const auto centre = (i + 0.5) * scale;
        const auto lowest = (int) std::ceil (centre - 0.5 - support);
        const auto highest = (int) std::floor (centre - 0.5 + support);

        // Taps beyond the edges read the image mirrored about its edge pixels. Mirroring keeps a
        // pattern's phase at the border (repeating the edge pixel would turn the last stripes of a
        // fine pattern into a solid band) and keeps a flat image flat.
        int first = sourceLength, last = -1;
        for (int j = lowest; j <= highest; ++j)
        {
            first = std::min (first, mirror (j, sourceLength));
            last = std::max (last, mirror (j, sourceLength));
        }

        const auto span = last - first + 1;
        jassert (span <= filter.stride);
        std::fill (taps.begin(), taps.begin() + span, 0.0);

        for (int j = lowest; j <= highest; ++j)
            taps[(size_t) (mirror (j, sourceLength) - first)] += lanczos ((j + 0.5 - centre) / kernelScale);

        // Taps that land on the kernel's zero crossings carry rounding noise only; dropping them
        // shortens the inner loops (at unit scale every output becomes a one-tap copy).
        int begin = 0, end = span;
        while (begin < end - 1 && std::abs (taps[(size_t) begin]) < 1.0e-7)
            ++begin;
        while (end - 1 > begin && std::abs (taps[(size_t) (end - 1)]) < 1.0e-7)
            --end;

        double sum = 0.0;
        for (int k = begin; k < end; ++k)
            sum += taps[(size_t) k];

        if (std::abs (sum) < 1.0e-12)
            sum = 1.0;

        filter.first[(size_t) i] = first + begin;
        filter.count[(size_t) i] = end - begin;

        auto* w = filter.weights.data() + (size_t) i * (size_t) filter.stride;
        for (int k = begin; k < end; ++k)
            w[k - begin] = (float) (taps[(size_t) k] / sum);
    }

    return filter;
}

// Turns one line of 8-bit pixels into floats, channel by channel.
template <int channels>
void loadRow (const juce::uint8* line, int pixelStride, int width, float* row)
{
    int x = 0;

   #if BRELVA_RESIZE_SSE2
    if constexpr (channels == 4)
    {
        if (pixelStride == 4)
        {
            const auto zero = _mm_setzero_si128();

            for (; x + 4 <= width; x += 4)
            {
                const auto bytes = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (line + 4 * x));
                const auto low = _mm_unpacklo_epi8 (bytes, zero);
                const auto high = _mm_unpackhi_epi8 (bytes, zero);
                _mm_storeu_ps (row + 4 * x, _mm_cvtepi32_ps (_mm_unpacklo_epi16 (low, zero)));
                _mm_storeu_ps (row + 4 * x + 4, _mm_cvtepi32_ps (_mm_unpackhi_epi16 (low, zero)));
                _mm_storeu_ps (row + 4 * x + 8, _mm_cvtepi32_ps (_mm_unpacklo_epi16 (high, zero)));
                _mm_storeu_ps (row + 4 * x + 12, _mm_cvtepi32_ps (_mm_unpackhi_epi16 (high, zero)));
            }
        }
    }
   #endif

    for (; x < width; ++x)
        for (int c = 0; c < channels; ++c)
            row[x * channels + c] = line[x * pixelStride + c];
}

// The horizontal pass over one row of floats.
template <int channels>
void filterRow (const float* source, float* target, const AxisFilter& filter, int targetLength)
{
    for (int x = 0; x < targetLength; ++x)
    {
        const auto* w = filter.weights.data() + (size_t) x * (size_t) filter.stride;
        const auto* s = source + (size_t) filter.first[(size_t) x] * channels;
        const auto taps = filter.count[(size_t) x];

       #if BRELVA_RESIZE_SSE2
        if constexpr (channels == 4)
        {
            // One pixel is one register; two sums halve the chain of dependent additions, which
            // a shrink of the large button artwork makes 60 taps long.
            auto sum0 = _mm_setzero_ps(), sum1 = _mm_setzero_ps();
            int k = 0;

            for (; k + 2 <= taps; k += 2)
            {
                sum0 = _mm_add_ps (sum0, _mm_mul_ps (_mm_set1_ps (w[k]), _mm_loadu_ps (s + 4 * k)));
                sum1 = _mm_add_ps (sum1, _mm_mul_ps (_mm_set1_ps (w[k + 1]), _mm_loadu_ps (s + 4 * k + 4)));
            }

            if (k < taps)
                sum0 = _mm_add_ps (sum0, _mm_mul_ps (_mm_set1_ps (w[k]), _mm_loadu_ps (s + 4 * k)));

            _mm_storeu_ps (target + 4 * x, _mm_add_ps (sum0, sum1));
            continue;
        }
       #endif

        float sum[(size_t) channels] = {};

        for (int k = 0; k < taps; ++k)
            for (int c = 0; c < channels; ++c)
                sum[c] += w[k] * s[k * channels + c];

        for (int c = 0; c < channels; ++c)
            target[x * channels + c] = sum[c];
    }
}

inline juce::uint8 toByte (float value)
{
    return (juce::uint8) (juce::jlimit (0.0f, 255.0f, value) + 0.5f);
}

// The vertical pass, straight into one line of the result: output pixel x is the weighted sum of
// pixel x of the given horizontally filtered rows.
//
// The filter's lobes overshoot beside a hard edge. Where alpha overshoots past opaque, the colours
// are scaled back with it, keeping their ratio to alpha and so the hue; a colour still above alpha
// is clipped, since a premultiplied pixel cannot hold it and would blend brighter than it is.
template <int channels>
void blendAndStore (const float* const* rows, const float* w, int taps, juce::uint8* line, int width, int pixelStride)
{
    constexpr int a = juce::PixelARGB::indexA;
    int x = 0;

   #if BRELVA_RESIZE_SSE2
    if constexpr (channels == 4)
    {
        const auto zero = _mm_setzero_ps();
        const auto opaque = _mm_set1_ps (255.0f);
        const auto half = _mm_set1_ps (0.5f);

        for (; x < width; ++x, line += pixelStride)
        {
            auto sum = _mm_setzero_ps();

            for (int k = 0; k < taps; ++k)
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_set1_ps (w[k]), _mm_loadu_ps (rows[k] + 4 * x)));

            const auto alpha = _mm_shuffle_ps (sum, sum, _MM_SHUFFLE (a, a, a, a));
            const auto gain = _mm_div_ps (opaque, _mm_max_ps (alpha, opaque));
            const auto limit = _mm_min_ps (_mm_max_ps (_mm_mul_ps (alpha, gain), zero), opaque);
            const auto pixel = _mm_min_ps (_mm_max_ps (_mm_mul_ps (sum, gain), zero), limit);

            const auto words = _mm_cvttps_epi32 (_mm_add_ps (pixel, half));
            const auto bytes = _mm_packus_epi16 (_mm_packs_epi32 (words, words), _mm_setzero_si128());
            const auto packed = _mm_cvtsi128_si32 (bytes);
            std::memcpy (line, &packed, 4);
        }
    }
   #endif

    for (; x < width; ++x, line += pixelStride)
    {
        float sum[(size_t) channels] = {};

        for (int k = 0; k < taps; ++k)
            for (int c = 0; c < channels; ++c)
                sum[c] += w[k] * rows[k][x * channels + c];

        if constexpr (channels == 4)
        {
            const auto gain = 255.0f / std::max (sum[a], 255.0f);
            const auto alpha = toByte (sum[a] * gain);

            for (int c = 0; c < 4; ++c)
                line[c] = c == a ? alpha : std::min (toByte (sum[c] * gain), alpha);
        }
        else
        {
            for (int c = 0; c < channels; ++c)
                line[c] = toByte (sum[c]);
        }
    }
}

template <int channels>
void resample (const juce::Image::BitmapData& source, juce::Image::BitmapData& target)
{
    const auto sourceWidth = source.width, sourceHeight = source.height;
    const auto targetWidth = target.width, targetHeight = target.height;

    const auto horizontal = makeAxisFilter (sourceWidth, targetWidth);
    const auto vertical = makeAxisFilter (sourceHeight, targetHeight);

    const auto targetRowSize = (size_t) targetWidth * channels;
    std::vector<float> sourceRow ((size_t) sourceWidth * channels);

    // Source rows, once filtered horizontally, wait in a ring big enough for the widest vertical
    // filter: each is filtered once although several output rows read it, and the working set
    // stays a few rows instead of a whole intermediate image.
    const auto ringSize = vertical.stride;
    std::vector<float> ring ((size_t) ringSize * targetRowSize);
    std::vector<int> ringRow ((size_t) ringSize, -1);
    std::vector<const float*> rows ((size_t) ringSize);

    auto filteredRow = [&] (int y) -> const float*
    {
        const auto slot = (size_t) (y % ringSize);
        auto* row = ring.data() + slot * targetRowSize;

        if (ringRow[slot] != y)
        {
            loadRow<channels> (source.getLinePointer (y), source.pixelStride, sourceWidth, sourceRow.data());
            filterRow<channels> (sourceRow.data(), row, horizontal, targetWidth);
            ringRow[slot] = y;
        }

        return row;
    };

    for (int y = 0; y < targetHeight; ++y)
    {
        const auto first = vertical.first[(size_t) y];
        const auto taps = vertical.count[(size_t) y];

        // The taps of one output row are consecutive source rows, no more than the ring holds,
        // so no row is evicted before it is used.
        for (int k = 0; k < taps; ++k)
            rows[(size_t) k] = filteredRow (first + k);

        blendAndStore<channels> (rows.data(), vertical.weights.data() + (size_t) y * (size_t) vertical.stride, taps,
                                 target.getLinePointer (y), targetWidth, target.pixelStride);
    }
}

int channelCount (juce::Image::PixelFormat format)
{
    switch (format)
    {
        case juce::Image::RGB:           return 3;
        case juce::Image::ARGB:          return 4;
        case juce::Image::SingleChannel: return 1;
        case juce::Image::UnknownFormat:
        default:                         return 0;
    }
}
} // namespace

juce::Image resizeImage (const juce::Image& source, int newWidth, int newHeight)
{
    if (! source.isValid() || newWidth <= 0 || newHeight <= 0)
        return {};

    const auto channels = channelCount (source.getFormat());

    if (channels == 0)
        return {};

    juce::Image result (source.getFormat(), newWidth, newHeight, true);

    if (source.getWidth() <= 0 || source.getHeight() <= 0)
        return result;

    const juce::Image::BitmapData sourcePixels (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData resultPixels (result, juce::Image::BitmapData::writeOnly);

    switch (channels)
    {
        case 4:  resample<4> (sourcePixels, resultPixels); break;
        case 3:  resample<3> (sourcePixels, resultPixels); break;
        default: resample<1> (sourcePixels, resultPixels); break;
    }

    return result;
}
} // namespace tolvo
