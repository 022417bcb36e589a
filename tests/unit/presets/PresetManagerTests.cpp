/*
 * Exercises the preset manager against a real parameter state kept by a test holder: loading
 * factory, partial, broken and user presets, building and stepping through the preset list,
 * rescanning the folder, and saving to chosen files. Each test gets a new manager over the
 * holder's state with a counting listener attached, and the folder holding the preset folder is
 * deleted before and after, so the manager's first scan sees only factory presets. Results are
 * read back both as plain parameter values and from the flushed state tree, where every parameter
 * must keep exactly one node. Saves write real files, which tests parse again or inspect in the
 * folder.
 */
#include <gtest/gtest.h>

#include "plugin/Parameters.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetManager.h"
#include "support/ParameterStateHolder.h"
#include "support/ProcessorHelpers.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <set>

#include <sys/resource.h>

namespace
{
using tolvo::PresetManager;

// Counts the two notifications separately so a test can tell a change of the loaded preset from a
// change of the list; the fixture attaches it in SetUp and detaches it in TearDown.
struct CountingListener : PresetManager::Listener
{
    void presetChanged (PresetManager&) override { ++presetChanges; }
    void presetListChanged (PresetManager&) override { ++listChanges; }

    int presetChanges = 0, listChanges = 0;
};

// The documents subfolder that the preset folder is created in; deleting it whole leaves no user
// preset files from an earlier test or run.
juce::File documentsTolvoFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Documents/Tolvo");
}

// A preset record: root properties, then PARAM children; a child value of nullptr has no "value".
juce::ValueTree makeRecord (std::initializer_list<std::pair<const char*, const char*>> properties,
                            std::initializer_list<std::pair<const char*, const char*>> children)
{
    // The root type matches the root element of saved files, so these records look like what a
    // scan of real preset files produces.
    juce::ValueTree record ("BrelvaValueTree");

    // Values are given as text, as a preset file holds them, so loading has to convert them to
    // numbers, e.g. "0.25" to 0.25f.
    for (const auto& [key, value] : properties)
        record.setProperty (key, value, nullptr);

    for (const auto& [id, value] : children)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);

        // Leaving "value" out exercises the rule that such a child stands for the parameter's
        // default.
        if (value != nullptr)
            child.setProperty ("value", value, nullptr);

        record.appendChild (child, nullptr);
    }

    return record;
}

// Relative tolerance for a value that went through text and single precision.
float toleranceFor (float value)
{
    // Scales with the value but never drops below 1e-6 absolute: for 0.5 the tolerance is 1e-6,
    // for 20 it is 2e-5.
    return 1.0e-6f * juce::jmax (1.0f, std::abs (value));
}

class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the manager is built, because its constructor scans the folder; a later
        // test relies on that scan creating the folder anew.
        documentsTolvoFolder().deleteRecursively();
        manager = std::make_unique<PresetManager> (holder.state);
        manager->addListener (&counter);
    }

    void TearDown() override
    {
        // Reverse of SetUp: the counter is detached, the manager is destroyed, and only then are
        // the files the test wrote removed.
        manager->removeListener (&counter);
        manager.reset();
        documentsTolvoFolder().deleteRecursively();
    }

    juce::File folder() const { return PresetManager::getPresetFolder(); }

    // Node count per "id" in the flushed state.
    std::map<juce::String, int> nodesById()
    {
        // Keyed by the "id" property, so a duplicated node for one parameter shows as a count of
        // 2, and nodes without an id gather under the empty string.
        std::map<juce::String, int> counts;

        for (const auto& child : holder.state.copyState())
            ++counts[child["id"].toString()];

        return counts;
    }

    void expectOneNodePerParameter (const juce::String& context)
    {
        // Ids in the state that name no parameter are not looked at here; only each real parameter
        // must have one node agreeing with its value.
        const auto counts = nodesById();

        for (auto* parameter : holder.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;
            const auto found = counts.find (id);
            ASSERT_TRUE (found != counts.end()) << context << ": no node for " << id;
            EXPECT_EQ (found->second, 1) << context << ": nodes for " << id;

            // A node without "value" stands for the default.
            const auto node = holder.state.copyState().getChildWithProperty ("id", id);
            const auto nodeValue = node.hasProperty ("value") ? (float) node["value"] : holder.defaultOf (id);
            // The tolerance follows the live value, since the node value may have gone through
            // text and single precision.
            EXPECT_NEAR (nodeValue, holder.valueOf (id), toleranceFor (holder.valueOf (id)))
                << context << ": node value of " << id;
        }
    }

    // The whole flushed state as XML, compared before and after an operation to show it changed
    // nothing, root properties and nodes alike.
    juce::String stateText() { return holder.state.copyState().toXmlString(); }

    void writeUserPreset (const juce::String& fileName, const juce::String& name)
    {
        // One drive value and a stored name that need not match the file name, so tests can tell
        // the file name from the preset's name.
        const auto record = makeRecord ({ { "name", name.toRawUTF8() } }, { { "drive", "0.25" } });
        ASSERT_TRUE (folder().getChildFile (fileName).replaceWithText (record.toXmlString()));
    }

    tolvo::test::ParameterStateHolder holder;
    std::unique_ptr<PresetManager> manager;
    CountingListener counter;
};
} // namespace

