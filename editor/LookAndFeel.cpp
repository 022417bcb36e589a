/*
 * Draws the editor's controls from embedded artwork and a fixed colour table. drawRotarySlider
 * reads each slider's rotaryStyle property and hands it to one of three painters: small knobs made
 * of a knob image over a shadow image, the main knob drawn as a disc with a pointer, or the five
 * image knob styles, which draw a copy resampled to the knob's size and kept per style between
 * paints. drawImageButton and getMouseCursorFor read flag properties set on components, so a
 * component changes its look by changing its properties. Images that failed to load are skipped,
 * not drawn.
 */
#include "editor/LookAndFeel.h"

#include "editor/ComponentProperties.h"
#include "editor/ImagePreload.h"

#include <BinaryResources.h>

namespace tolvo
{
namespace
{
juce::Image loadImage (const void* data, int size)
{
    // ImageCache returns the image already decoded for this data when it holds one, so images
    // decoded before this look-and-feel is built are not decoded again; data that cannot be
    // decoded gives an invalid image, which the draw methods check.
    return juce::ImageCache::getFromMemory (data, size);
}

// Draws an image with the overlay rule of image buttons: the image itself unless the overlay is
// opaque, then, unless the overlay is fully transparent, its alpha silhouette in the overlay colour.
void drawWithOverlay (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform,
                      juce::Colour overlay, float opacity)
{
    if (! overlay.isOpaque())
    {
        g.setOpacity (opacity);
        g.drawImageTransformed (image, transform, false);
    }

    if (! overlay.isTransparent())
    {
        g.setColour (overlay);
        // Passing true fills the image's alpha channel with the current colour instead of drawing
        // its pixels, which is what makes the silhouette.
        g.drawImageTransformed (image, transform, true);
    }
}

bool isImageKnobStyle (const juce::String& style)
{
    return style == "knob1" || style == "knob2" || style == "knob3" || style == "knob4" || style == "knob5";
}
} // namespace

LookAndFeel::LookAndFeel()
    : typeface (juce::Typeface::createSystemTypefaceFor (BinaryResources::Lexend_ttf, (size_t) BinaryResources::Lexend_ttfSize)),
      smallKnobImage (loadImage (BinaryResources::rotary_small_png, BinaryResources::rotary_small_pngSize)),
      smallKnobOffImage (loadImage (BinaryResources::rotary_small_off_png, BinaryResources::rotary_small_off_pngSize)),
      shadowOnImage (loadImage (BinaryResources::shadow_on_png, BinaryResources::shadow_on_pngSize)),
      shadowOffImage (loadImage (BinaryResources::shadow_off_png, BinaryResources::shadow_off_pngSize)),
      knob1Image (loadImage (BinaryResources::knob_1_jaune_png, BinaryResources::knob_1_jaune_pngSize)),
      knob2Image (loadImage (BinaryResources::knob_2_jaune_png, BinaryResources::knob_2_jaune_pngSize)),
      knob2OffImage (loadImage (BinaryResources::knob_2_gris_png, BinaryResources::knob_2_gris_pngSize)),
      knob3Image (loadImage (BinaryResources::knob_3_jaune_png, BinaryResources::knob_3_jaune_pngSize)),
      knob3OffImage (loadImage (BinaryResources::knob_3_gris_png, BinaryResources::knob_3_gris_pngSize)),
      knob4Image (loadImage (BinaryResources::knob_4_png, BinaryResources::knob_4_pngSize)),
      knob5Image (loadImage (BinaryResources::knob_5_png, BinaryResources::knob_5_pngSize))
{
    const auto transparent = juce::Colours::transparentBlack;
    const juce::Colour grey (0xffa6a6a6), orange (0xffffaf06);

    // Bubbles, combo boxes and text editors get transparent outlines, so they draw no border;
    // their shape comes only from the backgrounds, such as the rounded text editor fill below.
    setColour (juce::BubbleComponent::backgroundColourId, grey);
    setColour (juce::BubbleComponent::outlineColourId, transparent);
    setColour (juce::ComboBox::outlineColourId, transparent);
    setColour (juce::ComboBox::focusedOutlineColourId, transparent);
    setColour (juce::ComboBox::backgroundColourId, transparent);
    setColour (juce::ComboBox::buttonColourId, orange);
    setColour (juce::ComboBox::arrowColourId, orange);
    setColour (juce::PopupMenu::backgroundColourId, grey);
    setColour (juce::PopupMenu::textColourId, juce::Colours::black);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff772020));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    setColour (juce::TextEditor::textColourId, juce::Colours::black);
    setColour (juce::TextEditor::highlightColourId, juce::Colours::white.darker (0.4f));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black.brighter (0.4f));
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    setColour (juce::TextEditor::shadowColourId, transparent);
    setColour (juce::TooltipWindow::textColourId, juce::Colours::black);
}

