#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tolvo
{
// A sliding 0.3-second window over one signal, from which an RMS level is computed. Used by the
// level meters and by the duckers.
struct RmsWindow
{
    RmsWindow();

    // Sizes the ring to 0.3 s at the new rate (reallocating only when the size changes), clears it
    // and restarts writing at the front.
    void prepare (double newSampleRate);

    void pushSamples (const float* samples, int count);

    // Covers the whole ring every time, however few samples arrived since the last call.
    float computeRms();

    void clear();

    double sampleRate = 44100.0;
    int length = 13230;
    juce::AudioBuffer<float> buffer;
    int writeIndex = 0;
    float rms = 0.0f;
};

// What the audio thread publishes for one level meter: the last block's peak, the 0.3 s RMS of
// channel 0 and a clip flag that only a click on the meter clears.
struct LevelMeterSource
{
    void reset();
    void measure (const juce::AudioBuffer<float>& buffer, int numSamples);

    std::atomic<float> peak { 0.0f };
    std::atomic<float> rms { 0.0f };
    std::atomic<bool> clip { false };
    RmsWindow window;
};
} // namespace tolvo
