#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tolvo
{
// Resamples an image to exactly newWidth x newHeight with a separable Lanczos-3 filter (widened
// when shrinking, so a downscale averages instead of aliasing). The result is a new image of the
// source's pixel format, never shared with the source.
//
// ARGB images are filtered in their stored premultiplied form, so transparent pixels contribute no
// colour and artwork edges do not fringe; after the filter's overshoot is clipped no colour channel
// exceeds alpha. RGB and single-channel images are filtered channel by channel.
//
// A null source, a non-positive target size or an unknown pixel format gives a null image (the
// graphics library forbids zero-sized images); a source without pixels gives a cleared image.
juce::Image resizeImage (const juce::Image& source, int newWidth, int newHeight);
} // namespace tolvo
