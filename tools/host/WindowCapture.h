#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads back what an X window shows on screen, child windows included, so a test or the
// command-line host sees the pixels a user would see, not a repaint into an offscreen image.
// Plain Xlib on its own connection: usable beside JUCE's X connection in the same process.
namespace brelvacapture
{
struct WindowPixels
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; // row-major, opaque 0xffRRGGBB
    std::string error;               // set when nothing could be read

    std::uint32_t at (int x, int y) const { return argb[(size_t) y * (size_t) width + (size_t) x]; }
};

// True when an X server answers on DISPLAY.
bool displayAvailable();

// The window's current pixels. The window must be mapped and lie fully on screen: without backing
// store, X leaves off-screen and covered parts undefined.
WindowPixels captureWindow (unsigned long windowId);

// Reads the window until it has settled: `pump` runs the caller's event loop for a while (the
// window draws from there) before each read, and the pixels are returned once two reads in a row
// agree and show more than one colour. `windowId` may return 0 while there is no window yet.
// Gives up (error set) after `attempts` reads.
WindowPixels captureWhenSettled (const std::function<unsigned long()>& windowId, const std::function<void()>& pump,
                                 int attempts = 100);
} // namespace brelvacapture
