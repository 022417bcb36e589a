#include <gtest/gtest.h>

#include "editor/ImageResize.h"

#include <cmath>
#include <functional>

namespace
{
using Format = juce::Image::PixelFormat;

const char* formatName (Format format)
{
    switch (format)
    {
        case juce::Image::ARGB:          return "ARGB";
        case juce::Image::RGB:           return "RGB";
        case juce::Image::SingleChannel: return "SingleChannel";
        case juce::Image::UnknownFormat:
        default:                         return "Unknown";
    }
}

int channelsOf (Format format)
{
    return format == juce::Image::ARGB ? 4 : format == juce::Image::RGB ? 3 : 1;
}

// Writes raw (premultiplied) bytes: value (x, y, channel) for every pixel.
juce::Image makeImage (Format format, int width, int height,
                       const std::function<juce::uint8 (int, int, int)>& value)
{
    juce::Image image (format, width, height, true);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channelsOf (format); ++c)
                pixels.getPixelPointer (x, y)[c] = value (x, y, c);

    return image;
}

// Calls check (x, y, pointer to the pixel's raw bytes) for every pixel.
void forEachPixel (const juce::Image& image, const std::function<void (int, int, const juce::uint8*)>& check)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            check (x, y, pixels.getPixelPointer (x, y));
}

constexpr int alphaIndex = juce::PixelARGB::indexA;

struct Size
{
    int width, height;
};

const Size targetSizes[] = { { 64, 48 }, { 23, 17 }, { 97, 130 }, { 1, 1 }, { 200, 3 }, { 5, 211 } };
const Format formats[] = { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel };
} // namespace

TEST (ImageResize, NullSourceOrEmptyTargetGivesNullImage)
{
    const juce::Image source (juce::Image::ARGB, 8, 8, true);

    EXPECT_TRUE (tolvo::resizeImage (juce::Image(), 10, 10).isNull()) << "null source";
    EXPECT_TRUE (tolvo::resizeImage (source, 0, 10).isNull()) << "zero width";
    EXPECT_TRUE (tolvo::resizeImage (source, 10, 0).isNull()) << "zero height";
    EXPECT_TRUE (tolvo::resizeImage (source, -4, 10).isNull()) << "negative width";
}

TEST (ImageResize, ResultHasExactlyTheRequestedSizeAndFormat)
{
    for (auto format : formats)
    {
        const auto source = makeImage (format, 64, 48, [] (int x, int y, int c) { return (juce::uint8) ((x * 7 + y * 3 + c) & 0x7f); });

        for (auto size : targetSizes)
        {
            const auto result = tolvo::resizeImage (source, size.width, size.height);
            const auto name = juce::String (formatName (format)) + " to " + juce::String (size.width) + "x" + juce::String (size.height);

            ASSERT_TRUE (result.isValid()) << name;
            EXPECT_EQ (result.getWidth(), size.width) << name;
            EXPECT_EQ (result.getHeight(), size.height) << name;
            EXPECT_EQ (result.getFormat(), format) << name;
        }
    }
}

TEST (ImageResize, SameSizeGivesAnExactCopyThatIsNotShared)
{
    for (auto format : formats)
    {
        const auto source = makeImage (format, 31, 17, [format] (int x, int y, int c)
        {
            // Premultiplied: colour never above alpha.
            const auto alpha = (juce::uint8) (x * 7 + y);
            return c == alphaIndex || format != juce::Image::ARGB ? alpha : (juce::uint8) (alpha * c / 4);
        });

        const auto result = tolvo::resizeImage (source, 31, 17);
        const juce::Image::BitmapData expected (source, juce::Image::BitmapData::readOnly);

        ASSERT_TRUE (result.isValid()) << formatName (format);
        EXPECT_NE (result.getPixelData(), source.getPixelData()) << formatName (format) << ": shares the source's pixels";

        int differences = 0;
        forEachPixel (result, [&] (int x, int y, const juce::uint8* pixel)
        {
            for (int c = 0; c < channelsOf (format); ++c)
                differences += pixel[c] != expected.getPixelPointer (x, y)[c] ? 1 : 0;
        });

        EXPECT_EQ (differences, 0) << formatName (format) << ": bytes differing from the source (tolerance 0)";
    }
}

TEST (ImageResize, FlatColourStaysFlat)
{
    // Raw premultiplied bytes of a half-transparent orange, and of opaque and grey levels.
    const juce::uint8 argb[4] = { 3, 87, 127, 127 };
    const juce::uint8 rgb[3] = { 6, 175, 255 };
    const juce::uint8 single[1] = { 201 };

    for (auto format : formats)
    {
        const auto* level = format == juce::Image::ARGB ? argb : format == juce::Image::RGB ? rgb : single;
        const auto source = makeImage (format, 57, 41, [&] (int, int, int c) { return level[c]; });

        for (auto size : targetSizes)
        {
            const auto result = tolvo::resizeImage (source, size.width, size.height);
            const auto name = juce::String (formatName (format)) + " to " + juce::String (size.width) + "x" + juce::String (size.height);
            int worst = 0;

            forEachPixel (result, [&] (int, int, const juce::uint8* pixel)
            {
                for (int c = 0; c < channelsOf (format); ++c)
                    worst = std::max (worst, std::abs ((int) pixel[c] - (int) level[c]));
            });

            EXPECT_EQ (worst, 0) << name << ": largest deviation from the flat level (tolerance 0)";
        }
    }
}

