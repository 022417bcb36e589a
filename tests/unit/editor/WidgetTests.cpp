/*
 * Unit tests for four editor widgets: a level meter, an LED indicator, an icon button and an
 * overlay shown while the effect is bypassed. The tests call the widgets' callbacks directly and
 * sample pixels of component snapshots. Helpers build a synthetic left-button mouse event, step a
 * meter's timer by hand, and compare pixels with two reference colours on red and green only. Each
 * meter test stops the meter's timer right after construction. After that, only explicit
 * timerCallback calls advance the smoother, so the results do not depend on timing.
 */
#include <gtest/gtest.h>

#include "editor/BypassedEditor.h"
#include "editor/IconButton.h"
#include "editor/LedIndicator.h"
#include "editor/LevelMeter.h"

namespace
{
// Builds a left-button event at one position with default pressure, orientation, rotation and
// tilt, and uses the component as both event and originator. The mouse-down position and time
// equal the event's own, with one click and no drag, so handlers see a single fresh press.
juce::MouseEvent clickAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false };
}

// Calls the meter's timer callback by hand, once per frame. The tests take 100 frames as enough
// for the smoothed level to reach its target within their tolerances.
void settle (tolvo::LevelMeter& meter, int frames = 100)
{
    for (int i = 0; i < frames; ++i)
        meter.timerCallback();
}

const juce::Colour barColour (0xffffaf06);
const juce::Colour backgroundColour (0xff470d10);

// Accepts a pixel whose red and green each differ from barColour by fewer than 8 steps. Blue and
// alpha are not compared.
bool isBar (juce::Colour c)
{
    return std::abs (c.getRed() - barColour.getRed()) < 8 && std::abs (c.getGreen() - barColour.getGreen()) < 8;
}

// Same rule as isBar, against backgroundColour.
bool isBackground (juce::Colour c)
{
    return std::abs (c.getRed() - backgroundColour.getRed()) < 8 && std::abs (c.getGreen() - backgroundColour.getGreen()) < 8;
}
} // namespace

// The expected values fit a linear dB scale from -50 dB (empty) to 0 dB (full). For -20 dB, (-20 +
// 50) / 50 = 0.6, and for -40 dB, 10 / 50 = 0.2. Silence and anything at or below -50 dB give 0.
TEST (LevelMeter, FillFollowsTheSmoothedRms)
{
    struct Case { const char* name; float rms; float expectedFraction; };
    const Case cases[] = { { "0 dB", 1.0f, 1.0f }, { "-40 dB", 0.01f, 0.2f }, { "-20 dB", 0.1f, 0.6f },
                           { "-50 dB", 0.0031623f, 0.0f }, { "-60 dB", 0.001f, 0.0f }, { "silence", 0.0f, 0.0f } };

    for (const auto& test : cases)
    {
        tolvo::LevelMeterSource source;
        source.rms = test.rms;
        // The second argument is the orientation: BarGrowsFromTheSideOfItsOrientation expects 1 to
        // grow from the left and 0 from the right.
        tolvo::LevelMeter meter (source, 1);
        // With the timer stopped, settle is the only thing that moves the smoothed level.
        meter.stopTimer();
        settle (meter);

        EXPECT_NEAR (meter.getFilledFraction(), test.expectedFraction, 1.0e-3f) << test.name << " (tolerance 0.001)";
    }
}

// Fifty snapshots repaint the meter, yet the fill must stay at exactly 0 until a timer frame runs,
// which ties smoothing to the timer rather than to paint calls.
TEST (LevelMeter, SmoothingTakesFramesNotPaints)
{
    tolvo::LevelMeterSource source;
    source.rms = 1.0f;
    tolvo::LevelMeter meter (source, 1);
    meter.stopTimer();
    meter.setBounds (0, 0, 100, 10);

    for (int i = 0; i < 50; ++i)
        meter.createComponentSnapshot (meter.getLocalBounds());

    EXPECT_EQ (meter.getFilledFraction(), 0.0f) << "paints alone do not advance the smoother (tolerance 0)";

    meter.timerCallback();
    const auto afterOneFrame = meter.getFilledFraction();
    EXPECT_GT (afterOneFrame, 0.0f) << "one frame moves the bar";
    EXPECT_LT (afterOneFrame, 1.0f) << "but does not fill it at once";
}