TEST_F (PresetManagerTest, StartupPresetSetsItsParametersAndLeavesBypass)
{
    // Marks set before loading: bypass is absent from the startup preset and must survive,
    // reverbEnableLush has no value there and must return to its default, and the stray category
    // must vanish with the old root properties.
    holder.setValue ("bypass", 1.0f);
    holder.setValue ("reverbEnableLush", 0.0f);
    holder.setValue ("doublerIntensity", 0.5f);
    holder.state.state.setProperty ("category", "Old", nullptr);

    manager->loadPreset (manager->factoryPresets[0]);

    for (const auto& child : manager->factoryPresets[0])
    {
        const auto id = child["id"].toString();
        // A child without "value" is expected to land exactly on the parameter's default.
        const auto expected = child.hasProperty ("value") ? (float) child["value"] : holder.defaultOf (id);
        EXPECT_NEAR (holder.valueOf (id), expected, toleranceFor (expected)) << id;
    }

    EXPECT_EQ (holder.valueOf ("reverbEnableLush"), 1.0f) << "a child without value sets the default";
    EXPECT_EQ (holder.valueOf ("doublerIntensity"), 0.0f);
    EXPECT_EQ (holder.valueOf ("bypass"), 1.0f) << "bypass is not in the startup preset";
    EXPECT_NEAR (holder.valueOf ("main"), 0.7f, 1.0e-7f);
    EXPECT_EQ (holder.valueOf ("delayTime"), 10.0f);

    const auto& root = holder.state.state;
    // Only the preset's own two root properties remain, so nothing from the previous root is
    // merged in.
    EXPECT_EQ (root.getNumProperties(), 2);
    EXPECT_EQ (root["name"].toString(), "Tolvo Startup Vocal");
    EXPECT_EQ (root["artist"].toString(), "Tolvo");
    EXPECT_FALSE (root.hasProperty ("category"));
    // Position 0 in the list and a single presetChanged for the one load.
    EXPECT_EQ (manager->currentPresetIndex, 0);
    EXPECT_EQ (counter.presetChanges, 1);
    expectOneNodePerParameter ("startup");
}

// Every factory record sets what it lists (its value, or the default for a child without one)
// and leaves the rest; the state keeps one node per parameter throughout.
TEST_F (PresetManagerTest, EveryFactoryPresetApplies)
{
    // Marker values set before each load; after it, any marker the record does not list must still
    // hold its marker.
    const std::map<juce::String, float> markers { { "bypass", 1.0f }, { "doublerIntensity", 0.375f } };

    for (size_t i = 0; i < manager->factoryPresets.size(); ++i)
    {
        const auto& record = manager->factoryPresets[i];
        const auto context = "row " + juce::String (i + 1) + " " + record["name"].toString();

        for (const auto& [id, value] : markers)
            holder.setValue (id, value);

        manager->loadPreset (record);

        for (const auto& child : record)
        {
            const auto id = child["id"].toString();

            // Children naming no parameter are legacy ids and are skipped here; a later test
            // checks that they stay in the state.
            if (holder.state.getParameter (id) == nullptr)
                continue;

            const auto expected = child.hasProperty ("value") ? (float) child["value"] : holder.defaultOf (id);
            EXPECT_NEAR (holder.valueOf (id), expected, toleranceFor (expected)) << context << " " << id;
        }

        for (const auto& [id, value] : markers)
        {
            // Only a marker the record leaves out is checked; a listed one was checked against the
            // record above.
            if (! record.getChildWithProperty ("id", id).isValid())
            {
                EXPECT_EQ (holder.valueOf (id), value) << context << ": unlisted " << id << " kept";
            }
        }

        // Factory records appear in the list in the same order, so row i loads as index i.
        EXPECT_EQ (manager->currentPresetIndex, (juce::int64) i) << context;
        EXPECT_EQ (holder.state.state["name"], record["name"]) << context;
        expectOneNodePerParameter (context);
    }
}

TEST_F (PresetManagerTest, PartialPresetChangesOnlyWhatItLists)
{
    holder.setValue ("inputGain", 2.0f);
    holder.setValue ("chorus", 0.4f);
    holder.setValue ("delayTime", 3.0f);

    // A gain that the parameter state's own conversion of a stored value moves a float step.
    auto& eqLow = dynamic_cast<juce::AudioParameterFloat&> (*holder.state.getParameter ("band1Gain"));
    // The normalised value is chosen to give exactly this float. If loading re-set unlisted
    // parameters from their stored nodes, this gain would come back a float step off and the exact
    // check below would fail.
    eqLow.setValueNotifyingHost (testing_support::normalisedRunning (eqLow, 1.1586904525756836f));
    ASSERT_EQ (eqLow.get(), 1.1586904525756836f);

    // Records the index of every parameter the host is told about, so the load can be shown to
    // notify only for values that really changed.
    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::set<int> changed;
    } host;

    // Attached just around the load, so the setValue calls above are not counted.
    holder.addListener (&host);
    manager->loadPreset (makeRecord ({ { "name", "Drive only" } }, { { "drive", "0.75" } }));
    holder.removeListener (&host);

    EXPECT_EQ (host.changed, std::set<int> { holder.state.getParameter ("drive")->getParameterIndex() })
        << "the host hears of the one parameter that changed";

    EXPECT_NEAR (holder.valueOf ("drive"), 0.75f, 1.0e-7f);
    EXPECT_NEAR (holder.valueOf ("inputGain"), 2.0f, 1.0e-6f);
    EXPECT_NEAR (holder.valueOf ("chorus"), 0.4f, 1.0e-7f);
    EXPECT_EQ (holder.valueOf ("delayTime"), 3.0f);
    EXPECT_EQ (eqLow.get(), 1.1586904525756836f) << "left exactly as it ran";
    expectOneNodePerParameter ("partial preset");
    // The node count equals the parameter count, so the partial load added no nodes and dropped
    // none.
    EXPECT_EQ (holder.state.copyState().getNumChildren(), tolvo::numParameters);
}

