#include <gtest/gtest.h>

#include "editor/ImagePreload.h"

#include <BinaryResources.h>

#include <juce_graphics/juce_graphics.h>

#include <vector>

// After the parallel decode every embedded PNG is in the image cache under the key the editor's
// own loads use, and equals a plain decode of the same data.
TEST (ImagePreload, PutsEveryEmbeddedImageIntoTheCache)
{
    juce::ImageCache::releaseUnusedImages();
    tolvo::decodeEmbeddedImages();

    std::vector<juce::Image> held; // keeps the cache's timer from releasing them mid-test
    int checked = 0;

    for (int i = 0; i < BinaryResources::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryResources::namedResourceList[i]);
        if (! name.endsWith ("_png"))
            continue;

        int size = 0;
        const auto* data = BinaryResources::getNamedResource (BinaryResources::namedResourceList[i], size);
        const auto cached = juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) data);
        held.push_back (cached);
        ASSERT_TRUE (cached.isValid()) << name << " in the cache";

        const auto direct = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_EQ (cached.getBounds(), direct.getBounds()) << name;
        for (const auto& [x, y] : { std::pair { 0, 0 }, { direct.getWidth() / 2, direct.getHeight() / 2 },
                                    { direct.getWidth() - 1, direct.getHeight() - 1 } })
            EXPECT_EQ (cached.getPixelAt (x, y), direct.getPixelAt (x, y)) << name << " at " << x << ", " << y << " (exact)";

        EXPECT_EQ (juce::ImageCache::getFromMemory (data, size), cached) << name << ": the editor's load finds the same image";
        ++checked;
    }

    EXPECT_EQ (checked, 39) << "embedded PNG images";

}
