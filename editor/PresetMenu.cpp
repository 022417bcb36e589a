/*
 * Shows the current preset's name between previous and next arrows, with save and menu icons, and
 * builds the two popups this bar opens. A click on the name builds the preset popup anew from the
 * manager's factory and user lists; the menu icon opens a context menu of preset-folder actions,
 * UI scales and web links. The label follows the manager's preset notifications directly and the
 * state tree's name property through an async update. A chosen scale is stored in uiScale and
 * announced as a change message for listeners to read.
 */
#include "editor/PresetMenu.h"

#include "editor/ComponentProperties.h"
#include "editor/Links.h"

#include <BinaryResources.h>

#include <map>
#include <vector>

namespace tolvo
{
namespace
{
std::unique_ptr<juce::Drawable> loadIcon (const char* data, int size)
{
    // Returns null when the data is neither a readable image nor SVG.
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

juce::String textOf (const juce::ValueTree& record, const char* property)
{
    // A missing property gives an empty string, so such a record matches no artist or category.
    return record.getProperty (property).toString();
}

struct ArtistGroup
{
    const char* artist;
    std::vector<const char*> categories; // "" for presets filed under the artist alone
    // When true, each category becomes a submenu under the artist; when false, its presets are
    // listed straight in the artist menu.
    bool categoriesAsSubmenus;
};

// The popup's groups, in the order shown.
const std::vector<ArtistGroup>& artistGroups()
{
    static const std::vector<ArtistGroup> groups {
        { "Tolvo", { "Lead", "Backs", "Adlibs", "FXs" }, true },
        { "Tivadrel", { "" }, false },
        { "Sorimund", { "" }, false },
        { "Stream & Video", { "" }, false },
        { "Music Styles", { "Dub & Reggae", "EDM & Electronic", "Pop", "Rap & RnB", "Rock & Metal" }, true },
    };
    return groups;
}

juce::String countOf (int count, const char* singular, const char* plural)
{
    // One gives "1 file", three give "3 files".
    return juce::String (count) + " " + (count == 1 ? singular : plural);
}

// What the "User" submenu says about the preset files it does not list, so that a preset
// missing from it is explained where the user looks for it, without a box at every load.
juce::StringArray unlistedFileNotes (const PresetManager& manager)
{
    juce::StringArray notes;

    // With 2 unlisted files the note begins "2 preset files not listed: the folder limit is", then
    // gives the file limit and the byte limit in whole megabytes, rounded down.
    if (manager.numUnlistedUserFiles > 0)
        notes.add (countOf (manager.numUnlistedUserFiles, "preset file", "preset files") + " not listed: the folder limit is "
                   + juce::String (maxUserPresetFiles) + " files / " + juce::String (maxUserPresetFolderBytes / (1024 * 1024)) + " MB");

    if (manager.numUnreadableUserFiles > 0)
        notes.add (countOf (manager.numUnreadableUserFiles, "file", "files") + " could not be read as "
                   + (manager.numUnreadableUserFiles == 1 ? "a preset" : "presets"));

    return notes;
}
} // namespace

juce::String getPresetName (const juce::AudioProcessorValueTreeState& state)
{
    // A state with no name property shows as "Factory".
    return state.state.hasProperty ("name") ? state.state.getProperty ("name").toString() : juce::String ("Factory");
}

PresetMenu::PresetMenu (PresetManager& manager)
    : presetManager (manager),
      saveIconButton (loadIcon (BinaryResources::save_svg, BinaryResources::save_svgSize)),
      menuIconButton (loadIcon (BinaryResources::menu_svg, BinaryResources::menu_svgSize))
{
    presetNameLabel.setJustificationType (juce::Justification::centred);
    // The menu listens to the label's mouse events, which is how a click on the name reaches
    // mouseDown below.
    presetNameLabel.addMouseListener (this, true);

    previousButton.onClick = [this] { presetManager.loadPreviousPreset(); };
    nextButton.onClick = [this] { presetManager.loadNextPreset(); };
    saveIconButton.onClick = [this] { presetManager.launchSaveDialog(); };
    menuIconButton.onClick = [this] { launchContextMenu (uiScale); };
    // The default shows the context menu under the menu icon; replacing this function changes how
    // it is shown without touching createContextMenu.
    showContextMenu = [this] (juce::PopupMenu menu) { menu.showMenu (juce::PopupMenu::Options().withTargetComponent (&menuIconButton)); };

    for (auto* child : std::initializer_list<juce::Component*> { &previousButton, &nextButton, &saveIconButton, &menuIconButton, &presetNameLabel })
        addAndMakeVisible (child);

    for (auto* button : std::initializer_list<juce::Component*> { &previousButton, &nextButton, &saveIconButton, &menuIconButton })
        setFlagProperty (*button, properties::componentCursor, true);

    presetManager.addListener (this);
    presetManager.apvts.state.addListener (this);
    presetNameLabel.setText (getPresetName (presetManager.apvts), juce::sendNotification);
}

PresetMenu::~PresetMenu()
{
    // Listeners go first so no new update can be triggered, then any pending one is cancelled, so
    // handleAsyncUpdate never runs on a destroyed menu.
    presetManager.apvts.state.removeListener (this);
    presetManager.removeListener (this);
    cancelPendingUpdate();
}

std::function<void()> PresetMenu::whileAlive (std::function<void (PresetMenu&)> action)
{
    // The popups run their own message loop and the chosen item's action runs after it closes;
    // the host may have closed the editor meanwhile.
    return [safe = juce::Component::SafePointer<PresetMenu> (this), action = std::move (action)]
    {
        // The SafePointer turns null once the menu is deleted, and the action is then dropped.
        if (auto* self = safe.getComponent())
            action (*self);
    };
}

void PresetMenu::valueTreeRedirected (juce::ValueTree&)
{
    // A host restoring its state replaces the whole tree, possibly on its own thread.
    triggerAsyncUpdate();
}

void PresetMenu::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only the root tree's name counts; property changes further down the tree are ignored.
    // Several changes before the update runs give one label update.
    if (tree == presetManager.apvts.state && property == juce::Identifier ("name"))
        triggerAsyncUpdate();
}

void PresetMenu::handleAsyncUpdate()
{
    presetNameLabel.setText (getPresetName (presetManager.apvts), juce::sendNotification);
}

void PresetMenu::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto height = getHeight();
    // tr truncates, roundToInt rounds. At 400 x 30 the menu icon lands at x 376 with side 22, save
    // at 344 with side 24, next at 310 and previous at 8, each 16 x 18.
    auto tr = [] (float value) { return (int) value; };

