#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "presets/FactoryPresets.h"

#include <functional>
#include <memory>
#include <vector>

namespace tolvo
{
// Everything the plug-in knows about presets while it is loaded: the factory and user records,
// the browse-ordered list, the current position in it, applying a record to the parameter state,
// and the open and save dialogs. Message thread only.
class PresetManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // After every load (also of an invalid record, which applies nothing) and every save.
        virtual void presetChanged (PresetManager& manager) = 0;
        // After every rescan of the user folder.
        virtual void presetListChanged (PresetManager& manager) = 0;
    };

    enum class SaveResult
    {
        saved,
        // Saved, under a name the naming rule changed (see presetFileFor).
        savedUnderAnotherName,
        // The file could not be written completely; the file at the target is as it was.
        writeFailed,
        // Giving the chosen name the preset extension named another existing file, which is
        // only replaced when the caller says so.
        targetIsAnotherFile
    };

    explicit PresetManager (juce::AudioProcessorValueTreeState& state);
    ~PresetManager();

    static juce::File getPresetFolder();
    static UserPresetScan loadUserPresets();
    static juce::ValueTree loadPresetFile (const juce::File& file);

    // Factory records grouped by artist and category in the menu's order, then every user record.
    static std::vector<juce::ValueTree> buildPresetList (const std::vector<juce::ValueTree>& factory,
                                                         const std::vector<juce::ValueTree>& user);

    // The first position in the list with the record's "name", or 0.
    juce::int64 indexOfPreset (const juce::ValueTree& record) const;

    // The state takes the record's root properties exactly and its "PARAM" nodes, which set the
    // parameters they name (a node without "value", or with a value that is not a finite number,
    // sets the default). Parameters the record does not list keep their values and their nodes.
    // A user preset's record is its listing (see UserPresetScan): its file is read now, and when
    // it no longer holds a preset nothing is applied and the user is told. A record whose state a
    // saved session could not restore is not applied either, and the user is told. Returns
    // whether the record was applied.
    bool loadPreset (const juce::ValueTree& record);
    void loadNextPreset();
    void loadPreviousPreset();
    void rescanPresets();

    static std::unique_ptr<juce::FileChooser> makeFileChooser (const juce::String& title,
                                                               const juce::File& folder);
    void launchLoadDialog();
    void launchSaveDialog();

    // What the dialogs do with the file chosen; callable without a dialog.
    // Returns whether the file held a preset that was applied.
    bool loadChosenFile (const juce::File& chosen);
    // Writes the live state to the chosen file with the preset extension, and on success names
    // the state after it, tells the listeners and rescans. A state the scan would not list (too
    // many root properties or nodes, or too large) is written as its name and one node per
    // parameter, which is all a preset applies.
    SaveResult saveToChosenFile (const juce::File& chosen, bool replaceAnotherFile = false);
    // What the save dialog does with a chosen file: saves it and tells the user when the name was
    // changed, when the chosen name turned into another existing file, when the write failed, or
    // when the saved file is past the scan's bounds and so not in the list.
    void finishSaveDialog (const juce::File& chosen);

    // The file a save writes for a chosen file: the preset extension replaces the chosen one, and
    // the name follows the naming rule: no leading dots (the file would be hidden, or have no name
    // at all) and at most maxPresetNameBytes of UTF-8, cut at a character boundary.
    static juce::File presetFileFor (const juce::File& chosen);
    // Leaves room within the common 255-byte file-name limit for the extension and for the
    // temporary file's suffix, which the save writes first.
    static constexpr int maxPresetNameBytes = 200;

    // How the save dialog tells the user something; tests put a recorder here.
    std::function<void (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)> tellUser =
        [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync (icon, title, message); };

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Read directly by the preset menu.
    juce::AudioProcessorValueTreeState& apvts;
    const std::vector<juce::ValueTree> factoryPresets;
    std::vector<juce::ValueTree> userPresets;
    // The preset files of the last scan that are not among userPresets.
    int numUnreadableUserFiles = 0, numUnlistedUserFiles = 0;
    std::vector<juce::ValueTree> presets;
    juce::int64 currentPresetIndex = 0;

private:
    void takeScan (UserPresetScan scan);
    juce::MemoryBlock fileTextToSave (const juce::String& name) const;
    void nameStateAfter (const juce::String& name);
    // Whether the record was applied: the state it would leave must save to something a fresh
    // instance restores, or nothing changes.
    bool applyToState (const juce::ValueTree& record);
    void askToReplace (const juce::File& chosen, const juce::File& target);
    void reportFailedSave (const juce::File& target);
    void reportIfNotListed (const juce::File& target);

    juce::ListenerList<Listener> listeners;
    // Outlives the asynchronous dialog it runs.
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetManager)
    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
} // namespace tolvo