TEST (LevelMeter, BarGrowsFromTheSideOfItsOrientation)
{
    struct Case { const char* name; int orientation; };
    const Case cases[] = { { "input, from the left", 1 }, { "output, from the right", 0 } };

    for (const auto& test : cases)
    {
        tolvo::LevelMeterSource source;
        source.rms = 0.01f; // -40 dB: 20 % of the length
        tolvo::LevelMeter meter (source, test.orientation);
        meter.stopTimer();
        meter.setBounds (0, 0, 200, 10);
        settle (meter);

        const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
        const auto fromLeft = test.orientation == 1;
        // At -40 dB the bar covers 20 % of 200 pixels, so it runs 40 pixels from its starting
        // edge. For a bar grown from the left, x 30 is inside and x 50 is outside. For a bar grown
        // from the right these mirror to 170 and 150, and x 100 is background either way.
        const auto filledX = fromLeft ? 30 : 170, emptyX = fromLeft ? 50 : 150;

        EXPECT_TRUE (isBar (image.getPixelAt (filledX, 5))) << test.name << ": bar colour at x = " << filledX;
        EXPECT_TRUE (isBackground (image.getPixelAt (emptyX, 5))) << test.name << ": background at x = " << emptyX;
        EXPECT_TRUE (isBackground (image.getPixelAt (100, 5))) << test.name << ": background in the middle";
    }
}

// No frame has been stepped, so the bar is still empty, but the click must still reset the clip
// flag on the shared source.
TEST (LevelMeter, ClickClearsTheClipFlagEvenWhenEmpty)
{
    tolvo::LevelMeterSource source;
    source.clip = true;
    tolvo::LevelMeter meter (source, 0);
    meter.setBounds (0, 0, 100, 10);

    meter.mouseDown (clickAt (meter, { 5.0f, 5.0f }));

    EXPECT_FALSE (source.clip.load()) << "clip flag after a click on an empty meter";
}

// Level 0.01 stays unlit and 0.011 lights, so the threshold is strictly above 0.01. A lit LED is
// checked through its centre channels and a corner pixel that is not transparent. An unlit one
// needs an exact opaque centre colour and a fully transparent corner.
TEST (LedIndicator, GreyUpToOnePercentThenOrangeWithGlow)
{
    struct Case { float level; bool lit; };
    const Case cases[] = { { 0.0f, false }, { 0.01f, false }, { 0.011f, true }, { 1.0f, true } };

    for (const auto& test : cases)
    {
        tolvo::LedIndicator led;
        led.setBounds (0, 0, 20, 20);
        led.level = test.level;
        const auto image = led.createComponentSnapshot (led.getLocalBounds());
        const auto centre = image.getPixelAt (10, 10);
        const auto corner = image.getPixelAt (0, 0);

        if (test.lit)
        {
            EXPECT_GT (centre.getRed(), 240) << "level " << test.level << ": orange centre";
            EXPECT_GT (centre.getGreen(), 180) << "level " << test.level << ": orange centre";
            EXPECT_LT (centre.getBlue(), 20) << "level " << test.level << ": orange centre";
            EXPECT_GT (corner.getAlpha(), 0) << "level " << test.level << ": the glow reaches the corner";
        }
        else
        {
            EXPECT_EQ (centre.getARGB(), 0xff555555u) << "level " << test.level << ": grey centre";
            EXPECT_EQ (corner.getAlpha(), 0) << "level " << test.level << ": no glow in the corner";
        }
    }
}