    menuIconButton.setBounds (tr (0.94f * w), tr (0.15f * h), tr (0.75f * h), tr (0.75f * h));
    saveIconButton.setBounds (tr (0.86f * w), tr (0.1f * h), tr (0.83f * h), tr (0.83f * h));
    nextButton.setBounds (tr (0.775f * w), tr (0.2f * h), juce::roundToInt (0.04f * w), juce::roundToInt (0.6f * h));
    previousButton.setBounds (tr (0.02f * w), tr (0.2f * h), juce::roundToInt (0.04f * w), juce::roundToInt (0.6f * h));

    // The name takes what is left after three squares of side h at the right and one at the left.
    auto remaining = getWidth();
    // At 400 x 30, 400 - 3 x 30 leaves 310 and left is 30, so the label is 278 x 28 at (31, 2);
    // bounds too small shrink to 0 rather than go negative.
    for (int i = 0; i < 3; ++i)
        remaining = juce::jmax (remaining - height, 0);

    const auto left = juce::jmin (remaining, height);
    presetNameLabel.setBounds (left + 1, 2, juce::jmax (0, remaining - left - 2), juce::jmax (0, height - 2));
    presetNameLabel.setFont (presetNameLabel.getFont().withHeight (15.0f * uiScale));
}

void PresetMenu::presetChanged (PresetManager& manager)
{
    presetNameLabel.setText (getPresetName (manager.apvts), juce::sendNotification);
}

// The preset popup is built anew on every open, so a new list needs no work here.
void PresetMenu::presetListChanged (PresetManager&)
{
}

