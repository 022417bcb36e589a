/*
 * Builds the plugin's editor: knobs and toggle buttons bound to the processor's parameters, level
 * meters, a preset menu, a bypass overlay and a de-esser LED. resized lays everything out as
 * fractions of the current width and height and resamples the artwork to the new sizes. paint
 * draws the background and a face picked from the main knob's value. A 100 ms timer polls the
 * bypass parameter and the de-esser reduction. Preset-menu scale changes are passed on to the
 * processor.
 */
#include "editor/BrelvaEditor.h"

#include "editor/ComponentProperties.h"
#include "editor/ImagePreload.h"
#include "editor/Links.h"

#include <BinaryResources.h>

#include <cmath>

// An embedded PNG by its resource name, decoded once and then shared through the image cache.
#define BRELVA_IMAGE(name) juce::ImageCache::getFromMemory (BinaryResources::name, BinaryResources::name##Size)

namespace tolvo
{
namespace
{
// Rounds to the nearest integer; every pixel position in the layout goes through it.
int nearest (float value)
{
    return juce::roundToInt (value);
}

// An id with no parameter reads 0, which the callers treat as off.
float rawValue (PluginProcessor& processor, const juce::String& id)
{
    const auto* value = processor.apvts.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

// Copies the note names into the list that the delay button shows.
juce::StringArray makeDelayNoteNames()
{
    juce::StringArray names;

    for (auto* name : delayNoteNames)
        names.add (name);

    return names;
}

// Not toggled, the image is drawn under the opaque grey overlay, on hover too. Pressed or toggled
// on, it is drawn with no overlay.
void setEnableImages (juce::ImageButton& button, const juce::Image& image)
{
    const juce::Colour grey (0xff808080);
    const auto clear = juce::Colours::white.withAlpha ((juce::uint8) 0);
    button.setImages (false, true, false, image, 1.0f, grey, image, 1.0f, grey, image, 1.0f, clear, 0.0f);
}
} // namespace

// Text is 12 points times the UI scale, in half-transparent white, centred.
void styleFooterLabel (juce::Label& label, float scale)
{
    label.setFont (juce::Font().withPointHeight (12.0f * scale));
    label.setColour (juce::Label::textColourId, juce::Colour (0x80ffffff));
    label.setJustificationType (juce::Justification::centred);
}

// The label fills the middle third of the width, sits 2 px above the bottom and is 3% of the
// height less 4 px. Example 903 x 529: m = 15 and d = 297, giving bounds (297, 512, 309, 11).
void placeFooterLabel (juce::Component& view, juce::Label& label, float scale)
{
    label.setFont (juce::Font().withPointHeight (12.0f * scale));

    const auto width = view.getWidth(), height = view.getHeight();
    const auto m = juce::jmin (height, (int) (0.03f * (float) height));
    const auto d = (int) (0.33f * (float) width);
    label.setBounds (d, height - m - 2, juce::jmax (width - 2 * d, 0), m >= 5 ? m - 4 : 0);
}

// Both images are resampled to the button's current size. Off shows the on artwork greyed, hover
// shows the over artwork, and on or pressed shows the on artwork plainly.
void setButtonImages (juce::ImageButton& button, const juce::Image& overImage, const juce::Image& onImage)
{
    const auto over = resizedArtwork (overImage, button.getWidth(), button.getHeight());
    const auto on = resizedArtwork (onImage, button.getWidth(), button.getHeight());
    const juce::Colour grey (0xff808080);
    const auto clear = juce::Colours::white.withAlpha ((juce::uint8) 0);

    button.setImages (false, true, false, on, 1.0f, grey, over, 1.0f, clear, on, 1.0f, clear, 0.0f);
}

BrelvaEditor::BrelvaEditor (PluginProcessor& processorToUse, EditorSources sources)
    : processor (processorToUse),
      readDeEss (std::move (sources.readDeEss)),
      versionLabel ("Version", juce::String ("v") + JucePlugin_VersionString),
      inputLevelMeter (processorToUse.inputMeter, 1),
      outputLevelMeter (processorToUse.outputMeter, 0),
      presetMenu (sources.presetManager),
      backgroundImage (BRELVA_IMAGE (background_png)),
      delayNoteNames (makeDelayNoteNames()),
      delayButton (defaultDelayNoteIndex, delayNoteNames),
      delayButtonAttachment (processorToUse.apvts, paramIds::delayTime, delayButton),
      mainKnob (processorToUse.apvts, paramIds::main, "knob5"),
      band1Knob (processorToUse.apvts, paramIds::band1Gain, "knob1"),
      band2Knob (processorToUse.apvts, paramIds::band2Gain, "knob1"),
      band3Knob (processorToUse.apvts, paramIds::band3Gain, "knob1"),
      airKnob (processorToUse.apvts, paramIds::airEqIntensity, "knob1"),
      deEssKnob (processorToUse.apvts, paramIds::deesserThreshold, "knob2"),
      chorusKnob (processorToUse.apvts, paramIds::chorus, "knob2"),
      driveKnob (processorToUse.apvts, paramIds::drive, "knob2"),
      phoneKnob (processorToUse.apvts, paramIds::telephone, "knob2"),
      doublerKnob (processorToUse.apvts, paramIds::doublerIntensity, "knob2"),
      delayMixKnob (processorToUse.apvts, paramIds::delayMix, "knob2"),
      delayFeedbackKnob (processorToUse.apvts, paramIds::delayFeedback, "knob3"),
      delayFilterKnob (processorToUse.apvts, paramIds::delayFilter, "knob3"),
      shortLevelKnob (processorToUse.apvts, paramIds::reverbGainShort, "knob2"),
      smallLevelKnob (processorToUse.apvts, paramIds::reverbGainSmall, "knob2"),
      bigLevelKnob (processorToUse.apvts, paramIds::reverbGainBig, "knob2"),
      lushLevelKnob (processorToUse.apvts, paramIds::reverbGainLush, "knob2"),
      inputGainKnob (processorToUse.apvts, paramIds::inputGain, "knob4"),
      outputGainKnob (processorToUse.apvts, paramIds::outputGain, "knob4")
{
    auto& state = processor.apvts;
    // A parameter id with no parameter gives a null attachment, so that button simply stays
    // unbound.
    auto attach = [&state] (const juce::String& id, juce::Button& button) -> std::unique_ptr<juce::ButtonParameterAttachment>
    {
        if (auto* parameter = state.getParameter (id))
            return std::make_unique<juce::ButtonParameterAttachment> (*parameter, button, state.undoManager);

        return {};
    };

    // These pair up by index with buttonAttachments, which must have no more entries than these
    // nine.
    const std::pair<const juce::String*, juce::Button*> bindings[] = {
        { &paramIds::delayPingPong, &pingPongButton },        { &paramIds::eqSection, &eqSectionButton },
        { &paramIds::fxSection, &fxSectionButton },           { &paramIds::delaySection, &delaySectionButton },
        { &paramIds::reverbSection, &reverbSectionButton },   { &paramIds::reverbEnableShort, &shortEnableButton },
        { &paramIds::reverbEnableSmall, &smallEnableButton }, { &paramIds::reverbEnableBig, &bigEnableButton },
        { &paramIds::reverbEnableLush, &lushEnableButton },
    };

    for (size_t i = 0; i < buttonAttachments.size(); ++i)
        buttonAttachments[i] = attach (*bindings[i].first, *bindings[i].second);

    bypassAttachment = attach (paramIds::bypass, bypassButton);

    // Styled at scale 1 for now; resized restyles the label at the processor's UI scale.
    styleFooterLabel (versionLabel, 1.0f);
    addAndMakeVisible (versionLabel);

    addAndMakeVisible (inputLevelMeter);
    addAndMakeVisible (outputLevelMeter);
    addAndMakeVisible (presetMenu);

    setupImageButton (eqSectionButton, BRELVA_IMAGE (EQ_over_png), BRELVA_IMAGE (EQ_on_png), false);
    setupImageButton (fxSectionButton, BRELVA_IMAGE (FX_over_png), BRELVA_IMAGE (FX_on_png), false);
    setupImageButton (delaySectionButton, BRELVA_IMAGE (DLY_over_png), BRELVA_IMAGE (DLY_on_png), false);
    setupImageButton (reverbSectionButton, BRELVA_IMAGE (REV_over_png), BRELVA_IMAGE (REV_on_png), false);

    for (auto* knob : { &band1Knob, &band2Knob, &band3Knob, &airKnob, &deEssKnob, &chorusKnob, &driveKnob, &phoneKnob,
                        &doublerKnob, &delayMixKnob, &delayFeedbackKnob, &delayFilterKnob, &shortLevelKnob,
                        &smallLevelKnob, &bigLevelKnob, &lushLevelKnob })
        addKnob (*knob);

    // The enable buttons use one image for every state and keep the grey overlay while hovered.
    setupImageButton (shortEnableButton, BRELVA_IMAGE (short_ON_png), BRELVA_IMAGE (short_ON_png), true);
    setupImageButton (smallEnableButton, BRELVA_IMAGE (small_ON_png), BRELVA_IMAGE (small_ON_png), true);
    setupImageButton (bigEnableButton, BRELVA_IMAGE (big_ON_png), BRELVA_IMAGE (big_ON_png), true);
    setupImageButton (lushEnableButton, BRELVA_IMAGE (lush_ON_png), BRELVA_IMAGE (lush_ON_png), true);

    addKnob (inputGainKnob);
    addKnob (outputGainKnob);
    addKnob (mainKnob);

    // The face follows the main knob.
    mainKnob.onValueChange = [this] { repaint(); };

    // Seven faces, indexed 0..6 as faceIndexFor returns them.
    faceImages = { BRELVA_IMAGE (face_0_png), BRELVA_IMAGE (face_1_png), BRELVA_IMAGE (face_2_png), BRELVA_IMAGE (face_3_png),
                   BRELVA_IMAGE (face_4_png), BRELVA_IMAGE (face_5_png), BRELVA_IMAGE (face_6_png) };
    buttonOnImage = BRELVA_IMAGE (button_on_png);
    buttonOffImage = BRELVA_IMAGE (button_off_png);

    const auto clear = juce::Colours::transparentBlack;
    pingPongButton.setImages (true, true, true, buttonOffImage, 1.0f, clear, {}, 1.0f, clear, buttonOnImage, 1.0f, clear, 0.0f);
    pingPongButton.setClickingTogglesState (true);
    addAndMakeVisible (pingPongButton);
    addAndMakeVisible (delayButton);
    setFlagProperty (pingPongButton, properties::componentCursor, true);
    setFlagProperty (delayButton, properties::componentCursor, true);

    // Hidden: it is switched by a click in the power zone and handed to the overlay, whose initial
    // visibility comes from the parameter.
    addChildComponent (bypassButton);

    bypassOverlay = std::make_unique<BypassedEditor> (BRELVA_IMAGE (bypassed_png), bypassButton);
    setFlagProperty (*bypassOverlay, properties::mainComponent, true);
    addAndMakeVisible (*bypassOverlay);
    bypassOverlay->setVisible (rawValue (processor, paramIds::bypass) != 0.0f);

    // The timer drives the overlay's visibility and the LED, so changes made to the parameter from
    // outside still show up here.
    startTimer (100);
    bypassButton.addListener (this);
    setFlagProperty (*this, properties::mainComponent, true);
    presetMenu.addChangeListener (this);

    // Last child, so the LED shows above the bypass overlay.
    addAndMakeVisible (deEssLed);
}

// Stops the timer and removes listeners first, so that no callback reaches a half-destroyed
// editor. This removes every listener on the preset menu, not only this editor.
BrelvaEditor::~BrelvaEditor()
{
    stopTimer();
    presetMenu.removeAllChangeListeners();
    bypassButton.removeListener (this);
}

// The images set here are unscaled. loadButtonImages later replaces the section and enable images
// with copies sized to the buttons.
void BrelvaEditor::setupImageButton (juce::ImageButton& button, const juce::Image& overImage, const juce::Image& onImage,
                                     bool sameOverlayOnHover)
{
    const juce::Colour grey (0xff808080);
    const auto clear = juce::Colours::white.withAlpha ((juce::uint8) 0);

    button.setImages (false, true, false,
                      onImage, 1.0f, grey,
                      overImage, 1.0f, sameOverlayOnHover ? grey : clear,
                      onImage, 1.0f, clear,
                      0.0f);
    button.setClickingTogglesState (true);
    addAndMakeVisible (button);
    setFlagProperty (button, properties::styleText, true);
    setFlagProperty (button, properties::componentCursor, true);
}

void BrelvaEditor::addKnob (Rotary& knob)
{
    // The value pops up in this editor while dragging and on hover; a hover popup goes away after
    // 2000 ms.
    knob.setPopupDisplayEnabled (true, true, this, 2000);
    addAndMakeVisible (knob);
}

void BrelvaEditor::placeKnob (juce::Component& knob, float x, float y, float side)
{
    // The integer bounds cover the whole float square, and the fractional offset and exact side
    // are kept in the knob's properties. Example: x = 10.4 and side 20.3 give left 10, width
    // ceil(20.7) = 21 and offset 0.4.
    const auto left = std::floor (x), top = std::floor (y);
    knob.setBounds ((int) left, (int) top, (int) std::ceil (x + side - left), (int) std::ceil (y + side - top));
    setFloatX (knob, x - left);
    setFloatY (knob, y - top);
    setFloatWidth (knob, side);
    setFloatHeight (knob, side);
}

void BrelvaEditor::resized()
{
    const auto W = (float) getWidth(), H = (float) getHeight();

    // Each side is the smaller of a width share and a height share, so knobs stay square whatever
    // the aspect ratio.
    placeKnob (mainKnob, 0.262525f * W, 0.332462f * H, juce::jmin (0.19795f * W, 0.345075f * H));

    const auto bandSide = juce::jmin (0.04588f * W, 0.07998f * H);
    placeKnob (band1Knob, 0.60056f * W, 0.11576f * H, bandSide);
    placeKnob (band2Knob, 0.70706f * W, 0.11576f * H, bandSide);
    placeKnob (band3Knob, 0.81306f * W, 0.11576f * H, bandSide);
    placeKnob (airKnob, 0.91956f * W, 0.11576f * H, bandSide);

    const auto fxSide = juce::jmin (0.04366f * W, 0.07611f * H);
    placeKnob (deEssKnob, 0.59617f * W, 0.291645f * H, fxSide);
    placeKnob (driveKnob, 0.67817f * W, 0.291645f * H, fxSide);
    placeKnob (phoneKnob, 0.75987f * W, 0.291645f * H, fxSide);
    placeKnob (doublerKnob, 0.84177f * W, 0.291645f * H, fxSide);
    placeKnob (chorusKnob, 0.92507f * W, 0.291645f * H, fxSide);
    placeKnob (delayMixKnob, 0.61167f * W, 0.605645f * H, fxSide);

    const auto delaySide = juce::jmin (0.03256f * W, 0.05676f * H);
    placeKnob (delayFeedbackKnob, 0.74572f * W, 0.59042f * H, delaySide);
    placeKnob (delayFilterKnob, 0.74572f * W, 0.67002f * H, delaySide);

    // u is 0.0512 H. At H = 529, u is about 27.08, the delay button is 108 x 37 and the ping-pong
    // button is 49 px square.
    const auto u = 0.064f * H * 0.8f;
    delayButton.setBounds (nearest (0.925f * W - 0.0110742f * W - 2.0f * u),
                           nearest (0.647f * H - 0.033f * H * 0.5f - 0.34f * 4.0f * u * 0.5f),
                           nearest (4.0f * u), nearest (0.34f * 4.0f * u));
    const auto pingPongSide = nearest (1.8f * u);
    pingPongButton.setBounds (nearest (0.925f * W + 0.0199336f * W - 0.9f * u),
                              nearest (0.033f * H * 1.7f + 0.647f * H - 0.9f * u), pingPongSide, pingPongSide);

    placeKnob (shortLevelKnob, 0.59617f * W, 0.771945f * H, fxSide);
    placeKnob (smallLevelKnob, 0.70367f * W, 0.771945f * H, fxSide);
    placeKnob (bigLevelKnob, 0.81097f * W, 0.771945f * H, fxSide);
    placeKnob (lushLevelKnob, 0.91707f * W, 0.771945f * H, fxSide);

    const auto enableTop = nearest (0.856f * H), enableWidth = nearest (0.0481728f * W), enableHeight = nearest (0.0510397f * H);
    shortEnableButton.setBounds (nearest (0.5935f * W), enableTop, enableWidth, enableHeight);
    smallEnableButton.setBounds (nearest (0.702f * W), enableTop, enableWidth, enableHeight);
    bigEnableButton.setBounds (nearest (0.809f * W), enableTop, enableWidth, enableHeight);
    lushEnableButton.setBounds (nearest (0.915f * W), enableTop, enableWidth, enableHeight);

    const auto sectionWidth = 0.106f * W, sectionHeight = 0.13f * H;
    // Centres a 0.106 W x 0.13 H button on (cx, cy), moved down by k times its own height. Example
    // H = 529, EQ: top = 84.1 + 6.9 - 34.4, which rounds to 57.
    auto placeSection = [&] (juce::Component& button, float cx, float cy, float k)
    {
        button.setBounds (nearest (cx - sectionWidth / 2.0f), nearest (cy + k * sectionHeight - sectionHeight / 2.0f),
                          nearest (sectionWidth), nearest (sectionHeight));
    };
    placeSection (eqSectionButton, 0.5205f * W, 0.159f * H, 0.1f);
    placeSection (fxSectionButton, 0.5458f * W, 0.329f * H, 0.134f);
    placeSection (delaySectionButton, 0.553f * W, 0.647f * H, 0.125f);
    placeSection (reverbSectionButton, 0.528f * W, 0.811f * H, 0.17f);

    // Every image this layout shows at a new size is resampled at once, in parallel, before the
    // artwork and the overlay take theirs.
    prepareResizedArtwork ({ { backgroundImage, getWidth(), getHeight() },
                             { bypassOverlay->getSourceImage(), getWidth(), getHeight() },
                             { BRELVA_IMAGE (EQ_over_png), eqSectionButton.getWidth(), eqSectionButton.getHeight() },
                             { BRELVA_IMAGE (EQ_on_png), eqSectionButton.getWidth(), eqSectionButton.getHeight() },
                             { BRELVA_IMAGE (FX_over_png), fxSectionButton.getWidth(), fxSectionButton.getHeight() },
                             { BRELVA_IMAGE (FX_on_png), fxSectionButton.getWidth(), fxSectionButton.getHeight() },
                             { BRELVA_IMAGE (DLY_over_png), delaySectionButton.getWidth(), delaySectionButton.getHeight() },
                             { BRELVA_IMAGE (DLY_on_png), delaySectionButton.getWidth(), delaySectionButton.getHeight() },
                             { BRELVA_IMAGE (REV_over_png), reverbSectionButton.getWidth(), reverbSectionButton.getHeight() },
                             { BRELVA_IMAGE (REV_on_png), reverbSectionButton.getWidth(), reverbSectionButton.getHeight() },
                             { BRELVA_IMAGE (short_ON_png), shortEnableButton.getWidth(), shortEnableButton.getHeight() },
                             { BRELVA_IMAGE (small_ON_png), smallEnableButton.getWidth(), smallEnableButton.getHeight() },
                             { BRELVA_IMAGE (big_ON_png), bigEnableButton.getWidth(), bigEnableButton.getHeight() },
                             { BRELVA_IMAGE (lush_ON_png), lushEnableButton.getWidth(), lushEnableButton.getHeight() } });

    // A resize that keeps the width keeps the old scaled artwork.
    if (scaledBackground.isNull() || scaledBackground.getWidth() != getWidth())
        scaledBackground = resizedArtwork (backgroundImage, getWidth(), getHeight());

    // The overlay covers the whole editor.
    bypassOverlay->setBounds (getLocalBounds());

    const auto knobSide = juce::jmin (0.02664f * W, 0.04644f * H);
    placeKnob (inputGainKnob, 0.31718f * W, 0.94508f * H, knobSide);
    placeKnob (outputGainKnob, 0.68018f * W, 0.94508f * H, knobSide);

    // The preset menu lays its label out at the scale in use, so it must know it before it is placed.
    presetMenu.uiScale = processor.uiScale;
    // Maps a rectangle given in a 903 x 529 design space onto the current size. At 1806 x 1058,
    // the input meter's (11, 510, 269, 9) becomes (22, 1020, 538, 18).
    auto design = [W, H] (float x, float y, float w, float h)
    {
        return juce::Rectangle<int> (nearest (x / 903.0f * W), nearest (y / 529.0f * H), nearest (w / 903.0f * W), nearest (h / 529.0f * H));
    };
    inputLevelMeter.setBounds (design (11.0f, 510.0f, 269.0f, 9.0f));
    outputLevelMeter.setBounds (design (646.0f, 510.0f, 248.0f, 9.0f));
    presetMenu.setBounds (design (555.0f, 9.0f, 339.0f, 29.0f));
    // mouseDown tests clicks against this rectangle.
    logoArea = design (782.0f, 277.0f, 89.0f, 26.0f);

    styleFooterLabel (versionLabel, processor.uiScale);
    placeFooterLabel (*this, versionLabel, processor.uiScale);

    // Must follow every setBounds above, because the images are resampled to each button's current
    // size.
    loadButtonImages();

    // The LED's side is 0.6% of the smaller dimension (3 px at 903 x 529), centred on (0.595 W,
    // 0.29 H).
    const auto ledSide = nearest (juce::jmin (0.006f * W, 0.006f * H));
    deEssLed.setBounds (nearest (0.595f * W - (float) ledSide / 2.0f), nearest (0.29f * H - (float) ledSide / 2.0f), ledSide, ledSide);
}

void BrelvaEditor::loadButtonImages()
{
    setButtonImages (eqSectionButton, BRELVA_IMAGE (EQ_over_png), BRELVA_IMAGE (EQ_on_png));
    setButtonImages (fxSectionButton, BRELVA_IMAGE (FX_over_png), BRELVA_IMAGE (FX_on_png));
    setButtonImages (delaySectionButton, BRELVA_IMAGE (DLY_over_png), BRELVA_IMAGE (DLY_on_png));
    setButtonImages (reverbSectionButton, BRELVA_IMAGE (REV_over_png), BRELVA_IMAGE (REV_on_png));

    auto sized = [] (const juce::Image& image, const juce::Component& button)
    {
        return resizedArtwork (image, button.getWidth(), button.getHeight());
    };
    setEnableImages (shortEnableButton, sized (BRELVA_IMAGE (short_ON_png), shortEnableButton));
    setEnableImages (smallEnableButton, sized (BRELVA_IMAGE (small_ON_png), smallEnableButton));
    setEnableImages (bigEnableButton, sized (BRELVA_IMAGE (big_ON_png), bigEnableButton));
    setEnableImages (lushEnableButton, sized (BRELVA_IMAGE (lush_ON_png), lushEnableButton));
}

// The thresholds are float values widened to double, so a knob value that came from 0.2f gets face
// 2, not 1. Zero or below gives face 0 and 0.99f or above gives face 6; for example, 0.5 gives
// face 3.
int BrelvaEditor::faceIndexFor (double value)
{
    if (value <= 0.0) return 0;
    if (value < (double) 0.2f) return 1;
    if (value < (double) 0.4f) return 2;
    if (value < (double) 0.6f) return 3;
    if (value < (double) 0.8f) return 4;
    if (value < (double) 0.99f) return 5;
    return 6;
}

int BrelvaEditor::getCurrentFace() const
{
    return faceIndexFor (mainKnob.getValue());
}

void BrelvaEditor::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (scaledBackground.isValid())
        g.drawImage (scaledBackground, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    // faceIndexFor returns 0..6, within the seven faces loaded in the constructor.
    const auto& face = faceImages[(size_t) getCurrentFace()];

    if (face.isValid())
    {
        const auto width = (float) getWidth(), height = (float) getHeight();
        // The face is scaled to fit both dimensions, anchored at the left edge and centred
        // vertically.
        const auto scale = juce::jmin (width / (float) face.getWidth(), height / (float) face.getHeight());
        g.drawImageTransformed (face, juce::AffineTransform::scale (scale)
                                          .translated (0.0f, (height - (float) face.getHeight() * scale) / 2.0f));
    }
}

void BrelvaEditor::timerCallback()
{
    bypassOverlay->setVisible (rawValue (processor, paramIds::bypass) != 0.0f);

    auto target = 0.0f;

    // The LED stays dark while the de-esser threshold parameter is 0 or below, or when there is no
    // reader.
    if (rawValue (processor, paramIds::deesserThreshold) > 0.0f && readDeEss != nullptr)
    {
        const auto reduction = readDeEss();
        // Brightness grows with the deeper of the two reductions: -2 dB gives 0.5, and -4 dB or
        // deeper gives full brightness.
        target = juce::jlimit (0.0f, 1.0f, -0.25f * juce::jmin (reduction.highDb, reduction.midDb));
    }

    // The LED repaints only when its level moves by more than 0.01, not on every tick.
    if (std::abs (target - deEssLed.level) > 0.01f)
    {
        deEssLed.level = target;
        deEssLed.repaint();
    }
}

void BrelvaEditor::mouseDown (const juce::MouseEvent& event)
{
    // Clicks that land on child components are ignored here.
    if (event.eventComponent != this)
        return;

    // The notification reaches buttonClicked, which shows the overlay.
    if (isInPowerZone (event.getPosition(), getWidth(), getHeight()))
        bypassButton.setToggleState (true, juce::sendNotification);

    if (logoArea.toFloat().contains (event.position))
        externalLaunchers().openAddress (links::social);
}

void BrelvaEditor::mouseMove (const juce::MouseEvent&)
{
}

void BrelvaEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the preset menu's broadcasts are handled.
    if (source != &presetMenu)
        return;

    // The menu's UI scale goes to the processor, and the change is passed on to this editor's own
    // listeners.
    processor.uiScale = presetMenu.uiScale;
    sendChangeMessage();
}

void BrelvaEditor::buttonClicked (juce::Button* button)
{
    // The overlay follows the bypass button's toggle state.
    if (button == &bypassButton)
        bypassOverlay->setVisible (bypassButton.getToggleState());
}
} // namespace tolvo

#undef BRELVA_IMAGE
