/*
 * Unit tests for the plugin editor, its main view and its preset menu, built around a processor
 * and a preset manager bound to the processor's parameter state. The helpers build synthetic left
 * clicks, set parameters in their own units, flatten popup menus into strings, and capture the
 * context menu the menu icon would show by swapping the preset menu's showContextMenu hook.
 * EditorFixture gives each test one processor, its preset manager and a de-ess reduction value
 * that the editor reads through a lambda, so a test can change it between timer ticks. Tests that
 * replace global hooks, such as externalLaunchers(), copy them first and assign the copy back at
 * the end.
 */
#include <gtest/gtest.h>

#include "editor/ComponentProperties.h"
#include "editor/Links.h"
#include "editor/PluginEditor.h"

namespace
{
// Pumps queued messages for 50 ms, such as the click that Button::triggerClick posts, so their
// effects exist before the next assertion.
void runMessageLoop()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// Builds a single left-button press at position, in component's own coordinates, with component as
// both event and originating component, default pressure, orientation, rotation and tilt, a click
// count of 1 and the current time as both event and mouse-down time.
juce::MouseEvent clickAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false };
}

// realValue is in the parameter's own units and is converted to the normalised 0..1 range before
// the set; id must name a parameter of the apvts.
void setParameter (tolvo::PluginProcessor& processor, const juce::String& id, float realValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

// Texts of a menu's items, with ticks marked "*" and submenus as "title[...]".
juce::String describe (const juce::PopupMenu& menu)
{
    juce::StringArray items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            items.add ("-");
        else if (item.subMenu != nullptr)
            items.add (item.text + "[" + describe (*item.subMenu) + "]");
        else
            items.add (item.text + (item.isTicked ? "*" : ""));
    }

    return items.joinIntoString ("|");
}

// Counts leaf items of this level only: separators and submenu entries are skipped, and items
// inside submenus are not reached.
int countItems (const juce::PopupMenu& menu)
{
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        count += it.getItem().subMenu == nullptr && ! it.getItem().isSeparator ? 1 : 0;
    return count;
}

// Returns the first submenu of this level whose title matches exactly, or nullptr; the pointer
// belongs to menu and is only usable while that menu lives.
const juce::PopupMenu* findSubMenu (const juce::PopupMenu& menu, const juce::String& title)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr && it.getItem().text == title)
            return it.getItem().subMenu.get();

    return nullptr;
}

// Presses the preset menu's menu icon and returns the context menu it brings up, recorded instead
// of shown (a shown menu would wait for the user).
juce::PopupMenu pressMenuIcon (tolvo::PluginEditor& editor)
{
    auto& presetMenu = editor.getMainEditor().getPresetMenu();
    juce::PopupMenu shown;
    // Kept so the hook can be put back before returning and later code sees the original
    // behaviour.
    const auto showOnScreen = presetMenu.showContextMenu;
    presetMenu.showContextMenu = [&shown] (juce::PopupMenu menu) { shown = std::move (menu); };
    // Index 3 relies on the order in which the preset menu adds its children, the same order
    // PresetMenuLayoutAndMenus checks.
    auto* icon = dynamic_cast<juce::Button*> (presetMenu.getChildComponent (3)); // previous, next, save, menu, name
    if (icon == nullptr)
        ADD_FAILURE() << "no menu icon";
    else
        icon->triggerClick();
    // The click is delivered through the message loop, so the handler has to run before the hook
    // is restored and the recorded menu read.
    runMessageLoop();
    presetMenu.showContextMenu = showOnScreen;
    return shown;
}

// Members are built in declaration order, so presetManager binds to an already constructed
// processor.apvts.
struct EditorFixture : ::testing::Test
{
    tolvo::PluginProcessor processor;
    tolvo::PresetManager presetManager { processor.apvts };
    tolvo::DeEssReduction reduction;

    // The lambda captures this and returns reduction on each call, so assignments to reduction in
    // a test reach the editor at its next read.
    tolvo::EditorSources sources()
    {
        return { presetManager, [this] { return reduction; } };
    }
};
} // namespace