TEST_F (PresetManagerTest, RootPropertiesAreReplacedExactly)
{
    holder.state.state.setProperty ("name", "Before", nullptr);
    holder.state.state.setProperty ("artist", "Someone", nullptr);
    holder.state.state.setProperty ("category", "Lead", nullptr);

    // The old name, artist and category must all go, and the unknown "extra" property must be
    // taken over as given.
    manager->loadPreset (makeRecord ({ { "name", "Saved without artist" }, { "extra", "kept" } }, {}));

    const auto& root = holder.state.state;
    EXPECT_EQ (root.getNumProperties(), 2);
    EXPECT_EQ (root["name"].toString(), "Saved without artist");
    EXPECT_EQ (root["extra"].toString(), "kept");
    // Replacing properties keeps the root's type.
    EXPECT_EQ (root.getType().toString(), "BrelvaValueTree");
}

// A value that reads as NaN or infinity never reaches a parameter: it takes its default.
TEST_F (PresetManagerTest, NonFiniteValuesGiveTheDefault)
{
    // Spellings that all read as non-finite; every one must fall back to the default, 0 for drive
    // and 1 for inputGain.
    const char* const texts[] = { "nan", "NaN", "inf", "-inf", "Infinity" };

    for (const auto* text : texts)
    {
        // Set away from the defaults first, so falling back is a visible change each time round.
        holder.setValue ("drive", 0.5f);
        holder.setValue ("inputGain", 3.0f);

        manager->loadPreset (makeRecord ({ { "name", "Broken" } }, { { "drive", text }, { "inputGain", text } }));

        EXPECT_EQ (holder.valueOf ("drive"), 0.0f) << text;
        EXPECT_EQ (holder.valueOf ("inputGain"), 1.0f) << text;

        // The flushed nodes must not carry a non-finite value onward either.
        for (const auto& child : holder.state.copyState())
            EXPECT_TRUE (std::isfinite ((double) child["value"])) << text << " in node " << child["id"].toString();
    }
}

TEST_F (PresetManagerTest, UnknownIdsChangeNothingAndStayInTheState)
{
    // After factory record 1 the four legacy reverb gain ids, which name no parameter, are each
    // present once, neither dropped nor duplicated.
    manager->loadPreset (manager->factoryPresets[1]);

    for (const auto* id : { "reverbGain1", "reverbGain2", "reverbGain3", "reverbGain4" })
        EXPECT_EQ (nodesById()[id], 1) << id;

    expectOneNodePerParameter ("legacy ids");
}

TEST_F (PresetManagerTest, InvalidRecordAppliesNothingButTellsListeners)
{
    manager->loadPreset (manager->factoryPresets[5]);
    const auto before = stateText();

    // An empty tree is not a preset: the state stays the same text and the index stays 5, yet
    // listeners hear a second presetChanged.
    manager->loadPreset (juce::ValueTree());

    EXPECT_EQ (stateText(), before);
    EXPECT_EQ (manager->currentPresetIndex, 5);
    EXPECT_EQ (counter.presetChanges, 2);
}

TEST_F (PresetManagerTest, PresetListFollowsTheMenuGroupsThenUserPresets)
{
    // The menu groups in reverse, each group in its own order.
    std::vector<std::vector<juce::ValueTree>> groups;

    for (const auto& record : manager->factoryPresets)
    {
        if (groups.empty() || groups.back().back()["artist"] != record["artist"]
            || groups.back().back()["category"] != record["category"])
            groups.emplace_back();

        groups.back().push_back (record);
    }

    ASSERT_EQ (groups.size(), 13u);
    std::vector<juce::ValueTree> shuffled;

    // The groups go in backwards, each keeping its own order, so only the grouping can restore the
    // factory order.
    for (auto group = groups.rbegin(); group != groups.rend(); ++group)
        shuffled.insert (shuffled.end(), group->begin(), group->end());

    // A copy of a factory record under an unknown artist fits no menu group; with 69 factory-side
    // inputs and a list of 68 plus the 2 user records, it must be left out.
    auto stray = manager->factoryPresets[0].createCopy();
    stray.setProperty ("artist", "Nobody", nullptr);
    shuffled.push_back (stray);

    // User records follow the factory ones in the order given, including one with no properties at
    // all.
    const std::vector<juce::ValueTree> user { makeRecord ({ { "name", "U1" } }, {}), makeRecord ({}, {}) };

    const auto list = PresetManager::buildPresetList (shuffled, user);

    ASSERT_EQ (list.size(), (size_t) tolvo::numFactoryPresets + user.size());

    // Position for position equal to the factory list, so the order comes from the menu groups and
    // not from the input order.
    for (size_t i = 0; i < (size_t) tolvo::numFactoryPresets; ++i)
        EXPECT_EQ (list[i], manager->factoryPresets[i]) << "position " << i;

    // 68 and 69 are the first two positions after the 68 factory presets.
    EXPECT_EQ (list[68], user[0]);
    EXPECT_EQ (list[69], user[1]);
    // No rescan was called, so these come from the constructor's scan of the emptied folder.
    EXPECT_EQ (manager->presets.size(), (size_t) tolvo::numFactoryPresets) << "empty preset folder";
    EXPECT_TRUE (documentsTolvoFolder().getChildFile ("Brelva").isDirectory()) << "made by the manager's scan";
}

