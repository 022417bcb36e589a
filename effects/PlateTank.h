#pragma once

#include "dsp/DelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace tolvo
{
// Sine oscillator that sweeps the delay of the plate tank's two modulated all-passes. It yields
// v = -cos(phase) and then advances the phase.
class PlateLfo
{
public:
    void prepare (double newSampleRate) noexcept;
    void setRateHz (float newRateHz) noexcept;
    float getRateHz() const noexcept { return rateHz; }

    // Phase back to 0.
    void reset() noexcept;

    // Takes the exact cosine and sine of the current phase. Within a chunk nextValue() rotates
    // them instead of calling cos for every sample; over 32 samples the rotation drifts by less
    // than 1e-13.
    void beginChunk() noexcept;
    float nextValue() noexcept;

private:
    void updateIncrement() noexcept;

    double sampleRate = 44100.0;
    float rateHz = 1.0f;
    double phaseIncrement = 0.0;
    double phase = 0.0;
    double cosine = 1.0, sine = 0.0;
    double stepCosine = 1.0, stepSine = 0.0;
};

// The plate reverb's tank, on the published plate topology: a one-pole band limiter and four
// input all-pass diffusers feed two cross-coupled halves (modulated all-pass, delay, damping
// one-pole, all-pass, delay), and fourteen taps into those halves make the stereo output. All
// lengths are tabled at 29.8 kHz and scaled to the running rate.
//
// Input is the mean of channels 0 and 1 (channel 0 alone for a mono block); the left output
// replaces channel 0 and the right output channel 1. Further channels are left as they were.
class PlateTank
{
public:
    struct Settings
    {
        float damping = 0.5f;          // damping one-pole coefficient, 0..1
        float decay = 0.5f;            // feedback gain around the tank, 0..1
        float inputDiffusion1 = 0.75f; // input diffusers 1 and 2, 0..1
        float inputDiffusion2 = 0.625f; // input diffusers 3 and 4, 0..1
        float decayDiffusion1 = 0.7f;  // the two modulated all-passes, 0..1
        float decayDiffusion2 = 0.5f;  // the two plain tank all-passes, 0..1
        float bandwidth = 0.96f;       // input one-pole coefficient, 0..1
        float excursion = 0.0f;        // modulation depth in units of 5 ms
        float lfoRateHz = 1.0f;
    };

    static constexpr double tableRateHz = 29800.0;
    static constexpr int chunkLength = 32;

    PlateTank();

    // Sizes the lines for one channel at this rate (capacities are fixed at construction), scales
    // every length and tap, and resets. numChannels is the most the tank will write.
    void prepare (double sampleRate, int numChannels);

    // Takes a working copy; cheap enough for the audio thread.
    void setSettings (const Settings& newSettings) noexcept;

    // Lines, filter states and the LFO phase back to silence and 0.
    void reset() noexcept;

    void process (juce::dsp::AudioBlock<float> block) noexcept;

private:
    // Inside a chunk the tank walks the lines' rings itself. Through the lines' push and pop (each a
    // virtual call with integer divisions) its 38 ring accesses per sample took 160 ns at 48 kHz,
    // two and a half times what a whole voice takes now.
    struct Ring
    {
        float* data;
        int size;
        int position; // slot of the next write; reads count back from it
    };

    template <typename Line>
    class TankLine : public Line
    {
    public:
        using Line::Line;

        Ring open() noexcept;
        void close (const Ring& ring) noexcept;

        // The line's own glide of the delay time toward target, as its pop would run it.
        void glide (float target, int& delayInteger, float& delayFraction) noexcept;
    };

    using PlainLine = TankLine<zuna::DelayLine<float, zuna::DelayLineInterpolationTypes::None>>;
    using GlidingLine = TankLine<zuna::DelayLineSlew<float, zuna::DelayLineInterpolationTypes::Linear>>;

    enum Element
    {
        inputDiffuser1,
        inputDiffuser2,
        inputDiffuser3,
        inputDiffuser4,
        leftModulated,
        leftDelay1,
        leftAllPass,
        leftDelay2,
        rightModulated,
        rightDelay1,
        rightAllPass,
        rightDelay2,
        numElements
    };

    struct Tap
    {
        Element element;
        int tableLength;
        float sign;
    };

    static const std::array<int, numElements> tableLengths;
    static const std::array<Tap, 7> leftTaps;
    static const std::array<Tap, 7> rightTaps;

    void processChunk (float* left, float* right, int numSamples) noexcept;
    void writeTaps (const std::array<Tap, 7>& taps, const std::array<int, 7>& tapLengths, float* output,
                    int numSamples) const noexcept;
    void updateExcursion() noexcept;

    template <typename Function>
    void forEachLine (Function&& function);

    std::array<PlainLine, 4> inputDiffusers;
    GlidingLine leftModulatedLine, rightModulatedLine;
    PlainLine leftDelay1Line, leftAllPassLine, leftDelay2Line;
    PlainLine rightDelay1Line, rightAllPassLine, rightDelay2Line;

    double sampleRate = 44100.0;
    int channelCount = 0; // 0 until prepared: nothing to run on

    std::array<int, numElements> lengths {};
    std::array<int, 7> leftTapLengths {}, rightTapLengths {};
    std::array<Ring, numElements> rings {};

    Settings settings;
    float excursionSamples = 0.0f;

    float bandwidthState = 0.0f, leftDampingState = 0.0f, rightDampingState = 0.0f;

    PlateLfo lfo;

    JUCE_DECLARE_NON_COPYABLE (PlateTank)
};
} // namespace tolvo
