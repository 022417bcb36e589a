#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tolvo
{
// Feed-forward compressor with a soft knee in the dB domain, followed in the same gain computer by
// a downward expander, with makeup gain and a dry/wet mix. The detector reads the signed mean of
// the channels (no rectification), so a stereo pair in opposite phase detects as silence.
class Compressor
{
public:
    struct Settings
    {
        float thresholdDb = 0.0f;
        // Above 30 the curve uses 200 (a limiter); the field keeps the value written.
        float ratio = 1.0f;
        // 0..1; the knee is 0.25 * knee * (thresholdDb + 60) dB wide, 0 is a hard knee.
        float knee = 0.0f;
        float attackMs = 0.0f;  // 0 follows a rising level at once
        float releaseMs = 0.0f; // 0 follows a falling level at once
        float expanderThresholdDb = 0.0f;
        // 9 or more is applied as 100 (a gate); 1 disables expansion.
        float expanderRatio = 1.0f;
        float expanderAttackMs = 0.0f;
        float expanderReleaseMs = 0.0f;
        float makeupGain = 1.0f; // linear
        float mix = 1.0f;        // proportion of the compressed signal, 0..1
        bool useCompressorThreshold = false; // the expander uses thresholdDb
        bool autoMakeup = false;
        bool externalSidechain = false; // the detector reads the side-chain buffer
    };

    // Written directly by the owner before each call.
    Settings settings;

    // Sets the time base and zeroes both gain-reduction states.
    void prepare (double sampleRate);

    // Zeroes both gain-reduction states.
    void reset();

    // Processes every sample of buffer in place. sidechain is read only when
    // settings.externalSidechain is set; samples it lacks count as silence.
    void process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& sidechain);

    // Linear gains applied at the last sample of the last block. With no reduction each is
    // 10^(1/20): the gain computer is referenced to +1 dB, so a resting instance lifts its wet path
    // by +2 dB in all on top of the makeup gain.
    float getCompressorGain() const noexcept { return compressorGain.load (std::memory_order_relaxed); }
    float getExpanderGain() const noexcept { return expanderGain.load (std::memory_order_relaxed); }

    // Smoothed reductions in dB (>= 0 while reducing), carried across blocks.
    float getCompressorReductionDb() const noexcept { return compressorReductionDb; }
    float getExpanderReductionDb() const noexcept { return expanderReductionDb; }

private:
    float smoothingCoefficient (float timeMs) const noexcept;

    float compressorReductionDb = 0.0f;
    float expanderReductionDb = 0.0f;
    std::atomic<float> compressorGain { 1.0f };
    std::atomic<float> expanderGain { 1.0f };
    float samplePeriod = 1.0f / 44100.0f;
    float decayBase = 0.36787944f;
};
} // namespace tolvo