TEST_F (PresetManagerTest, IndexOfPresetFindsTheFirstEqualName)
{
    // A user file whose stored name equals factory preset 4's name.
    writeUserPreset ("Spacey copy.brelva_preset", "Lead Spacey");
    // A file holding only an empty root; the count of 70 shows it is still listed, so a preset
    // needs no name.
    ASSERT_TRUE (folder().getChildFile ("Nameless.brelva_preset").replaceWithText ("<BrelvaValueTree/>"));
    manager->rescanPresets();
    ASSERT_EQ (manager->presets.size(), 70u);

    // The factory record comes first in the list, so a shared name resolves to factory position 4.
    EXPECT_EQ (manager->indexOfPreset (makeRecord ({ { "name", "Lead Spacey" } }, {})), 4)
        << "a user preset under a factory name";
    // A name found nowhere gives 0, the first preset, not a not-found value.
    EXPECT_EQ (manager->indexOfPreset (makeRecord ({ { "name", "Nobody has this" } }, {})), 0);

    // Every factory record has a name, so the first nameless record can only be a user one, at 68
    // or later.
    const auto nameless = manager->indexOfPreset (makeRecord ({}, {}));
    EXPECT_GE (nameless, 68) << "the first record without a name is the nameless user file";
    EXPECT_FALSE (manager->presets[(size_t) nameless].hasProperty ("name"));

    // Loading the user copy continues from the factory record's position.
    for (const auto& record : manager->userPresets)
        if (record["name"] == "Lead Spacey")
            manager->loadPreset (record);

    // The index comes from the name, so loading the user copy lands on 4, and the next step goes
    // to 5 instead of past the user files.
    EXPECT_EQ (manager->currentPresetIndex, 4);
    manager->loadNextPreset();
    EXPECT_EQ (manager->currentPresetIndex, 5);
}

TEST_F (PresetManagerTest, SteppingWrapsAndNeverLeavesTheList)
{
    struct Case
    {
        juce::int64 from;
        bool next;
        juce::int64 expected;
    };

    // Indices past the end are what a rescan that shrank the list leaves behind.
    const Case cases[] = {
        { 0, true, 1 }, { 5, false, 4 }, { 67, true, 0 }, { 0, false, 67 },
        { 68, true, 0 }, { 68, false, 67 }, { 200, true, 0 }, { 200, false, 67 }, { -3, false, 67 },
    };

    // The index is set directly to stand for any earlier position. Stepping wraps within the 68
    // presets: next from 67 gives 0 and previous from 0 gives 67, while an index past the end,
    // such as 68 or 200, or -3 going back, lands on 0 going forward and on 67 going back.
    for (const auto& c : cases)
    {
        manager->currentPresetIndex = c.from;

        if (c.next)
            manager->loadNextPreset();
        else
            manager->loadPreviousPreset();

        EXPECT_EQ (manager->currentPresetIndex, c.expected) << (c.next ? "next" : "previous") << " from " << c.from;
        // The state's name must match the preset at the new index, so the step also loaded that
        // preset.
        EXPECT_EQ (holder.state.state["name"], manager->presets[(size_t) c.expected]["name"])
            << (c.next ? "next" : "previous") << " from " << c.from;
    }
}

TEST_F (PresetManagerTest, SteppingAfterARescanThatShrankTheList)
{
    // Three user files after the 68 factory presets make 71 entries, the last at index 70.
    for (const auto* name : { "U1", "U2", "U3" })
        writeUserPreset (juce::String (name) + ".brelva_preset", name);

    manager->rescanPresets();
    ASSERT_EQ (manager->presets.size(), 71u);

    manager->loadPreset (manager->presets[70]);
    ASSERT_EQ (manager->currentPresetIndex, 70);

    // Removing the whole preset folder leaves only the factory presets for the next scan.
    folder().deleteRecursively();
    manager->rescanPresets();
    ASSERT_EQ (manager->presets.size(), 68u);
    EXPECT_EQ (manager->currentPresetIndex, 70) << "a rescan leaves the index alone";

    // Previous from 70, now past the end, goes to the last entry 67 and not to 69.
    manager->loadPreviousPreset();
    EXPECT_EQ (manager->currentPresetIndex, 67);
}

TEST_F (PresetManagerTest, RescanShowsFileChangesOnlyInTheList)
{
    // Factory 3 is loaded so that the state and index have something to keep across the rescan.
    manager->loadPreset (manager->factoryPresets[3]);
    const auto before = stateText();

    writeUserPreset ("New.brelva_preset", "New");
    manager->rescanPresets();

    EXPECT_EQ (manager->presets.size(), 69u);
    EXPECT_EQ (manager->userPresets.size(), 1u);
    EXPECT_EQ (manager->presets.back()["name"].toString(), "New");
    // A rescan changes the list only: one list notification, the state text unchanged, index still
    // 3, and the new file appended last.
    EXPECT_EQ (counter.listChanges, 1);
    EXPECT_EQ (stateText(), before);
    EXPECT_EQ (manager->currentPresetIndex, 3);
}

