#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/BypassedEditor.h"
#include "editor/DelayButton.h"
#include "editor/LedIndicator.h"
#include "editor/LevelMeter.h"
#include "editor/PresetMenu.h"
#include "editor/Rotary.h"
#include "plugin/PluginProcessor.h"

#include <array>
#include <functional>
#include <memory>

namespace tolvo
{
// The de-esser's current gain reductions in dB (0 or negative) of its high and mid bands, each
// averaged over the two channels.
struct DeEssReduction
{
    float highDb = 0.0f;
    float midDb = 0.0f;
};

// Reads the de-esser's meter atomics; called on the message thread.
using DeEssReader = std::function<DeEssReduction()>;

// What the editor needs of the processor besides its parameters, meters and UI scale.
struct EditorSources
{
    PresetManager& presetManager;
    DeEssReader readDeEss;
};

// The font of the version label at a UI scale: the default typeface at 12 points times the scale,
// half-transparent white, centred.
void styleFooterLabel (juce::Label& label, float scale);
// Places the version label in the bottom middle third of the view.
void placeFooterLabel (juce::Component& view, juce::Label& label, float scale);
// Gives a section button its over and on images, resampled to the button's current size.
void setButtonImages (juce::ImageButton& button, const juce::Image& overImage, const juce::Image& onImage);

// The plug-in's one screen: artwork, face, knobs, section and enable buttons, delay note selector,
// meters, de-ess LED, preset menu, version label and bypass overlay, bound to the parameters and
// laid out as fractions of its own size so the whole face follows the UI scale.
class BrelvaEditor : public juce::Component,
                     public juce::ChangeListener,
                     public juce::ChangeBroadcaster,
                     public juce::Button::Listener,
                     public juce::Timer
{
public:
    BrelvaEditor (PluginProcessor& processor, EditorSources sources);
    ~BrelvaEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseMove (const juce::MouseEvent& event) override;

    // Every 100 ms: bypass overlay and de-ess LED.
    void timerCallback() override;
    // A UI-scale choice in the preset menu: stored in the processor, then passed on to the shell.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;

    // Gives an image button the section-button look (grey silhouette while off, its colours while
    // on) as a toggle, and adds it.
    void setupImageButton (juce::ImageButton& button, const juce::Image& overImage, const juce::Image& onImage,
                           bool sameOverlayOnHover);

    // Which of the seven face images a main knob value shows.
    static int faceIndexFor (double mainValue);

    // For tests and the shell.
    PresetMenu& getPresetMenu() { return presetMenu; }
    juce::Component& getBypassOverlay() { return *bypassOverlay; }
    LedIndicator& getDeEssLed() { return deEssLed; }
    juce::Slider& getMainKnob() { return mainKnob; }
    LevelMeter& getInputLevelMeter() { return inputLevelMeter; }
    LevelMeter& getOutputLevelMeter() { return outputLevelMeter; }
    int getCurrentFace() const;
    const juce::Image& getScaledBackground() const { return scaledBackground; }

private:
    void addKnob (Rotary& knob);
    void placeKnob (juce::Component& knob, float x, float y, float side);
    void loadButtonImages();

    PluginProcessor& processor;
    DeEssReader readDeEss;
    juce::Label versionLabel { "Version" };
    juce::Rectangle<int> logoArea;
    std::array<juce::Image, 7> faceImages;
    LevelMeter inputLevelMeter;
    LevelMeter outputLevelMeter;
    PresetMenu presetMenu;
    juce::Image backgroundImage;
    juce::Image scaledBackground;
    juce::Image buttonOnImage, buttonOffImage;
    juce::ImageButton pingPongButton { "Ping Pong" };
    juce::StringArray delayNoteNames;
    DelayButton delayButton;
    DelayButtonAttachment delayButtonAttachment;
    Rotary mainKnob;
    juce::ImageButton eqSectionButton;
    Rotary band1Knob, band2Knob, band3Knob, airKnob;
    juce::ImageButton fxSectionButton;
    Rotary deEssKnob;
    LedIndicator deEssLed;
    Rotary chorusKnob, driveKnob, phoneKnob, doublerKnob;
    juce::ImageButton delaySectionButton;
    Rotary delayMixKnob;
    Rotary delayFeedbackKnob, delayFilterKnob;
    juce::ImageButton reverbSectionButton;
    Rotary shortLevelKnob, smallLevelKnob, bigLevelKnob, lushLevelKnob;
    Rotary inputGainKnob, outputGainKnob;
    juce::ImageButton shortEnableButton, smallEnableButton, bigEnableButton, lushEnableButton;
    std::array<std::unique_ptr<juce::ButtonParameterAttachment>, 9> buttonAttachments;
    std::unique_ptr<BypassedEditor> bypassOverlay;
    juce::TextButton bypassButton;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrelvaEditor)
};
} // namespace tolvo
