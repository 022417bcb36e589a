/*
 * Reads the pixels of an X window over a private Xlib connection, opened from DISPLAY on each
 * call, and converts each pixel to opaque 0xffRRGGBB using the image's colour masks. captureWindow
 * checks that the window exists, is viewable and lies fully on screen before calling XGetImage.
 * For those requests it installs a handler that records the error code into the shared lastError,
 * and it restores the previous handler on every path out. captureWhenSettled repeats pump, window
 * lookup and capture until a read matches the previous successful one and has more than one
 * colour.
 */
#include "host/WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace brelvacapture
{
namespace
{
// This deleter makes the display close on every return path from the functions that open it.
struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDisplay()
{
    const char* name = std::getenv ("DISPLAY");
    // If DISPLAY is unset or empty, the function returns a null pointer without trying to connect.
    if (name == nullptr || *name == 0)
        return {};

    return DisplayPtr (XOpenDisplay (name));
}

// Xlib's error handler is process-wide; a failed XGetImage must not end the process through the
// default handler, and JUCE's own handler is put back afterwards.
int lastError = 0;

// Returning 0 here lets the request fail quietly, and the caller then reads lastError.
int recordError (Display*, XErrorEvent* event)
{
    lastError = event->error_code;
    return 0;
}

// This counts the zero bits below the lowest set bit of the mask; a zero mask gives 0.
int shiftOf (unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// This scales a masked field to the range 0..255 with rounding. For mask 0xF800, a value of 31
// gives 255 and a value of 16 gives (4080 + 15) / 31 = 132.
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    const auto value = (pixel & mask) >> shiftOf (mask);
    const auto maximum = mask >> shiftOf (mask);
    return (std::uint32_t) ((value * 255 + maximum / 2) / maximum);
}
} // namespace

bool displayAvailable()
{
    return openDisplay() != nullptr;
}

WindowPixels captureWindow (unsigned long windowId)
{
    WindowPixels result;
    auto display = openDisplay();
    if (display == nullptr)
    {
        result.error = "no X display (DISPLAY is not set or the server does not answer)";
        return result;
    }

    XSync (display.get(), False);

    XWindowAttributes attributes {};
    lastError = 0;
    auto* previousHandler = XSetErrorHandler (recordError);
    const auto haveAttributes = XGetWindowAttributes (display.get(), windowId, &attributes) != 0;
    // X errors arrive asynchronously, so this sync makes any error from XGetWindowAttributes reach
    // recordError before lastError is checked.
    XSync (display.get(), False);

    if (! haveAttributes || lastError != 0)
    {
        XSetErrorHandler (previousHandler);
        result.error = "no such X window";
        return result;
    }

    if (attributes.map_state != IsViewable)
    {
        XSetErrorHandler (previousHandler);
        result.error = "the window is not shown";
        return result;
    }

    int rootX = 0, rootY = 0;
    Window child = 0;
    // The window's origin is moved into root coordinates for the on-screen check below.
    XTranslateCoordinates (display.get(), windowId, attributes.root, 0, 0, &rootX, &rootY, &child);
    const auto screenWidth = WidthOfScreen (attributes.screen), screenHeight = HeightOfScreen (attributes.screen);

    // XGetImage on a window that is not fully visible on screen fails with BadMatch, so this case
    // is refused with the window's geometry in the message.
    if (rootX < 0 || rootY < 0 || rootX + attributes.width > screenWidth || rootY + attributes.height > screenHeight)
    {
        XSetErrorHandler (previousHandler);
        result.error = "the window (" + std::to_string (attributes.width) + " x " + std::to_string (attributes.height)
                       + " at " + std::to_string (rootX) + ", " + std::to_string (rootY) + ") does not fit on the "
                       + std::to_string (screenWidth) + " x " + std::to_string (screenHeight) + " screen";
        return result;
    }

    auto* image = XGetImage (display.get(), windowId, 0, 0, (unsigned int) attributes.width,
                             (unsigned int) attributes.height, AllPlanes, ZPixmap);
    // The sync comes before the handler is restored, so an error from XGetImage still goes to
    // recordError.
    XSync (display.get(), False);
    XSetErrorHandler (previousHandler);

    if (image == nullptr)
    {
        result.error = "the X server did not return the window's pixels (error " + std::to_string (lastError) + ")";
        return result;
    }

    result.width = attributes.width;
    result.height = attributes.height;
    result.argb.resize ((size_t) result.width * (size_t) result.height);

    for (int y = 0; y < result.height; ++y)
    {
        for (int x = 0; x < result.width; ++x)
        {
            // XGetPixel takes care of the image's depth and byte order.
            const auto pixel = XGetPixel (image, x, y);
            result.argb[(size_t) y * (size_t) result.width + (size_t) x] =
                0xff000000u | (channel (pixel, image->red_mask) << 16) | (channel (pixel, image->green_mask) << 8)
                | channel (pixel, image->blue_mask);
        }
    }

    XDestroyImage (image);
    return result;
}

WindowPixels captureWhenSettled (const std::function<unsigned long()>& windowId, const std::function<void()>& pump,
                                 int attempts)
{
    WindowPixels previous;
    // This message remains when every call to windowId returned 0, or when attempts is zero or
    // negative.
    std::string lastError = "there was no window to read";

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        pump();

        const auto window = windowId();
        // previous is not cleared here, so the next successful read is compared with the last
        // successful read.
        if (window == 0)
            continue;

        auto pixels = captureWindow (window);
        if (! pixels.error.empty())
        {
            lastError = pixels.error;
            continue;
        }

        // A single-colour picture, such as a window not yet drawn, is never accepted.
        const auto uniform = std::all_of (pixels.argb.begin(), pixels.argb.end(),
                                          [first = pixels.argb.front()] (std::uint32_t p) { return p == first; });
        // The first successful read cannot match, because the default previous has width 0.
        if (! uniform && pixels.width == previous.width && pixels.height == previous.height && pixels.argb == previous.argb)
            return pixels;

        lastError = "the window did not settle into a drawn picture";
        // Every rejected read, uniform or not, becomes the reference for the next comparison.
        previous = std::move (pixels);
    }

    WindowPixels failed;
    failed.error = lastError;
    return failed;
}
} // namespace brelvacapture