TEST (PluginEditorSize, FollowsTheUiScale)
{
    struct Case { float scale; int width, height; };
    const Case cases[] = { { 0.66f, 596, 349 }, { 0.8f, 722, 423 }, { 0.9f, 813, 476 }, { 1.0f, 903, 529 },
                           { 1.1f, 993, 582 }, { 1.25f, 1129, 661 }, { 1.5f, 1354, 794 } };

    for (const auto& test : cases)
        EXPECT_EQ (tolvo::PluginEditor::sizeForScale (test.scale), juce::Point<int> (test.width, test.height)) << "scale " << test.scale;
}

TEST_F (EditorFixture, OpensAtTheProcessorsScaleAndFollowsAChoice)
{
    {
        // This editor lives only inside the braces, so the reopened editor below can learn the
        // chosen scale only from the processor.
        tolvo::PluginEditor editor (processor, sources());
        EXPECT_EQ (editor.getWidth(), 903) << "fresh processor";
        EXPECT_EQ (editor.getHeight(), 529) << "fresh processor";
        EXPECT_EQ (editor.getMainEditor().getBounds(), editor.getLocalBounds()) << "main view fills the editor";

        // Calls the choice directly; the block below makes the same choice through the menu the
        // icon brings up.
        editor.getMainEditor().getPresetMenu().chooseScale (1.5f);
        runMessageLoop();

        EXPECT_EQ (processor.uiScale, 1.5f) << "scale stored in the processor";
        EXPECT_EQ (editor.getWidth(), 1354) << "after choosing 150 %";
        EXPECT_EQ (editor.getHeight(), 794) << "after choosing 150 %";
        EXPECT_EQ (editor.getMainEditor().getScaledBackground().getWidth(), 1354) << "background resampled to the new size";

        // As a user does it: the menu icon, then "125 %" in the menu it brings up.
        const auto shown = pressMenuIcon (editor);
        const auto* scales = findSubMenu (shown, "UI scale");
        ASSERT_NE (scales, nullptr) << "UI scale submenu";
        // Runs the item's action, the std::function a click on it would run, without showing the
        // menu.
        for (juce::PopupMenu::MenuItemIterator it (*scales); it.next();)
            if (it.getItem().text == "125 %")
                it.getItem().action();
        runMessageLoop();
        EXPECT_EQ (processor.uiScale, 1.25f) << "scale stored in the processor";
    }

    // Built from processor.uiScale, which now holds 1.25, so it must open at 1129×661 with no
    // choice made.
    tolvo::PluginEditor reopened (processor, sources());
    EXPECT_EQ (reopened.getWidth(), 1129) << "reopened after choosing 125 %";
    EXPECT_EQ (reopened.getHeight(), 661) << "reopened after choosing 125 %";
    const auto shown = pressMenuIcon (reopened);
    const auto* scales = findSubMenu (shown, "UI scale");
    ASSERT_NE (scales, nullptr) << "UI scale submenu after reopening";
    EXPECT_EQ (describe (*scales), juce::String ("66 %|80 %|90 %|100 %|110 %|125 %*|150 %")) << "the menu the icon brings up ticks 125 % alone";
}

TEST_F (EditorFixture, ChangeMessagesFromOtherBroadcastersAreIgnored)
{
    // A broadcaster the editor never registered with; both callbacks must check the source before
    // acting on anything.
    tolvo::PluginEditor editor (processor, sources());
    juce::ChangeBroadcaster stranger;

    // A pending scale left in the preset menu, so a callback that ignored its source would apply
    // 1.5 and the processor would no longer read 1.0.
    editor.getMainEditor().getPresetMenu().uiScale = 1.5f;
    editor.getMainEditor().changeListenerCallback (&stranger);
    editor.changeListenerCallback (&stranger);
    runMessageLoop();

    EXPECT_EQ (processor.uiScale, 1.0f) << "processor scale after a stranger's message";
    EXPECT_EQ (editor.getWidth(), 903) << "editor width after a stranger's message";
}

