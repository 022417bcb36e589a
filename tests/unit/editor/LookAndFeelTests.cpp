/*
 * Tests how the tolvo look-and-feel draws and caches its artwork: the turning angles of image
 * knobs, per-style knob caches keyed by the drawn width, and pixel-exact checks of drawn knobs
 * against reference images built from those caches. It also covers the off images of small knobs,
 * the alpha of disabled image buttons, cursor rules, derived colours, the power-zone rectangle,
 * the main knob's pointer, section-button silhouettes and sub-pixel knob placement. drawKnob
 * renders through drawRotarySlider into a cleared image, and countDifferentPixels and isBlank
 * compare the results. A knob cache is read with getKnobCache only after a drawKnob call, because
 * the tests expect a style's cache to be built by its first paint.
 */
#include <gtest/gtest.h>

#include "editor/ComponentProperties.h"
#include "editor/LookAndFeel.h"

#include <BinaryResources.h>

namespace
{
// Pi over 180 as a float; it turns the expected degrees in the angle table into radians.
constexpr float degreesToRadians = 0.017453292f;

// Draws a rotary slider of the given style and size through the look-and-feel into a fresh image.
juce::Image drawKnob (tolvo::LookAndFeel& lookAndFeel, juce::Slider& slider, const juce::String& style, int size,
                      float sliderPos)
{
    // The slider is reused across calls, so setting the style here overwrites whatever style an
    // earlier call left on it.
    slider.getProperties().set (tolvo::properties::rotaryStyle, style);
    // The image starts fully transparent, so any pixel the look-and-feel leaves untouched has zero
    // alpha, which isBlank and the alpha-weighted centre rely on.
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    lookAndFeel.drawRotarySlider (g, 0, 0, size, size, sliderPos, 0.0f, 1.0f, slider);
    return image;
}

// The image a knob of style must look like: cache turned to the style's angle at sliderPos,
// filling the size x size square.
juce::Image expectedKnob (const juce::Image& cache, const juce::String& style, int size, float sliderPos)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const auto w = (float) cache.getWidth(), h = (float) cache.getHeight();
    // Rotates about the cache's own centre first, then maps the w x h cache onto the size x size
    // square; for example, a 40-pixel cache drawn at size 48 is scaled by 1.2 after turning.
    g.drawImageTransformed (cache, juce::AffineTransform::rotation (tolvo::LookAndFeel::imageKnobAngle (style, sliderPos), w / 2.0f, h / 2.0f)
                                       .scaled ((float) size / w, (float) size / h));
    return image;
}

// Compares full ARGB values over a's bounds only, so b must be at least as large; every caller
// passes two images of equal size.
int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    int differences = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differences += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return differences;
}

// True only when every pixel has zero alpha, meaning nothing at all was drawn.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}
} // namespace

TEST (LookAndFeel, ImageKnobAnglesSweepAboutUpright)
{
    struct Case { const char* style; float sliderPos; float expectedDegrees; };
    // knob4 at 0.25 gives half of knob1's full sweep (-75.9375 = -151.875 / 2), so both share one
    // linear sweep; knob5 sweeps ±148.5 degrees, and main is never rotated, so it stays at 0 even
    // at 0.3.
    const Case cases[] = {
        { "knob1", 0.0f, -151.875f }, { "knob1", 0.5f, 0.0f }, { "knob1", 1.0f, 151.875f },
        { "knob4", 0.25f, -75.9375f }, { "knob5", 0.0f, -148.5f }, { "knob5", 0.5f, 0.0f },
        { "knob5", 1.0f, 148.5f }, { "main", 0.3f, 0.0f },
    };

    for (const auto& test : cases)
        EXPECT_NEAR (tolvo::LookAndFeel::imageKnobAngle (test.style, test.sliderPos), test.expectedDegrees * degreesToRadians, 1.0e-4f)
            << test.style << " at " << test.sliderPos << " (tolerance 1e-4 rad)";
}