LookAndFeel::~LookAndFeel() = default;

juce::MouseCursor LookAndFeel::getMouseCursorFor (juce::Component& component)
{
    auto cursor = component.getMouseCursor();

    if (getFlagProperty (component, properties::mainComponent))
    {
        // The main component gets the hand only where isInPowerZone accepts the mouse position, so
        // only part of that component shows it.
        if (isInPowerZone (component.getMouseXYRelative(), component.getWidth(), component.getHeight()))
            cursor = juce::MouseCursor::PointingHandCursor;
    }
    else if (getFlagProperty (component, properties::componentCursor))
    {
        cursor = juce::MouseCursor::PointingHandCursor;
    }

    // ParentCursor means "use the parent's cursor"; the loop climbs until it meets any other
    // cursor, and returns ParentCursor as it stands when it runs out of parents.
    for (auto* parent = component.getParentComponent(); cursor == juce::MouseCursor::ParentCursor && parent != nullptr;
         parent = parent->getParentComponent())
        cursor = parent->getMouseCursor();

    return cursor;
}

void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    // The corner radius is 15% of the height: a 20 pixel high editor gets 3 pixel corners.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 0.15f * (float) height);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // A slider whose rotaryStyle is missing or names no known style is not drawn at all, because
    // none of the branches below matches.
    const auto style = slider.getProperties()[properties::rotaryStyle].toString();
    // Small and main knobs use the largest square centred in the bounds: a 100 x 60 area at x = 0
    // gives side 60 and left 20. Image knobs get the uncentred x and y and place themselves
    // through their own properties.
    const auto side = (float) juce::jmin (width, height);
    const auto left = (float) x + ((float) width - side) / 2.0f;
    const auto top = (float) y + ((float) height - side) / 2.0f;

    if (style == "mid" || style == "tiny" || style == "small" || style == "bipolar")
        drawSmallKnob (g, style, left, top, side, sliderPos);
    else if (style == "main")
        drawMainKnob (g, left, top, side, sliderPos, rotaryStartAngle, rotaryEndAngle);
    else if (isImageKnobStyle (style))
        drawImageKnob (g, style, x, y, side, sliderPos, slider);
}

void LookAndFeel::drawSmallKnob (juce::Graphics& g, const juce::String& style, float left, float top, float side,
                                 float sliderPos)
{
    // Both on images set the scale of the transforms, so nothing is drawn without them; the off
    // images are checked only when chosen.
    if (! smallKnobImage.isValid() || ! shadowOnImage.isValid())
        return;

    // With side 50, d is 1: the knob sits 1 pixel right of and above the square, and the unrotated
    // shadow starts 3 pixels lower with side 46, scaled from the on shadow's size even when the
    // off shadow is drawn.
    const auto d = 0.02f * side;
    const auto knobLeft = left + d, knobTop = top - d;
    const auto shadowTop = top + 3.0f * d;
    const auto shadowSide = juce::jmax (side - 4.0f * d, 0.0f);

    // Scale the image to side x side, move it into place, then turn it about its own centre by
    // rotaryRange times the position, 0 to 270 degrees clockwise.
    const auto knobTransform = juce::AffineTransform::scale (side / (float) smallKnobImage.getWidth(),
                                                             side / (float) smallKnobImage.getHeight())
                                   .translated (knobLeft, knobTop)
                                   .rotated (juce::degreesToRadians (rotaryRange * sliderPos),
                                             knobLeft + side / 2.0f, knobTop + side / 2.0f);
    const auto shadowTransform = juce::AffineTransform::scale (shadowSide / (float) shadowOnImage.getWidth(),
                                                               shadowSide / (float) shadowOnImage.getHeight())
                                     .translated (knobLeft, shadowTop);

    // A knob at its minimum switches to the off images, except the bipolar style, which always
    // uses the on images.
    const auto off = sliderPos <= 0.0f && style != "bipolar";
    const auto& shadow = off ? shadowOffImage : shadowOnImage;
    const auto& knob = off ? smallKnobOffImage : smallKnobImage;

    if (shadow.isValid())
        g.drawImageTransformed (shadow, shadowTransform);

    if (knob.isValid())
        g.drawImageTransformed (knob, knobTransform);
}