// With In Gain up and Out Gain down the two levels lie far apart: each bar must show its own.
// The host's blocks are twice the prepared size, so the meters come through the split path.
TEST_F (EditorFixture, EachLevelMeterShowsItsOwnSide)
{
    constexpr double rate = 48000.0;
    // Prepared for 512 samples while the blocks below hold 1024.
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
    setParameter (processor, tolvo::paramIds::inputGain, 4.0f);
    setParameter (processor, tolvo::paramIds::outputGain, 0.25f);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 1024);
    // Covers half a second: 24 blocks starting at 0, 1024, ... 23552, all below 24000.
    for (int start = 0; start < static_cast<int> (0.5 * rate); start += 1024)
    {
        for (int i = 0; i < 1024; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.1f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * static_cast<float> (start + i) / 48000.0f));
        processor.processBlock (block, midi);
    }

    // The bar's scale: -50 dB empty, 0 dB full.
    const auto fraction = [] (float rms) { return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (rms) + 50.0f) / 50.0f); };
    const auto inputFraction = fraction (processor.inputMeter.rms.load());
    const auto outputFraction = fraction (processor.outputMeter.rms.load());
    // Without a clear gap a meter showing the other side's level would still pass the checks
    // below.
    ASSERT_GT (inputFraction - outputFraction, 0.2f) << "the input reads well above the output";

    tolvo::PluginEditor editor (processor, sources());
    auto& view = editor.getMainEditor();
    // The timer callbacks are called by hand, 100 frames each, instead of waiting for a running
    // timer.
    for (int frame = 0; frame < 100; ++frame)
    {
        view.getInputLevelMeter().timerCallback();
        view.getOutputLevelMeter().timerCallback();
    }

    EXPECT_NEAR (view.getInputLevelMeter().getFilledFraction(), inputFraction, 1.0e-3f) << "input bar";
    EXPECT_NEAR (view.getOutputLevelMeter().getFilledFraction(), outputFraction, 1.0e-3f) << "output bar";
}

TEST_F (EditorFixture, LayoutAtTheDesignSize)
{
    tolvo::PluginEditor editor (processor, sources());
    auto& view = editor.getMainEditor();

    EXPECT_EQ (view.getDeEssLed().getBounds(), juce::Rectangle<int> (536, 152, 3, 3)) << "de-ess LED";
    EXPECT_EQ (view.getPresetMenu().getBounds(), juce::Rectangle<int> (555, 9, 339, 29)) << "preset menu";

    auto& mainKnob = view.getMainKnob();
    // The side is min(0.19795 × 903, 0.345075 × 529) = min(178.75, 182.54), the same formula
    // layoutTable uses in the window tests.
    EXPECT_NEAR (tolvo::getFloatProperty (mainKnob, tolvo::properties::floatWidth), 178.75f, 0.01f) << "main knob side (tolerance 0.01)";
    EXPECT_LT (tolvo::getFloatProperty (mainKnob, tolvo::properties::floatX), 1.0f) << "main knob sub-pixel x";
    EXPECT_LT (tolvo::getFloatProperty (mainKnob, tolvo::properties::floatY), 1.0f) << "main knob sub-pixel y";
    // The integer bounds must be at least 179 wide so the 178.75 square plus its sub-pixel offset
    // fits.
    EXPECT_GE (mainKnob.getWidth(), 179) << "main knob bounds hold its square";

    // The snapshot makes the whole view paint once at the design size.
    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_EQ (image.getWidth(), 903) << "the whole view paints";
}

TEST_F (EditorFixture, BypassShowsTheOverlayAndThePowerZoneTogglesIt)
{
    // The editor is built while bypassed, so the overlay has to follow the state it finds at
    // construction.
    setParameter (processor, tolvo::paramIds::bypass, 1.0f);
    tolvo::PluginEditor editor (processor, sources());
    auto& view = editor.getMainEditor();

    EXPECT_TRUE (view.getBypassOverlay().isVisible()) << "opened while bypassed";

    setParameter (processor, tolvo::paramIds::bypass, 0.0f);
    // No message loop runs here, so the overlay has to hide within the parameter change itself.
    EXPECT_FALSE (view.getBypassOverlay().isVisible()) << "host switched bypass off";

    view.mouseDown (clickAt (view, { 100.0f, 100.0f }));
    EXPECT_FALSE (processor.bypass->get()) << "a click outside the power zone";

    // (586, 227) is the zone's top-left pixel; (100, 100) above lies outside it.
    view.mouseDown (clickAt (view, { 586.0f, 227.0f }));
    EXPECT_TRUE (processor.bypass->get()) << "a click on the power zone's first pixel";
    EXPECT_TRUE (view.getBypassOverlay().isVisible()) << "overlay after switching bypass on";

    // The point is in the overlay's own coordinates, so the overlay needs its own power zone to
    // switch bypass back off.
    view.getBypassOverlay().mouseDown (clickAt (view.getBypassOverlay(), { 600.0f, 250.0f }));
    EXPECT_FALSE (processor.bypass->get()) << "a click on the overlay's power zone";
    EXPECT_FALSE (view.getBypassOverlay().isVisible()) << "overlay after switching bypass off";

    auto& knob = view.getMainKnob();
    // The event's component is the knob, so the view must ignore it although it reaches the view's
    // mouseDown.
    view.mouseDown (clickAt (knob, { 5.0f, 5.0f }).getEventRelativeTo (&knob));
    EXPECT_FALSE (processor.bypass->get()) << "a click that belongs to a knob";
}

