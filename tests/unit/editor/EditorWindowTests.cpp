// The editor in a real window on an X display: its size at every UI scale, where its controls sit,
// and the colours the window shows. Skipped without a display; ctest runs the whole suite under
// tools/with-display.sh.

#include <gtest/gtest.h>

#include "editor/LevelMeter.h"
#include "editor/PluginEditor.h"
#include "host/WindowCapture.h"

#include <BinaryResources.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{
// Skip message for tests that need a window; ctest runs the suite under the display wrapper.
const char* const noDisplay = "needs an X display (DISPLAY is not set); ./test.sh runs it under tools/with-display.sh";

// Pumps the message loop for the given time so the window can map, resize and repaint.
void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// The peer's native window handle as an integer for the capture code, or 0 while the component is
// not on the desktop.
unsigned long windowOf (juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0ul;
}

// A top-level window at the screen's top-left corner, as a host shows the editor.
void showInWindow (juce::Component& component)
{
    // A taskbar window with no host frame, so the captured window is the editor alone.
    component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    component.setTopLeftPosition (0, 0);
    component.setVisible (true);
}

int nearest (float value)
{
    return juce::roundToInt (value);
}

// The smallest integer rectangle holding a knob's float square.
juce::Rectangle<int> knobBounds (float x, float y, float side)
{
    // Floors the corner and rounds up the far edge; x 178.3, y 175.9, side 178.75 gives (178, 175,
    // 180, 180), since 178.3 + 178.75 − 178 = 179.05.
    const auto left = std::floor (x), top = std::floor (y);
    return { (int) left, (int) top, (int) std::ceil (x + side - left), (int) std::ceil (y + side - top) };
}

// Where each control belongs at a view size, keyed by the parameter it is bound to.
std::map<juce::String, juce::Rectangle<int>> layoutTable (float W, float H)
{
    namespace ids = tolvo::paramIds;
    // Each side is the smaller of a width share and a height share, so a knob stays square and
    // fits both ways; at 903×529 the main side is min(178.75, 182.54) = 178.75.
    const auto mainSide = juce::jmin (0.19795f * W, 0.345075f * H);
    const auto bandSide = juce::jmin (0.04588f * W, 0.07998f * H);
    const auto fxSide = juce::jmin (0.04366f * W, 0.07611f * H);
    const auto delaySide = juce::jmin (0.03256f * W, 0.05676f * H);
    const auto gainSide = juce::jmin (0.02664f * W, 0.04644f * H);
    // 0.0512 × H, about 27.08 at a height of 529; the delay-time and ping-pong controls are sized
    // in this unit.
    const auto u = 0.064f * H * 0.8f;
    const auto enable = [&] (float x)
    {
        // The four enable buttons share y and size; only the x fraction differs.
        return juce::Rectangle<int> (nearest (x * W), nearest (0.856f * H), nearest (0.0481728f * W), nearest (0.0510397f * H));
    };
    // A section box is 0.106 W by 0.13 H, centred at cx × W across and at cy × H + k × bh down.
    const auto section = [&] (float cx, float cy, float k)
    {
        const auto bw = 0.106f * W, bh = 0.13f * H;
        return juce::Rectangle<int> (nearest (cx * W - bw / 2.0f), nearest (cy * H + k * bh - bh / 2.0f), nearest (bw), nearest (bh));
    };

    // Keyed by parameter id: the test finds each control through boundTo, not by name or child
    // order.
    return {
        { ids::main, knobBounds (0.262525f * W, 0.332462f * H, mainSide) },
        { ids::band1Gain, knobBounds (0.60056f * W, 0.11576f * H, bandSide) },
        { ids::band2Gain, knobBounds (0.70706f * W, 0.11576f * H, bandSide) },
        { ids::band3Gain, knobBounds (0.81306f * W, 0.11576f * H, bandSide) },
        { ids::airEqIntensity, knobBounds (0.91956f * W, 0.11576f * H, bandSide) },
        { ids::deesserThreshold, knobBounds (0.59617f * W, 0.291645f * H, fxSide) },
        { ids::drive, knobBounds (0.67817f * W, 0.291645f * H, fxSide) },
        { ids::telephone, knobBounds (0.75987f * W, 0.291645f * H, fxSide) },
        { ids::doublerIntensity, knobBounds (0.84177f * W, 0.291645f * H, fxSide) },
        { ids::chorus, knobBounds (0.92507f * W, 0.291645f * H, fxSide) },
        { ids::delayMix, knobBounds (0.61167f * W, 0.605645f * H, fxSide) },
        { ids::delayFeedback, knobBounds (0.74572f * W, 0.59042f * H, delaySide) },
        { ids::delayFilter, knobBounds (0.74572f * W, 0.67002f * H, delaySide) },
        { ids::reverbGainShort, knobBounds (0.59617f * W, 0.771945f * H, fxSide) },
        { ids::reverbGainSmall, knobBounds (0.70367f * W, 0.771945f * H, fxSide) },
        { ids::reverbGainBig, knobBounds (0.81097f * W, 0.771945f * H, fxSide) },
        { ids::reverbGainLush, knobBounds (0.91707f * W, 0.771945f * H, fxSide) },
        { ids::inputGain, knobBounds (0.31718f * W, 0.94508f * H, gainSide) },
        { ids::outputGain, knobBounds (0.68018f * W, 0.94508f * H, gainSide) },
        { ids::delayTime, { nearest (0.925f * W - 0.0110742f * W - 2.0f * u), nearest (0.647f * H - 0.033f * H * 0.5f - 0.34f * 4.0f * u * 0.5f),
                            nearest (4.0f * u), nearest (0.34f * 4.0f * u) } },
        { ids::delayPingPong, { nearest (0.925f * W + 0.0199336f * W - 0.9f * u), nearest (0.033f * H * 1.7f + 0.647f * H - 0.9f * u),
                                nearest (1.8f * u), nearest (1.8f * u) } },
        { ids::reverbEnableShort, enable (0.5935f) },
        { ids::reverbEnableSmall, enable (0.702f) },
        { ids::reverbEnableBig, enable (0.809f) },
        { ids::reverbEnableLush, enable (0.915f) },
        { ids::eqSection, section (0.5205f, 0.159f, 0.1f) },
        { ids::fxSection, section (0.5458f, 0.329f, 0.134f) },
        { ids::delaySection, section (0.553f, 0.647f, 0.125f) },
        { ids::reverbSection, section (0.528f, 0.811f, 0.17f) },
    };
}

