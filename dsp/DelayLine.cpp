#include "dsp/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace zuna
{
namespace
{
    // Slots tapered on each side of the seam when the loop is frozen.
    constexpr int freezeFadeLength = 100;
} // namespace

template <typename SampleType, typename InterpolationType>
DelayLine<SampleType, InterpolationType>::DelayLine (int maximumDelayInSamples)
    : totalSize (std::max (4, std::max (0, maximumDelayInSamples) + 2))
{
}

template <typename SampleType, typename InterpolationType>
DelayLine<SampleType, InterpolationType>::~DelayLine() = default;

template <typename SampleType, typename InterpolationType>
int DelayLine<SampleType, InterpolationType>::wrap (int index) const noexcept
{
    // Nearly every index is at most one ring length out; an integer division on each push and
    // read was most of a line's cost.
    if (index >= 0 && index < totalSize)
        return index;

    if (index >= totalSize && index - totalSize < totalSize)
        return index - totalSize;

    const int remainder = index % totalSize;
    return remainder < 0 ? remainder + totalSize : remainder;
}

template <typename SampleType, typename InterpolationType>
SampleType DelayLine<SampleType, InterpolationType>::clampDelay (SampleType delayInSamples) const noexcept
{
    // std::clamp passes NaN through, and a NaN turned into an index is undefined behaviour.
    if (! (delayInSamples > SampleType (0)))
        return SampleType (0);

    return std::min (delayInSamples, static_cast<SampleType> (totalSize - 1));
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::splitDelay (SampleType clampedDelay) noexcept
{
    // For rings beyond 2^24 slots the float bound can round up past the last slot.
    delayInt = std::min (static_cast<int> (std::floor (clampedDelay)), totalSize - 1);
    delayFrac = clampedDelay - static_cast<SampleType> (delayInt);
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::setDelay (SampleType delayInSamples)
{
    delay = clampDelay (delayInSamples);
    splitDelay (delay);
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::prepare (int /*maximumBlockSize*/, int numChannels, double newSampleRate)
{
    const auto channels = std::max (0, numChannels);
    buffer.setSize (channels, totalSize, false, false, true);
    writePos.resize (static_cast<size_t> (channels));
    readPos.resize (static_cast<size_t> (channels));
    thiranState.resize (static_cast<size_t> (channels));
    sampleRate = newSampleRate;
    reset();
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::reset()
{
    std::fill (writePos.begin(), writePos.end(), 0);
    std::fill (readPos.begin(), readPos.end(), 0);
    std::fill (thiranState.begin(), thiranState.end(), SampleType (0));

    // Every write goes through getWritePointer, which marks the buffer dirty, so the skip that
    // clear() makes for an already clear buffer never leaves old samples behind.
    buffer.clear();
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::setFrozen (bool shouldBeFrozen)
{
    if (shouldBeFrozen && ! frozen)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto* row = buffer.getWritePointer (channel);
            const int w = writePos[static_cast<size_t> (channel)];

            for (int j = 0; j < freezeFadeLength; ++j)
            {
                const auto gain = static_cast<SampleType> (j) / static_cast<SampleType> (freezeFadeLength);
                row[wrap (w - j)] *= gain;
                row[wrap (w + j)] *= gain;
            }
        }
    }

    frozen = shouldBeFrozen;
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::pushSample (int channel, SampleType sample, int writeOffset, bool advance)
{
    jassert (juce::isPositiveAndBelow (channel, buffer.getNumChannels()));
    auto& w = writePos[static_cast<size_t> (channel)];

    if (! frozen)
    {
        // Reduced first so that a huge offset cannot overflow the sum.
        const int slot = writeOffset > 0 ? wrap (w + writeOffset % totalSize) : w;
        buffer.getWritePointer (channel)[slot] = sample;
    }

    if (advance)
        w = wrap (w + totalSize - 1);
}

template <typename SampleType, typename InterpolationType>
SampleType DelayLine<SampleType, InterpolationType>::readLinear (int channel) const noexcept
{
    const auto* row = buffer.getReadPointer (channel);
    const int i1 = wrap (readPos[static_cast<size_t> (channel)] + delayInt);
    const int i2 = wrap (i1 + 1);
    const auto x1 = row[i1];
    const auto x2 = row[i2];
    return x1 + delayFrac * (x2 - x1);
}

template <typename SampleType, typename InterpolationType>
SampleType DelayLine<SampleType, InterpolationType>::readInterpolated (int channel)
{
    const auto* row = buffer.getReadPointer (channel);
    const int r = readPos[static_cast<size_t> (channel)];

    if constexpr (std::is_same_v<InterpolationType, DelayLineInterpolationTypes::None>)
    {
        return row[wrap (r + delayInt)];
    }
    else if constexpr (std::is_same_v<InterpolationType, DelayLineInterpolationTypes::Linear>)
    {
        return readLinear (channel);
    }
    else
    {
        static_assert (std::is_same_v<InterpolationType, DelayLineInterpolationTypes::Thiran>);

        // Keeping the fraction at 0.618 or more keeps the all-pass pole away from -1, where its
        // ringing gets long; it needs one slot taken from the integer part.
        if (delayFrac < static_cast<SampleType> (0.618) && delayInt >= 1)
        {
            delayFrac += SampleType (1);
            delayInt -= 1;
        }

        alpha = (SampleType (1) - delayFrac) / (SampleType (1) + delayFrac);

        const int i1 = wrap (r + delayInt);
        const auto x1 = row[i1];
        const auto x2 = row[wrap (i1 + 1)];
        auto& state = thiranState[static_cast<size_t> (channel)];

        const auto value = delayFrac == SampleType (0) ? x1 : x2 + alpha * (x1 - state);
        state = value;
        return value;
    }
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::advanceReadPosition (int channel) noexcept
{
    auto& r = readPos[static_cast<size_t> (channel)];
    r = wrap (r + totalSize - 1);
}

template <typename SampleType, typename InterpolationType>
SampleType DelayLine<SampleType, InterpolationType>::popSample (int channel, SampleType delayInSamples, bool advance)
{
    jassert (juce::isPositiveAndBelow (channel, buffer.getNumChannels()));

    if (delayInSamples >= SampleType (0))
        setDelay (delayInSamples);

    const auto value = readInterpolated (channel);

    if (advance)
        advanceReadPosition (channel);

    return value;
}

template <typename SampleType, typename InterpolationType>
DelayLineSlew<SampleType, InterpolationType>::DelayLineSlew (int maximumDelayInSamples)
    : Base (maximumDelayInSamples)
{
}

template <typename SampleType, typename InterpolationType>
DelayLineSlew<SampleType, InterpolationType>::~DelayLineSlew() = default;

template <typename SampleType, typename InterpolationType>
void DelayLineSlew<SampleType, InterpolationType>::prepare (int maximumBlockSize, int numChannels, double newSampleRate)
{
    // The framework filter asserts on a zero rate or channel count; a nonsense rate falls back to
    // the default so the coefficient stays finite.
    const auto smootherRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;
    smoother.prepare ({ smootherRate, static_cast<juce::uint32> (std::max (1, maximumBlockSize)),
                        static_cast<juce::uint32> (std::max (1, numChannels)) });

    Base::prepare (maximumBlockSize, numChannels, newSampleRate);
}

template <typename SampleType, typename InterpolationType>
void DelayLineSlew<SampleType, InterpolationType>::reset()
{
    Base::reset();
    smoother.reset (static_cast<double> (this->delay));
}

template <typename SampleType, typename InterpolationType>
void DelayLineSlew<SampleType, InterpolationType>::setSmoothingCutoffHz (double cutoffHz)
{
    smoother.setCutoffFrequency (cutoffHz);
}

template <typename SampleType, typename InterpolationType>
SampleType DelayLineSlew<SampleType, InterpolationType>::popSample (int channel, SampleType delayInSamples, bool advance)
{
    jassert (juce::isPositiveAndBelow (channel, this->buffer.getNumChannels()));

    if (delayInSamples >= SampleType (0))
        this->setDelay (delayInSamples);

    // Clamped again: a high-pass or all-pass response of the smoother could leave the ring.
    const auto smoothed = this->clampDelay (static_cast<SampleType> (smoother.processSample (channel, static_cast<double> (this->delay))));

    if (std::abs (smoothed - (static_cast<SampleType> (this->delayInt) + this->delayFrac)) >= static_cast<SampleType> (1e-12))
        this->splitDelay (smoothed);

    const auto value = this->readLinear (channel);

    if (advance)
        this->advanceReadPosition (channel);

    return value;
}

template class DelayLine<float, DelayLineInterpolationTypes::None>;
template class DelayLine<float, DelayLineInterpolationTypes::Linear>;
template class DelayLine<float, DelayLineInterpolationTypes::Thiran>;
template class DelayLineSlew<float, DelayLineInterpolationTypes::Linear>;
} // namespace zuna
