// Loads the built Brelva.vst3 through JUCE's VST3 hosting and checks what a DAW sees.

#include <gtest/gtest.h>

#include "host/PluginHost.h"
#include "host/TestSignal.h"
#include "plugin/StateBlob.h"
#include "support/AudioChecks.h"
#include "support/HostState.h"
#include "support/LargestState.h"
#include "support/StateTrailer.h"

#include <BinaryResources.h>

#include <cmath>

using testing_support::allFinite;

namespace
{
// Every test in this file loads the same built bundle, whose path comes in through
// BRELVA_VST3_BUNDLE.
const juce::File bundle { BRELVA_VST3_BUNDLE };

// Loads a fresh instance prepared for the given rate and block size. A failed load records a
// non-fatal failure with the loader's error text and returns null, so each caller still needs its
// own ASSERT_NE before using the result.
std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto plugin = brelvahost::loadPlugin (bundle, rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}


// The thirty display names in the order the host lists the parameters: entry i must match
// parameter i. The state round-trip test also uses them to label its messages, so the array has to
// keep the same length and order as the parameter list.
const char* const displayNames[] = {
    "In Gain", "Comp", "EQ", "EQ-Low", "EQ-Mid", "EQ-Hi", "EQ-Air", "FX", "De-ess", "Drive",
    "Phone", "Chorus", "Doubler", "Delay", "Delay Ping-Pong", "Delay Time", "Delay Feedback",
    "Delay Filter", "Delay Mix", "Reverb Section", "Short Enable", "Short Level", "Small Enable",
    "Small Level", "Big Enable", "Big Level", "Lush Enable", "Lush Level", "Out Gain", "Bypass"
};
} // namespace

TEST (HostedPlugin, DescribesItselfAsBrelvaByTolvo)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // Scanning the bundle must find exactly one plug-in type; a second type would mean the bundle
    // exports more than one component.
    format.findAllTypesForFile (types, bundle.getFullPathName());
    ASSERT_EQ (types.size(), 1);

    const auto& description = *types[0];
    EXPECT_EQ (description.name, "Brelva");
    EXPECT_EQ (description.manufacturerName, "Tolvo");
    EXPECT_EQ (description.version, "1.01.03");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST (HostedPlugin, PublishesThirtyParametersWithNamesAndTexts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ (parameters[i]->getName (64), displayNames[i]) << "parameter " << i;

    // The parameter with ID "main" is the one displayed as "Comp". Its normalised 0.7 reads "70.0
    // %" and "25.0 %" parses back to 0.25, so its text maps linearly onto the normalised range in
    // both directions.
    auto* comp = brelvahost::findParameter (*plugin, "main");
    ASSERT_NE (comp, nullptr);
    EXPECT_EQ (comp->getText (0.7f, 64), "70.0 %");
    EXPECT_NEAR (comp->getValueForText ("25.0 %"), 0.25f, 1.0e-6f);

    auto* inGain = brelvahost::findParameter (*plugin, "inputGain");
    ASSERT_NE (inGain, nullptr);
    // The In Gain range puts unity gain at exactly half of its normalised range, so 0.5 must read
    // 0.0 dB.
    EXPECT_EQ (inGain->getText (0.5f, 64), "0.0 dB") << "normalised middle is unity gain";

    auto* delayTime = brelvahost::findParameter (*plugin, "delayTime");
    ASSERT_NE (delayTime, nullptr);
    EXPECT_EQ (delayTime->getNumSteps(), 21);
    EXPECT_EQ (delayTime->getText (delayTime->getDefaultValue(), 64), "1/4");

    auto* bypass = brelvahost::findParameter (*plugin, "bypass");
    ASSERT_NE (bypass, nullptr);
    // The host's own bypass switch has to be the same object as the "bypass" parameter, or a DAW's
    // bypass and the plug-in's Bypass would be two separate controls.
    EXPECT_EQ (plugin->getBypassParameter(), bypass) << "the host's bypass switch drives \"Bypass\"";
}

TEST (HostedPlugin, StartsFromTheStartupPreset)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (BinaryResources::Tolvo_Startup_Vocal_brelva_preset,
                                                             BinaryResources::Tolvo_Startup_Vocal_brelva_presetSize));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Tolvo Startup Vocal");

    int checked = 0;
    // Each PARAM child gives an ID and an optional real value. With no value, the parameter must
    // still be at its default, so the expected value falls back to getDefaultValue().
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        auto* parameter = brelvahost::findParameter (*plugin, id);
        ASSERT_NE (parameter, nullptr) << id;

        // Preset values are real values, so they are mapped through the parameter's own range
        // before being compared with the normalised getValue().
        const auto expected = child->hasAttribute ("value")
                                  ? brelvahost::normalisedForRealValue (*parameter, child->getDoubleAttribute ("value"))
                                  : parameter->getDefaultValue();
        EXPECT_NEAR (parameter->getValue(), expected, 1.0e-4f) << id;
        ++checked;
    }
    // Requiring more than twenty checks stops the test from passing when the iterator finds no
    // PARAM children at all.
    EXPECT_GT (checked, 20);
}

