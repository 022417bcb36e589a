#include "plugin/LevelMeter.h"

#include <cmath>

namespace tolvo
{
RmsWindow::RmsWindow()
    : buffer (1, length)
{
    buffer.clear();
}

void RmsWindow::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    length = juce::jmax (1, static_cast<int> (0.3 * sampleRate));

    if (buffer.getNumChannels() != 1 || buffer.getNumSamples() != length)
        buffer.setSize (1, length);

    buffer.clear();
    writeIndex = 0;
    sumOfSquares = 0.0;
}

void RmsWindow::pushSamples (const float* samples, int count)
{
    auto* ring = buffer.getWritePointer (0);
    for (int i = 0; i < count; ++i)
    {
        const auto incoming = static_cast<double> (samples[i]);
        const auto outgoing = static_cast<double> (ring[writeIndex]);
        sumOfSquares += incoming * incoming - outgoing * outgoing;
        ring[writeIndex] = samples[i];

        if (++writeIndex == length)
        {
            writeIndex = 0;
            sumOfSquares = sumRingSquares();
        }
    }
}

double RmsWindow::sumRingSquares() const
{
    const auto* ring = buffer.getReadPointer (0);
    auto sum = 0.0;
    for (int i = 0; i < length; ++i)
        sum += static_cast<double> (ring[i]) * static_cast<double> (ring[i]);
    return sum;
}

float RmsWindow::computeRms()
{
    if (! std::isfinite (sumOfSquares))
        sumOfSquares = sumRingSquares();

    // Cancellation in the running sum can leave a tiny negative where the ring is silent.
    rms = static_cast<float> (std::sqrt (juce::jmax (0.0, sumOfSquares) / static_cast<double> (length)));
    return rms;
}

void RmsWindow::clear()
{
    buffer.clear();
    sumOfSquares = 0.0;
}

void LevelMeterSource::reset()
{
    peak.store (0.0f);
    rms.store (0.0f);
    clip.store (false);
}

void LevelMeterSource::measure (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto blockPeak = numSamples > 0 ? buffer.getMagnitude (0, numSamples) : 0.0f;
    peak.exchange (blockPeak);

    // Only ever set here: reading the flag and writing it back would undo a clear that the editor
    // makes in between.
    if (blockPeak > 1.0f)
        clip.store (true);

    if (numSamples >= 1 && buffer.getNumChannels() > 0)
        window.pushSamples (buffer.getReadPointer (0), numSamples);

    rms.exchange (window.computeRms());
}
} // namespace tolvo
