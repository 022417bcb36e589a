#include "editor/ImagePreload.h"

#include "editor/ImageResize.h"

#include <BinaryResources.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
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

std::vector<DecodeJob> embeddedImages()
{
    std::vector<DecodeJob> jobs;

    for (int i = 0; i < BinaryResources::namedResourceListSize; ++i)
    {
        if (! juce::String (BinaryResources::namedResourceList[i]).endsWith ("_png"))
            continue;

        int size = 0;
        const auto* data = BinaryResources::getNamedResource (BinaryResources::namedResourceList[i], size);

        if (data != nullptr && size > 0)
            jobs.push_back ({ data, size, pixelCountOf (data, size), juce::ImageCache::getFromHashCode (cacheKeyOf (data)) });
    }

    return jobs;
}

// Runs work (0) ... work (count - 1) on up to eight threads, this one included, and returns when
// all are done. Each index runs once; the work must touch nothing shared.
void runInParallel (size_t count, const std::function<void (size_t)>& work)
{
    std::atomic<size_t> next { 0 };
    auto run = [&work, &next, count]
    {
        for (auto i = next++; i < count; i = next++)
            work (i);
    };

    const auto cores = (size_t) juce::jmax (1u, std::thread::hardware_concurrency());
    const auto helpers = count == 0 ? (size_t) 0 : juce::jmin (cores, (size_t) 8, count) - 1;
    std::vector<std::thread> workers;

    for (size_t i = 0; i < helpers; ++i)
    {
        try
        {
            workers.emplace_back (run);
        }
        catch (const std::system_error&)
        {
            break; // no thread to be had: this thread does the rest
        }
    }

    run();

    for (auto& worker : workers)
        worker.join();
}

// Workers only decode into their own jobs; the caller fills the image cache (a lazily made
// singleton with a timer) afterwards on its own thread.
void decodeInParallel (std::vector<DecodeJob>& jobs)
{
    std::vector<DecodeJob*> missing;

    for (auto& job : jobs)
        if (job.image.isNull())
            missing.push_back (&job);

    // Largest first, so that no thread is left decoding a full-size image after the others end.
    std::sort (missing.begin(), missing.end(), [] (const DecodeJob* a, const DecodeJob* b) { return a->pixels > b->pixels; });

    runInParallel (missing.size(), [&missing] (size_t i)
    {
        missing[i]->image = juce::ImageFileFormat::loadFrom (missing[i]->data, (size_t) missing[i]->size);
    });
}

struct ResizedEntry
{
    ArtworkSize wanted; // holds the source, so no other image can take its pixel data's address meanwhile
    juce::Image result;
    size_t bytes = 0;
    juce::uint64 lastUse = 0;
};

size_t pixelBytesOf (const juce::Image& image)
{
    const auto perPixel = image.getFormat() == juce::Image::SingleChannel ? 1 : (image.getFormat() == juce::Image::RGB ? 3 : 4);
    return (size_t) image.getWidth() * (size_t) image.getHeight() * (size_t) perPixel;
}

// Lives until the framework shuts down (the last plug-in instance of the process goes), so the
// artwork outlasts every editor but never the framework that drew it.
class ArtworkStore : private juce::DeletedAtShutdown
{
public:
    ArtworkStore() = default;
    ~ArtworkStore() override { clearSingletonInstance(); }

    // Held for the whole decode: a second editor opening meanwhile waits for it rather than
    // decoding everything a second time.
    std::mutex decodeLock;
    std::vector<juce::Image> decoded;
    int decodedImages = 0;

    // Held only to look up and to store; resampling runs outside it.
    std::mutex resizeLock;
    std::vector<ResizedEntry> resized;
    size_t resizedBytes = 0;
    int resamples = 0;
    juce::uint64 useClock = 0;

    JUCE_DECLARE_SINGLETON (ArtworkStore, false)
    JUCE_DECLARE_NON_COPYABLE (ArtworkStore)
};

JUCE_IMPLEMENT_SINGLETON (ArtworkStore)

void dropOldestBeyondBudget (ArtworkStore& store)
{
    while (store.resizedBytes > resizedArtworkBudgetBytes && store.resized.size() > 1)
    {
        const auto oldest = std::min_element (store.resized.begin(), store.resized.end(),
                                              [] (const ResizedEntry& a, const ResizedEntry& b) { return a.lastUse < b.lastUse; });
        store.resizedBytes -= oldest->bytes;
        store.resized.erase (oldest);
    }
}
} // namespace