TEST_F (EditorFixture, DeEssLedFollowsTheGainReduction)
{
    tolvo::PluginEditor editor (processor, sources());
    auto& view = editor.getMainEditor();
    auto& led = view.getDeEssLed();

    // The cases show the level as the larger reduction of the two bands over 4 dB, clamped to
    // 0..1: −2 and −1 give 0.5, −4 and −9 give 1, positive values give 0, and a threshold of 0
    // gives 0 whatever the reduction.
    struct Case { const char* name; float threshold; float highDb, midDb; float expected; };
    const Case cases[] = { { "-2 dB high, -1 dB mid", 0.5f, -2.0f, -1.0f, 0.5f },
                           { "4 dB lights fully", 0.5f, -1.0f, -4.0f, 1.0f },
                           { "beyond 4 dB", 0.5f, -9.0f, -1.0f, 1.0f },
                           { "positive values", 0.5f, 1.0f, 2.0f, 0.0f },
                           { "de-ess off", 0.0f, -3.0f, -3.0f, 0.0f } };

    for (const auto& test : cases)
    {
        setParameter (processor, tolvo::paramIds::deesserThreshold, test.threshold);
        reduction = { test.highDb, test.midDb };
        // Called by hand so each case is read exactly once, after both the threshold and the
        // reduction have changed.
        view.timerCallback();
        EXPECT_NEAR (led.level, test.expected, 1.0e-6f) << test.name << " (tolerance 1e-6)";
    }

    setParameter (processor, tolvo::paramIds::deesserThreshold, 0.5f);
    // −2 dB sets the LED to 0.5; −2.02 would give 0.505, a move the LED is expected to ignore.
    reduction = { -2.0f, -2.0f };
    view.timerCallback();
    reduction = { -2.02f, -2.02f };
    view.timerCallback();
    EXPECT_NEAR (led.level, 0.5f, 1.0e-6f) << "a move of 0.005 leaves the LED as it was (tolerance 1e-6)";
}

TEST (MainViewFace, ChosenByTheMainKnob)
{
    struct Case { double value; int face; };
    // The thresholds are single-precision values: a knob at the float 0.2 (as a float parameter
    // gives it) shows face 2, the slightly smaller double 0.2 still face 1.
    const Case cases[] = { { 0.0, 0 }, { 0.1, 1 }, { 0.2, 1 }, { (double) 0.2f, 2 }, { 0.5, 3 }, { 0.79, 4 },
                           { 0.989, 5 }, { (double) 0.99f, 6 }, { 1.0, 6 } };

    // Cases on both sides of each threshold: 0.989 still gives 5 while 0.99f gives 6.
    for (const auto& test : cases)
        EXPECT_EQ (tolvo::BrelvaEditor::faceIndexFor (test.value), test.face) << "main at " << test.value;
}