TEST (HostedPlugin, AcceptsTheSupportedBusLayoutsOnly)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    // Mono to mono, mono to stereo and stereo to stereo are accepted; stereo to mono is the only
    // case that must be refused.
    const struct { juce::AudioChannelSet in, out; bool accepted; } cases[] = {
        { mono, mono, true }, { mono, stereo, true }, { stereo, stereo, true }, { stereo, mono, false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HostedPlugin, StateSavedInOneInstanceRestoresInAnother)
{
    juce::MemoryBlock state;
    std::vector<float> expected;
    {
        auto first = load();
        ASSERT_NE (first, nullptr);
        juce::String error;
        for (const auto& [id, value] : std::vector<std::pair<const char*, double>> {
                 { "inputGain", 1.7 }, { "main", 0.31 }, { "delayTime", 4 }, { "reverbSection", 0 },
                 { "band2Gain", 2.5 }, { "delayFeedback", 0.6 } })
        {
            auto* parameter = brelvahost::findParameter (*first, id);
            ASSERT_NE (parameter, nullptr) << id;
            ASSERT_TRUE (brelvahost::setRealValue (*parameter, value, error)) << id << ": " << error;
        }

        for (auto* parameter : first->getParameters())
            expected.push_back (parameter->getValue());
        first->getStateInformation (state);
    }

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    const auto& parameters = second->getParameters();
    ASSERT_EQ (static_cast<size_t> (parameters.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (parameters[static_cast<int> (i)]->getValue(), expected[i], 1.0e-6f) << displayNames[i];

    // The real value 4 set on delayTime above must come back as the step shown as "1/16".
    EXPECT_EQ (brelvahost::findParameter (*second, "delayTime")->getCurrentValueAsText(), "1/16");
}

// The component's own bytes inside a host-side state, and a host-side state around given bytes.
juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& plugin)
{
    // The host-side state is an XML wrapper. componentStreamIn pulls out the component's own
    // bytes, which are the tree followed by the wrapper's trailer.
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    return testing_support::componentStreamIn (testing_support::hostStateXml (hostState).get());
}

void restoreComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto xml = testing_support::hostStateXml (hostState);
    ASSERT_NE (xml, nullptr);
    auto* element = xml->getChildByName ("IComponent");
    ASSERT_NE (element, nullptr);
    // The IComponent text is replaced with the given bytes in base64 and the XML is re-encoded
    // with copyXmlToBinary. Everything else in the host state stays as this instance saved it. An
    // ASSERT here only returns from this helper, and the calling test carries on.
    element->deleteAllTextElements();
    element->addTextElement (component.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*xml, hostState);
    plugin.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
}

TEST (HostedPlugin, StateWhoseTrailerOverrunsItIsRefused)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* inGain = brelvahost::findParameter (*plugin, "inputGain");
    ASSERT_NE (inGain, nullptr);
    const auto original = inGain->getValue();

    // Another instance's state with "In Gain" changed: the tree, then the wrapper's trailer.
    juce::MemoryBlock changed;
    {
        auto other = load();
        ASSERT_NE (other, nullptr);
        juce::String error;
        ASSERT_TRUE (brelvahost::setRealValue (*brelvahost::findParameter (*other, "inputGain"), 1.7, error)) << error;
        changed = componentStateOf (*other);
    }
    // The bytes before the trailer are the tree itself: treeBytes = size - trailerBytes.
    const auto trailerBytes = testing_support::wrapperTrailer().getSize();
    ASSERT_FALSE (testing_support::stateBeforeWrapperTrailer (changed).isEmpty());
    const auto size = static_cast<juce::uint64> (changed.getSize());
    const auto treeBytes = size - trailerBytes;

    // Each size is larger than the blob, so the wrapper's length arithmetic wraps: it would hand
    // the processor the tree's own length, one byte more, or half a megabyte past the data.
    const struct { const char* name; juce::uint64 privateSize; } cases[] = {
        { "wraps to the tree's length", juce::uint64 { 1 } << 32 },
        { "largest size", ~juce::uint64 { 0 } },
        { "points far past the end", size - trailerBytes - (treeBytes + 524288) },
    };

    // The third size works out in uint64 as treeBytes - (treeBytes + 524288), which wraps to 2^64
    // - 524288. Each claimed size is spliced into an otherwise good copy of the changed state.
    for (const auto& c : cases)
    {
        restoreComponentState (*plugin, testing_support::withPrivateDataSizeClaimed (changed, c.privateSize));
        // A refused state must leave In Gain exactly where it was, with nothing applied in part.
        EXPECT_NEAR (inGain->getValue(), original, 1.0e-6f) << c.name;
    }

    // The same bytes with their real trailer do restore 1.7, so the refusals above come from the
    // claimed sizes alone.
    restoreComponentState (*plugin, changed);
    EXPECT_NEAR (inGain->getValue(), brelvahost::normalisedForRealValue (*inGain, 1.7), 1.0e-6f)
        << "the same state with a sound trailer restores";
}

