#pragma once

namespace tolvo
{
// Decodes every embedded PNG that the image cache does not hold yet, spread over several threads,
// and puts the results into the cache under the keys `juce::ImageCache::getFromMemory` uses, so
// the editor's own loads then find them. Decoding one after another on the message thread took
// about 430 ms of a 514 ms first open at 150 %. Returns once every image is in the cache; with a
// warm cache it only looks them up. Call on the message thread.
void decodeEmbeddedImages();
} // namespace tolvo