void LookAndFeel::drawMainKnob (juce::Graphics& g, float left, float top, float side, float sliderPos,
                                float rotaryStartAngle, float rotaryEndAngle)
{
    g.setColour (juce::Colour (0xffeca000));
    g.fillEllipse (left, top, side, side);

    // The pointer is a triangle about 12% of the side wide and 11% high, first centred on the disc
    // with its tip upwards.
    const auto pointerWidth = (float) (0.119 * (double) side);
    const auto pointerHeight = (float) (0.107 * (double) side);
    const auto pointerX = left + (side - pointerWidth) / 2.0f;
    const auto pointerY = top + (side - pointerHeight) / 2.0f;
    const auto centreX = left + side / 2.0f, centreY = top + side / 2.0f;

    juce::Path pointer;
    pointer.addTriangle (pointerX, pointerY + pointerHeight,
                         pointerX + pointerWidth, pointerY + pointerHeight,
                         pointerX + pointerWidth / 2.0f, pointerY);

    // Laid on its side, pushed out to the rim, then turned to the slider's angle, so it points
    // outwards wherever it sits.
    const auto angle = juce::jmap (sliderPos, rotaryStartAngle, rotaryEndAngle);
    // After the first two steps the pointer lies 38% of the side left of centre; the last turn
    // adds 90 degrees, so an angle of 0 puts it straight above the centre.
    pointer.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centreX, centreY)
                                .translated (-0.38f * side, 0.0f)
                                .rotated (angle + juce::MathConstants<float>::halfPi, centreX, centreY));

    g.setColour (juce::Colours::white);
    g.fillPath (pointer.createPathWithRoundedCorners (3.0f));
}

float LookAndFeel::imageKnobAngle (const juce::String& style, float sliderPos)
{
    // Worked values: knob1 to knob4 run from -2.6507 rad at position 0 through 0 at 0.5 to +2.6507
    // at 1, about 152 degrees either side of upright; knob5 uses the factor 1.1 and spans -2.5918
    // to +2.5918. The factor 0.0174533 turns degrees into radians.
    const auto degrees = 270.0f * sliderPos;

    if (style == "knob5")
        return (degrees * 1.1f) * 0.0174533f - 2.591814f;

    if (isImageKnobStyle (style))
        return (degrees * 1.125f) * 0.0174533f - 2.6507187f;

    return 0.0f;
}

juce::Image LookAndFeel::getKnobCache (const juce::String& style, bool grey) const
{
    // knob1, knob4 and knob5 have no grey variant, so grey is ignored for them.
    if (style == "knob1") return knob1Cache;
    if (style == "knob2") return grey ? knob2OffCache : knob2Cache;
    if (style == "knob3") return grey ? knob3OffCache : knob3Cache;
    if (style == "knob4") return knob4Cache;
    if (style == "knob5") return knob5Cache;
    return {};
}