TEST_F (EditorFixture, PresetMenuLayoutAndMenus)
{
    tolvo::PresetMenu menu (presetManager);
    menu.setBounds (0, 0, 339, 29);

    // Child order previous, next, save, menu, name; index 3 is what pressMenuIcon clicks.
    const juce::Rectangle<int> expected[] = { { 6, 5, 14, 17 }, { 262, 5, 14, 17 }, { 291, 2, 24, 24 }, { 318, 4, 21, 21 }, { 30, 2, 221, 27 } };
    const char* names[] = { "previous", "next", "save", "menu", "name" };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (menu.getChildComponent (i)->getBounds(), expected[i]) << names[i];

    const auto popup = menu.createPresetPopup();
    // The one plain root item sits beside the artist submenus, which countItems skips.
    EXPECT_EQ (countItems (popup), 1) << "root items (Tolvo without category)";

    struct Group { const char* artist; const char* category; int items; };
    // A null category means the items sit directly in the artist's submenu.
    const Group groups[] = { { "Tolvo", "Lead", 10 }, { "Tolvo", "Backs", 2 }, { "Tolvo", "Adlibs", 4 }, { "Tolvo", "FXs", 4 },
                             { "Tivadrel", nullptr, 8 }, { "Sorimund", nullptr, 9 }, { "Stream & Video", nullptr, 5 },
                             { "Music Styles", "Dub & Reggae", 5 }, { "Music Styles", "EDM & Electronic", 6 },
                             { "Music Styles", "Pop", 4 }, { "Music Styles", "Rap & RnB", 6 }, { "Music Styles", "Rock & Metal", 4 },
                             { "User", nullptr, 0 } };

    for (const auto& group : groups)
    {
        const auto* artist = findSubMenu (popup, group.artist);
        ASSERT_NE (artist, nullptr) << group.artist;
        const auto* items = group.category != nullptr ? findSubMenu (*artist, group.category) : artist;
        ASSERT_NE (items, nullptr) << group.artist << " / " << group.category;
        EXPECT_EQ (countItems (*items), group.items) << group.artist << " / " << (group.category != nullptr ? group.category : "");
    }

    // At scale 1.0 only "100 %" is ticked; separators show as "-".
    EXPECT_EQ (describe (menu.createContextMenu (1.0f)),
               "Load preset|Open preset folder|Rescan preset folder|-|UI scale[66 %|80 %|90 %|100 %*|110 %|125 %|150 %]|-|Open manual|Visit Website")
        << "context menu at scale 1.0";
}

TEST_F (EditorFixture, PresetMenuShowsTheStatesName)
{
    tolvo::PresetMenu menu (presetManager);

    // With the name property gone the label falls back to "Factory".
    processor.apvts.state.removeProperty ("name", nullptr);
    menu.presetChanged (presetManager);
    EXPECT_EQ (menu.getNameLabel().getText(), juce::String ("Factory")) << "state without a name";

    // No presetChanged call here: the label must follow the load through the manager's listener.
    presetManager.loadPreset (presetManager.factoryPresets.at (3));
    EXPECT_EQ (menu.getNameLabel().getText(), presetManager.factoryPresets.at (3).getProperty ("name").toString())
        << "after loading a preset";
}

TEST_F (EditorFixture, AHostStateRestoreUpdatesTheShownName)
{
    tolvo::PresetMenu menu (presetManager);

    auto restored = processor.apvts.copyState();
    restored.setProperty ("name", "Restored by the host", nullptr);
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream stream (blob, false);
        restored.writeToStream (stream);
    }
    // The state goes in as the serialised bytes a host would hand back.
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    // The label is read only after 50 ms of message loop, so the update may arrive through a
    // posted message.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (menu.getNameLabel().getText(), juce::String ("Restored by the host"));
}

TEST_F (EditorFixture, MenuActionsDoNothingOnceTheMenuIsGone)
{
    auto menu = std::make_unique<tolvo::PresetMenu> (presetManager);
    const auto popup = menu->createPresetPopup();
    const auto context = menu->createContextMenu (1.0f);
    // Loaded before the menu is destroyed so there is a known name to compare at the end.
    presetManager.loadPreset (presetManager.factoryPresets.at (0));
    const auto before = processor.apvts.state.getProperty ("name").toString();
    menu.reset();

    // Every action of both menus, run after the menu was destroyed (as after a popup's own loop).
    int actions = 0;
    const std::function<void (const juce::PopupMenu&)> runAll = [&] (const juce::PopupMenu& m)
    {
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                runAll (*item.subMenu);
            else if (item.action && item.text != "Open preset folder" && ! item.text.startsWith ("Open manual")
                     && ! item.text.startsWith ("Visit"))
            {
                item.action();
                ++actions;
            }
        }
    };
    runAll (popup);
    runAll (context);

    // The factory groups checked in PresetMenuLayoutAndMenus hold 67 items plus one root item, so
    // more than 60 runs shows the preset actions were reached and not skipped.
    EXPECT_GT (actions, 60);
    EXPECT_EQ (processor.apvts.state.getProperty ("name").toString(), before) << "no preset was applied";
}

