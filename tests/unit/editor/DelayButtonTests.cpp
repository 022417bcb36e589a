/*
 * Tests the DelayButton note-time selector and its attachment to the processor's delay-time
 * parameter, plus the Rotary knob binding. DelayButtonWithProcessor builds a processor, a button,
 * an attachment and a HostView that counts host notifications for the delay-time parameter. Each
 * click or host change is followed by 50 ms of message dispatch so queued updates land before the
 * checks.
 */
#include <gtest/gtest.h>

#include "editor/DelayButton.h"
#include "editor/Rotary.h"
#include "plugin/PluginProcessor.h"

namespace
{
// The tests rely on this order: index 0 is "1/32T", 2 is "1/32D", 9/10/11 are "1/4T"/"1/4"/"1/4D"
// and 20 is "2/1D".
juce::StringArray noteNames()
{
    juce::StringArray names;

    for (auto* name : tolvo::delayNoteNames)
        names.add (name);

    return names;
}

// What a host sees of one parameter: its changes and gestures.
struct HostView : juce::AudioProcessorListener
{
    // Only events for the watched index are counted; begin and end gestures both add to the same
    // count.
    explicit HostView (int index) : watched (index) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes += index == watched ? 1 : 0; }
    // The listener interface requires this override, and this test ignores it.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestures += index == watched ? 1 : 0; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { gestures += index == watched ? 1 : 0; }

    int watched;
    int changes = 0;
    int gestures = 0;
};

void runMessageLoop()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// Members are built in declaration order, so the attachment binds a button that starts at index 3
// to an existing processor. The attachment is destroyed first. host is registered in SetUp, after
// construction, so anything the attachment does while being built is not counted.
struct DelayButtonWithProcessor : ::testing::Test
{
    tolvo::PluginProcessor processor;
    tolvo::DelayButton button { 3, noteNames() };
    std::unique_ptr<tolvo::DelayButtonAttachment> attachment =
        std::make_unique<tolvo::DelayButtonAttachment> (processor.apvts, tolvo::paramIds::delayTime, button);
    HostView host { processor.delayTime->getParameterIndex() };

    void SetUp() override { processor.addListener (&host); }
    void TearDown() override { processor.removeListener (&host); }
};
} // namespace

TEST (DelayButton, StepsWrapAtBothEnds)
{
    struct Case { const char* name; int start; bool forward; int expected; const char* text; };
    // Indices 20 and 0 are the two ends of the 21 choices, so stepping past either end wraps to
    // the other.
    const Case cases[] = { { "forward from 2/1D", 20, true, 0, "1/32T" }, { "back from 1/32T", 0, false, 20, "2/1D" },
                           { "forward from 1/4", 10, true, 11, "1/4D" }, { "back from 1/4", 10, false, 9, "1/4T" } };

    for (const auto& test : cases)
    {
        tolvo::DelayButton button (test.start, noteNames());
        int calls = 0;
        button.onChange = [&calls] { ++calls; };

        test.forward ? button.stepForward() : button.stepBack();

        EXPECT_EQ (button.getCurrentIndex(), test.expected) << test.name;
        EXPECT_EQ (button.getText(), juce::String (test.text)) << test.name;
        EXPECT_EQ (calls, 1) << test.name << ": onChange calls";
    }

    // 25 is past the last index, 20.
    tolvo::DelayButton outside (25, noteNames());
    EXPECT_TRUE (outside.getText().isEmpty()) << "an index outside the choices shows no text";
}

TEST (DelayButton, LayoutAtWidth108)
{
    tolvo::DelayButton button (10, noteNames());
    button.setBounds (0, 0, 108, 40);

    const auto* left = button.getChildComponent (0);
    const auto* right = button.getChildComponent (1);
    ASSERT_NE (left, nullptr);
    ASSERT_NE (right, nullptr);

    // At width 108 each arrow is 29 px wide, at x = 0 and x = 108 − 29 = 79. The text area runs
    // from 25.186 to 82.815, overlapping both arrows slightly.
    EXPECT_EQ (left->getBounds(), juce::Rectangle<int> (0, 0, 29, 40)) << "left arrow";
    EXPECT_EQ (right->getBounds(), juce::Rectangle<int> (79, 0, 29, 40)) << "right arrow";
    EXPECT_NEAR (button.getTextArea().getX(), 25.186f, 1.0e-3f) << "text area left (tolerance 0.001)";
    EXPECT_NEAR (button.getTextArea().getWidth(), 57.629f, 1.0e-3f) << "text area width (tolerance 0.001)";
}

