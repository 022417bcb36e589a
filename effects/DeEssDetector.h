#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace tolvo
{
// A sibilance detector around 5 kHz built from a Linkwitz-Riley split, held ready for a multiband
// de-ess path. It is prepared and configured with the processor but passes no audio.
class DeEssDetector
{
public:
    DeEssDetector();

    // Work buffers are two channels whatever the process spec says. Allocates.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Detection at 5 kHz from -30 x deEss dB, with 3 ms attack and 25 ms release.
    void configureForDeEss (float deEss);

    // Envelopes and meters to 0; settings and buffers stay.
    void clearEnvelopesAndMeters();

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    float getDetectionFrequencyHz() const noexcept { return detectionFrequencyHz; }
    float getThresholdDb() const noexcept { return thresholdDb; }
    bool getSwitch (int index) const { return switches[(size_t) index]; }
    float getAttackCoef() const noexcept { return attackCoef; }
    float getReleaseCoef() const noexcept { return releaseCoef; }
    float getEnvelope (int channel) const { return envelopes[(size_t) channel]; }
    const juce::AudioBuffer<float>& getWorkBuffer (int index) const { return workBuffers[(size_t) index]; }
    const juce::dsp::LinkwitzRileyFilter<float>& getLowPass() const noexcept { return lowPass; }
    const juce::dsp::LinkwitzRileyFilter<float>& getHighPass() const noexcept { return highPass; }

    std::array<std::atomic<float>, 2> meters {};

private:
    double sampleRate = 0.0;
    int blockSize = 0;
    float detectionFrequencyHz = 6000.0f;
    float thresholdDb = 0.0f;
    std::array<bool, 3> switches {};
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    std::array<float, 2> envelopes {};
    std::array<juce::AudioBuffer<float>, 4> workBuffers;
    juce::dsp::LinkwitzRileyFilter<float> lowPass, highPass;
};
} // namespace tolvo