TEST_F (EditorFixture, ContextMenuActionsReachTheBrowserFileManagerAndManager)
{
    juce::StringArray opened;
    juce::Array<juce::File> shown;
    // A copy of the launchers, assigned back at the end so later tests get them unchanged.
    const auto saved = tolvo::externalLaunchers();
    tolvo::externalLaunchers().openAddress = [&] (const juce::String& address) { opened.add (address); };
    tolvo::externalLaunchers().showFolder = [&] (const juce::File& folder) { shown.add (folder); };

    // Counts only list changes; presetChanged is a required override left empty.
    struct ListChanges : tolvo::PresetManager::Listener
    {
        void presetChanged (tolvo::PresetManager&) override {}
        void presetListChanged (tolvo::PresetManager&) override { ++count; }
        int count = 0;
    } listChanges;
    presetManager.addListener (&listChanges);

    tolvo::PresetMenu menu (presetManager);
    const auto context = menu.createContextMenu (1.0f);
    for (juce::PopupMenu::MenuItemIterator it (context); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text == "Open manual" || item.text == "Visit Website" || item.text == "Open preset folder"
            || item.text == "Rescan preset folder")
            item.action();
    }

    // Order follows the context menu: the manual's item comes before the website's.
    EXPECT_EQ (opened, juce::StringArray (tolvo::links::manual, tolvo::links::website));
    ASSERT_EQ (shown.size(), 1);
    EXPECT_EQ (shown[0], tolvo::PresetManager::getPresetFolder());
    // Exactly one list change: the rescan, and no other item, told the listeners.
    EXPECT_EQ (listChanges.count, 1) << "a rescan tells the listeners";

    presetManager.removeListener (&listChanges);
    tolvo::externalLaunchers() = saved;
}