// Scales a rectangle given in 903×529 design pixels to W×H, rounding each value on its own; y 510
// at a height of 794 becomes 765.48 and then 765.
juce::Rectangle<int> designRect (float W, float H, float x, float y, float w, float h)
{
    return { nearest (x / 903.0f * W), nearest (y / 529.0f * H), nearest (w / 903.0f * W), nearest (h / 529.0f * H) };
}

// What a child shows of the parameter it is bound to.
double shownValue (juce::Component& child)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (&child))
        return slider->getValue();
    if (auto* button = dynamic_cast<juce::Button*> (&child))
        return button->getToggleState() ? 1.0 : 0.0;
    if (auto* delay = dynamic_cast<tolvo::DelayButton*> (&child))
        return delay->getCurrentIndex();
    // Children of any other type always report 0, so they can never count as moved.
    return 0.0;
}

// The view's child that follows the parameter: the one whose shown value moves when the
// parameter goes from one end of its range to the other. Null unless exactly one does.
juce::Component* boundTo (juce::Component& view, juce::RangedAudioParameter& parameter)
{
    // The normalised value before the sweep, set back at the end.
    const auto original = parameter.getValue();
    std::vector<double> atZero;
    parameter.setValueNotifyingHost (0.0f);
    // The children are read right after each set with no message loop, so only controls that
    // update within the set call are found.
    for (auto* child : view.getChildren())
        atZero.push_back (shownValue (*child));

    parameter.setValueNotifyingHost (1.0f);
    juce::Component* found = nullptr;
    int moved = 0;
    for (size_t i = 0; i < atZero.size(); ++i)
    {
        auto* child = view.getChildren()[(int) i];
        if (shownValue (*child) != atZero[i])
        {
            found = child;
            ++moved;
        }
    }

    // Restored so the next id in the layout loop starts from the original state.
    parameter.setValueNotifyingHost (original);
    return moved == 1 ? found : nullptr;
}

