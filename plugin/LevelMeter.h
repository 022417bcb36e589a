#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tolvo
{
// A sliding 0.3-second window over one signal, from which an RMS level is computed. Used by the
// level meters and by the duckers. The ring is written only through pushSamples, clear and prepare,
// which keep a running sum of its squares up to date.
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

private:
    double sumRingSquares() const;

    // Summing the whole ring on every call cost 450 multiply-adds per sample in a ducker (one
    // evaluation every 32 samples) and as much per meter at 32-sample blocks. The square of a float
    // is exact in double, so the running sum only gathers the rounding of its additions; it is
    // summed afresh each time the write position wraps, and whenever it is not finite, so a NaN or
    // infinity counts for exactly as long as it stays in the ring.
    double sumOfSquares = 0.0;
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