void LookAndFeel::drawImageKnob (juce::Graphics& g, const juce::String& style, int x, int y, float side,
                                 float sliderPos, const juce::Slider& slider)
{
    const auto offsetX = getFloatProperty (slider, properties::floatX);
    const auto offsetY = getFloatProperty (slider, properties::floatY);
    auto drawnWidth = getFloatProperty (slider, properties::floatWidth);
    auto drawnHeight = getFloatProperty (slider, properties::floatHeight);

    // A width or height of 0 falls back to the slider's square side; negative values are then
    // clamped to 0.
    if (drawnWidth == 0.0f)
        drawnWidth = side;

    if (drawnHeight == 0.0f)
        drawnHeight = side;

    drawnWidth = juce::jmax (drawnWidth, 0.0f);
    drawnHeight = juce::jmax (drawnHeight, 0.0f);

    // The defaults are knob1's; offSource and offCache stay null for styles without a grey
    // variant, and that null is what turns off the grey path below.
    juce::Image* source = &knob1Image;
    juce::Image* cache = &knob1Cache;
    juce::Image* offSource = nullptr;
    juce::Image* offCache = nullptr;

    if (style == "knob2")      { source = &knob2Image; cache = &knob2Cache; offSource = &knob2OffImage; offCache = &knob2OffCache; }
    else if (style == "knob3") { source = &knob3Image; cache = &knob3Cache; offSource = &knob3OffImage; offCache = &knob3OffCache; }
    else if (style == "knob4") { source = &knob4Image; cache = &knob4Cache; }
    else if (style == "knob5") { source = &knob5Image; cache = &knob5Cache; }

    // One cache per style, shared by every knob of that style: knobs of a style share a size, so
    // the artwork is resampled once per UI scale rather than per knob or per paint, and an editor
    // reopened at that scale finds it already made.
    const auto cacheWidth = (int) std::ceil (drawnWidth);
    const auto cacheHeight = (int) std::ceil (drawnHeight);

    // The cache is remade when it is null or its width no longer matches; a drawn width of 64.3
    // gives a 65 pixel cache. The grey copy is remade with it, so both keep one size.
    if (cache->isNull() || cache->getWidth() != cacheWidth)
    {
        *cache = resizedArtwork (*source, cacheWidth, cacheHeight);

        if (offCache != nullptr)
            *offCache = resizedArtwork (*offSource, cacheWidth, cacheHeight);
    }

    // Only knob2 and knob3 turn grey, and only at position 0 or below.
    const auto& image = (sliderPos <= 0.0f && offCache != nullptr) ? *offCache : *cache;

    if (image.isNull())
        return;

    const auto imageWidth = (float) image.getWidth(), imageHeight = (float) image.getHeight();
    // The cached image turns about its own centre, is scaled from its whole-pixel size back to the
    // drawn size (65 to 64.3 in the example above), then moves to x, y plus the slider's float
    // offsets.
    const auto transform = juce::AffineTransform::rotation (imageKnobAngle (style, sliderPos), imageWidth / 2.0f, imageHeight / 2.0f)
                               .scaled (drawnWidth / imageWidth, drawnHeight / imageHeight)
                               .translated ((float) x + offsetX, (float) y + offsetY);

    g.drawImageTransformed (image, transform);
}

void LookAndFeel::drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW, int imageH,
                                   const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button)
{
    if (! button.isEnabled())
        imageOpacity *= 0.3f;

    auto drawOverlaid = [&] (const juce::Image& picture, juce::Colour overlay)
    {
        if (picture.isNull())
            return;

        // Each picture is stretched to fill the given image rectangle, whatever its own aspect
        // ratio.
        const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                   .getTransformToFit (picture.getBounds().toFloat(),
                                                       juce::Rectangle<int> (imageX, imageY, imageW, imageH).toFloat());
        drawWithOverlay (g, picture, transform, overlay, imageOpacity);
    };

    // Buttons without the styleText flag draw the image passed in for the current state with the
    // supplied overlay colour.
    if (! getFlagProperty (button, properties::styleText))
    {
        if (image != nullptr)
            drawOverlaid (*image, overlayColour);

        return;
    }

    const juce::Colour pressedGrey (0xff808080);
    const auto hoveredGrey = pressedGrey.brighter (0.2f);
    const auto hovered = button.isOver();

    // A toggled button that is hovered but not pressed shows its over image, or the normal one
    // when it has none; toggled and pressed shows the given image in the darker grey; an untoggled
    // one shows the normal image, in the lighter grey while hovered. The greys are opaque, so
    // those cases draw only a grey silhouette.
    if (button.getToggleState())
    {
        if (hovered && ! button.isDown())
        {
            const auto over = button.getOverImage();
            drawOverlaid (over.isValid() ? over : button.getNormalImage(), overlayColour);
        }
        else if (image != nullptr)
        {
            drawOverlaid (*image, hovered ? pressedGrey : overlayColour);
        }
    }
    else
    {
        drawOverlaid (button.getNormalImage(), hovered ? hoveredGrey : overlayColour);
    }
}
} // namespace tolvo