// Mean colour of a box given as fractions of the picture's size.
juce::Colour meanColour (const std::function<juce::Colour (int, int)>& pixelAt, int width, int height,
                         juce::Rectangle<float> box)
{
    // Turns the fractional box into pixels; the jmax keeps each side at least one pixel so n below
    // is never zero.
    const auto area = juce::Rectangle<int> (nearest (box.getX() * (float) width), nearest (box.getY() * (float) height),
                                            juce::jmax (1, nearest (box.getWidth() * (float) width)),
                                            juce::jmax (1, nearest (box.getHeight() * (float) height)));
    double r = 0.0, g = 0.0, b = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = pixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    }

    const auto n = (double) area.getWidth() * area.getHeight();
    // Each channel is the box mean rounded to the nearest integer; alpha is not averaged.
    return juce::Colour ((juce::uint8) std::lround (r / n), (juce::uint8) std::lround (g / n), (juce::uint8) std::lround (b / n));
}

int largestChannelDifference (juce::Colour a, juce::Colour b)
{
    // The worst single channel, so one channel far off fails even when the others match.
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

// Spots of the artwork that no control covers: dark background above the main knob, between the
// main knob and the power switch and beside the input knob; the lettering of the power switch and
// the maker's logo, which are bright.
const struct { const char* name; juce::Rectangle<float> box; } artworkSpots[] = {
    { "top background", { 0.36f, 0.04f, 0.06f, 0.04f } },
    { "background left of the power switch", { 0.555f, 0.48f, 0.03f, 0.05f } },
    { "background by the input knob", { 0.40f, 0.86f, 0.05f, 0.05f } },
    { "power switch lettering", { 0.725f, 0.46f, 0.085f, 0.05f } },
    { "maker's logo", { 0.865f, 0.523f, 0.1f, 0.053f } },
};

struct ScaleCase
{
    float scale;
    int width, height;
};

// The same sizes as the PluginEditorSize unit test, checked here on a real window.
const ScaleCase scaleCases[] = { { 0.66f, 596, 349 }, { 0.8f, 722, 423 }, { 0.9f, 813, 476 }, { 1.0f, 903, 529 },
                                 { 1.1f, 993, 582 }, { 1.25f, 1129, 661 }, { 1.5f, 1354, 794 } };
} // namespace

