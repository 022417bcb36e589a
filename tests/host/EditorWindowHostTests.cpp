// The plug-in's editor opened as a DAW opens it: through the VST3 view in a real window on the X
// display, with the host's content scale. Skipped without a display; ./test.sh runs the suite
// under tools/with-display.sh.

#include <gtest/gtest.h>

#include "host/PluginHost.h"
#include "host/WindowCapture.h"

#include <cmath>

TEST (EditorWindowHosted, FollowsTheHostsContentScale)
{
    if (! brelvacapture::displayAvailable())
        GTEST_SKIP() << "needs an X display (DISPLAY is not set); ./test.sh runs it under tools/with-display.sh";

    juce::Desktop::setMousePosition ({ 1900, 1180 });

    for (const auto scale : { 0.66f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f })
    {
        juce::String error;
        auto plugin = brelvahost::loadPlugin (juce::File (BRELVA_VST3_BUNDLE), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        const auto capture = brelvahost::captureEditor (*plugin, scale, error);
        ASSERT_TRUE (capture.image.isValid()) << "scale " << scale << ": " << error;

        // The plug-in keeps its 903 x 529 layout and JUCE scales it by a transform; the window
        // takes the transformed bounds rounded outwards, so it may be one pixel above
        // 903 x 529 times the scale.
        const auto width = 903.0f * scale, height = 529.0f * scale;
        EXPECT_GE ((float) capture.windowSize.x, width - 0.5f) << "scale " << scale << ": width (tolerance -0.5/+1 px)";
        EXPECT_LT ((float) capture.windowSize.x, width + 1.0f) << "scale " << scale << ": width (tolerance -0.5/+1 px)";
        EXPECT_GE ((float) capture.windowSize.y, height - 0.5f) << "scale " << scale << ": height (tolerance -0.5/+1 px)";
        EXPECT_LT ((float) capture.windowSize.y, height + 1.0f) << "scale " << scale << ": height (tolerance -0.5/+1 px)";

        // Drawn by the plug-in, not the host: the preset strip's dark well between the left arrow
        // and the preset name, and the orange body of the "EQ-Low" knob below its pointer.
        const auto well = capture.image.getPixelAt (juce::roundToInt (0.67f * width), juce::roundToInt (0.045f * height));
        EXPECT_LT (well.getBrightness(), 0.15f) << "scale " << scale << ": preset strip well " << well.toDisplayString (false);
        const auto knob = capture.image.getPixelAt (juce::roundToInt (0.6235f * width), juce::roundToInt (0.17f * height));
        EXPECT_GT (knob.getRed(), 180) << "scale " << scale << ": EQ-Low knob body " << knob.toDisplayString (false);
        EXPECT_LT (knob.getBlue(), 100) << "scale " << scale << ": EQ-Low knob body " << knob.toDisplayString (false);
    }
}

TEST (EditorWindowHosted, WithoutADisplaySaysSo)
{
    if (brelvacapture::displayAvailable())
        GTEST_SKIP() << "has an X display";

    juce::String error;
    auto plugin = brelvahost::loadPlugin (juce::File (BRELVA_VST3_BUNDLE), 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto capture = brelvahost::captureEditor (*plugin, 1.0f, error);
    EXPECT_TRUE (capture.image.isNull());
    EXPECT_TRUE (error.contains ("no X display")) << error;
}