// A listed user preset is read from its file when it is loaded: as the file is now, and when the
// file no longer holds a preset, nothing is applied and the user is told.
TEST_F (PresetManagerTest, AUserPresetIsReadFromItsFileWhenLoaded)
{
    std::vector<juce::String> messages;
    // Collects each message as "title: message" so its text can be checked.
    manager->tellUser = [&] (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)
    { messages.push_back (title + ": " + message); };

    writeUserPreset ("Mine.brelva_preset", "Mine");
    manager->rescanPresets();
    ASSERT_EQ (manager->userPresets.size(), 1u);
    // A copy of the record as the scan read it, with drive 0.25 from writeUserPreset.
    const auto listed = manager->userPresets[0];
    const auto file = folder().getChildFile ("Mine.brelva_preset");

    // Rewritten after the scan to drive 0.75; loading the listed record must apply this, showing
    // the file is read again at load time.
    ASSERT_TRUE (file.replaceWithText (makeRecord ({ { "name", "Mine" } }, { { "drive", "0.75" } }).toXmlString()));
    manager->loadPreset (listed);
    EXPECT_NEAR (holder.valueOf ("drive"), 0.75f, 1.0e-7f) << "the file as it is now";
    // 68 is the first user position after the factory presets.
    EXPECT_EQ (manager->currentPresetIndex, 68);
    EXPECT_TRUE (messages.empty());

    // Factory preset 4 is the state that the failing loads below must leave untouched.
    manager->loadPreset (manager->factoryPresets[4]);
    const auto before = stateText();

    // "broken" leaves an unclosed root element that does not parse, "removed" deletes the file;
    // each must apply nothing, keep index 4 and give exactly one message naming the file in
    // quotes.
    for (const auto* change : { "broken", "removed" })
    {
        messages.clear();

        if (juce::String (change) == "removed")
            ASSERT_TRUE (file.deleteFile());
        else
            ASSERT_TRUE (file.replaceWithText ("<BrelvaValueTree name=\"Mine\">"));

        manager->loadPreset (listed);
        EXPECT_EQ (stateText(), before) << change << ": nothing applied";
        EXPECT_EQ (manager->currentPresetIndex, 4) << change;
        ASSERT_EQ (messages.size(), 1u) << change;
        EXPECT_TRUE (messages[0].startsWith ("Preset not loaded") && messages[0].contains ("\"Mine.brelva_preset\""))
            << messages[0];
    }
}

TEST_F (PresetManagerTest, ListenerMayRemoveItselfDuringANotification)
{
    struct SelfRemoving : PresetManager::Listener
    {
        void presetChanged (PresetManager& m) override { ++calls; m.removeListener (this); }
        void presetListChanged (PresetManager&) override {}
        int calls = 0;
    };

    SelfRemoving first;
    // Added twice, yet called once over two loads: the single removal inside its first callback
    // leaves no registration, and the counter still hears both loads.
    manager->addListener (&first);
    manager->addListener (&first);

    manager->loadPreset (manager->factoryPresets[0]);
    manager->loadPreset (manager->factoryPresets[0]);

    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (counter.presetChanges, 2);
}

TEST_F (PresetManagerTest, SaveNamesTheFileAndTheState)
{
    struct Case
    {
        const char* chosen;
        const char* written;
        const char* name;
    };

    // An extension other than the preset one is replaced, so "Vocal.Take" writes "Vocal" with the
    // preset extension and names the state "Vocal"; a name that already ends in the preset
    // extension keeps it; an apostrophe and an ampersand pass through unchanged.
    const Case cases[] = {
        { "Vocal Take", "Vocal Take.brelva_preset", "Vocal Take" },
        { "Vocal.Take", "Vocal.brelva_preset", "Vocal" },
        { "Lead.brelva_preset", "Lead.brelva_preset", "Lead" },
        { "80's & More", "80's & More.brelva_preset", "80's & More" },
    };

    // Loaded first so the state carries an artist property that each save is expected to keep.
    manager->loadPreset (manager->factoryPresets[6]);
    int saves = 0;

    for (const auto& c : cases)
    {
        // A new drive value before each save, 0.125, 0.25, 0.375 and 0.5, which the saved file
        // must hold.
        holder.setValue ("drive", 0.125f * (float) (saves + 1));

        const auto result = manager->saveToChosenFile (folder().getChildFile (c.chosen));
        ++saves;

        ASSERT_EQ (result, PresetManager::SaveResult::saved) << c.chosen;
        const auto file = folder().getChildFile (c.written);
        ASSERT_TRUE (file.existsAsFile()) << c.chosen;

        const auto saved = PresetManager::loadPresetFile (file);
        EXPECT_EQ (saved["name"].toString(), c.name) << c.chosen;
        EXPECT_EQ (saved["artist"].toString(), "Tolvo") << c.chosen << ": the state's other properties go along";
        EXPECT_EQ (saved.getNumChildren(), tolvo::numParameters) << c.chosen;
        EXPECT_NEAR ((float) saved.getChildWithProperty ("id", "drive")["value"], 0.125f * (float) saves, 1.0e-7f)
            << c.chosen << ": the value as it is now, not as of the last flush";
        // A save renames the live state and fires one presetChanged and one presetListChanged, yet
        // the index stays at the loaded factory preset, 6.
        EXPECT_EQ (holder.state.state["name"].toString(), c.name) << c.chosen;
        EXPECT_EQ (manager->currentPresetIndex, 6) << c.chosen;
        EXPECT_EQ (counter.presetChanges, 1 + saves) << c.chosen;
        EXPECT_EQ (counter.listChanges, saves) << c.chosen;

        const auto text = file.loadFileAsString();
        // The exact XML header and CRLF line endings of a saved file.
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BrelvaValueTree ")) << c.chosen;
        EXPECT_TRUE (text.endsWith ("</BrelvaValueTree>\r\n")) << c.chosen;
    }

    EXPECT_EQ (manager->userPresets.size(), std::size (cases));
    // Four distinct files for four cases and nothing else, so no temporary file from a write is
    // left.
    EXPECT_EQ (folder().findChildFiles (juce::File::findFiles, false).size(), (int) std::size (cases))
        << "no temporary files left behind";
}