TEST (LookAndFeel, KnobCachesFollowTheDrawnWidthAndAreShared)
{
    tolvo::LookAndFeel lookAndFeel;
    juce::Slider first, second;

    drawKnob (lookAndFeel, first, "knob2", 40, 0.5f);
    const auto cacheAt40 = lookAndFeel.getKnobCache ("knob2");
    ASSERT_TRUE (cacheAt40.isValid()) << "knob2 cache after a first paint";
    // With no float_width set, the cache is built at the slider's side of 40 pixels.
    EXPECT_EQ (cacheAt40.getWidth(), 40) << "missing float_width draws at the slider's side";
    EXPECT_EQ (lookAndFeel.getKnobCache ("knob2", true).getWidth(), 40) << "grey knob2 cache built with the lit one";

    drawKnob (lookAndFeel, second, "knob2", 40, 0.2f);
    // The same pixel-data pointer shows the cache was reused rather than rebuilt or copied.
    EXPECT_EQ (lookAndFeel.getKnobCache ("knob2").getPixelData(), cacheAt40.getPixelData())
        << "a second knob of the same size reuses the cache";

    drawKnob (lookAndFeel, second, "knob2", 57, 0.2f);
    EXPECT_EQ (lookAndFeel.getKnobCache ("knob2").getWidth(), 57) << "a different width rebuilds the cache";
    EXPECT_EQ (lookAndFeel.getKnobCache ("knob2", true).getWidth(), 57) << "and the grey one with it";

    // Only one width is held per style, so returning to 40 after 57 rebuilds the cache a second
    // time.
    drawKnob (lookAndFeel, first, "knob2", 40, 0.5f);
    EXPECT_EQ (lookAndFeel.getKnobCache ("knob2").getWidth(), 40) << "alternating widths rebuild again";
    EXPECT_TRUE (lookAndFeel.getKnobCache ("knob1").isNull()) << "other styles untouched";

    tolvo::setFloatWidth (first, 30.4);
    tolvo::setFloatHeight (first, 30.4);
    drawKnob (lookAndFeel, first, "knob2", 40, 0.5f);
    // 30.4 comes out as 31, so the cache width is rounded up rather than to the nearest pixel.
    EXPECT_EQ (lookAndFeel.getKnobCache ("knob2").getWidth(), 31) << "float_width 30.4 resamples to the next whole pixel";
}

TEST (LookAndFeel, ImageKnobsShowTheirImageTurnedToTheSliderPosition)
{
    tolvo::LookAndFeel lookAndFeel;
    juce::Slider slider;
    constexpr int size = 48;

    struct Case { const char* style; float sliderPos; bool grey; };
    // Only knob2 and knob3 at exactly 0 are expected to show the grey image; knob2 at 0.01 and the
    // other styles at 0 show the lit one.
    const Case cases[] = { { "knob1", 0.0f, false }, { "knob1", 0.5f, false }, { "knob2", 0.0f, true },
                           { "knob2", 0.01f, false }, { "knob3", 0.0f, true }, { "knob3", 1.0f, false },
                           { "knob4", 0.0f, false }, { "knob5", 0.8f, false } };

    for (const auto& test : cases)
    {
        const auto drawn = drawKnob (lookAndFeel, slider, test.style, size, test.sliderPos);
        const auto cache = lookAndFeel.getKnobCache (test.style, test.grey);
        const auto name = juce::String (test.style) + " at " + juce::String (test.sliderPos);

        ASSERT_TRUE (cache.isValid()) << name;
        EXPECT_FALSE (isBlank (drawn)) << name << " draws something";
        EXPECT_EQ (countDifferentPixels (drawn, expectedKnob (cache, test.style, size, test.sliderPos)), 0)
            << name << (test.grey ? ": should be the grey image" : ": should be the lit image") << " (tolerance 0 pixels)";
    }

    const auto lit = lookAndFeel.getKnobCache ("knob2");
    const auto grey = lookAndFeel.getKnobCache ("knob2", true);
    // Without this check, a grey case would pass even if the lit image were drawn.
    EXPECT_GT (countDifferentPixels (expectedKnob (lit, "knob2", size, 0.0f), expectedKnob (grey, "knob2", size, 0.0f)), 0)
        << "the grey and lit knob2 artwork differ, so the cases above tell them apart";
}

