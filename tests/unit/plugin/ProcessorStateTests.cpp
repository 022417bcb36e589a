/*
 * Checks that a tolvo::PluginProcessor's parameters survive saving and restoring, both as a host
 * blob through getStateInformation and setStateInformation and as a preset file through the preset
 * manager's loadChosenFile. Each test builds fresh processors, sets parameters, often edits a copy
 * of the apvts state tree, loads it back and reads the parameters. Invalid blobs must change
 * nothing, random bytes must leave every value finite, and missing children or values must give
 * defaults. Stored values must be taken exactly where the parameter can hold them. A last test
 * checks fixed overrides and which bus layouts are accepted.
 */
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "support/ProcessorHelpers.h"
#include "support/StoredValueCases.h"

#include <cmath>
#include <limits>

namespace
{
using testing_support::blobOf;
using testing_support::setReal;

// Returns the saved state as a block so that two saves can be compared with ==, as
// InvalidBlobsChangeNothing does.
juce::MemoryBlock saveState (tolvo::PluginProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

TEST (ProcessorState, SaveHoldsAChangeMadeAMomentAgoWithoutAMessageLoop)
{
    tolvo::PluginProcessor source;
    setReal (*source.main, 0.31f);
    setReal (*source.band2Gain, 2.5f);
    source.delayTime->setValueNotifyingHost (source.delayTime->convertTo0to1 (4.0f));
    source.apvts.state.setProperty ("name", "Mine", nullptr);

    // The save comes straight after the changes with no message loop run, so getStateInformation
    // must already see them.
    const auto blob = saveState (source);

    tolvo::PluginProcessor restored;
    restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_NEAR (restored.main->get(), 0.31f, 1.0e-6f);
    EXPECT_NEAR (restored.band2Gain->get(), 2.5f, 1.0e-5f);
    // delayTime was set through its normalised form of 4 and must come back as index 4.
    EXPECT_EQ (restored.delayTime->getIndex(), 4);
    // A custom property on the root of the state tree must survive the round trip as well.
    EXPECT_EQ (restored.apvts.state.getProperty ("name").toString(), "Mine");
}

TEST (ProcessorState, InvalidBlobsChangeNothing)
{
    tolvo::PluginProcessor processor;
    setReal (*processor.main, 0.42f);
    const auto before = saveState (processor);

    // Four bytes starting with zero. The calls cover null data, zero size, a whole invalid blob
    // and a negative size.
    const char zeroType[] = { 0, 1, 2, 3 };
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (zeroType, 0);
    processor.setStateInformation (zeroType, static_cast<int> (sizeof (zeroType)));
    processor.setStateInformation (zeroType, -5);

    EXPECT_NEAR (processor.main->get(), 0.42f, 1.0e-6f);
    // Comparing the complete saved blob proves that no other parameter or property moved either.
    EXPECT_EQ (saveState (processor), before);
}

TEST (ProcessorState, GarbageBlobsNeverCrashOrLeaveNonFiniteValues)
{
    // The fixed seed makes the 200 trials the same on every run.
    juce::Random random (42);
    for (int trial = 0; trial < 200; ++trial)
    {
        tolvo::PluginProcessor processor;
        // Between 1 and 300 bytes, since nextInt (300) gives 0 to 299.
        juce::MemoryBlock garbage (static_cast<size_t> (1 + random.nextInt (300)));
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = static_cast<char> (random.nextInt (256));
        if (trial % 2 == 0)
            garbage[0] = 'B'; // a readable type name makes the reader go on into properties and children

        // Only finiteness is required afterwards. The values may change.
        processor.setStateInformation (garbage.getData(), static_cast<int> (garbage.getSize()));
        for (auto* parameter : processor.getParameters())
            ASSERT_TRUE (std::isfinite (parameter->getValue())) << "trial " << trial;
    }
}

// The two ways a stored value reaches a parameter: a host state and a preset file.
enum class StoredVia { hostState, presetFile };

// Sets the value property on the child whose id matches, or removes it when the var is void. It
// then loads the edited copy either as a host blob or as a preset XML file.
void restoreWithValue (tolvo::PluginProcessor& processor, StoredVia via, const juce::String& id, const juce::var& value)
{
    auto tree = processor.apvts.copyState();
    auto node = tree.getChildWithProperty ("id", id);

    if (value.isVoid())
        node.removeProperty ("value", nullptr);
    else
        node.setProperty ("value", value, nullptr);

    if (via == StoredVia::hostState)
    {
        const auto blob = blobOf (tree);
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        return;
    }

    const juce::TemporaryFile file (".brelva_preset");
    // A failed ASSERT here returns from this helper early. The caller's checks then run on the
    // unchanged processor.
    ASSERT_TRUE (file.getFile().replaceWithText (tree.toXmlString())) << id;
    ASSERT_TRUE (processor.presetManager.loadChosenFile (file.getFile())) << id;
}

TEST (ProcessorState, StoredValuesThatAreNoUsableFloatGiveTheDefault)
{
    // The command-line host's column of this table is in its own tests.
    const auto cases = brelvatest::storedValueCases();

    for (const auto via : { StoredVia::hostState, StoredVia::presetFile })
    {
        for (const auto& c : cases)
        {
            const auto context = juce::String (via == StoredVia::hostState ? "host state, " : "preset file, ")
                                 + c.id + " = \"" + c.value.toString() + "\"";
            tolvo::PluginProcessor processor;
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (c.id));
            ASSERT_NE (parameter, nullptr) << context;
            // Moving away from the default first means a result equal to the default proves the
            // restore reset the parameter.
            parameter->setValueNotifyingHost (0.9f);

            restoreWithValue (processor, via, c.id, c.value);

            // A value that is no usable float must give the default. Otherwise the restored value
            // must match the case's expected value once normalised.
            const auto expected = c.usable ? parameter->convertTo0to1 (c.expected) : parameter->getDefaultValue();
            EXPECT_NEAR (parameter->getValue(), expected, 1.0e-6f) << context;
            // For these cases the float the parameter runs must equal the expected one exactly,
            // not just within the tolerance.
            if (c.runsExactly)
                EXPECT_EQ (dynamic_cast<juce::AudioParameterFloat&> (*parameter).get(), c.expected) << context;
        }
    }
}

// A stored value the parameter can run is run exactly, through either door; one between its steps
// (a text such as a factory preset's) runs as the parameter state's conversion gives it, as in
// every earlier build.
TEST (ProcessorState, StoredValuesRunExactlyWhenTheParameterCanRunThem)
{
    // Each stored value is paired with the exact float expected from band1Gain. The text "5.0"
    // comes out as 5.0000004768371582f, not 5.0.
    const struct { const char* what; juce::var stored; float runs; } cases[] = {
        // Earlier builds saved it for a setting the conversion moves, and ran 1.1586902141571045.
        { "a value it runs", 1.1586904525756836, 1.1586904525756836f },
        { "a text between steps, taken up", "5.0", 5.0000004768371582f },
        { "a value between steps, taken down", 5.0000014305114746, 5.0000009536743164f },
    };

    for (const auto via : { StoredVia::hostState, StoredVia::presetFile })
    {
        for (const auto& c : cases)
        {
            tolvo::PluginProcessor processor;
            restoreWithValue (processor, via, "band1Gain", c.stored);
            EXPECT_EQ (processor.band1Gain->get(), c.runs)
                << (via == StoredVia::hostState ? "host state, " : "preset file, ") << c.what;
        }
    }
}

TEST (ProcessorState, SwitchesReadExactlyWhatWasStored)
{
    // The before values lie below, above and at 0.5, so a stored 0 or 1 must win from either side.
    const struct { float before; double stored; } cases[] = {
        { 0.3f, 1.0 }, { 0.3f, 0.0 }, { 0.7f, 1.0 }, { 0.7f, 0.0 }, { 0.5f, 0.0 },
    };

    for (const auto via : { StoredVia::hostState, StoredVia::presetFile })
    {
        for (const auto& c : cases)
        {
            tolvo::PluginProcessor processor;

            // All three toggles share one processor. Each restore copies the current state, so the
            // toggles restored earlier are carried into the later restores.
            for (auto* toggle : { processor.eqSection, processor.delayPingPong, processor.bypass })
            {
                auto& parameter = static_cast<juce::AudioProcessorParameter&> (*toggle);
                const auto context = juce::String (via == StoredVia::hostState ? "host state, " : "preset file, ")
                                     + toggle->paramID + " at " + juce::String (c.before) + ", stored "
                                     + juce::String (c.stored);
                parameter.setValueNotifyingHost (c.before);
                restoreWithValue (processor, via, toggle->paramID, c.stored);

                // The normalised value must equal the stored one exactly, not merely fall on the
                // same side of 0.5.
                EXPECT_EQ (parameter.getValue(), static_cast<float> (c.stored)) << context << " (exact)";
                EXPECT_EQ (toggle->get(), c.stored > 0.5) << context;
            }
        }
    }
}

TEST (ProcessorState, MissingChildrenAndValuesGiveDefaults)
{
    tolvo::PluginProcessor processor;
    setReal (*processor.drive, 0.8f);
    setReal (*processor.chorus, 0.6f);

    auto tree = processor.apvts.copyState();
    // Drive loses its whole child and chorus only its value. Both were moved off zero first, so
    // reading 0 shows they were reset.
    tree.removeChild (tree.getChildWithProperty ("id", "drive"), nullptr);
    tree.getChildWithProperty ("id", "chorus").removeProperty ("value", nullptr);
    const auto blob = blobOf (tree);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    EXPECT_EQ (processor.drive->get(), 0.0f);
    EXPECT_EQ (processor.chorus->get(), 0.0f);
    // The restore recreates a child for a parameter that had none.
    EXPECT_TRUE (processor.apvts.state.getChildWithProperty ("id", "drive").isValid())
        << "a parameter without a child gains one";
}

TEST (Processor, SmallOverridesAndBusLayouts)
{
    tolvo::PluginProcessor processor;
    EXPECT_EQ (processor.getName(), "Brelva");
    EXPECT_EQ (processor.getTailLengthSeconds(), 3.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // With a single program the request for program 3 is ignored and the current program stays 0.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (7), "");
    EXPECT_EQ (processor.getBypassParameter(), processor.bypass);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    // Mono to mono, mono to stereo and stereo to stereo are accepted. Stereo to mono, a disabled
    // input and 5.1 are rejected.
    const struct { juce::AudioChannelSet in, out; bool ok; } layouts[] = {
        { mono, mono, true }, { mono, stereo, true }, { stereo, stereo, true },
        { stereo, mono, false }, { juce::AudioChannelSet::disabled(), stereo, false },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
    };
    for (const auto& c : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
