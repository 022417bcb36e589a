#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace tolvo
{
// A sliding 0.3-second window over one signal, from which an RMS level is computed. Used by the
// level meters and by the duckers. The ring is written only through pushSamples, clear and prepare,
// which keep the sums of its squares up to date.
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
    void startSegment (int index);

    // A running sum that adds incoming squares and subtracts outgoing ones loses every small
    // square added while a large one is in it: after a sample of 1e8 left the ring it read 0 until
    // the next full re-sum. The ring is cut into segments instead, and every sum here only ever
    // adds squares (none is subtracted), so nothing cancels: the squares of the segments not being
    // written (summed at each segment change), the squares written so far into the current
    // segment, and the squares of its not yet overwritten old samples, taken from a table made
    // once as writing enters it. A sample's square leaves every sum exactly when the sample
    // leaves the ring; a NaN or infinity counts as the largest float while it is there, so the
    // level stays finite and the ring forgets it as it forgets any other sample.
    static constexpr int numSegments = 32;

    int segmentLength = 1;
    int segmentStart = 0;
    int segmentEnd = 1;
    double otherSegmentsSum = 0.0;
    double currentSegmentSum = 0.0;
    std::vector<double> segmentSums;
    std::vector<double> oldTailSums;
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
