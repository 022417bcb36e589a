/*
 * Implements the ducker. setParameters turns the attack and release times into per-sample ramp
 * steps. process re-reads the RMS of channel 0 of the dry block every 32 samples, switches between
 * attack and release by comparing it with the threshold, moves the ramp and scales every wet
 * channel by the resulting gain. The sample counter, state and ramp carry over from block to
 * block. setParameters must be called after prepare for the steps to use the rate: steps made
 * while the rate is still 0 stay infinite and make a jump.
 */
#include "effects/Ducker.h"

#include <cmath>

namespace tolvo
{
namespace
{
// Example: 10 ms at 48 kHz is 480 samples, so each sample moves the ramp by 1/480.
float rampStep (float timeMs, double sampleRate)
{
    const auto rampSamples = static_cast<float> (static_cast<double> (timeMs) * 0.001 * sampleRate);
    const auto step = 1.0f / rampSamples;

    // A zero time (or a rate not yet known) gives an infinite step, which the limits turn into a
    // jump. A negative or NaN time would give a ramp running the wrong way or a NaN gain: it jumps
    // as well.
    return step > 0.0f ? step : 1.0f;
}
} // namespace

void Ducker::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    window.prepare (sampleRate);
    sampleCounter = 0;
}

void Ducker::setParameters (float newAttackMs, float newReleaseMs, float newThreshold, float newDuckedGain)
{
    attackMs = newAttackMs;
    releaseMs = newReleaseMs;
    threshold = newThreshold;
    duckedGain = newDuckedGain;
    attackStep = rampStep (attackMs, sampleRate);
    releaseStep = rampStep (releaseMs, sampleRate);
}

void Ducker::reset()
{
    window.clear();
    sampleCounter = 0;
}

float Ducker::getCurrentGain() const noexcept
{
    // Depth is how far the gain falls at full ducking. A duckedGain of 0.25 gives a depth of 0.75,
    // so a ramp of 0.5 gives a gain of 0.625. A non-finite duckedGain gives a depth of 0, so the
    // wet signal is not ducked.
    const auto depth = std::isfinite (duckedGain) ? juce::jlimit (0.0f, 1.0f, 1.0f - duckedGain) : 0.0f;
    return 1.0f - depth * juce::jlimit (0.0f, 1.0f, ramp);
}

void Ducker::process (const juce::dsp::AudioBlock<float>& wet, const juce::dsp::AudioBlock<float>& dry)
{
    const auto numSamples = static_cast<int> (wet.getNumSamples());
    const auto numChannels = wet.getNumChannels();
    const auto drySamples = dry.getNumChannels() > 0 ? static_cast<int> (dry.getNumSamples()) : 0;
    const auto* dryData = dry.getNumChannels() > 0 ? dry.getChannelPointer (0) : nullptr;

    for (int j = 0; j < numSamples; ++j)
    {
        if (sampleCounter == 0)
        {
            // The count is bounded by the interval, by the wet samples left and by the dry samples
            // left. When dry is shorter or empty, nothing is pushed, but the RMS is still read
            // from the window's earlier content.
            const auto count = juce::jmin (evaluationInterval, numSamples - j, drySamples - j);
            if (count > 0)
                window.pushSamples (dryData + j, count);

            const auto rms = window.computeRms();

            // A ducked state above the threshold stays ducked, and an idle state below it stays
            // idle.
            if (rms > threshold && (state == release || state == idle))
                state = attack;
            else if (rms <= threshold && (state == attack || state == ducked))
                state = release;
        }

        if (state == attack)
            ramp += attackStep;
        else if (state == release)
            ramp -= releaseStep;

        // Hitting either limit also ends the ramp's state: reaching 1 makes it ducked and reaching
        // 0 makes it idle.
        if (ramp >= 1.0f)
        {
            state = ducked;
            ramp = 1.0f;
        }
        else if (ramp <= 0.0f)
        {
            state = idle;
            ramp = 0.0f;
        }

        const auto gain = getCurrentGain();
        for (size_t c = 0; c < numChannels; ++c)
            wet.getChannelPointer (c)[j] *= gain;

        // The counter wraps after 31, so an evaluation falls on every 32nd sample, counted across
        // block boundaries.
        sampleCounter = sampleCounter == evaluationInterval - 1 ? 0 : sampleCounter + 1;
    }
}
} // namespace tolvo