TEST (LookAndFeel, SmallKnobsShowOffImagesAtZeroExceptBipolar)
{
    tolvo::LookAndFeel lookAndFeel;
    juce::Slider slider;
    constexpr int size = 50;

    // At 0 the knob is not turned: its shadow sits in (d, 3d, S - 4d), the knob in (d, -d, S).
    auto expectedAtZero = [] (const char* shadowData, int shadowSize, const char* knobData, int knobSize)
    {
        const auto shadow = juce::ImageCache::getFromMemory (shadowData, shadowSize);
        const auto knob = juce::ImageCache::getFromMemory (knobData, knobSize);
        // At side 50, d is 1 and shadowSide is 46: the shadow lands at (1, 3) and is 46 pixels
        // square, and the knob lands at (1, -1) and is 50 pixels square.
        const auto side = (float) size, d = 0.02f * side, shadowSide = side - 4.0f * d;

        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        g.drawImageTransformed (shadow, juce::AffineTransform::scale (shadowSide / (float) shadow.getWidth(), shadowSide / (float) shadow.getHeight())
                                            .translated (d, 3.0f * d));
        g.drawImageTransformed (knob, juce::AffineTransform::scale (side / (float) knob.getWidth(), side / (float) knob.getHeight())
                                          .translated (d, -d)
                                          .rotated (0.0f, d + side / 2.0f, -d + side / 2.0f));
        return image;
    };

    const auto on = expectedAtZero (BinaryResources::shadow_on_png, BinaryResources::shadow_on_pngSize,
                                    BinaryResources::rotary_small_png, BinaryResources::rotary_small_pngSize);
    const auto off = expectedAtZero (BinaryResources::shadow_off_png, BinaryResources::shadow_off_pngSize,
                                     BinaryResources::rotary_small_off_png, BinaryResources::rotary_small_off_pngSize);
    ASSERT_GT (countDifferentPixels (on, off), 0) << "the on and off artwork differ, so the cases tell them apart";

    struct Case { const char* style; bool showsOn; };
    // Only bipolar shows the on artwork at position 0.
    const Case cases[] = { { "small", false }, { "mid", false }, { "tiny", false }, { "bipolar", true } };

    for (const auto& test : cases)
        EXPECT_EQ (countDifferentPixels (drawKnob (lookAndFeel, slider, test.style, size, 0.0f), test.showsOn ? on : off), 0)
            << test.style << " at 0 should show the " << (test.showsOn ? "on" : "off") << " images (tolerance 0 pixels)";

    // Drawing at 0.5 rather than 0 shows the unknown style draws nothing at a turned position
    // either.
    EXPECT_TRUE (isBlank (drawKnob (lookAndFeel, slider, "unknown", size, 0.5f))) << "an unknown style draws nothing";
}

TEST (LookAndFeel, DisabledImageButtonsDrawAtThirtyPercent)
{
    tolvo::LookAndFeel lookAndFeel;
    juce::ImageButton button;
    juce::Image white (juce::Image::ARGB, 8, 8, true);
    white.clear (white.getBounds(), juce::Colours::white);

    for (auto enabled : { true, false })
    {
        button.setEnabled (enabled);
        juce::Image canvas (juce::Image::ARGB, 8, 8, true);
        juce::Graphics g (canvas);
        // A transparent overlay at opacity 1 leaves the enabled button fully opaque, so any drop
        // in alpha comes from the look-and-feel's handling of the disabled state.
        lookAndFeel.drawImageButton (g, &white, 0, 0, 8, 8, juce::Colours::transparentWhite, 1.0f, button);

        // The renderer's 8-bit opacity arithmetic lands 0.3 x 255 at 75 rather than 76.5.
        const auto expected = enabled ? 255 : 77;
        // The tolerance of 3 around 77 accepts the renderer's 75.
        EXPECT_NEAR (canvas.getPixelAt (4, 4).getAlpha(), expected, 3)
            << (enabled ? "enabled" : "disabled") << " button's alpha (tolerance 3)";
    }
}