TEST (ImageResize, HardAlphaEdgesKeepTheirColourAndNeverExceedAlpha)
{
    // An opaque orange disc on a transparent field: every filtered pixel must stay orange at its
    // own alpha (premultiplied channels in the ratio 255 : 175 : 6 to alpha), with no dark or light
    // rim from the transparent side, and no channel above alpha.
    const int colour[3] = { 255, 175, 6 }; // red, green, blue
    const int index[3] = { juce::PixelARGB::indexR, juce::PixelARGB::indexG, juce::PixelARGB::indexB };

    const auto source = makeImage (juce::Image::ARGB, 90, 70, [&] (int x, int y, int c)
    {
        const auto inside = juce::square (x - 45) + juce::square (y - 35) < 28 * 28;

        if (! inside)
            return (juce::uint8) 0;

        if (c == alphaIndex)
            return (juce::uint8) 255;

        for (int k = 0; k < 3; ++k)
            if (index[k] == c)
                return (juce::uint8) colour[k];

        return (juce::uint8) 0;
    });

    for (auto size : { Size { 33, 26 }, Size { 67, 52 }, Size { 135, 105 }, Size { 211, 163 } })
    {
        const auto result = tolvo::resizeImage (source, size.width, size.height);
        const auto name = juce::String (size.width) + "x" + juce::String (size.height);
        int aboveAlpha = 0;
        double worstHue = 0.0;

        forEachPixel (result, [&] (int, int, const juce::uint8* pixel)
        {
            const auto alpha = pixel[alphaIndex];

            for (int k = 0; k < 3; ++k)
            {
                aboveAlpha += pixel[index[k]] > alpha ? 1 : 0;
                worstHue = std::max (worstHue, std::abs (pixel[index[k]] - alpha * colour[k] / 255.0));
            }
        });

        EXPECT_EQ (aboveAlpha, 0) << name << ": channels above alpha (tolerance 0)";
        EXPECT_LE (worstHue, 1.0) << name << ": largest premultiplied deviation from orange at the pixel's alpha (tolerance 1)";
    }
}

TEST (ImageResize, DownscaledFinePatternsSettleNearTheirMean)
{
    // One-pixel checkerboards and stripes hold only the source's highest frequency: a resampler
    // that does not low-pass before shrinking turns them into bands or blotches of black and
    // white. Stripes test one axis alone, so they show the filter's own stop-band leakage (about
    // -20 dB just above the new Nyquist frequency at a mild shrink); a checkerboard needs both axes
    // to leak and must come out flat. The whole image counts, borders included.
    const auto checkerboard = makeImage (juce::Image::SingleChannel, 240, 180, [] (int x, int y, int)
    {
        return (juce::uint8) (((x + y) & 1) != 0 ? 255 : 0);
    });
    const auto stripes = makeImage (juce::Image::SingleChannel, 240, 180, [] (int x, int, int)
    {
        return (juce::uint8) ((x & 1) != 0 ? 255 : 0);
    });

    struct Case { const char* name; const juce::Image* source; Size size; int tolerance; };
    const Case cases[] = { { "checkerboard by 0.75", &checkerboard, { 180, 135 }, 1 },
                           { "checkerboard by 0.66, 0.8", &checkerboard, { 158, 144 }, 1 },
                           { "checkerboard by 0.31", &checkerboard, { 75, 56 }, 1 },
                           { "stripes by 0.75", &stripes, { 180, 180 }, 12 },
                           { "stripes by 0.6", &stripes, { 144, 180 }, 3 },
                           { "stripes by 0.5", &stripes, { 120, 180 }, 1 },
                           { "stripes by 0.31", &stripes, { 75, 180 }, 1 } };

    for (const auto& test : cases)
    {
        const auto result = tolvo::resizeImage (*test.source, test.size.width, test.size.height);
        double worst = 0.0;

        forEachPixel (result, [&] (int, int, const juce::uint8* pixel)
        {
            worst = std::max (worst, std::abs (pixel[0] - 127.5));
        });

        EXPECT_LE (worst, test.tolerance) << test.name << ": largest deviation from the mean 127.5 (tolerance "
                                          << test.tolerance << ")";
    }
}

TEST (ImageResize, RampKeepsItsPlaceWhenScaled)
{
    // A linear ramp must come out as the same ramp sampled at the new pixel centres; a half-pixel
    // slip in the coordinate mapping shows as an offset of half a step.
    const auto source = makeImage (juce::Image::SingleChannel, 100, 4, [] (int x, int, int) { return (juce::uint8) (20 + 2 * x); });

    for (int width : { 37, 71, 160, 233 })
    {
        const auto result = tolvo::resizeImage (source, width, 4);
        const auto scale = 100.0 / width;
        double worst = 0.0;

        forEachPixel (result, [&] (int x, int, const juce::uint8* pixel)
        {
            const auto sourceX = (x + 0.5) * scale - 0.5;

            // The edges are extended flat, so only the interior follows the ramp.
            if (sourceX > 8.0 && sourceX < 91.0)
                worst = std::max (worst, std::abs (pixel[0] - (20.0 + 2.0 * sourceX)));
        });

        EXPECT_LE (worst, 1.0) << "width " << width << ": largest deviation from the ramp (tolerance 1)";
    }
}