juce::PopupMenu PresetMenu::createPresetPopup()
{
    // artist -> category -> records, in factory-table order.
    std::map<juce::String, std::map<juce::String, std::vector<juce::ValueTree>>> groups;

    // Every artist and category of the table is created up front, empty, so a record naming any
    // other artist or category is dropped, and at() below always finds its key.
    for (const auto& group : artistGroups())
        for (auto* category : group.categories)
            groups[group.artist][category];

    for (const auto& record : presetManager.factoryPresets)
    {
        auto artist = groups.find (textOf (record, "artist"));

        if (artist == groups.end())
            continue;

        auto category = artist->second.find (textOf (record, "category"));

        if (category != artist->second.end())
            category->second.push_back (record);
    }

    auto addPresetItem = [this] (juce::PopupMenu& menu, const juce::ValueTree& record)
    {
        menu.addItem (textOf (record, "name"), true, false,
                      whileAlive ([record] (PresetMenu& self) { self.presetManager.loadPreset (record); }));
    };

    juce::PopupMenu root;

    // The first group's artist records with no category go straight on the root, above the
    // submenus; that group lists no empty category, so they appear nowhere else.
    for (const auto& record : presetManager.factoryPresets)
        if (textOf (record, "artist") == "Tolvo" && textOf (record, "category").isEmpty())
            addPresetItem (root, record);

    for (const auto& group : artistGroups())
    {
        juce::PopupMenu artistMenu;
        const auto& categories = groups[group.artist];

        for (auto* category : group.categories)
        {
            if (group.categoriesAsSubmenus)
            {
                juce::PopupMenu categoryMenu;
                for (const auto& record : categories.at (category))
                    addPresetItem (categoryMenu, record);

                artistMenu.addSubMenu (category, categoryMenu);
            }
            else
            {
                for (const auto& record : categories.at (category))
                    addPresetItem (artistMenu, record);
            }
        }

        root.addSubMenu (group.artist, artistMenu);
    }

    juce::PopupMenu userMenu;
    const auto notes = unlistedFileNotes (presetManager);

    for (const auto& note : notes)
        userMenu.addItem (note, false, false, nullptr);

    // The separator appears only when there are both notes and presets; the User submenu itself is
    // always added, even when empty.
    if (! notes.isEmpty() && ! presetManager.userPresets.empty())
        userMenu.addSeparator();

    for (const auto& record : presetManager.userPresets)
        addPresetItem (userMenu, record);

    root.addSubMenu ("User", userMenu);
    return root;
}

void PresetMenu::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent != &presetNameLabel)
        return;

    // The popup is at least as wide as the name and opens at it.
    createPresetPopup().showMenu (juce::PopupMenu::Options()
                                      .withMinimumWidth (presetNameLabel.getWidth())
                                      .withTargetComponent (&presetNameLabel));
}

void PresetMenu::chooseScale (float scale)
{
    uiScale = scale;
    // Only stores and announces the scale; resizing is up to whoever listens.
    sendChangeMessage();
}

juce::PopupMenu PresetMenu::createContextMenu (float currentScale)
{
    juce::PopupMenu scaleMenu;

    // Each scale shows as a rounded percentage, 1.25 as "125 %", ticked when it equals the current
    // scale exactly.
    for (auto scale : scales)
        scaleMenu.addItem (juce::String (juce::roundToInt (scale * 100.0f)) + " %", true, scale == currentScale,
                           whileAlive ([scale] (PresetMenu& self) { self.chooseScale (scale); }));

    juce::PopupMenu menu;
    menu.addItem ("Load preset", true, false, whileAlive ([] (PresetMenu& self) { self.presetManager.launchLoadDialog(); }));
    // This item and the two links at the end touch no member of the menu, so they run without the
    // whileAlive guard.
    menu.addItem ("Open preset folder", true, false, [] { externalLaunchers().showFolder (PresetManager::getPresetFolder()); });
    menu.addItem ("Rescan preset folder", true, false, whileAlive ([] (PresetMenu& self) { self.presetManager.rescanPresets(); }));
    menu.addSeparator();
    menu.addSubMenu ("UI scale", scaleMenu);
    menu.addSeparator();
    menu.addItem ("Open manual", true, false, [] { externalLaunchers().openAddress (links::manual); });
    menu.addItem ("Visit Website", true, false, [] { externalLaunchers().openAddress (links::website); });
    return menu;
}

void PresetMenu::launchContextMenu (float currentScale)
{
    showContextMenu (createContextMenu (currentScale));
}

PresetMenu::ArrowButton::ArrowButton (Direction arrowDirection)
    : juce::Button ("ArrowButton"),
      direction (arrowDirection)
{
}

void PresetMenu::ArrowButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    juce::Path arrow;

    // The left arrow's tip is at the middle of the left edge, the right arrow's at the middle of
    // the right edge; the hover flag is ignored and a pressed button gets a different fill.
    if (direction == Direction::left)
        arrow.addTriangle (0.0f, h / 2.0f, w, 0.0f, w, h);
    else
        arrow.addTriangle (w, h / 2.0f, 0.0f, 0.0f, 0.0f, h);

    g.setColour (shouldDrawButtonAsDown ? juce::Colour (212, 145, 5) : juce::Colour (255, 175, 6));
    g.fillPath (arrow.createPathWithRoundedCorners (2.0f));
}
} // namespace tolvo