// A folder past the scan's bounds lists the same first files by name every time, keeps only a
// name and a file for each, and the "User" submenu says what it left out.
TEST_F (EditorFixture, PresetFolderPastItsBoundsListsTheFirstFilesAndSaysSo)
{
    const auto folder = tolvo::PresetManager::getPresetFolder();
    // Removes the folder and all it holds when the test leaves scope, also on an early return from
    // a failed ASSERT.
    struct Cleanup { juce::File folder; ~Cleanup() { folder.deleteRecursively(); } } cleanup { folder };

    const auto preset = [] (const juce::String& name, int paddingBytes)
    {
        return "<BrelvaValueTree name=\"" + name + "\" padding=\"" + juce::String::repeatedString ("x", paddingBytes)
               + "\">\r\n  <PARAM id=\"drive\" value=\"0.25\"/>\r\n</BrelvaValueTree>\r\n";
    };

    // Five files past the file bound: the broken file sorts first and takes one of the places.
    const int extra = 4;
    // Cut-off XML with no closing tag: the file counted in the "could not be read" note.
    ASSERT_TRUE (folder.getChildFile ("broken.brelva_preset").replaceWithText ("<BrelvaValueTree name=\"Broken\">"));

    // Written in descending order so the listed order can only come from sorting; the four-digit
    // padding makes text order equal numeric order, "Preset 0009" before "Preset 0010".
    for (int i = tolvo::maxUserPresetFiles + extra - 1; i >= 0; --i)
    {
        const auto name = "Preset " + juce::String (i).paddedLeft ('0', 4);
        ASSERT_TRUE (folder.getChildFile (name + ".brelva_preset").replaceWithText (preset (name, 0))) << name;
    }

    presetManager.rescanPresets();
    const auto& listed = presetManager.userPresets;
    // maxUserPresetFiles + 5 files compete for maxUserPresetFiles places; the broken file takes
    // one, leaving max − 1 presets listed and 5 unlisted.
    ASSERT_EQ (listed.size(), (size_t) tolvo::maxUserPresetFiles - 1);
    EXPECT_EQ (presetManager.presets.size(), (size_t) tolvo::numFactoryPresets + listed.size());

    for (size_t i = 0; i < listed.size(); ++i)
    {
        const auto name = "Preset " + juce::String ((int) i).paddedLeft ('0', 4);
        ASSERT_EQ (listed[i]["name"].toString(), name) << "position " << i;
        EXPECT_EQ (tolvo::listedPresetFile (listed[i]), folder.getChildFile (name + ".brelva_preset")) << name;
        EXPECT_EQ (listed[i].getNumChildren(), 0) << name << ": the values stay in the file";
        // Only the name and the file are kept, which is why listedPresetFile can find the file and
        // the values stay on disk.
        EXPECT_EQ (listed[i].getNumProperties(), 2) << name << ": the name and the file alone";
    }

    tolvo::PresetMenu menu (presetManager);
    const auto popup = menu.createPresetPopup();
    const auto* user = findSubMenu (popup, "User");
    ASSERT_NE (user, nullptr);

    juce::PopupMenu::MenuItemIterator it (*user);
    std::vector<const juce::PopupMenu::Item*> firstItems;

    // Takes the first four entries: two notes, a separator, then the first preset.
    for (int i = 0; i < 4 && it.next(); ++i)
        firstItems.push_back (&it.getItem());

    ASSERT_EQ (firstItems.size(), 4u);
    EXPECT_EQ (firstItems[0]->text, "5 preset files not listed: the folder limit is 1000 files / 4 MB");
    EXPECT_EQ (firstItems[1]->text, "1 file could not be read as a preset");
    EXPECT_FALSE (firstItems[0]->isEnabled || firstItems[1]->isEnabled) << "notes, not choices";
    EXPECT_TRUE (firstItems[2]->isSeparator);
    EXPECT_EQ (firstItems[3]->text, "Preset 0000");
    // The two notes are disabled but still plain items, so countItems counts them beside the max −
    // 1 presets.
    EXPECT_EQ (countItems (*user), tolvo::maxUserPresetFiles - 1 + 2);

    // A preset saved into the full folder under a name past the listed ones is saved all the same.
    juce::StringArray messages;
    // Records message titles instead of showing a box that would wait for the user.
    presetManager.tellUser = [&] (juce::MessageBoxIconType, const juce::String& title, const juce::String&) { messages.add (title); };
    // "Zed" sorts after every listed name; the extension is added by the save.
    presetManager.finishSaveDialog (folder.getChildFile ("Zed"));
    EXPECT_TRUE (folder.getChildFile ("Zed.brelva_preset").existsAsFile());
    EXPECT_EQ (messages, juce::StringArray ("Preset saved, not listed"));

    // Past the byte bound, with files of 60 kB: the first files by name that fit are listed.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    juce::int64 bytes = 0;
    size_t fitting = 0;

    for (int i = 0; i < 80; ++i)
    {
        const auto file = folder.getChildFile ("Large " + juce::String (i).paddedLeft ('0', 2) + ".brelva_preset");
        // Each file is the 60 kB padding plus the XML around it, so file.getSize() is used for the
        // running total, not the padding length.
        ASSERT_TRUE (file.replaceWithText (preset (file.getFileNameWithoutExtension(), 60 * 1024)));

        // fitting ends as the count of leading files whose cumulative size stays within
        // maxUserPresetFolderBytes.
        if ((bytes += file.getSize()) <= tolvo::maxUserPresetFolderBytes)
            fitting = (size_t) i + 1;
    }

    presetManager.rescanPresets();
    ASSERT_EQ (presetManager.userPresets.size(), fitting);
    EXPECT_EQ (presetManager.userPresets.back()["name"].toString(), "Large " + juce::String ((int) fitting - 1).paddedLeft ('0', 2));
    // Every file after the fitting ones is unlisted; none is broken, so the unreadable count is 0.
    EXPECT_EQ (presetManager.numUnlistedUserFiles, 80 - (int) fitting);
    EXPECT_EQ (presetManager.numUnreadableUserFiles, 0);
}

TEST_F (EditorFixture, PresetArrowsStepThroughThePresets)
{
    tolvo::PresetMenu menu (presetManager);
    menu.setBounds (0, 0, 339, 29);
    // Starting at the first preset lets two steps back test wrapping.
    presetManager.loadPreset (presetManager.presets.at (0));

    auto* next = dynamic_cast<juce::Button*> (menu.getChildComponent (1));
    auto* previous = dynamic_cast<juce::Button*> (menu.getChildComponent (0));
    ASSERT_NE (next, nullptr);
    ASSERT_NE (previous, nullptr);

    next->triggerClick();
    runMessageLoop();
    EXPECT_EQ (menu.getNameLabel().getText(), presetManager.presets.at (1).getProperty ("name").toString()) << "after next";

    // From preset 1, one step back reaches 0 and the second wraps to the last.
    previous->triggerClick();
    runMessageLoop();
    previous->triggerClick();
    runMessageLoop();
    EXPECT_EQ (menu.getNameLabel().getText(), presetManager.presets.back().getProperty ("name").toString())
        << "previous from the first preset wraps to the last";
}

