/*
 * Keeps a 0.3 s ring of one signal, cut into up to 32 segments, and gets its RMS from sums that
 * only ever add squares. LevelMeterSource publishes a block peak, that RMS and a sticky clip flag
 * as atomics for another thread to read. pushSamples keeps writeIndex inside the segment that
 * startSegment prepared, and computeRms reads the three sums that this leaves.
 */
#include "plugin/LevelMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvo
{
namespace
{
// FLT_MAX squared is about 1.2e77, far inside the range of double, so this bound itself is finite.
constexpr double largestSquare = static_cast<double> (std::numeric_limits<float>::max())
                                 * static_cast<double> (std::numeric_limits<float>::max());

// The square of a float is exact in double. NaN and infinity fail the comparison and count as
// the largest float, so no sum here ever holds one.
double squareOf (float sample)
{
    const auto value = static_cast<double> (sample);
    const auto square = value * value;
    return square < largestSquare ? square : largestSquare;
}
} // namespace

RmsWindow::RmsWindow()
    : buffer (1, length)
{
    prepare (sampleRate);
}

void RmsWindow::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // At 48 kHz this gives 14400 samples and segments of 450. At 44.1 kHz it gives 13230, segments
    // of 414 (rounded up) and a last segment of 396.
    length = juce::jmax (1, static_cast<int> (0.3 * sampleRate));

    if (buffer.getNumChannels() != 1 || buffer.getNumSamples() != length)
        buffer.setSize (1, length);

    segmentLength = (length + numSegments - 1) / numSegments;
    segmentSums.assign (static_cast<size_t> (numSegments), 0.0);
    // There is one entry more than a segment holds: index count stays 0 for the moment every old
    // sample there has been overwritten.
    oldTailSums.assign (static_cast<size_t> (segmentLength) + 1, 0.0);

    writeIndex = 0;
    clear();
}

void RmsWindow::startSegment (int index)
{
    segmentStart = index * segmentLength;
    segmentEnd = juce::jmin (length, segmentStart + segmentLength);

    const auto* old = buffer.getReadPointer (0) + segmentStart;
    const auto count = segmentEnd - segmentStart;
    auto tail = 0.0;
    oldTailSums[static_cast<size_t> (count)] = 0.0;
    // The loop runs back to front, so entry i holds the old squares from i to the segment's end,
    // exactly those still unread when writing reaches segmentStart + i.
    for (int i = count - 1; i >= 0; --i)
    {
        tail += squareOf (old[i]);
        oldTailSums[static_cast<size_t> (i)] = tail;
    }

    auto others = 0.0;
    // The other segments are summed afresh at every change, never adjusted, so no square is
    // subtracted.
    for (int k = 0; k < numSegments; ++k)
        if (k != index)
            others += segmentSums[static_cast<size_t> (k)];

    otherSegmentsSum = others;
    currentSegmentSum = 0.0;
}

void RmsWindow::pushSamples (const float* samples, int count)
{
    auto* ring = buffer.getWritePointer (0);
    for (int done = 0; done < count;)
    {
        // Each chunk stops at the segment's end, so the segment's sum is closed and the next tail
        // table is built exactly there.
        const auto n = juce::jmin (count - done, segmentEnd - writeIndex);
        auto sum = currentSegmentSum;
        for (int i = 0; i < n; ++i)
        {
            ring[writeIndex + i] = samples[done + i];
            sum += squareOf (samples[done + i]);
        }
        currentSegmentSum = sum;
        writeIndex += n;
        done += n;

        if (writeIndex == segmentEnd)
        {
            segmentSums[static_cast<size_t> (segmentStart / segmentLength)] = currentSegmentSum;
            // The write position wraps to the front after the last segment, and the next segment's
            // index follows from writeIndex / segmentLength.
            if (writeIndex == length)
                writeIndex = 0;
            startSegment (writeIndex / segmentLength);
        }
    }
}

float RmsWindow::computeRms()
{
    // With writeIndex at segmentStart + 10, the ten new squares are in currentSegmentSum and the
    // old squares from offset 10 onward come from the table.
    const auto sum = otherSegmentsSum + currentSegmentSum + oldTailSums[static_cast<size_t> (writeIndex - segmentStart)];
    const auto level = std::sqrt (sum / static_cast<double> (length));
    // The clamp keeps the conversion to float within range.
    rms = static_cast<float> (juce::jmin (level, static_cast<double> (std::numeric_limits<float>::max())));
    return rms;
}

void RmsWindow::clear()
{
    buffer.clear();
    std::fill (segmentSums.begin(), segmentSums.end(), 0.0);
    // writeIndex is kept, and the current segment restarts on the zeroed ring from there.
    startSegment (writeIndex / segmentLength);
}

void LevelMeterSource::reset()
{
    peak.store (0.0f);
    rms.store (0.0f);
    clip.store (false);
}

void LevelMeterSource::measure (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The peak covers every channel, while the RMS below uses channel 0 only.
    const auto blockPeak = numSamples > 0 ? buffer.getMagnitude (0, numSamples) : 0.0f;
    peak.exchange (blockPeak);

    // Only ever set here: reading the flag and writing it back would undo a clear that the editor
    // makes in between.
    if (blockPeak > 1.0f)
        clip.store (true);

    if (numSamples >= 1 && buffer.getNumChannels() > 0)
        window.pushSamples (buffer.getReadPointer (0), numSamples);

    // The RMS is recomputed even for an empty block, and then it repeats the last level.
    rms.exchange (window.computeRms());
}
} // namespace tolvo
