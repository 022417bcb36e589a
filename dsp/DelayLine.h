#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <type_traits>
#include <vector>

namespace zuna
{
// Tags that choose how a delay line reads between two stored samples.
namespace DelayLineInterpolationTypes
{
    struct None {};    // nearest lower slot, the fraction is ignored
    struct Linear {};  // straight line between the two neighbouring slots
    struct Thiran {};  // first-order all-pass: flat magnitude, fractional group delay
} // namespace DelayLineInterpolationTypes

// A multichannel ring-buffer delay with a fractional delay time shared by all channels, an optional
// write offset, explicit advance flags on every push and pop, and a freeze mode that stops writing
// and tapers the seam of the frozen loop so it circles without a click.
//
// Geometry: both positions move one slot down per advance, so the slot k above the write position
// holds the sample pushed k pushes ago. Pushing then popping once per sample period (both
// advancing), delay 0 returns the sample just pushed and delay d the one pushed d periods earlier.
//
// Memory is taken only by prepare; push, pop, setDelay and setFrozen never allocate.
template <typename SampleType, typename InterpolationType>
class DelayLine
{
public:
    // The ring holds maximumDelayInSamples + 2 slots, and never fewer than 4.
    explicit DelayLine (int maximumDelayInSamples = 0);
    virtual ~DelayLine();

    // Clamped to [0, totalSize - 1]; NaN counts as 0.
    virtual void setDelay (SampleType delayInSamples);

    // Sizes the ring for numChannels rows (reusing memory when large enough), then reset().
    // maximumBlockSize is accepted for symmetry with the other units and not used.
    virtual void prepare (int maximumBlockSize, int numChannels, double newSampleRate);

    // Positions and all-pass states to 0, ring silent. The delay time and the freeze flag stay.
    virtual void reset();

    // Freezing (from not frozen) fades the 100 slots on each side of the loop's seam to silence;
    // any other call only stores the flag.
    virtual void setFrozen (bool shouldBeFrozen);

    // Writes unless frozen. A writeOffset > 0 overwrites the sample pushed writeOffset pushes ago.
    // The write position advances when asked, frozen or not.
    virtual void pushSample (int channel, SampleType sample, int writeOffset = 0, bool advance = true);

    // A delay >= 0 is set first (as setDelay); a negative or NaN delay keeps the current one.
    virtual SampleType popSample (int channel, SampleType delayInSamples = -1, bool advance = true);

    SampleType getDelay() const noexcept { return delay; }
    int getDelayInt() const noexcept { return delayInt; }
    SampleType getDelayFrac() const noexcept { return delayFrac; }
    SampleType getAlpha() const noexcept { return alpha; }
    bool isFrozen() const noexcept { return frozen; }
    int getTotalSize() const noexcept { return totalSize; }
    double getSampleRate() const noexcept { return sampleRate; }

protected:
    // Reads the channel's value at the current delay split without moving any position.
    SampleType readInterpolated (int channel);
    SampleType readLinear (int channel) const noexcept;
    void advanceReadPosition (int channel) noexcept;
    void splitDelay (SampleType clampedDelay) noexcept;
    SampleType clampDelay (SampleType delayInSamples) const noexcept;

    // Always in [0, totalSize) for any int, negative ones included.
    int wrap (int index) const noexcept;

    double sampleRate = 44100.0;
    juce::AudioBuffer<SampleType> buffer;
    std::vector<SampleType> thiranState;
    std::vector<int> writePos, readPos;
    SampleType delay = 0, delayFrac = 0;
    int delayInt = 0;
    int totalSize = 4;
    SampleType alpha = 0;
    bool frozen = false;
};

// A linear-reading line whose delay time glides through a first-order low-pass (one state per
// channel), so that a modulated or changed delay never jumps. The smoother runs once per pop and
// channel; a pop with a negative delay keeps gliding toward the stored target.
template <typename SampleType, typename InterpolationType = DelayLineInterpolationTypes::Linear>
class DelayLineSlew : public DelayLine<SampleType, InterpolationType>
{
    static_assert (std::is_same_v<InterpolationType, DelayLineInterpolationTypes::Linear>,
                   "the slewed line reads linearly");

public:
    using Base = DelayLine<SampleType, InterpolationType>;

    explicit DelayLineSlew (int maximumDelayInSamples = 0);
    ~DelayLineSlew() override;

    // Prepares the smoother (rate, one state per channel) then the ring; ends in this class's reset.
    void prepare (int maximumBlockSize, int numChannels, double newSampleRate) override;

    // The base reset, then every smoother state starts at the current target, so no sweep follows.
    void reset() override;

    SampleType popSample (int channel, SampleType delayInSamples = -1, bool advance = true) override;

    // A lower cutoff gives a slower glide; 1000 Hz by default.
    void setSmoothingCutoffHz (double cutoffHz);
    double getSmoothingCutoffHz() const noexcept { return smoother.getCutoffFrequency(); }

    juce::dsp::FirstOrderTPTFilter<double>& getSmoother() noexcept { return smoother; }

private:
    juce::dsp::FirstOrderTPTFilter<double> smoother;
};
} // namespace zuna
