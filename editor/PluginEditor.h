#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/BrelvaEditor.h"
#include "editor/LookAndFeel.h"

namespace tolvo
{
// The window content the host shows: owns the look-and-feel (also the framework's default while
// the editor exists, so popups and dialogs use it) and the main view, and sizes itself to the
// 903 x 529 design times the processor's UI scale, again whenever the main view announces a new
// scale.
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::ChangeListener
{
public:
    // The editor a host opens: its preset menu and de-ess LED read the processor's own manager
    // and de-esser.
    explicit PluginEditor (PluginProcessor& processor);
    PluginEditor (PluginProcessor& processor, EditorSources sources);
    ~PluginEditor() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // 903 x 529 times the scale, each to the nearest integer (halves to even).
    static juce::Point<int> sizeForScale (float scale);

    BrelvaEditor& getMainEditor() { return mainEditor; }

private:
    static EditorSources sourcesOf (PluginProcessor& processor);
    static PluginProcessor& installAsDefault (LookAndFeel& lookAndFeel, PluginProcessor& processor);
    static PluginProcessor& withImagesDecoded (PluginProcessor& processor);
    void applyScale();

    LookAndFeel lookAndFeel;
    PluginProcessor& processor;
    BrelvaEditor mainEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
} // namespace tolvo