TEST (LookAndFeel, CursorRulesAndDerivedColours)
{
    tolvo::LookAndFeel lookAndFeel;
    juce::Component parent, child;
    parent.addAndMakeVisible (child);
    parent.setMouseCursor (juce::MouseCursor::CrosshairCursor);
    child.setMouseCursor (juce::MouseCursor::ParentCursor);

    // ParentCursor is resolved to the parent's crosshair rather than being returned as it is.
    EXPECT_TRUE (lookAndFeel.getMouseCursorFor (child) == juce::MouseCursor::CrosshairCursor) << "a child asking for its parent's cursor";

    tolvo::setFlagProperty (child, tolvo::properties::componentCursor, true);
    // The component_cursor flag takes precedence over the ParentCursor setting on the same child.
    EXPECT_TRUE (lookAndFeel.getMouseCursorFor (child) == juce::MouseCursor::PointingHandCursor) << "component_cursor";

    EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::highlightColourId).getARGB(), 0xffb6b6b6u) << "white darkened by 0.4";
    EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::highlightedTextColourId).getARGB(), 0xff484848u) << "black brightened by 0.4";
}

TEST (LookAndFeel, PowerZoneEdges)
{
    // 903 x 529: int(586.95) = 586, int(180.6) = 180, int(227.47) = 227, int(74.06) = 74.
    struct Case { int x, y; bool inside; };
    // The cases fix a half-open rectangle: x runs from 586 up to 586 + 180 = 766 exclusive, and y
    // from 227 up to 227 + 74 = 301 exclusive, so 765 and 300 are the last inside values.
    const Case cases[] = { { 586, 227, true }, { 585, 227, false }, { 765, 300, true }, { 766, 300, false },
                           { 600, 226, false }, { 600, 300, true }, { 600, 301, false } };

    for (const auto& test : cases)
        EXPECT_EQ (tolvo::isInPowerZone ({ test.x, test.y }, 903, 529), test.inside) << "(" << test.x << ", " << test.y << ")";
}

TEST (LookAndFeel, MainKnobPointerSitsAtTheRotaryAngle)
{
    tolvo::LookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.getProperties().set (tolvo::properties::rotaryStyle, "main");
    // Both values are 3π/4; the pointer angle is interpolated between them.
    constexpr float start = -2.35619449f, end = 2.35619449f; // -135 and +135 degrees from 12 o'clock

    for (auto sliderPos : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        {
            juce::Graphics g (image);
            lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, sliderPos, start, end, slider);
        }

        // Clockwise from 12 o'clock, 0.38 of the side from the centre.
        const auto angle = start + sliderPos * (end - start);
        const auto x = juce::roundToInt (50.0f + 38.0f * std::sin (angle));
        // At sliderPos 0 the angle is -135 degrees, giving x = round(50 - 26.87) = 23 and y =
        // round(50 + 26.87) = 77; at 0.5 the point is (50, 12).
        const auto y = juce::roundToInt (50.0f - 38.0f * std::cos (angle));
        // The point mirrored through the centre, for example (77, 23) at sliderPos 0, must show
        // the plain knob body rather than the pointer.
        const auto opposite = image.getPixelAt (100 - x, 100 - y);

        EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xffffffffu) << "white pointer at sliderPos " << sliderPos;
        EXPECT_EQ (opposite.getARGB(), 0xffeca000u) << "plain knob opposite the pointer at sliderPos " << sliderPos;
    }
}

