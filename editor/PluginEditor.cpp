#include "editor/PluginEditor.h"

#include "editor/ImagePreload.h"

namespace tolvo
{
EditorSources PluginEditor::sourcesOf (PluginProcessor& p)
{
    return { p.presetManager, [&p]
             {
                 // Both channels' reductions averaged: the LED shows how hard the voice is being de-essed.
                 return DeEssReduction { 0.5f * (p.deEsser.grHigh[0].load() + p.deEsser.grHigh[1].load()),
                                         0.5f * (p.deEsser.grMid[0].load() + p.deEsser.grMid[1].load()) };
             } };
}

PluginEditor::PluginEditor (PluginProcessor& processorToUse)
    : PluginEditor (processorToUse, sourcesOf (processorToUse))
{
}

PluginEditor::PluginEditor (PluginProcessor& processorToUse, EditorSources sources)
    : juce::AudioProcessorEditor (withImagesDecoded (processorToUse)),
      processor (installAsDefault (lookAndFeel, processorToUse)),
      mainEditor (processorToUse, std::move (sources))
{
    addAndMakeVisible (mainEditor);
    setLookAndFeel (&lookAndFeel);
    applyScale();
    mainEditor.addChangeListener (this);
}

PluginEditor::~PluginEditor()
{
    mainEditor.removeAllChangeListeners();

    // Cleared before the look-and-feel goes, so the framework never holds a destroyed one. When a
    // second instance's editor opened later and made its own the default, that one stays.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

// Runs before any member is built: the look-and-feel and the views load their images from the
// cache, which is then already filled by decoding in parallel.
PluginProcessor& PluginEditor::withImagesDecoded (PluginProcessor& processor)
{
    decodeEmbeddedImages();
    return processor;
}

// Runs between the look-and-feel's construction and the main view's: the view's labels and
// fonts are made with the embedded typeface only if it is already the default one.
PluginProcessor& PluginEditor::installAsDefault (LookAndFeel& lookAndFeel, PluginProcessor& processor)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    lookAndFeel.setDefaultSansSerifTypeface (lookAndFeel.getTypeface());
    return processor;
}

juce::Point<int> PluginEditor::sizeForScale (float scale)
{
    return { juce::roundToInt (903.0f * scale), juce::roundToInt (529.0f * scale) };
}

void PluginEditor::applyScale()
{
    const auto size = sizeForScale (processor.uiScale);
    setSize (size.x, size.y);
}

void PluginEditor::resized()
{
    mainEditor.setBounds (getLocalBounds());
}

void PluginEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &mainEditor)
        applyScale();
}
} // namespace tolvo
