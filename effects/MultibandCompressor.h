#pragma once

#include "dsp/DryWetMixer.h"
#include "dsp/SmoothedValueArray.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace tolvo
{
// Splits a signal into up to eight bands with fourth-order Linkwitz-Riley crossovers. Only the
// coefficient and state bookkeeping exists: the multiband de-ess path that would run audio through
// it is not part of the chain.
class BandSplitter
{
public:
    // One Linkwitz-Riley section in topology-preserving form, four state values per channel.
    struct CrossoverFilter
    {
        CrossoverFilter();
        void updateCoefficients (float newCutoffHz);

        float g = 0.0f;
        float R2 = juce::MathConstants<float>::sqrt2;
        float h = 0.0f;
        float R2plusG = 0.0f;
        std::vector<float> state;
        double sampleRate = 44100.0;
        float cutoffHz = 2000.0f;
    };

    static constexpr int maxBands = 8;
    static constexpr int numFilters = 18;

    void prepare (double newSampleRate, int newBlockSize, int newNumChannels);

    // Recomputes the filters of crossover 1 and of every further crossover k below bandCount.
    void updateCoefficients();

    // Zeroes the state vectors of all eighteen filters.
    void clearBuffers();

    // Crossovers 1 to 3 own two filters each, crossovers 4 to 7 three each.
    static int firstFilterOfCrossover (int crossover) noexcept;
    static int filterCountOfCrossover (int crossover) noexcept;

    const CrossoverFilter& getFilter (int index) const { return filters[(size_t) index]; }
    int getNumChannels() const noexcept { return numChannels; }
    int getBlockSize() const noexcept { return blockSize; }
    double getSampleRate() const noexcept { return sampleRate; }

    std::array<float, maxBands - 1> crossoverFrequencies { 100.0f, 1000.0f, 10000.0f, 12000.0f, 15000.0f, 16000.0f, 17000.0f };
    int bandCount = maxBands;

private:
    std::array<CrossoverFilter, numFilters> filters;
    double sampleRate = 44100.0;
    int numChannels = -1;
    int blockSize = 512;
};

// One band's soft-knee compressor settings with the values derived from them. Nothing processes
// audio through it.
class BandCompressor
{
public:
    BandCompressor();

    // Sample rate, block size and channel count come from the process spec. Allocates.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Derives the linear threshold, slope, make-up gain and knee curve from the settings.
    void updateCoefficients();

    // Attack, release and the third (settling) time coefficient from the current times and rate.
    void updateTimeCoefficients();

    // Gain states, work buffer and side-chain smoother back to their starting value.
    void resetState();

    // 0 for modes 1 and 2, else 1.
    float initialGain() const noexcept;

    void setSideChainCutoff (float cutoffHz);

    double sampleRate = 44100.0;
    float thresholdDb = 0.0f;
    float ratio = 1.0f;
    float attackMs = 1.0f;
    float releaseMs = 100.0f;
    float kneeDb = 0.0f;
    float reservedSetting = 100000.0f; // written by the de-ess configuration, read by no operation
    int mode = 0;
    bool halfMakeup = false;
    bool fullMakeup = false;
    bool squaredDomain = false;

    struct Derived
    {
        float linearThreshold = 0.0f;
        float inverseThreshold = 0.0f;
        float slope = 0.0f;
        float makeupGain = 1.0f;
        float kneeLower = 0.0f;
        float kneeUpper = 0.0f;
        float kneeA = 0.0f, kneeB = 0.0f, kneeC = 0.0f;
        float attackCoef = 0.0f, releaseCoef = 0.0f, settleCoef = 0.0f;
    };

    const Derived& getDerived() const noexcept { return derived; }
    const juce::dsp::FirstOrderTPTFilter<float>& getSideChainSmoother() const noexcept { return sideChainSmoother; }
    const std::vector<float>& getGainState() const noexcept { return gainState; }
    const juce::AudioBuffer<float>& getWorkBuffer() const noexcept { return workBuffer; }

private:
    Derived derived;
    juce::dsp::FirstOrderTPTFilter<float> sideChainSmoother;
    std::vector<float> gainState, smoothedGainState;
    juce::AudioBuffer<float> workBuffer;
};

// A band splitter with a compressor, dry/wet mixer and two gain smoothers per band, held ready for
// a multiband de-ess path. It is prepared, configured and reset with the processor but passes no
// audio, so it affects neither the output nor any meter.
class MultibandCompressor
{
public:
    static constexpr int maxBands = BandSplitter::maxBands;

    // Always two channels. Allocates.
    void prepare (double newSampleRate, int newBlockSize);

    // Does nothing before prepare.
    void reset();

    // Three bands split at 12 kHz and 5.5 kHz; band 1 compresses from -50 x deEss dB and is the
    // only band mixed in.
    void configureForDeEss (float deEss);

    const BandSplitter& getSplitter() const noexcept { return splitter; }
    const BandCompressor& getBandCompressor (int band) const { return compressors[(size_t) band]; }
    const zuna::DryWetMixer& getBandMixer (int band) const { return mixers[(size_t) band]; }
    float getBandMix (int band) const { return bandMixes[(size_t) band]; }
    bool getBandSwitch (int band) const { return bandSwitches[(size_t) band]; }
    const zuna::ExponentialSmoothedValueArray& getGainSmoother (int index) const { return gainSmoothers[(size_t) index]; }
    int getBandCount() const noexcept { return bandCount; }
    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }
    const juce::AudioBuffer<float>& getWorkBuffer() const noexcept { return workBuffer; }

private:
    BandSplitter splitter;
    std::array<BandCompressor, maxBands> compressors;
    std::array<zuna::DryWetMixer, maxBands> mixers;
    std::array<float, maxBands> bandMixes {};
    // One per band, then a second one per band.
    std::array<zuna::ExponentialSmoothedValueArray, 2 * maxBands> gainSmoothers;
    juce::AudioBuffer<float> workBuffer;
    int bandCount = 0;
    std::array<bool, maxBands> bandSwitches {};
    double sampleRate = 44100.0;
    int numChannels = 1;
    int blockSize = 512;
};
} // namespace tolvo
