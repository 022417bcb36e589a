#include "presets/PresetManager.h"

#include "plugin/Parameters.h"
#include "plugin/StateRule.h"
#include "presets/CheckedFile.h"
#include "presets/FactoryPresets.h"

namespace tolvo
{
namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier nameProperty { "name" };
const juce::Identifier artistProperty { "artist" };
const juce::Identifier categoryProperty { "category" };

juce::String propertyText (const juce::ValueTree& tree, const juce::Identifier& property)
{
    return tree.getProperty (property).toString();
}

// A preset's file text, or an empty block when the scan would not list it.
juce::MemoryBlock presetFileText (const juce::ValueTree& preset)
{
    const auto xml = preset.createXml();

    if (xml == nullptr)
        return {};

    juce::MemoryBlock text;

    {
        juce::MemoryOutputStream out (text, false);
        xml->writeTo (out);
    }

    if (! parsePresetBytes (text).isValid())
        return {};

    return text;
}

// The whole file is made in memory and checked on disk before it replaces the target: a full
// disk can cut a write short without the stream noticing, and a cut file must never replace a
// good one.
bool writePresetFile (const juce::MemoryBlock& text, const juce::File& target)
{
    if (text.isEmpty())
        return false;

    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream out (temporary.getFile(), 32768);

        if (! out.openedOk())
            return false;

        const auto written = out.write (text.getData(), text.getSize());
        out.flush();

        if (! written || out.getStatus().failed())
            return false;
    }

    // Read back as any file is read: checked on the descriptor it is read from.
    const CheckedFile written (temporary.getFile(), (juce::int64) text.getSize());
    juce::MemoryBlock onDisk;

    if (! written.readAll (onDisk) || onDisk != text)
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : apvts (state),
      factoryPresets (createFactoryPresets())
{
    takeScan (loadUserPresets());
}

PresetManager::~PresetManager() = default;

juce::File PresetManager::getPresetFolder()
{
    return getUserPresetFolder();
}

UserPresetScan PresetManager::loadUserPresets()
{
    return scanUserPresetFolder();
}

juce::ValueTree PresetManager::loadPresetFile (const juce::File& file)
{
    return readPresetFile (file);
}

std::vector<juce::ValueTree> PresetManager::buildPresetList (const std::vector<juce::ValueTree>& factory,
                                                             const std::vector<juce::ValueTree>& user)
{
    struct Pass
    {
        const char* artist;
        const char* category; // nullptr: any category
    };

    static const Pass passes[] = {
        { "Tolvo", "" },
        { "Tolvo", "Lead" },
        { "Tolvo", "Backs" },
        { "Tolvo", "Adlibs" },
        { "Tolvo", "FXs" },
        { "Tivadrel", nullptr },
        { "Sorimund", nullptr },
        { "Stream & Video", nullptr },
        { "Music Styles", "Dub & Reggae" },
        { "Music Styles", "EDM & Electronic" },
        { "Music Styles", "Pop" },
        { "Music Styles", "Rap & RnB" },
        { "Music Styles", "Rock & Metal" },
    };

    std::vector<juce::ValueTree> list;
    list.reserve (factory.size() + user.size());

    for (const auto& pass : passes)
        for (const auto& record : factory)
            if (propertyText (record, artistProperty) == pass.artist
                && (pass.category == nullptr || propertyText (record, categoryProperty) == pass.category))
                list.push_back (record);

    list.insert (list.end(), user.begin(), user.end());
    return list;
}

juce::int64 PresetManager::indexOfPreset (const juce::ValueTree& record) const
{
    const auto name = propertyText (record, nameProperty);

    for (size_t i = 0; i < presets.size(); ++i)
        if (propertyText (presets[i], nameProperty) == name)
            return (juce::int64) i;

    return 0;
}

bool PresetManager::loadPreset (const juce::ValueTree& record)
{
    const auto listedFile = listedPresetFile (record);
    const auto preset = listedFile == juce::File() ? record : loadPresetFile (listedFile);
    auto applied = false;

    if (preset.isValid())
    {
        applied = applyToState (preset);

        if (applied)
            // The listing's name, not the file's: its position is the one the user chose.
            currentPresetIndex = indexOfPreset (record);
        else
            tellUser (juce::MessageBoxIconType::WarningIcon, "Preset not loaded",
                      (propertyText (preset, nameProperty).isEmpty() ? juce::String ("The preset")
                                                                     : "\"" + propertyText (preset, nameProperty) + "\"")
                          + " holds more than a saved session can restore (too many nodes, names or values, or too "
                            "much data): a project would lose its settings when it is opened again. Nothing was changed.");
    }
    else if (listedFile != juce::File())
    {
        tellUser (juce::MessageBoxIconType::WarningIcon, "Preset not loaded",
                  "\"" + listedFile.getFileName() + "\" was moved, removed or changed since the preset list was made "
                  "and holds no preset now. Nothing was changed; \"Rescan preset folder\" updates the list.");
    }

    listeners.call ([this] (Listener& l) { l.presetChanged (*this); });
    return applied;
}

bool PresetManager::applyToState (const juce::ValueTree& record)
{
    auto preset = record.createCopy();
    removeUnusableValues (preset);

    auto& state = apvts.state;

    // The state the preset leaves, made in full first: the live state takes it only when its save
    // would be restored again. It takes the record's root properties exactly and its "PARAM" nodes;
    // a record that lists an id twice leaves one node, the last.
    juce::ValueTree next (state.getType());
    next.copyPropertiesFrom (preset, nullptr);

    for (const auto& child : preset)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child.getProperty (idProperty);

        for (int i = next.getNumChildren(); --i >= 0;)
            if (next.getChild (i).getProperty (idProperty) == id)
                next.removeChild (i, nullptr);

        next.appendChild (child.createCopy(), nullptr);
    }