// A name a user can type always saves, visibly, and the user hears of any change to it.
TEST_F (PresetManagerTest, SaveNamesAreVisibleAndAlwaysFitAFileName)
{
    std::vector<juce::String> messages;
    manager->tellUser = [&] (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)
    { messages.push_back (title + ": " + message); };

    const auto run = [] (const char* letter, int n) { return juce::String::repeatedString (letter, n); };
    // Repeats one non-ASCII character given by its UTF-8 bytes, to test cutting by bytes rather
    // than by characters.
    const auto e = [] (int n) { return juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), n); };

    // Each case gives the typed name, the name the file and state must end with, and whether the
    // user must be told. Leading dots are stripped, so ".hidden" becomes "hidden" and "..." falls
    // back to "Preset"; an extension is dropped, as in "..other.take"; 229 or 241 letters are cut
    // to 200, and a final character that would cross the byte limit is dropped whole. 200 letters
    // plus ".take" is no rename, since only the extension changed.
    const struct { juce::String chosen, name; bool renamed; } cases[] = {
        { ".hidden", "hidden", true },
        { "..other.take", "other", true },
        { "...", "Preset", true },
        { run ("a", 229), run ("a", 200), true },
        { run ("b", 241), run ("b", 200), true },
        { e (120), e (100), true },
        { run ("c", 199) + e (1), run ("c", 199), true },
        { run ("d", 200) + ".take", run ("d", 200), false },
        { "Vocal Take", "Vocal Take", false },
    };

    for (const auto& c : cases)
    {
        messages.clear();
        // The dialog's completion path, which, unlike saveToChosenFile, reports renames and
        // failures through tellUser.
        manager->finishSaveDialog (folder().getChildFile (c.chosen));

        const auto file = folder().getChildFile (c.name + ".brelva_preset");
        ASSERT_TRUE (file.existsAsFile()) << c.name.length() << " characters: " << c.name;
        EXPECT_EQ (PresetManager::loadPresetFile (file)["name"].toString(), c.name) << c.name;
        EXPECT_EQ (holder.state.state["name"].toString(), c.name) << c.name;
        ASSERT_EQ (messages.size(), c.renamed ? 1u : 0u) << c.name;
        if (c.renamed)
        {
            EXPECT_TRUE (messages[0].contains ("\"" + c.name + "\"")) << messages[0];
        }
    }

    // Whatever was typed, no entry in the folder may be hidden or have a stem longer than
    // maxPresetNameBytes in UTF-8.
    for (const auto& file : folder().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        EXPECT_FALSE (file.getFileName().startsWithChar ('.')) << file.getFileName();
        EXPECT_LE (file.getFileNameWithoutExtension().getNumBytesAsUTF8(), (size_t) PresetManager::maxPresetNameBytes)
            << file.getFileName();
    }

    messages.clear();
    // A directory under the target file name makes the write fail, which must reach the user as
    // one "Preset not saved" message.
    ASSERT_TRUE (folder().getChildFile ("Folder.brelva_preset").createDirectory());
    manager->finishSaveDialog (folder().getChildFile ("Folder.brelva_preset"));
    ASSERT_EQ (messages.size(), 1u) << "a failed save";
    EXPECT_TRUE (messages[0].startsWith ("Preset not saved")) << messages[0];
}

