#include <gtest/gtest.h>

#include "editor/ImagePreload.h"
#include "editor/ImageResize.h"
#include "editor/PluginEditor.h"

#include <BinaryResources.h>

#include <juce_graphics/juce_graphics.h>

#include <thread>
#include <vector>

namespace
{
constexpr int embeddedPngCount = 39;

struct EmbeddedPng
{
    juce::String name;
    const char* data;
    int size;
};

std::vector<EmbeddedPng> embeddedPngs()
{
    std::vector<EmbeddedPng> pngs;

    for (int i = 0; i < BinaryResources::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryResources::namedResourceList[i]);
        int size = 0;
        const auto* data = BinaryResources::getNamedResource (BinaryResources::namedResourceList[i], size);

        if (name.endsWith ("_png"))
            pngs.push_back ({ name, data, size });
    }

    return pngs;
}

juce::Image cachedImageOf (const EmbeddedPng& png)
{
    return juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) png.data);
}

// Opens the editor at a scale and paints it once (the knobs resample their artwork when first
// drawn), then closes it.
void openAndPaint (tolvo::PluginProcessor& processor, tolvo::PresetManager& presetManager, float scale)
{
    processor.uiScale = scale;
    tolvo::PluginEditor editor (processor, { presetManager, [] { return tolvo::DeEssReduction {}; } });
    editor.createComponentSnapshot (editor.getLocalBounds());
}
} // namespace

// After the parallel decode every embedded PNG is in the image cache under the key the editor's
// own loads use, and equals a plain decode of the same data.
TEST (ImagePreload, PutsEveryEmbeddedImageIntoTheCache)
{
    tolvo::releaseArtwork();
    tolvo::decodeEmbeddedImages();

    const auto pngs = embeddedPngs();
    EXPECT_EQ ((int) pngs.size(), embeddedPngCount) << "embedded PNG images";

    for (const auto& png : pngs)
    {
        const auto cached = cachedImageOf (png);
        ASSERT_TRUE (cached.isValid()) << png.name << " in the cache";

        const auto direct = juce::ImageFileFormat::loadFrom (png.data, (size_t) png.size);
        ASSERT_EQ (cached.getBounds(), direct.getBounds()) << png.name;
        for (const auto& [x, y] : { std::pair { 0, 0 }, { direct.getWidth() / 2, direct.getHeight() / 2 },
                                    { direct.getWidth() - 1, direct.getHeight() - 1 } })
            EXPECT_EQ (cached.getPixelAt (x, y), direct.getPixelAt (x, y)) << png.name << " at " << x << ", " << y << " (exact)";

        EXPECT_EQ (juce::ImageCache::getFromMemory (png.data, png.size), cached) << png.name << ": the editor's load finds the same image";
    }
}

// Nothing is decoded while a host only scans and builds the processor; the first editor decodes
// each image once, and neither closing it nor the image cache's timed release makes a later
// editor decode again.
TEST (ImagePreload, DecodesEachImageOncePerProcessAndOnlyForAnEditor)
{
    tolvo::releaseArtwork();

    tolvo::PluginProcessor processor;
    tolvo::PresetManager presetManager (processor.apvts);
    EXPECT_EQ (tolvo::artworkCacheStats().decodedImages, 0) << "decodes after building the processor";
    for (const auto& png : embeddedPngs())
        EXPECT_TRUE (cachedImageOf (png).isNull()) << png.name << " decoded before any editor opened";

    openAndPaint (processor, presetManager, 1.0f);
    EXPECT_EQ (tolvo::artworkCacheStats().decodedImages, embeddedPngCount) << "decodes after the first open";

    // What the image cache's timer does five seconds after the last editor closed.
    juce::ImageCache::releaseUnusedImages();
    for (const auto& png : embeddedPngs())
        EXPECT_TRUE (cachedImageOf (png).isValid()) << png.name << " kept after the editor closed";

    openAndPaint (processor, presetManager, 1.5f);
    openAndPaint (processor, presetManager, 1.0f);
    EXPECT_EQ (tolvo::artworkCacheStats().decodedImages, embeddedPngCount) << "decodes after two more opens";
}

// Two editors of two plug-in instances opening at once from two threads decode once between them.
TEST (ImagePreload, ConcurrentFirstOpensDecodeOnce)
{
    tolvo::releaseArtwork();

    std::thread other ([] { tolvo::decodeEmbeddedImages(); });
    tolvo::decodeEmbeddedImages();
    other.join();

    EXPECT_EQ (tolvo::artworkCacheStats().decodedImages, embeddedPngCount) << "decodes by two simultaneous first opens";
}