TEST (PresetMenuArrow, OrangeDarkerWhileHeldDown)
{
    struct Case { const char* name; tolvo::PresetMenu::ArrowButton::Direction direction; juce::Button::ButtonState state;
                  juce::uint32 colour; juce::Point<int> inside, outside; };
    using Direction = tolvo::PresetMenu::ArrowButton::Direction;
    // The inside point lies in the triangle's body and the outside point beside its tip: the tip
    // is at the left for the left arrow and at the right for the right arrow. Hover keeps the
    // normal colour; only a held-down arrow changes it.
    const Case cases[] = { { "left", Direction::left, juce::Button::buttonNormal, 0xffffaf06, { 15, 10 }, { 3, 2 } },
                           { "left, hovered", Direction::left, juce::Button::buttonOver, 0xffffaf06, { 15, 10 }, { 3, 2 } },
                           { "right, down", Direction::right, juce::Button::buttonDown, 0xffd49105, { 5, 10 }, { 17, 2 } } };

    for (const auto& test : cases)
    {
        tolvo::PresetMenu::ArrowButton arrow (test.direction);
        arrow.setBounds (0, 0, 20, 20);
        arrow.setState (test.state);
        const auto image = arrow.createComponentSnapshot (arrow.getLocalBounds());

        EXPECT_EQ (image.getPixelAt (test.inside.x, test.inside.y).getARGB(), test.colour) << test.name << ": inside the triangle";
        EXPECT_EQ (image.getPixelAt (test.outside.x, test.outside.y).getAlpha(), 0) << test.name << ": beside the tip";
    }
}

TEST_F (EditorFixture, TheLookAndFeelIsTheDefaultOnlyWhileItsEditorExists)
{
    tolvo::PluginProcessor second;
    tolvo::PresetManager secondManager { second.apvts };

    auto first = std::make_unique<tolvo::PluginEditor> (processor, sources());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first->getLookAndFeel()) << "first editor open";

    // A second processor with its own manager and an empty reduction source.
    auto later = std::make_unique<tolvo::PluginEditor> (second, tolvo::EditorSources { secondManager, {} });
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &later->getLookAndFeel()) << "second instance's editor opened";

    first.reset();
    // Destroying the first editor must not reset the default while the later editor still uses its
    // own look-and-feel.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &later->getLookAndFeel()) << "closing the first keeps the second's";

    auto* lookAndFeelOfLater = &later->getLookAndFeel();
    later.reset();
    // With both editors gone, the default must not point at either destroyed look-and-feel.
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), lookAndFeelOfLater) << "no destroyed look-and-feel stays the default";
}

TEST_F (EditorFixture, ALogoClickOpensTheSocialPageThroughTheLauncher)
{
    // The logo's hot zone at the design size: x from 782 up to 871, y from 277 up to 303.
    const struct
    {
        float x, y;
        bool opens;
    } cases[] = { { 782.0f, 277.0f, true },   { 870.9f, 302.9f, true },  { 826.0f, 290.0f, true },
                  { 781.9f, 290.0f, false },  { 871.0f, 290.0f, false }, { 826.0f, 276.9f, false },
                  { 826.0f, 303.0f, false } };

    juce::StringArray opened;
    const auto saved = tolvo::externalLaunchers();
    tolvo::externalLaunchers().openAddress = [&] (const juce::String& address) { opened.add (address); };

    tolvo::PluginEditor editor (processor, sources());
    auto& view = editor.getMainEditor();
    for (const auto& c : cases)
    {
        // Cleared per click so each case sees only the addresses its own click opened.
        opened.clear();
        view.mouseDown (clickAt (view, { c.x, c.y }));
        EXPECT_EQ (opened, c.opens ? juce::StringArray (tolvo::links::social) : juce::StringArray())
            << "click at " << c.x << ", " << c.y;
    }

    tolvo::externalLaunchers() = saved;
}
