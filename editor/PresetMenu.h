#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/IconButton.h"
#include "presets/PresetManager.h"

namespace tolvo
{
// The shown name of the live state: its "name", or "Factory" when it has none.
juce::String getPresetName (const juce::AudioProcessorValueTreeState& state);

// The strip at the top of the editor: the current preset's name (a click opens the grouped preset
// popup), arrows to the previous and next preset, a save icon and a menu icon (context menu with
// the preset-folder commands, the UI scale and the web links). A UI-scale choice is kept in
// uiScale and announced with a change message.
class PresetMenu : public juce::Component,
                   public PresetManager::Listener,
                   public juce::ChangeBroadcaster,
                   private juce::ValueTree::Listener,
                   private juce::AsyncUpdater
{
public:
    explicit PresetMenu (PresetManager& manager);
    ~PresetMenu() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void resized() override;

    void presetChanged (PresetManager& manager) override;
    void presetListChanged (PresetManager& manager) override;

    // Builds the context menu for the given current scale and shows it until it closes.
    void launchContextMenu (float currentScale);

    // Puts a built context menu on screen under the menu icon. Tests put a recorder here, to read
    // the menu a press of the icon brings up.
    std::function<void (juce::PopupMenu menu)> showContextMenu;

    // The menus as shown, built anew for each press so that saved or rescanned presets appear.
    juce::PopupMenu createPresetPopup();
    juce::PopupMenu createContextMenu (float currentScale);

    // The scale items' action: keeps the scale and tells the listeners (asynchronously).
    void chooseScale (float scale);

    const juce::Label& getNameLabel() const { return presetNameLabel; }

    static constexpr float scales[] = { 0.66f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f };

    float uiScale = 1.0f;

    class ArrowButton : public juce::Button
    {
    public:
        enum class Direction { left, right };

        explicit ArrowButton (Direction arrowDirection);
        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        Direction direction;
    };

private:
    // Wraps a menu action so it does nothing once this menu is gone.
    std::function<void()> whileAlive (std::function<void (PresetMenu&)> action);

    void valueTreeRedirected (juce::ValueTree& tree) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

    PresetManager& presetManager;
    ArrowButton previousButton { ArrowButton::Direction::left };
    ArrowButton nextButton { ArrowButton::Direction::right };
    juce::Label presetNameLabel { "Name", "Name" };
    IconButton saveIconButton;
    IconButton menuIconButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMenu)
};
} // namespace tolvo