TEST (LookAndFeel, SectionButtonsShowSilhouettesByState)
{
    tolvo::LookAndFeel lookAndFeel;
    juce::Image on (juce::Image::ARGB, 10, 10, true), over (juce::Image::ARGB, 10, 10, true);
    on.clear (on.getBounds(), juce::Colours::red);
    over.clear (over.getBounds(), juce::Colours::blue);

    // As the main view sets its section buttons up.
    juce::ImageButton button;
    // Attaching the look-and-feel makes createComponentSnapshot paint the button through tolvo's
    // drawImageButton.
    button.setLookAndFeel (&lookAndFeel);
    // The normal image is tinted fully with 0xff808080, while the over and down images carry a
    // transparent overlay; when the button is off, a hover is expected to lighten the grey to
    // 0xff959595 rather than show the over image.
    button.setImages (false, true, false, on, 1.0f, juce::Colour (0xff808080), over, 1.0f, juce::Colours::white.withAlpha ((juce::uint8) 0),
                      on, 1.0f, juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f);
    button.setClickingTogglesState (true);
    tolvo::setFlagProperty (button, tolvo::properties::styleText, true);
    button.setBounds (0, 0, 20, 20);

    struct Case { const char* name; bool toggled; juce::Button::ButtonState state; juce::uint32 expected; };
    const Case cases[] = { { "off", false, juce::Button::buttonNormal, 0xff808080 },
                           { "off, hovered", false, juce::Button::buttonOver, 0xff959595 },
                           { "on", true, juce::Button::buttonNormal, 0xffff0000 },
                           { "on, hovered", true, juce::Button::buttonOver, 0xff0000ff },
                           { "on, pressed", true, juce::Button::buttonDown, 0xff808080 } };

    for (const auto& test : cases)
    {
        button.setToggleState (test.toggled, juce::dontSendNotification);
        // setState forces the hover or pressed state without any mouse input, so each case is
        // drawn in a fixed state.
        button.setState (test.state);
        const auto image = button.createComponentSnapshot (button.getLocalBounds());

        // The centre pixel of the 20 x 20 button lies inside the 10 x 10 artwork and away from any
        // edge filtering.
        EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), test.expected) << test.name;
    }

    // Detaches the look-and-feel so the button no longer refers to it.
    button.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ImageKnobsAreDrawnAtTheirSubPixelOffsets)
{
    // The knob's float square sits float_x, float_y inside its integer bounds: the drawn image's
    // alpha-weighted centre moves by exactly those offsets.
    tolvo::LookAndFeel lookAndFeel;
    // A fresh slider for each call keeps the float offsets from carrying over from one measurement
    // to the next.
    const auto centreOf = [&] (double offsetX, double offsetY)
    {
        juce::Slider slider;
        tolvo::setFloatX (slider, offsetX);
        tolvo::setFloatY (slider, offsetY);
        tolvo::setFloatWidth (slider, 30.4);
        tolvo::setFloatHeight (slider, 30.4);
        const auto image = drawKnob (lookAndFeel, slider, "knob1", 40, 0.5f);
        double sum = 0.0, x = 0.0, y = 0.0;
        for (int row = 0; row < image.getHeight(); ++row)
            for (int column = 0; column < image.getWidth(); ++column)
            {
                const auto alpha = image.getPixelAt (column, row).getAlpha();
                // Alpha-weighted sums over every pixel; dividing by the total alpha gives the
                // centre of the drawn artwork in pixels.
                sum += alpha, x += alpha * column, y += alpha * row;
            }
        return juce::Point<double> (x / sum, y / sum);
    };

    // Measuring each shift from this zero-offset baseline cancels out the artwork's own off-centre
    // shape and the rounding of the 30.4-pixel square.
    const auto origin = centreOf (0.0, 0.0);
    for (const auto& offset : { juce::Point<double> (0.5, 0.0), juce::Point<double> (0.0, 0.25), juce::Point<double> (0.75, 0.6) })
    {
        const auto moved = centreOf (offset.x, offset.y) - origin;
        EXPECT_NEAR (moved.x, offset.x, 0.05) << "offset " << offset.x << ", " << offset.y << ": x (px)";
        EXPECT_NEAR (moved.y, offset.y, 0.05) << "offset " << offset.x << ", " << offset.y << ": y (px)";
    }
}
