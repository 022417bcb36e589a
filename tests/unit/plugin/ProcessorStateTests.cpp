#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <limits>

namespace
{
void setReal (juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

juce::MemoryBlock saveState (tolvo::PluginProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
    stream.flush();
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

    const auto blob = saveState (source);

    tolvo::PluginProcessor restored;
    restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_NEAR (restored.main->get(), 0.31f, 1.0e-6f);
    EXPECT_NEAR (restored.band2Gain->get(), 2.5f, 1.0e-5f);
    EXPECT_EQ (restored.delayTime->getIndex(), 4);
    EXPECT_EQ (restored.apvts.state.getProperty ("name").toString(), "Mine");
}

TEST (ProcessorState, InvalidBlobsChangeNothing)
{
    tolvo::PluginProcessor processor;
    setReal (*processor.main, 0.42f);
    const auto before = saveState (processor);

    const char zeroType[] = { 0, 1, 2, 3 };
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (zeroType, 0);
    processor.setStateInformation (zeroType, static_cast<int> (sizeof (zeroType)));
    processor.setStateInformation (zeroType, -5);

    EXPECT_NEAR (processor.main->get(), 0.42f, 1.0e-6f);
    EXPECT_EQ (saveState (processor), before);
}

TEST (ProcessorState, GarbageBlobsNeverCrashOrLeaveNonFiniteValues)
{
    juce::Random random (42);
    for (int trial = 0; trial < 200; ++trial)
    {
        tolvo::PluginProcessor processor;
        juce::MemoryBlock garbage (static_cast<size_t> (1 + random.nextInt (300)));
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = static_cast<char> (random.nextInt (256));
        if (trial % 2 == 0)
            garbage[0] = 'B'; // a readable type name makes the reader go on into properties and children

        processor.setStateInformation (garbage.getData(), static_cast<int> (garbage.getSize()));
        for (auto* parameter : processor.getParameters())
            ASSERT_TRUE (std::isfinite (parameter->getValue())) << "trial " << trial;
    }
}

TEST (ProcessorState, NonFiniteStoredValuesGiveTheDefault)
{
    const struct { const char* id; juce::var value; } cases[] = {
        { "main", std::numeric_limits<double>::quiet_NaN() },
        { "inputGain", std::numeric_limits<double>::infinity() },
        { "delayFeedback", "nan" },
        { "band1Gain", "-inf" },
    };

    for (const auto& c : cases)
    {
        tolvo::PluginProcessor processor;
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (c.id));
        ASSERT_NE (parameter, nullptr) << c.id;
        parameter->setValueNotifyingHost (0.9f);

        auto tree = processor.apvts.copyState();
        tree.getChildWithProperty ("id", c.id).setProperty ("value", c.value, nullptr);
        const auto blob = blobOf (tree);
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << c.id;
    }
}

TEST (ProcessorState, MissingChildrenAndValuesGiveDefaults)
{
    tolvo::PluginProcessor processor;
    setReal (*processor.drive, 0.8f);
    setReal (*processor.chorus, 0.6f);

    auto tree = processor.apvts.copyState();
    tree.removeChild (tree.getChildWithProperty ("id", "drive"), nullptr);
    tree.getChildWithProperty ("id", "chorus").removeProperty ("value", nullptr);
    const auto blob = blobOf (tree);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    EXPECT_EQ (processor.drive->get(), 0.0f);
    EXPECT_EQ (processor.chorus->get(), 0.0f);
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
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (7), "");
    EXPECT_EQ (processor.getBypassParameter(), processor.bypass);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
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
