#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <vector>

namespace tolvo
{
// Decodes every embedded PNG the first time an editor opens in this process, spread over several
// threads, puts the results into the image cache under the keys `juce::ImageCache::getFromMemory`
// uses, and holds them until the framework shuts down. The image cache alone drops an image five
// seconds after the last editor lets it go, and the next open then decoded all 39 again (about
// 0.2 s at 150 %). Returns at once when they are decoded. Never called while a host only scans or
// builds the processor: nothing is decoded before an editor opens. Safe to call from two threads;
// the second waits for the first's decode.
void decodeEmbeddedImages();

// `resizeImage` of an image, kept for the next caller that asks for the same image at the same
// size, so an editor reopened at a scale it showed before takes its background, overlay, button
// and knob artwork from here instead of resampling it. The result is shared between callers: draw
// it, never draw into it. Keeps the most recently used sizes within `resizedArtworkBudgetBytes`.
juce::Image resizedArtwork (const juce::Image& source, int newWidth, int newHeight);

struct ArtworkSize
{
    juce::Image source;
    int width = 0, height = 0;
};

// Makes the copies `resizedArtwork` does not keep yet, spread over several threads, and keeps
// them, so that the calls that follow find them: a first open at 150 % resampled its background,
// overlay and twelve button images one after another for about 0.3 s. Call on the message thread.
void prepareResizedArtwork (const std::vector<ArtworkSize>& wanted);

// Two scales' worth of resampled artwork at 150 % (background and bypass overlay 4.3 MB each,
// buttons and knobs under 1 MB), or four at 100 %; the least recently used sizes go first.
constexpr size_t resizedArtworkBudgetBytes = (size_t) 20 << 20;

struct ArtworkCacheStats
{
    int decodedImages = 0;   // PNG decodes since the process started (or the last release)
    int resamples = 0;       // resizeImage calls made on a cache miss
    int resizedImages = 0;   // resampled images held now
    size_t resizedBytes = 0; // their pixel memory
};

ArtworkCacheStats artworkCacheStats();

// Lets go of every decoded and resampled image, as in a fresh process; benchmarks measure a first
// open after it. Only while no editor is open and no other thread uses the artwork.
void releaseArtwork();
} // namespace tolvo
