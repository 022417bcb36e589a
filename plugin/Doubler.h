#pragma once

#include <juce_dsp/juce_dsp.h>

#include "dsp/DelayLine.h"

#include <vector>

namespace tolvo
{
// Widens a voice by adding a 2 to 2.5 ms delayed copy of its upper band to the left channel and
// subtracting it from the right; the lows below the 100 Hz crossover stay centred and undelayed.
class Doubler
{
public:
    Doubler();

    // Sizes the work buffers (they only grow), prepares the mixer and the delay line, puts the
    // crossover at 100 Hz and resets.
    void prepare (double newSampleRate, int maximumBlockSize);

    void reset();

    // On a two-channel buffer; intensity is the normalised "Doubler" value.
    void process (juce::AudioBuffer<float>& buffer, int numSamples);

    void setCrossoverFrequency (float hz);

    juce::AudioBuffer<float> lowBand, dryCopy;

    struct Crossover
    {
        void computeCoefficients();

        float g = 0.0f;
        float R2 = juce::MathConstants<float>::sqrt2;
        float h = 0.0f;
        float R2plusG = 0.0f;
        std::vector<float> state = std::vector<float> (8, 0.0f);
        double sampleRate = 44100.0;
        float cutoff = 2000.0f;
    } crossover;

    float crossoverFrequency = 10.0f;
    float intensity = 0.0f;
    float baseDelay = 0.002f;
    juce::dsp::DryWetMixer<float> mixer;
    zuna::DelayLine<float, zuna::DelayLineInterpolationTypes::Thiran> delayLine;
    double sampleRate = 44100.0;
};
} // namespace tolvo
