#include "editor/ImagePreload.h"

#include <BinaryResources.h>

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace tolvo
{
namespace
{
struct DecodeJob
{
    const char* data = nullptr;
    int size = 0;
    juce::int64 pixels = 0;
    juce::Image image;
};

// Decoding time follows the pixel count, not the file size: the bypass overlay, 37 kB of PNG,
// takes as long as the 341 kB background (about 67 ms each), both 1806 x 1058. The count comes
// from the PNG header (width and height, big-endian, at bytes 16 and 20).
juce::int64 pixelCountOf (const char* data, int size)
{
    if (size < 24 || std::memcmp (data, "\x89PNG\r\n\x1a\n", 8) != 0)
        return size;

    auto bigEndian = [data] (int offset)
    {
        return (juce::int64) juce::ByteOrder::bigEndianInt (data + offset);
    };
    return bigEndian (16) * bigEndian (20);
}

juce::int64 cacheKeyOf (const char* data)
{
    return (juce::int64) (juce::pointer_sized_int) data;
}

std::vector<DecodeJob> imagesMissingFromTheCache()
{
    std::vector<DecodeJob> jobs;

    for (int i = 0; i < BinaryResources::namedResourceListSize; ++i)
    {
        if (! juce::String (BinaryResources::namedResourceList[i]).endsWith ("_png"))
            continue;

        int size = 0;
        const auto* data = BinaryResources::getNamedResource (BinaryResources::namedResourceList[i], size);

        if (data != nullptr && size > 0 && juce::ImageCache::getFromHashCode (cacheKeyOf (data)).isNull())
            jobs.push_back ({ data, size, pixelCountOf (data, size), {} });
    }

    return jobs;
}
} // namespace

void decodeEmbeddedImages()
{
    auto jobs = imagesMissingFromTheCache();
    if (jobs.empty())
        return;

    // Largest first, so that no thread is left decoding a full-size image after the others end.
    std::sort (jobs.begin(), jobs.end(), [] (const DecodeJob& a, const DecodeJob& b) { return a.pixels > b.pixels; });

    // Workers only decode; the cache (a lazily made singleton with a timer) is filled on this
    // thread afterwards.
    std::atomic<size_t> next { 0 };
    auto decode = [&jobs, &next]
    {
        for (auto i = next++; i < jobs.size(); i = next++)
            jobs[i].image = juce::ImageFileFormat::loadFrom (jobs[i].data, (size_t) jobs[i].size);
    };

    const auto cores = (size_t) juce::jmax (1u, std::thread::hardware_concurrency());
    const auto helpers = juce::jmin (cores, (size_t) 8, jobs.size()) - 1;
    std::vector<std::thread> workers;

    for (size_t i = 0; i < helpers; ++i)
    {
        try
        {
            workers.emplace_back (decode);
        }
        catch (const std::system_error&)
        {
            break; // no thread to be had: this thread decodes the rest
        }
    }

    decode();

    for (auto& worker : workers)
        worker.join();

    for (const auto& job : jobs)
        juce::ImageCache::addImageToCache (job.image, cacheKeyOf (job.data));
}
} // namespace tolvo
