#pragma once

#include <juce_dsp/juce_dsp.h>

#include "plugin/LevelMeter.h"

namespace tolvo
{
// Turns an effect return down while the dry signal is present: the dry signal's 0.3 s RMS is
// re-evaluated every 32 samples and a duck amount moves between 0 and 1 along linear ramps, taking
// the wet gain from 1 down to duckedGain and back.
class Ducker
{
public:
    enum State
    {
        attack = 0,
        ducked = 1,
        release = 2,
        idle = 3
    };

    // Stores the rate, sizes and clears the window and restarts the 32-sample cycle; the state
    // and the duck amount carry on.
    void prepare (double newSampleRate);

    // attackMs and releaseMs are the times of a full ramp; threshold is a linear RMS amplitude;
    // duckedGain is the linear wet gain at full ducking (used clamped to 0..1).
    void setParameters (float newAttackMs, float newReleaseMs, float newThreshold, float newDuckedGain);

    // Clears the window and restarts the cycle; state, duck amount and settings are kept.
    void reset();

    // Ducks every channel of wet in place, measuring channel 0 of dry over the same samples. The
    // window is fed in bursts: at each evaluation the up to 32 dry samples from there to the end
    // of the block, so dry samples of a block before its first evaluation are never measured.
    void process (const juce::dsp::AudioBlock<float>& wet, const juce::dsp::AudioBlock<float>& dry);

    State getState() const noexcept { return state; }
    float getRamp() const noexcept { return ramp; }
    float getCurrentGain() const noexcept;

private:
    static constexpr int evaluationInterval = 32;

    float attackMs = 0.0f;
    float releaseMs = 0.0f;
    float threshold = 0.0f;
    float duckedGain = 0.0f;
    double sampleRate = 0.0;
    RmsWindow window;
    State state = attack;
    float ramp = 0.0f;
    float attackStep = 0.0f;
    float releaseStep = 0.0f;
    int sampleCounter = 0;
};
} // namespace tolvo