    // What the record's values restore the parameters to; those it leaves alone keep what they
    // run.
    const RestoredValues restored (apvts.processor, next);

    // The nodes of the parameters the record leaves alone go back into the state with the values
    // the parameters hold now: the tree's own copy may lag behind by a flush interval. Each is
    // the parameter state's own conversion of its value, which it skips: the host hears of no
    // change to them.
    for (auto* parameter : apvts.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || parameterNode (next, ranged->paramID).isValid())
            continue;

        auto node = state.getChildWithProperty (idProperty, ranged->paramID).createCopy();

        if (! node.isValid())
            node = juce::ValueTree (paramType, { { idProperty, ranged->paramID } });

        node.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        next.appendChild (node, nullptr);
    }

    if (! savesRestorably (next))
        return false;

    // Adding a node is what makes the parameter state set its parameter (and tell the host).
    state.copyPropertiesFrom (next, nullptr);
    state.removeAllChildren (nullptr);

    while (next.getNumChildren() > 0)
    {
        auto child = next.getChild (0);
        next.removeChild (0, nullptr);
        state.appendChild (child, nullptr);
    }

    restored.settle();
    return true;
}

void PresetManager::loadNextPreset()
{
    if (presets.empty())
        return;

    // ">=": a rescan can leave the index past a list that shrank.
    if (++currentPresetIndex >= (juce::int64) presets.size())
        currentPresetIndex = 0;

    loadPreset (presets[(size_t) currentPresetIndex]);
}

void PresetManager::loadPreviousPreset()
{
    if (presets.empty())
        return;

    const auto count = (juce::int64) presets.size();

    if (currentPresetIndex <= 0 || currentPresetIndex > count)
        currentPresetIndex = count - 1;
    else
        --currentPresetIndex;

    loadPreset (presets[(size_t) currentPresetIndex]);
}

void PresetManager::takeScan (UserPresetScan scan)
{
    userPresets = std::move (scan.presets);
    numUnreadableUserFiles = scan.numUnreadable;
    numUnlistedUserFiles = scan.numPastBound;
    presets = buildPresetList (factoryPresets, userPresets);
}

void PresetManager::rescanPresets()
{
    takeScan (loadUserPresets());
    listeners.call ([this] (Listener& l) { l.presetListChanged (*this); });
}

std::unique_ptr<juce::FileChooser> PresetManager::makeFileChooser (const juce::String& title,
                                                                  const juce::File& folder)
{
    return std::make_unique<juce::FileChooser> (title, folder, presetFilePattern, true, false, nullptr);
}

void PresetManager::launchLoadDialog()
{
    fileChooser = makeFileChooser ("Please select a preset", getPresetFolder());
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser)
                              {
                                  const auto chosen = chooser.getResult();

                                  if (chosen != juce::File())
                                      loadChosenFile (chosen);
                              });
}

void PresetManager::launchSaveDialog()
{
    fileChooser = makeFileChooser ("Please select a preset name", getPresetFolder());
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser)
                              {
                                  const auto chosen = chooser.getResult();

                                  if (chosen != juce::File())
                                      finishSaveDialog (chosen);
                              });
}

void PresetManager::finishSaveDialog (const juce::File& chosen)
{
    const auto result = saveToChosenFile (chosen);
    const auto target = presetFileFor (chosen);

    if (result == SaveResult::targetIsAnotherFile)
        askToReplace (chosen, target);
    else if (result == SaveResult::writeFailed)
        reportFailedSave (target);
    else if (result == SaveResult::savedUnderAnotherName)
        tellUser (juce::MessageBoxIconType::InfoIcon, "Preset renamed",
                  "Saved as \"" + target.getFileNameWithoutExtension() + "\": a preset name cannot start with a dot "
                  "and holds at most " + juce::String (maxPresetNameBytes) + " bytes.");

    if (result == SaveResult::saved || result == SaveResult::savedUnderAnotherName)
        reportIfNotListed (target);
}

