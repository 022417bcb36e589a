/*
 * Splits each channel of a stereo buffer into a low and a high band with two cascaded Butterworth
 * state-variable low-passes, delays the high band by 2 to 2.5 ms, adds the delayed copy to the
 * left high band and subtracts it from the right, blends that with the undelayed high band by
 * intensity, then adds the low band back. The crossover's coefficients and eight state values are
 * shared by setCrossoverFrequency, reset and process. prepare must run first, or process returns
 * without touching the buffer.
 */
#include "plugin/Doubler.h"

#include "effects/EqDesigns.h"

#include <cmath>

namespace tolvo
{
namespace
{
// The line must hold the longest doubling delay, 2.5 ms, at the highest rate we accept (768 kHz);
// a line of the default minimum size would clamp the delay to a few samples and comb-filter the
// voice instead of doubling it.
constexpr int maximumDelaySamples = 2048;
} // namespace

void Doubler::Crossover::computeCoefficients()
{
    const auto hz = static_cast<float> (designCorner (CornerKind::crossover, cutoff, sampleRate).hz);
    // g is the trapezoidal integrator gain tan(pi·f/fs); for a corner of 100 Hz at 48 kHz it is
    // about 0.00654.
    g = std::tan (juce::MathConstants<float>::pi * hz / static_cast<float> (sampleRate));
    // h scales the zero-delay feedback loop's high-pass output, and R2plusG is cached so the
    // per-sample step needs one multiply less.
    h = 1.0f / (1.0f + R2 * g + g * g);
    R2plusG = R2 + g;
}

Doubler::Doubler()
    : delayLine (maximumDelaySamples)
{
    mixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    // At wet proportion 0 the mixer passes only dry signal until process sets the intensity.
    mixer.setWetMixProportion (0.0f);
    // crossoverFrequency is still 10 Hz here, so process would not split the bands before prepare
    // or setCrossoverFrequency raises it.
    crossover.cutoff = crossoverFrequency;
    crossover.computeCoefficients();
}

void Doubler::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;

    // The work buffers only ever grow: their size is the larger of the old one and the new block
    // size, and existing memory is reused where possible.
    if (lowBand.getNumSamples() < maximumBlockSize || lowBand.getNumChannels() < 2)
        lowBand.setSize (2, juce::jmax (maximumBlockSize, lowBand.getNumSamples()), false, false, true);
    if (dryCopy.getNumSamples() < maximumBlockSize || dryCopy.getNumChannels() < 2)
        dryCopy.setSize (2, juce::jmax (maximumBlockSize, dryCopy.getNumSamples()), false, false, true);

    mixer.prepare ({ newSampleRate, static_cast<juce::uint32> (maximumBlockSize), 2 });

    crossover.sampleRate = newSampleRate;
    std::fill (crossover.state.begin(), crossover.state.end(), 0.0f);
    crossover.computeCoefficients();

    delayLine.prepare (maximumBlockSize, 2, newSampleRate);
    reset();

    // This comes after reset, so the 100 Hz corner replaces the coefficients computed above while
    // the zeroed state stays.
    setCrossoverFrequency (100.0f);
}

void Doubler::setCrossoverFrequency (float hz)
{
    crossoverFrequency = hz;
    crossover.cutoff = hz;
    crossover.computeCoefficients();
}

void Doubler::reset()
{
    std::fill (crossover.state.begin(), crossover.state.end(), 0.0f);
    mixer.reset();
    delayLine.reset();
}

void Doubler::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // A buffer that isn't stereo, or a block longer than the work buffers, passes through
    // unprocessed. Before prepare the buffers hold no samples, so every non-empty call returns
    // here.
    if (buffer.getNumChannels() != 2 || numSamples > lowBand.getNumSamples())
        return;

    // At 10 Hz or below, the constructor's value, the band split is skipped: the whole signal is
    // delayed and no low band is added back.
    const bool split = crossoverFrequency > 10.0f;
    const auto v = intensity;

    if (split)
    {
        const auto g = crossover.g, h = crossover.h, R2 = crossover.R2, R2plusG = crossover.R2plusG;

        // Both channels in one loop: their recursions are independent and overlap in the processor.
        struct Channel
        {
            float* x;
            float* low;
            float s1, s2, s3, s4;

            void step (int i, float g, float h, float R2, float R2plusG) noexcept
            {
                const auto yH = (x[i] - R2plusG * s1 - s2) * h;
                const auto yB = g * yH + s1;
                s1 = g * yH + yB;
                const auto yL = g * yB + s2;
                s2 = g * yB + yL;
                // A second identical stage filters the first stage's low-pass output, and two
                // Butterworth stages in series make a fourth-order Linkwitz–Riley low-pass.
                const auto yH2 = (yL - R2plusG * s3 - s4) * h;
                const auto yB2 = g * yH2 + s3;
                s3 = g * yH2 + yB2;
                const auto yL2 = g * yB2 + s4;
                s4 = g * yB2 + yL2;

                low[i] = yL2;
                // yL − R2·yB + yH equals the input minus 2·R2·yB, which is the first stage's
                // all-pass output. Taking the low band from it leaves a high band that sums with
                // the low band to that all-pass, so recombining at the end keeps the magnitude
                // flat.
                x[i] = yL - R2 * yB + yH - yL2;
            }
        };

        auto* s = crossover.state.data();
        // The state is copied into each Channel and written back after the loop, so the loop works
        // on locals.
        Channel left { buffer.getWritePointer (0), lowBand.getWritePointer (0), s[0], s[1], s[2], s[3] };
        Channel right { buffer.getWritePointer (1), lowBand.getWritePointer (1), s[4], s[5], s[6], s[7] };

        for (int i = 0; i < numSamples; ++i)
        {
            left.step (i, g, h, R2, R2plusG);
            right.step (i, g, h, R2, R2plusG);
        }

        s[0] = left.s1, s[1] = left.s2, s[2] = left.s3, s[3] = left.s4;
        s[4] = right.s1, s[5] = right.s2, s[6] = right.s3, s[7] = right.s4;
    }

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, static_cast<size_t> (numSamples));
    mixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, v));
    // The dry path is pushed after the split, so it holds only the high band.
    mixer.pushDrySamples (block);

    for (int ch = 0; ch < 2; ++ch)
        dryCopy.copyFrom (ch, 0, buffer, ch, 0, numSamples);

    // The delay is in samples. At 48 kHz with intensity 1 it is 48000 × 0.0025 = 120, and at 768
    // kHz it is 1920, within the line's 2048.
    delayLine.setDelay (static_cast<float> (sampleRate * (baseDelay + 0.0005f * v)));

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            delayLine.pushSample (ch, x[i]);
            x[i] = delayLine.popSample (ch);
        }
    }

    // The delayed band goes to the left in phase and to the right inverted.
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const auto* dry0 = dryCopy.getReadPointer (0);
    const auto* dry1 = dryCopy.getReadPointer (1);
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = dry0[i] + left[i];
        // Left becomes dry plus delayed and right dry minus delayed. Mixing with the linear rule
        // at proportion v then gives left ≈ dry + v·delayed once the mixer's gains settle.
        right[i] = dry1[i] - right[i];
    }

    mixer.mixWetSamples (block);

    // The low band is added after the mix, so it is neither delayed nor inverted and stays the
    // same in both channels.
    if (split)
        for (int ch = 0; ch < 2; ++ch)
            buffer.addFrom (ch, 0, lowBand, ch, 0, numSamples);
}
} // namespace tolvo