// A reopen at a scale shown before resamples nothing; a new scale resamples its own artwork, and
// the kept images stay within their memory budget however many scales were shown.
TEST (ResizedArtwork, AReopenAtAShownScaleResamplesNothingAndTheCacheStaysBounded)
{
    tolvo::releaseArtwork();
    tolvo::PluginProcessor processor;
    tolvo::PresetManager presetManager (processor.apvts);

    openAndPaint (processor, presetManager, 1.5f);
    const auto firstOpen = tolvo::artworkCacheStats().resamples;
    EXPECT_GT (firstOpen, 10) << "resamples of the first open at 150 % (background, overlay, buttons, knobs)";

    openAndPaint (processor, presetManager, 1.5f);
    EXPECT_EQ (tolvo::artworkCacheStats().resamples, firstOpen) << "resamples of a reopen at 150 %";

    openAndPaint (processor, presetManager, 1.0f);
    const auto afterNewScale = tolvo::artworkCacheStats().resamples;
    EXPECT_GT (afterNewScale, firstOpen) << "a new scale resamples its artwork";

    openAndPaint (processor, presetManager, 1.5f);
    EXPECT_EQ (tolvo::artworkCacheStats().resamples, afterNewScale) << "the two most recent scales are both kept";

    for (const auto scale : { 0.66f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f, 1.25f, 1.5f })
    {
        openAndPaint (processor, presetManager, scale);
        EXPECT_LE (tolvo::artworkCacheStats().resizedBytes, tolvo::resizedArtworkBudgetBytes)
            << "resampled bytes held after opening at " << scale << " (budget exact)";
    }

    const auto beforeReopen = tolvo::artworkCacheStats().resamples;
    openAndPaint (processor, presetManager, 1.25f);
    EXPECT_EQ (tolvo::artworkCacheStats().resamples, beforeReopen) << "the previous scale, 125 %, is still kept";
}

// The kept copy is the resampler's own result, one per image and size, whether asked for one at a
// time or made ahead.
TEST (ResizedArtwork, GivesTheResamplersResultPerImageAndSize)
{
    tolvo::releaseArtwork();
    juce::Image source (juce::Image::ARGB, 40, 30, true);
    juce::Graphics (source).fillCheckerBoard (source.getBounds().toFloat(), 5.0f, 5.0f, juce::Colours::red, juce::Colours::blue);
    juce::Image otherSource (juce::Image::ARGB, 40, 30, true);

    const auto kept = tolvo::resizedArtwork (source, 17, 11);
    const auto direct = tolvo::resizeImage (source, 17, 11);
    ASSERT_EQ (kept.getBounds(), direct.getBounds()) << "size";
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ (kept.getPixelAt (x, y), direct.getPixelAt (x, y)) << "pixel " << x << ", " << y << " (exact)";

    EXPECT_EQ (tolvo::resizedArtwork (source, 17, 11), kept) << "same image and size: the kept copy";
    EXPECT_NE (tolvo::resizedArtwork (source, 17, 12), kept) << "another height";
    EXPECT_NE (tolvo::resizedArtwork (otherSource, 17, 11), kept) << "another image of the same size";
    EXPECT_EQ (tolvo::artworkCacheStats().resamples, 3) << "resamples";

    // Made ahead in parallel: each missing image and size once, nothing for a kept one, a repeat
    // or a null image, and the later calls find them.
    tolvo::prepareResizedArtwork ({ { source, 9, 7 }, { source, 9, 7 }, { otherSource, 5, 5 }, { source, 17, 11 }, { {}, 5, 5 } });
    EXPECT_EQ (tolvo::artworkCacheStats().resamples, 5) << "resamples after preparing two new sizes";

    const auto prepared = tolvo::resizedArtwork (source, 9, 7);
    EXPECT_EQ (tolvo::artworkCacheStats().resamples, 5) << "resamples after asking for a prepared size";
    const auto preparedDirect = tolvo::resizeImage (source, 9, 7);
    ASSERT_EQ (prepared.getBounds(), preparedDirect.getBounds()) << "prepared size";
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ (prepared.getPixelAt (x, y), preparedDirect.getPixelAt (x, y)) << "prepared pixel " << x << ", " << y << " (exact)";
}