TEST (HostedPlugin, StateOfTheLargestSizeRestoresAndSavesTheSameWithTheWrapperTrailer)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* inGain = brelvahost::findParameter (*plugin, "inputGain");
    ASSERT_NE (inGain, nullptr);
    juce::String error;
    ASSERT_TRUE (brelvahost::setRealValue (*inGain, 1.7, error)) << error;
    const auto changed = inGain->getValue();

    // The component's own tree, each value a double as it is once changed, padded to the largest
    // size a state may have; the wrapper's trailer comes on top of it when the state is saved.
    const auto saved = testing_support::stateBeforeWrapperTrailer (componentStateOf (*plugin));
    ASSERT_FALSE (saved.isEmpty());
    // maxBytes is the largest size the component's own tree may have. largestStateOf pads the tree
    // to exactly that size, and the ASSERT below checks that the padding reached it.
    const auto largest = tolvo::StateBlobLimits {}.maxBytes;
    const auto largestTree = testing_support::largestStateOf (juce::ValueTree::readFromData (saved.getData(), saved.getSize()));
    ASSERT_EQ (largestTree.getSize(), largest);

    // In Gain goes back to 1.0 before the restore, so the exact match below can only come from the
    // restored tree.
    ASSERT_TRUE (brelvahost::setRealValue (*inGain, 1.0, error)) << error;
    restoreComponentState (*plugin, largestTree);
    EXPECT_EQ (inGain->getValue(), changed) << "restored";

    const auto resaved = componentStateOf (*plugin);
    // The stream saved after the restore, with the trailer added on top of the maximal tree, must
    // still fit within maxStateStreamBytes.
    EXPECT_LE (resaved.getSize(), tolvo::maxStateStreamBytes) << "the saved stream, trailer and all";
    // Only the first maxBytes bytes are compared. That prefix must be the restored tree byte for
    // byte, with the trailer following it.
    EXPECT_EQ (juce::MemoryBlock (resaved.getData(), std::min (resaved.getSize(), largest)), largestTree)
        << "the tree saved as it was restored";

    auto reopened = load();
    ASSERT_NE (reopened, nullptr);
    // A new instance that restores the saved stream and saves again must produce the identical
    // bytes, as when a project is reopened.
    restoreComponentState (*reopened, resaved);
    EXPECT_EQ (componentStateOf (*reopened), resaved) << "a reopened project";
}

TEST (HostedPlugin, RendersFiniteAudioAtSeveralRatesAndBlockSizes)
{
    // Three rates times four block sizes give twelve fresh instances. A block size of 1 makes
    // every sample its own processBlock call.
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto block : { 1, 64, 512, 2048 })
        {
            auto plugin = load (rate, block);
            ASSERT_NE (plugin, nullptr);
            const auto input = brelvahost::makeVocalTestSignal (rate, 0.5);
            const auto output = brelvahost::render (*plugin, input, rate, block);
            EXPECT_EQ (output.getNumSamples(), input.getNumSamples()) << rate << " Hz, block " << block;
            EXPECT_TRUE (allFinite (output)) << rate << " Hz, block " << block;
            // An RMS above zero rules out an output that stays finite only because it is silent.
            EXPECT_GT (brelvahost::measureLevels (output).rms, 0.0f) << rate << " Hz, block " << block;
        }
    }
}

TEST (HostedPlugin, BypassIsBitExact)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::String error;
    ASSERT_TRUE (brelvahost::setRealValue (*brelvahost::findParameter (*plugin, "bypass"), 1.0, error));
    // In Gain is set to 3.0 while bypassed, so exact equality also shows that the gain stage is
    // skipped entirely.
    ASSERT_TRUE (brelvahost::setRealValue (*brelvahost::findParameter (*plugin, "inputGain"), 3.0, error));

    const auto input = brelvahost::makeVocalTestSignal (48000.0, 1.0);
    const auto output = brelvahost::render (*plugin, input, 48000.0, 512);
    ASSERT_EQ (output.getNumChannels(), 2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST (HostedPlugin, MonoInputReachesBothOutputs)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The mono-in, stereo-out layout must be applied, not just accepted, before rendering.
    ASSERT_TRUE (plugin->setBusesLayout (layout));

    juce::String error;
    ASSERT_TRUE (brelvahost::setRealValue (*brelvahost::findParameter (*plugin, "bypass"), 1.0, error));

    auto input = brelvahost::makeVocalTestSignal (48000.0, 0.25);
    // setSize keeps the existing samples and drops the second channel, leaving a one-channel
    // input.
    input.setSize (1, input.getNumSamples(), true);
    const auto output = brelvahost::render (*plugin, input, 48000.0, 256);
    ASSERT_EQ (output.getNumChannels(), 2);
    // With bypass on, the single input channel must appear unchanged on both output channels,
    // sample for sample.
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (1, i), output.getSample (0, i)) << "sample " << i;
}