TEST_F (DelayButtonWithProcessor, ShowsTheParameterWhateverItWasBuiltWith)
{
    // The button was built at index 3 but shows the parameter's default of 10 once attached.
    EXPECT_EQ (button.getCurrentIndex(), 10) << "default delay time";
    EXPECT_EQ (button.getText(), juce::String ("1/4")) << "default delay time";
}

TEST_F (DelayButtonWithProcessor, EachClickIsOneHostChangeWithoutGesture)
{
    button.stepForward();
    runMessageLoop();

    // The index goes 10 → 11 here, then 10, then 9. Ten more steps back go from 9 down to 0 and
    // then wrap to 20.
    EXPECT_EQ (processor.delayTime->getIndex(), 11) << "after one step forward";
    EXPECT_EQ (host.changes, 1) << "host changes after one click";
    EXPECT_EQ (host.gestures, 0) << "gesture messages after one click";

    button.stepBack();
    runMessageLoop();
    button.stepBack();
    runMessageLoop();

    EXPECT_EQ (processor.delayTime->getIndex(), 9) << "after two steps back";
    EXPECT_EQ (button.getText(), juce::String ("1/4T")) << "after two steps back";
    EXPECT_EQ (host.changes, 3) << "host changes after three clicks";
    EXPECT_EQ (host.gestures, 0) << "gesture messages after three clicks";

    for (int i = 0; i < 10; ++i)
    {
        button.stepBack();
        runMessageLoop();
    }

    EXPECT_EQ (processor.delayTime->getIndex(), 20) << "stepping back past 1/32T wraps the parameter to 2/1D";
    EXPECT_EQ (host.changes, 13) << "host changes after thirteen clicks";
}

TEST_F (DelayButtonWithProcessor, ParameterChangesShowWithoutEchoingBack)
{
    auto* parameter = processor.delayTime;
    // The host's change is given as a normalized value; index 2 is "1/32D".
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (2.0f));
    runMessageLoop();

    EXPECT_EQ (button.getText(), juce::String ("1/32D")) << "text after the host set index 2";
    // A count of 1 means the attachment updated the text without sending a change back.
    EXPECT_EQ (host.changes, 1) << "only the host's own change reaches the host";
    EXPECT_EQ (host.gestures, 0) << "no gesture sent back";
}

TEST_F (DelayButtonWithProcessor, DestroyingTheAttachmentFirstIsSafe)
{
    // Destroying the attachment leaves the button and processor alive but unbound.
    attachment.reset();
    button.stepForward();
    runMessageLoop();

    EXPECT_EQ (processor.delayTime->getIndex(), 10) << "an unbound selector leaves the parameter";
}

TEST (Rotary, BindsItsParameterAndStyle)
{
    tolvo::PluginProcessor processor;
    // "knob5" is the style name, stored on the component as the "rotary_style" property.
    tolvo::Rotary knob (processor.apvts, tolvo::paramIds::main, "knob5");

    EXPECT_EQ (knob.getProperties()["rotary_style"].toString(), juce::String ("knob5")) << "style property";
    EXPECT_NEAR (knob.getValue(), processor.main->get(), 1.0e-6) << "initial value from the parameter (tolerance 1e-6)";

    // The synchronous notification writes to the parameter straight away, so no message loop is
    // run.
    knob.setValue (0.25, juce::sendNotificationSync);
    EXPECT_NEAR (processor.main->get(), 0.25f, 1.0e-6f) << "knob to parameter (tolerance 1e-6)";

    tolvo::Rotary unbound (processor.apvts, "noSuchParameter", "knob1");
    EXPECT_EQ (unbound.getProperties()["rotary_style"].toString(), juce::String ("knob1")) << "unknown parameter still styled";
}