// Whatever a save writes, the scan lists again: a state that would make a file the scan refuses
// is saved as its name and its parameters, and the live state keeps the rest.
TEST_F (PresetManagerTest, WhatIsSavedIsListedAgain)
{
    struct Case
    {
        const char* name;
        int rootProperties, extraChildren, propertyBytes;
    };

    // The bounds that fits encodes below: fewer than 64 root properties, fewer than 1000 children
    // and short property values; each of the first three cases breaks one of them, the last keeps
    // within all.
    const Case cases[] = {
        { "70 root properties", 70, 0, 1 },
        { "1100 children", 0, 1100, 1 },
        { "a property of 80 kB", 1, 0, 80 * 1024 },
        { "within every bound", 60, 900, 1 },
    };

    for (const auto& c : cases)
    {
        // Loading a preset leaves the root properties and nodes it holds, and no others.
        manager->loadPreset (manager->factoryPresets[7]);

        // Extra root properties and NOTE children are added only to the live state, to grow it
        // past a bound.
        for (int i = 0; i < c.rootProperties; ++i)
            holder.state.state.setProperty ("extra" + juce::String (i), juce::String::repeatedString ("p", c.propertyBytes), nullptr);

        for (int i = 0; i < c.extraChildren; ++i)
            holder.state.state.appendChild (juce::ValueTree ("NOTE", { { "index", i } }), nullptr);

        holder.setValue ("drive", 0.625f);
        holder.setValue ("delayTime", 4.0f);
        // A flushed copy of the live state, taken after the two setValue calls so the reference
        // includes them.
        const auto live = holder.state.copyState();
        std::map<juce::String, float> values;

        for (auto* parameter : holder.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;
            values[id] = holder.valueOf (id);
        }

        ASSERT_EQ (manager->saveToChosenFile (folder().getChildFile (c.name)), PresetManager::SaveResult::saved) << c.name;

        const auto listed = std::find_if (manager->userPresets.begin(), manager->userPresets.end(),
                                          [&] (const juce::ValueTree& record) { return record["name"] == c.name; });
        ASSERT_NE (listed, manager->userPresets.end()) << c.name << ": the saved file is listed";
        // The scan refused no file, so even an oversized state left a file it can list.
        EXPECT_EQ (manager->numUnreadableUserFiles, 0) << c.name;

        const auto saved = PresetManager::loadPresetFile (folder().getChildFile (juce::String (c.name) + ".brelva_preset"));
        const bool fits = c.propertyBytes == 1 && c.rootProperties < 64 && c.extraChildren < 1000;
        // A state past any bound is saved with only its parameter nodes; one within the bounds
        // keeps every node it has.
        EXPECT_EQ (saved.getNumChildren(), fits ? live.getNumChildren() : tolvo::numParameters) << c.name;
        // What a state too large for a preset file keeps: its name, and the menu group a preset
        // save writes.
        EXPECT_EQ (saved.getNumProperties(), fits ? live.getNumProperties() : 3) << c.name;

        // Artist and category are written as the live state has them, whether the save was trimmed
        // or not.
        for (const char* property : { "artist", "category" })
            EXPECT_EQ (saved[property].toString(), live[property].toString()) << c.name << ": " << property;
        // Trimming applies only to the file; the live state keeps its extra nodes.
        EXPECT_EQ (holder.state.state.getNumChildren(), live.getNumChildren()) << c.name << ": the live state keeps its nodes";

        // Parameters are moved away before reloading, so the file itself has to restore each saved
        // value.
        holder.setValue ("drive", 0.0f);
        holder.setValue ("delayTime", 10.0f);
        manager->loadPreset (*listed);

        for (const auto& [id, value] : values)
            EXPECT_NEAR (holder.valueOf (id), value, toleranceFor (value)) << c.name << ": " << id;
    }
}

TEST_F (PresetManagerTest, SavedPresetLoadsBackTheSameParameters)
{
    manager->loadPreset (manager->factoryPresets[19]);
    // Changed after loading factory 19, so the saved file has to differ from that factory record.
    holder.setValue ("chorus", 0.3f);
    holder.setValue ("bypass", 1.0f);

    ASSERT_EQ (manager->saveToChosenFile (folder().getChildFile ("Round trip")), PresetManager::SaveResult::saved);
    // The state as saved, with its new name, taken as the reference for the reload check.
    const auto savedState = stateText();

    // Factory 0 and bypass 0 first, so the file must bring back chorus 0.3, bypass 1 and the
    // telephone value it was saved with.
    manager->loadPreset (manager->factoryPresets[0]);
    holder.setValue ("bypass", 0.0f);
    ASSERT_TRUE (manager->loadChosenFile (folder().getChildFile ("Round trip.brelva_preset")));

    EXPECT_NEAR (holder.valueOf ("chorus"), 0.3f, 1.0e-7f);
    EXPECT_EQ (holder.valueOf ("bypass"), 1.0f);
    EXPECT_NEAR (holder.valueOf ("telephone"), 0.8391562700271606f, 1.0e-7f);
    EXPECT_EQ (holder.state.state["name"].toString(), "Round trip");
    // The chosen file becomes the one user preset, at position 68 after the 68 factory presets.
    EXPECT_EQ (manager->currentPresetIndex, 68) << "the user preset after the 68 factory presets";

    const auto reloaded = holder.state.copyState();

    // Every node of the state as saved must match its reloaded node within 1e-6.
    for (const auto& child : juce::ValueTree::fromXml (savedState))
        EXPECT_NEAR ((float) reloaded.getChildWithProperty ("id", child["id"])["value"], (float) child["value"], 1.0e-6f)
            << child["id"].toString();
}

TEST_F (PresetManagerTest, LoadingAFileThatIsNoPresetChangesNothing)
{
    manager->loadPreset (manager->factoryPresets[2]);
    const auto before = stateText();
    const auto file = folder().getChildFile ("Broken.brelva_preset");
    // An unclosed root element, which does not parse as a preset.
    ASSERT_TRUE (file.replaceWithText ("<BrelvaValueTree name=\"Broken\">"));

    // Neither a broken file nor a missing one loads, and both report failure.
    EXPECT_FALSE (manager->loadChosenFile (file));
    EXPECT_FALSE (manager->loadChosenFile (folder().getChildFile ("Missing.brelva_preset")));

    EXPECT_EQ (stateText(), before);
    // Three presetChanged notifications: one for factory 2 and one for each failed load.
    EXPECT_EQ (counter.presetChanges, 3) << "listeners are told even so";
}

TEST_F (PresetManagerTest, SavingOverTheChosenExistingFileReplacesIt)
{
    const auto file = folder().getChildFile ("Lead.brelva_preset");
    ASSERT_TRUE (file.replaceWithText ("old"));

    // The user picked this file, so replacing it needs no consent, and its unparseable old text is
    // replaced by a full preset.
    EXPECT_EQ (manager->saveToChosenFile (file), PresetManager::SaveResult::saved);
    EXPECT_EQ (PresetManager::loadPresetFile (file)["name"].toString(), "Lead");
}

