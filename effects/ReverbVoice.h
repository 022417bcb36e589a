#pragma once

#include "effects/PlateTank.h"

#include <juce_dsp/juce_dsp.h>

#include "dsp/IirDuplicator.h"

#include <atomic>

namespace tolvo
{
// One algorithmic plate reverb voice: input gain, state-variable pre-filters (low-pass then
// high-pass), the plate tank, post-filters, a dry/wet mix, output gain and a peak filter at
// 1940 Hz. Blocks are processed in place.
class ReverbVoice
{
public:
    struct Settings
    {
        float preGain = 1.0f;            // linear
        float postGain = 1.0f;           // linear
        float preLowPassHz = 20000.0f;
        float preHighPassHz = 20.0f;
        float damping = 0.5f;            // 0..1
        float postLowPassHz = 20000.0f;
        float postHighPassHz = 20.0f;
        float peakGain = 1.0f;           // linear gain of the 1940 Hz peak, 1 = flat
        float decay = 0.5f;              // 0..1
        float inputDiffusion1 = 0.75f;   // 0..1
        float inputDiffusion2 = 0.625f;  // 0..1
        float decayDiffusion1 = 0.7f;    // 0..1
        float decayDiffusion2 = 0.5f;    // 0..1
        float bandwidth = 0.96f;         // 0..1
        float excursion = 0.0f;          // modulation depth in units of 5 ms
        float lfoRateHz = 1.0f;
        float wetMix = 1.0f;             // 0..1

        // The three fixed voices of the reverb section.
        static Settings small();
        static Settings big();
        static Settings lush();
    };

    ReverbVoice();

    // Sizes everything for the process spec, then reset(). Give the settings after this.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // The tank's settings reach the audio thread through atomics and are taken at its next block;
    // gains, mix and filters change at once, so call this only while no block is processed.
    void setParameters (const Settings& settings);

    void reset() noexcept;

    // Runs on the first channels up to the prepared count (further channels are left as they
    // were), in pieces no longer than the prepared block size. Does nothing before prepare.
    void process (juce::dsp::AudioBlock<float> block) noexcept;

private:
    void processPiece (juce::dsp::AudioBlock<float> block) noexcept;
    PlateTank::Settings loadTankSettings() const noexcept;

    juce::dsp::ProcessSpec spec { 44100.0, 0, 0 };

    juce::dsp::Gain<float> preGain, postGain;
    juce::dsp::DryWetMixer<float> mixer;

    PlateTank tank;

    std::atomic<float> damping { 0.5f };
    std::atomic<float> decay { 0.5f };
    std::atomic<float> inputDiffusion1 { 0.75f };
    std::atomic<float> inputDiffusion2 { 0.625f };
    std::atomic<float> decayDiffusion1 { 0.7f };
    std::atomic<float> decayDiffusion2 { 0.5f };
    std::atomic<float> bandwidth { 0.96f };
    std::atomic<float> excursion { 0.0f };
    std::atomic<float> lfoRateHz { 1.0f };
    std::atomic<bool> tankSettingsChanged { false };
    std::atomic<bool> prepared { false };

    double sampleRate = 44100.0;
    int channelCount = 2;

    juce::dsp::StateVariableTPTFilter<float> preLowPass, preHighPass, postLowPass, postHighPass;
    zuna::IirDuplicator peakFilter;

    JUCE_DECLARE_NON_COPYABLE (ReverbVoice)
};
} // namespace tolvo
