#pragma once

#include <juce_dsp/juce_dsp.h>

#include "dsp/IirDuplicator.h"

#include <vector>

namespace tolvo
{
// The "EQ-Air" stage: a high shelf at 8450 Hz and a presence peak at 5670 Hz. Above the knob's
// centre the shelf boost is withdrawn smoothly while the 7.2 kHz-and-up band of the current block
// is loud against its own recent history (about two seconds of block levels), and a dip of up to
// 3 dB is added at the peak; below the centre the shelf is a plain cut and the peak stays flat.
class AdaptiveAirEq
{
public:
    using Filter = zuna::IirDuplicator;

    // Allocates everything the audio thread will use (filters, side-chain buffer, level history
    // for int(2 * rate / maximum block size) blocks), designs the 7200 Hz side-chain high-pass,
    // clears the adaptive state and re-applies the stored intensity.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears every filter state, the level history and the smoothed shelf gain.
    void reset();

    // The normalised "EQ-Air" value, 0..1; 0.5 is flat.
    void setIntensity (float normalisedIntensity);

    // One block: measures the side chain (channel 0), updates the history, designs both filters
    // into their existing coefficients and runs the shelf then the peak over the buffer.
    void process (juce::AudioBuffer<float>& buffer);

    float getIntensity() const noexcept { return intensity; }
    float getSmoothedShelfDb() const noexcept { return smoothedShelfDb; }
    int getHistoryLength() const noexcept { return historyLength; }
    int getHistorySize() const noexcept { return historyCount; }
    float getLevelSum() const noexcept { return levelSum; }
    const juce::dsp::IIR::Coefficients<float>& getShelfCoefficients() const noexcept { return *shelfFilter.state; }
    const juce::dsp::IIR::Coefficients<float>& getPeakCoefficients() const noexcept { return *peakFilter.state; }

    static constexpr float shelfFrequencyHz = 8450.0f;
    static constexpr float shelfQ = 0.7f;
    static constexpr float peakFrequencyHz = 5670.0f;
    static constexpr float peakQ = 0.57f;
    static constexpr float sideChainFrequencyHz = 7200.0f;
    static constexpr float sideChainQ = 0.707f;

private:
    float measureSideChainDb (const juce::AudioBuffer<float>& buffer);
    void pushLevel (float levelDb);
    float shelfTargetDb (float shelfDb, float levelDb) const;

    float intensity = 0.5f;
    double sampleRate = 44100.0;
    int blockSize = 512;
    int numChannels = 2;
    Filter shelfFilter;
    Filter peakFilter;
    juce::NormalisableRange<float> shelfGainRange { -14.0f, 14.0f };
    juce::NormalisableRange<float> peakGainRange { -3.0f, 3.0f };
    Filter sideChainFilter;

    // Ring of the last historyLength block levels in dB, oldest first from historyStart; sized in
    // prepare so that the audio thread never allocates.
    std::vector<float> levelHistory;
    int historyStart = 0;
    int historyCount = 0;
    float levelSum = 0.0f;
    int historyLength = 0;

    float smoothedShelfDb = 0.0f;
    float smoothing = 0.8f;
    juce::AudioBuffer<float> sideChainBuffer;
};
} // namespace tolvo