// "Vocal.Take" becomes "Vocal.brelva_preset": a file the dialog never asked about.
TEST_F (PresetManagerTest, ExtensionRewriteDoesNotSilentlyReplaceAnotherFile)
{
    const auto other = folder().getChildFile ("Vocal.brelva_preset");
    ASSERT_TRUE (other.replaceWithText ("keep me"));
    holder.state.state.setProperty ("name", "Current", nullptr);

    const auto chosen = folder().getChildFile ("Vocal.Take");
    // "Vocal.Take" would be written as "Vocal" with the preset extension, an existing file the
    // user never picked; without consent the save returns targetIsAnotherFile and leaves that
    // file, the state's name and the listeners untouched.
    EXPECT_EQ (manager->saveToChosenFile (chosen), PresetManager::SaveResult::targetIsAnotherFile);
    EXPECT_EQ (other.loadFileAsString(), "keep me");
    EXPECT_EQ (holder.state.state["name"].toString(), "Current");
    EXPECT_EQ (counter.presetChanges + counter.listChanges, 0);

    // Passing true as the second argument gives consent, and the other file is then replaced.
    EXPECT_EQ (manager->saveToChosenFile (chosen, true), PresetManager::SaveResult::saved);
    EXPECT_EQ (PresetManager::loadPresetFile (other)["name"].toString(), "Vocal");
}

TEST_F (PresetManagerTest, FailedWriteKeepsTheOldFileAndIsNotASuccess)
{
    // These three entries are all the folder may hold after each failed save.
    const auto existing = folder().getChildFile ("Existing.brelva_preset");
    ASSERT_TRUE (existing.replaceWithText ("old contents"));
    const auto blocker = folder().getChildFile ("Not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    ASSERT_TRUE (folder().getChildFile ("Folder.brelva_preset").createDirectory());

    holder.state.state.setProperty ("name", "Current", nullptr);

    const auto expectFailure = [&] (const juce::File& chosen, const char* what)
    {
        EXPECT_EQ (manager->saveToChosenFile (chosen), PresetManager::SaveResult::writeFailed) << what;
        EXPECT_EQ (holder.state.state["name"].toString(), "Current") << what;
        EXPECT_EQ (counter.presetChanges + counter.listChanges, 0) << what;
        EXPECT_EQ (existing.loadFileAsString(), "old contents") << what;
        EXPECT_EQ (folder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 3)
            << what << ": no temporary file left";
    };

    // The chosen path's parent is a plain file, so the file cannot be created.
    expectFailure (blocker.getChildFile ("Preset.brelva_preset"), "folder that is a file");
    expectFailure (folder().getChildFile ("Folder.brelva_preset"), "target that is a folder");

    // A file size limit cuts the write short exactly as a full disk does.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored so that passing the limit makes the write fail with an error instead of
    // ending the process; a 64-byte soft limit is far below a full preset file.
    rlimit previous {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &previous), 0);
    rlimit tiny = previous;
    tiny.rlim_cur = 64;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &tiny), 0);

    const auto result = manager->saveToChosenFile (existing);

    ::setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    // Replacing an existing file with a write cut short must fail and keep its old contents.
    EXPECT_EQ (result, PresetManager::SaveResult::writeFailed) << "disk full";
    EXPECT_EQ (holder.state.state["name"].toString(), "Current") << "disk full";
    EXPECT_EQ (existing.loadFileAsString(), "old contents") << "disk full";
    EXPECT_EQ (folder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 3)
        << "disk full: no temporary file left";
}

// A factory preset loaded and saved again stores every value it had, to the last digit: each
// stored value is one that its parameter's normalised round trip leaves unchanged.
TEST_F (PresetManagerTest, FactoryPresetsSaveBackUnchanged)
{
    for (size_t i = 0; i < manager->factoryPresets.size(); ++i)
    {
        const auto& record = manager->factoryPresets[i];
        const auto context = "row " + juce::String (i + 1) + " " + record["name"].toString();
        // The save adds the preset extension to this chosen name, which is why the file is opened
        // below with it.
        const auto fileName = "Factory " + juce::String (i + 1);

        manager->loadPreset (record);
        ASSERT_EQ (manager->saveToChosenFile (folder().getChildFile (fileName)), PresetManager::SaveResult::saved)
            << context;

        // Parsed as raw XML so attribute text can be compared character for character, not as
        // numbers.
        const auto saved = juce::parseXML (folder().getChildFile (fileName + ".brelva_preset"));
        ASSERT_NE (saved, nullptr) << context;

        for (const auto& child : record)
        {
            const auto id = child["id"].toString();
            const auto* savedChild = saved->getChildByAttribute ("id", id);
            ASSERT_NE (savedChild, nullptr) << context << " " << id;

            if (child.hasProperty ("value"))
            {
                // Where the record had a value, the saved text must be the same string exactly.
                EXPECT_EQ (savedChild->getStringAttribute ("value"), child["value"].toString())
                    << context << " " << id << ": the stored text exactly";
            }
            else if (savedChild->hasAttribute ("value"))
            {
                // Where it had none, any value the save wrote must be exactly the parameter's
                // default.
                EXPECT_EQ ((float) savedChild->getDoubleAttribute ("value"), holder.defaultOf (id))
                    << context << " " << id << ": a child without value stands for the default, exactly";
            }
        }
    }
}