TEST (EditorWindow, EveryUiScaleShowsTheLayoutAndTheArtwork)
{
    if (! brelvacapture::displayAvailable())
        GTEST_SKIP() << noDisplay;

    // A pointer resting on a knob would open its value pop-up over the picture.
    juce::Desktop::setMousePosition ({ 1900, 1180 });

    const auto artwork = juce::ImageFileFormat::loadFrom (BinaryResources::background_png, (size_t) BinaryResources::background_pngSize);
    ASSERT_TRUE (artwork.isValid()) << "embedded background";

    tolvo::PluginProcessor processor;

    for (const auto& test : scaleCases)
    {
        const auto label = juce::String (juce::roundToInt (test.scale * 100.0f)) + " %";
        // The editor reads the scale from the processor when it is built, so each case sets it
        // first.
        processor.uiScale = test.scale;
        tolvo::PluginEditor editor (processor);
        showInWindow (editor);

        // The handle is taken through a lambda and the message loop runs 100 ms between attempts,
        // so the capture gets a window that has finished drawing.
        const auto pixels = brelvacapture::captureWhenSettled ([&editor] { return windowOf (editor); },
                                                               [] { runMessageLoopFor (100); });
        ASSERT_TRUE (pixels.error.empty()) << label << ": " << pixels.error;

        EXPECT_EQ (pixels.width, test.width) << label << ": window width on screen";
        EXPECT_EQ (pixels.height, test.height) << label << ": window height on screen";
        // The peer's bounds are checked as well as the captured image, so the window and its
        // pixels must agree.
        EXPECT_EQ (editor.getPeer()->getBounds().getWidth(), test.width) << label << ": window width";
        EXPECT_EQ (editor.getPeer()->getBounds().getHeight(), test.height) << label << ": window height";

        auto& view = editor.getMainEditor();
        ASSERT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, test.width, test.height)) << label << ": the view fills the window";

        const auto W = (float) test.width, H = (float) test.height;
        for (const auto& [id, expected] : layoutTable (W, H))
        {
            auto* parameter = processor.apvts.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            auto* control = boundTo (view, *parameter);
            ASSERT_NE (control, nullptr) << label << ": exactly one control shows " << id;
            EXPECT_EQ (control->getBounds(), expected) << label << ": " << id;
            EXPECT_TRUE (control->isShowing()) << label << ": " << id;
        }

        std::vector<juce::Rectangle<int>> meters;
        for (auto* child : view.getChildren())
            if (dynamic_cast<tolvo::LevelMeter*> (child) != nullptr && child->isShowing())
                meters.push_back (child->getBounds());
        // Sorted by x so the input meter, on the left, comes first.
        std::sort (meters.begin(), meters.end(), [] (auto a, auto b) { return a.getX() < b.getX(); });
        ASSERT_EQ (meters.size(), 2u) << label << ": level meters shown";
        // Meter boxes are given in design pixels and scaled with the same rounding as designRect.
        EXPECT_EQ (meters[0], designRect (W, H, 11.0f, 510.0f, 269.0f, 9.0f)) << label << ": input meter";
        EXPECT_EQ (meters[1], designRect (W, H, 646.0f, 510.0f, 248.0f, 9.0f)) << label << ": output meter";
        EXPECT_EQ (view.getPresetMenu().getBounds(), designRect (W, H, 555.0f, 9.0f, 339.0f, 29.0f)) << label << ": preset strip";
        EXPECT_TRUE (view.getPresetMenu().isShowing()) << label << ": preset strip";

        for (const auto& spot : artworkSpots)
        {
            // The artwork is averaged over the same fractional box at its own resolution, so the
            // two means compare although the sizes differ.
            const auto shown = meanColour ([&pixels] (int x, int y) { return juce::Colour (pixels.at (x, y)); },
                                           pixels.width, pixels.height, spot.box);
            // Where the artwork is translucent the window shows it over black.
            const auto drawn = meanColour ([&artwork] (int x, int y) { return juce::Colours::black.overlaidWith (artwork.getPixelAt (x, y)); },
                                           artwork.getWidth(), artwork.getHeight(), spot.box);
            // Six of 255 per channel allows for the resampling at each scale while still catching
            // a shifted or missing background.
            EXPECT_LE (largestChannelDifference (shown, drawn), 6)
                << label << ", " << spot.name << ": window shows " << shown.toDisplayString (false) << ", artwork has "
                << drawn.toDisplayString (false) << " (tolerance 6 of 255 per channel, box mean)";
        }
    }
}

// Opening and closing the editor must give back everything it took (run under LeakSanitizer and
// JUCE's leak detector). With a display it opens in a real window each time, without one it
// paints into an image.
TEST (EditorWindow, OpensAndClosesTwentyTimes)
{
    // Checked once, so all twenty rounds run in the same mode.
    const auto windowed = brelvacapture::displayAvailable();
    tolvo::PluginProcessor processor;

    for (int i = 0; i < 20; ++i)
    {
        // Cycles through the seven scales, so each scale is opened at least twice.
        processor.uiScale = scaleCases[(size_t) i % std::size (scaleCases)].scale;
        {
            tolvo::PluginEditor editor (processor);
            if (windowed)
                showInWindow (editor);
            else
                editor.createComponentSnapshot (editor.getLocalBounds());

            // Gives the window, or the snapshot, time to process its messages before the size
            // check and the close.
            runMessageLoopFor (30);
            EXPECT_EQ (editor.getWidth(), tolvo::PluginEditor::sizeForScale (processor.uiScale).x) << "opening " << i;
        }
        // Runs the messages left by the closed editor before the next one opens.
        runMessageLoopFor (10);
    }
}