// The dialog asked about the name the user typed, not about the file that name turned into.
void PresetManager::askToReplace (const juce::File& chosen, const juce::File& target)
{
    juce::WeakReference<PresetManager> safeThis (this);

    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace preset?",
                                        "\"" + target.getFileName() + "\" already exists. Replace it?",
                                        "Replace", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([safeThis, chosen, target] (int result)
                                        {
                                            if (result == 0 || safeThis == nullptr)
                                                return;

                                            if (safeThis->saveToChosenFile (chosen, true) == SaveResult::writeFailed)
                                                safeThis->reportFailedSave (target);
                                            else
                                                safeThis->reportIfNotListed (target);
                                        }));
}

// Without this a failed save looks like a click that did nothing.
void PresetManager::reportFailedSave (const juce::File& target)
{
    tellUser (juce::MessageBoxIconType::WarningIcon, "Preset not saved",
              "\"" + target.getFullPathName() + "\" could not be written.");
}

// A saved preset that sorts past the scan's bounds would seem lost: the menu lists the same
// first files every time, and the saved one is not among them.
void PresetManager::reportIfNotListed (const juce::File& target)
{
    for (const auto& record : userPresets)
        if (listedPresetFile (record) == target)
            return;

    tellUser (juce::MessageBoxIconType::InfoIcon, "Preset saved, not listed",
              "\"" + target.getFileNameWithoutExtension() + "\" was saved, but the preset list shows at most "
              + juce::String (maxUserPresetFiles) + " files and " + juce::String (maxUserPresetFolderBytes / (1024 * 1024))
              + " MB of the preset folder, by name, and this file is past them. \"Load preset\" opens it; "
              "moving presets out of the folder makes room in the list.");
}

juce::File PresetManager::presetFileFor (const juce::File& chosen)
{
    // Without its leading dots the name is neither hidden nor, as ".hidden" would be once the
    // extension replaces everything from the last dot, empty.
    const auto visible = chosen.getFileName().trimCharactersAtStart (".");
    auto name = visible.trim().isEmpty() ? juce::String()
                                         : chosen.getSiblingFile (visible).withFileExtension (presetFileExtension)
                                               .getFileNameWithoutExtension();

    while (name.getNumBytesAsUTF8() > (size_t) maxPresetNameBytes)
        name = name.dropLastCharacters (1);

    if (name.trim().isEmpty())
        name = "Preset";

    return chosen.getSiblingFile (name + presetFileExtension);
}

bool PresetManager::loadChosenFile (const juce::File& chosen)
{
    return loadPreset (loadPresetFile (chosen));
}

PresetManager::SaveResult PresetManager::saveToChosenFile (const juce::File& chosen, bool replaceAnotherFile)
{
    const auto target = presetFileFor (chosen);

    if (target != chosen && target.existsAsFile() && ! replaceAnotherFile)
        return SaveResult::targetIsAnotherFile;

    const auto name = target.getFileNameWithoutExtension();

    if (target.isDirectory() || ! writePresetFile (fileTextToSave (name), target))
        return SaveResult::writeFailed;

    nameStateAfter (name);
    listeners.call ([this] (Listener& l) { l.presetChanged (*this); });
    rescanPresets();

    return target == chosen.withFileExtension (presetFileExtension) ? SaveResult::saved
                                                                     : SaveResult::savedUnderAnotherName;
}

// The live state takes the saved preset's name only when its save would still be restored: a
// state near the bounds could otherwise grow past them by the longer name. Checked on a copy, as
// the check's additions to the live tree would reach the parameters.
void PresetManager::nameStateAfter (const juce::String& name)
{
    auto renamed = apvts.copyState();
    renamed.setProperty (nameProperty, name, nullptr);

    if (savesRestorably (renamed))
        apvts.state.setProperty (nameProperty, name, nullptr);
}

// A host can restore a state with more root properties or nodes than a preset file may hold; its
// values are the user's sound all the same. Refusing the save would leave no way to keep them
// as a preset, so such a state is saved as what a preset applies: its name and each parameter's
// node. What is left out, the plug-in never reads; the live state keeps it.
juce::MemoryBlock PresetManager::fileTextToSave (const juce::String& name) const
{
    // copyState flushes the parameter values into the tree first, so the file holds the values
    // as they are now, not as of the last timer flush; each is written in the form that loads
    // back to exactly the value it has, as a host state's is.
    auto state = apvts.copyState();
    writeStoredValues (state, apvts.processor, NodesWithoutValue::leave);
    state.setProperty (nameProperty, name, nullptr);

    if (auto text = presetFileText (state); ! text.isEmpty())
        return text;

    juce::ValueTree preset (state.getType(), { { nameProperty, name } });

    for (const auto* property : { &artistProperty, &categoryProperty })
        if (state.hasProperty (*property))
            preset.setProperty (*property, state[*property], nullptr);

    for (auto* parameter : apvts.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto node = parameterNode (state, ranged->paramID);
        const auto value = node.hasProperty (valueProperty) ? node[valueProperty] : storedValue (*ranged);
        preset.appendChild (juce::ValueTree (paramType, { { idProperty, ranged->paramID }, { valueProperty, value } }), nullptr);
    }

    return presetFileText (preset);
}

void PresetManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void PresetManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}
} // namespace tolvo