TEST (IconButton, BlackBecomesOrangeDarkerWhilePressed)
{
    const char* svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">
                         <rect x="0" y="0" width="10" height="10" fill="#000000"/></svg>)";
    // The icon is a solid black 10 x 10 square, so the centre pixel of the 24 x 24 button shows
    // the colour the button draws its icon in for each state. Hovering keeps the normal colour,
    // and only the pressed state switches.
    tolvo::IconButton button (juce::Drawable::createFromImageData (svg, std::strlen (svg)));
    button.setBounds (0, 0, 24, 24);

    struct Case { const char* name; juce::Button::ButtonState state; juce::uint32 colour; };
    const Case cases[] = { { "normal", juce::Button::buttonNormal, tolvo::IconButton::normalColour },
                           { "hovered", juce::Button::buttonOver, tolvo::IconButton::normalColour },
                           { "pressed", juce::Button::buttonDown, tolvo::IconButton::pressedColour } };

    for (const auto& test : cases)
    {
        // setState changes the visual state without any real mouse input, so one button serves all
        // three cases.
        button.setState (test.state);
        const auto image = button.createComponentSnapshot (button.getLocalBounds());
        const auto pixel = image.getPixelAt (12, 12);
        const juce::Colour expected (test.colour);

        // Unpremultiplying a 0x66 alpha costs a few steps of colour precision.
        EXPECT_NEAR (pixel.getAlpha(), expected.getAlpha(), 1) << test.name << ": alpha (tolerance 1)";
        EXPECT_NEAR (pixel.getRed(), expected.getRed(), 3) << test.name << ": red (tolerance 3)";
        EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 3) << test.name << ": green (tolerance 3)";
        EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 3) << test.name << ": blue (tolerance 3)";
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << test.name << ": the 2-pixel margin stays clear";
    }
}

TEST (BypassedEditor, OnlyThePowerZoneSwitchesBypassOff)
{
    // The 181 x 106 artwork is shown at 903 x 529, close to five times its size.
    juce::Image artwork (juce::Image::ARGB, 181, 106, true);
    artwork.clear (artwork.getBounds(), juce::Colours::darkgrey);

    struct Case { const char* name; juce::Point<float> position; bool bypassAfter; };
    // At 903 x 529 the zone spans x 586 ..< 766 and y 227 ..< 301.
    const Case cases[] = { { "zone's top left corner", { 586.0f, 227.0f }, false },
                           { "just right of the zone", { 766.0f, 250.0f }, true },
                           { "just above the zone", { 600.0f, 226.4f }, true },
                           { "far corner", { 10.0f, 10.0f }, true } };

    for (const auto& test : cases)
    {
        // A fresh button and overlay for each case start with bypass on, so one case's toggle
        // cannot carry into the next.
        juce::ToggleButton bypassButton;
        bypassButton.setToggleState (true, juce::dontSendNotification);
        tolvo::BypassedEditor overlay (artwork, bypassButton);
        overlay.setBounds (0, 0, 903, 529);

        overlay.mouseDown (clickAt (overlay, test.position));

        EXPECT_EQ (bypassButton.getToggleState(), test.bypassAfter) << test.name;
    }
}

// After layout the overlay holds the artwork resampled to its own bounds. A change to the height
// alone keeps that image, still 200 pixels high, and only a change of width builds a new one.
TEST (BypassedEditor, ResamplesOnlyWhenTheWidthChanges)
{
    juce::Image artwork (juce::Image::ARGB, 181, 106, true);
    juce::ToggleButton bypassButton;
    tolvo::BypassedEditor overlay (artwork, bypassButton);

    overlay.setBounds (0, 0, 300, 200);
    const auto first = overlay.getScaledImage();
    ASSERT_TRUE (first.isValid()) << "scaled after the first layout";
    EXPECT_EQ (first.getWidth(), 300) << "scaled width";
    EXPECT_EQ (first.getHeight(), 200) << "scaled height";

    overlay.setBounds (0, 0, 300, 210);
    // Comparing pixel-data pointers proves that the very same image survives, not just an equal
    // copy.
    EXPECT_EQ (overlay.getScaledImage().getPixelData(), first.getPixelData()) << "same width keeps the scaled image";

    overlay.setBounds (0, 0, 320, 210);
    EXPECT_EQ (overlay.getScaledImage().getWidth(), 320) << "a new width resamples";
}