void decodeEmbeddedImages()
{
    auto& store = *ArtworkStore::getInstance();
    const std::scoped_lock lock (store.decodeLock);

    if (! store.decoded.empty())
        return;

    auto jobs = embeddedImages();
    const auto missing = std::count_if (jobs.begin(), jobs.end(), [] (const DecodeJob& job) { return job.image.isNull(); });
    decodeInParallel (jobs);
    store.decodedImages += (int) missing;

    for (const auto& job : jobs)
    {
        juce::ImageCache::addImageToCache (job.image, cacheKeyOf (job.data));
        store.decoded.push_back (job.image);
    }
}

namespace
{
bool sameRequest (const ArtworkSize& a, const ArtworkSize& b)
{
    return a.source.getPixelData() == b.source.getPixelData() && a.width == b.width && a.height == b.height;
}

// The kept copy, marked as just used, or null. Call with the resize lock held.
juce::Image findKept (ArtworkStore& store, const ArtworkSize& wanted)
{
    const auto found = std::find_if (store.resized.begin(), store.resized.end(),
                                     [&wanted] (const ResizedEntry& entry) { return sameRequest (entry.wanted, wanted); });
    if (found == store.resized.end())
        return {};

    found->lastUse = ++store.useClock;
    return found->result;
}

// Keeps a fresh copy unless another thread kept one meanwhile, and gives the kept one. Call with
// the resize lock held.
juce::Image keep (ArtworkStore& store, const ArtworkSize& wanted, const juce::Image& result)
{
    ++store.resamples;

    if (auto kept = findKept (store, wanted); kept.isValid())
        return kept;

    const auto bytes = pixelBytesOf (result);
    store.resized.push_back ({ wanted, result, bytes, ++store.useClock });
    store.resizedBytes += bytes;
    return result;
}
} // namespace

juce::Image resizedArtwork (const juce::Image& source, int newWidth, int newHeight)
{
    if (source.isNull() || newWidth <= 0 || newHeight <= 0)
        return resizeImage (source, newWidth, newHeight);

    auto& store = *ArtworkStore::getInstance();
    const ArtworkSize wanted { source, newWidth, newHeight };

    {
        const std::scoped_lock lock (store.resizeLock);
        if (auto kept = findKept (store, wanted); kept.isValid())
            return kept;
    }

    const auto result = resizeImage (source, newWidth, newHeight);

    const std::scoped_lock lock (store.resizeLock);
    const auto kept = keep (store, wanted, result);
    dropOldestBeyondBudget (store);
    return kept;
}

void prepareResizedArtwork (const std::vector<ArtworkSize>& wanted)
{
    auto& store = *ArtworkStore::getInstance();
    std::vector<ArtworkSize> missing;

    {
        const std::scoped_lock lock (store.resizeLock);

        for (const auto& request : wanted)
        {
            const auto alreadyAsked = std::any_of (missing.begin(), missing.end(),
                                                   [&request] (const ArtworkSize& other) { return sameRequest (other, request); });

            if (request.source.isValid() && request.width > 0 && request.height > 0 && ! alreadyAsked
                && findKept (store, request).isNull())
                missing.push_back (request);
        }
    }

    // Largest first, so that no thread is left resampling the background after the others end.
    std::sort (missing.begin(), missing.end(), [] (const ArtworkSize& a, const ArtworkSize& b)
    {
        return a.source.getWidth() * a.source.getHeight() > b.source.getWidth() * b.source.getHeight();
    });

    std::vector<juce::Image> results (missing.size());
    runInParallel (missing.size(), [&missing, &results] (size_t i)
    {
        results[i] = resizeImage (missing[i].source, missing[i].width, missing[i].height);
    });

    const std::scoped_lock lock (store.resizeLock);

    for (size_t i = 0; i < missing.size(); ++i)
        keep (store, missing[i], results[i]);

    dropOldestBeyondBudget (store);
}

ArtworkCacheStats artworkCacheStats()
{
    auto& store = *ArtworkStore::getInstance();
    const std::scoped_lock decodeLock (store.decodeLock), resizeLock (store.resizeLock);
    return { store.decodedImages, store.resamples, (int) store.resized.size(), store.resizedBytes };
}

void releaseArtwork()
{
    ArtworkStore::deleteInstance();
    juce::ImageCache::releaseUnusedImages();
}
} // namespace tolvo
