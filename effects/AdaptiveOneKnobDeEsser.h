#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/IirDuplicator.h"

#include <array>
#include <atomic>

namespace tolvo
{
// Odd-polynomial arctangent in single precision, folded through pi/2 - atan(1/x) above 1. The
// fold is taken only for |x| > 1, so the curve jumps from 0.7238 to about 0.847 at 1: the
// de-esser's reduction law is tuned with that jump in it.
float fastAtan (float x) noexcept;

// A one-knob de-esser: per block and channel it compares two sibilant bands (4200 Hz and 8300 Hz)
// with a 300 Hz reference, turns a band judged sibilant into a gain reduction smoothed by a
// block-rate attack/release envelope, and applies the channel-averaged reductions as two peaking
// cuts. No latency. Meter values are published as atomics for the editor's de-ess LED.
class AdaptiveOneKnobDeEsser
{
public:
    struct ChannelState
    {
        float highEnvelope = 0.0f; // dB of reduction, never negative
        float highGainDb = 0.0f;
        float highIndex = 0.0f;
        float midEnvelope = 0.0f;
        float midGainDb = 0.0f;
        float midIndex = 0.0f;
    };

    static constexpr int maxChannels = 2;

    AdaptiveOneKnobDeEsser();

    // Channel count is clamped to 1..2 and the block size to at least 1. Allocates.
    void prepare (int maximumBlockSize, int channelCount, double newSampleRate);

    // In place. Blocks longer than the prepared size are worked in prepared-size pieces; channels
    // beyond the prepared count are left untouched. Does nothing before prepare or at amount 0.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    // Clears detector and cut states, envelopes and meters; refRms and highRms keep their values.
    void reset() noexcept;

    // 0..1; 0 disables all processing. Resets nothing.
    void setAmount (float newAmount) noexcept;

    // Target reduction (dB, 0 or negative) of a band that qualifies at the given RMS.
    static float targetReductionDb (float bandRms, float maxReductionDb, float thresholdDb) noexcept;

    float getAmount() const noexcept { return amount; }
    float getMaxReductionDb() const noexcept { return maxReductionDb; }
    float getThresholdDb() const noexcept { return thresholdDb; }
    float getAttackCoef() const noexcept { return attackCoef; }
    float getReleaseCoef() const noexcept { return releaseCoef; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    int getNumChannels() const noexcept { return numChannels; }
    const ChannelState& getChannelState (int channel) const noexcept { return channelState[(size_t) juce::jlimit (0, 1, channel)]; }

    // Meter values, indexed by channel (0 left, 1 right); written by the audio thread only.
    std::array<std::atomic<float>, maxChannels> refRms {};
    std::array<std::atomic<float>, maxChannels> highRms {};
    std::array<std::atomic<float>, maxChannels> grHigh {};
    std::array<std::atomic<float>, maxChannels> indexHigh {};
    std::array<std::atomic<float>, maxChannels> midRms {};
    std::array<std::atomic<float>, maxChannels> grMid {};
    std::array<std::atomic<float>, maxChannels> indexMid {};

private:
    using Filter = juce::dsp::IIR::Filter<float>;
    using Cut = zuna::IirDuplicator;

    // The six detector band-passes, each with a coefficient object of its own.
    struct FilterBank
    {
        void prepare (double newSampleRate, int newBlockSize, int newNumChannels);
        void reset() noexcept;

        double sampleRate = 44100.0;
        int blockSize = 512;
        int numChannels = 2;
        std::array<Filter, maxChannels> refBandPass;
        std::array<Filter, maxChannels> midBandPass;
        std::array<Filter, maxChannels> highBandPass;
    };

    void processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int channels) noexcept;
    float stepEnvelope (float& envelope, float targetDb, int numSamples) const noexcept;
    void designCut (Cut& cut, float centreHz, float q, float gainFactor) noexcept;
    void computeTimeCoefficients() noexcept;

    double sampleRate = 44100.0;
    int blockSize = 512;
    int numChannels = 2;
    bool prepared = false;
    float amount = 0.35f;
    float maxReductionDb = -12.25f;
    float thresholdDb = -60.0f;
    std::array<ChannelState, maxChannels> channelState {};
    FilterBank filterBank;
    Cut highCut;
    juce::AudioBuffer<float> refBuffer, highBuffer, midBuffer;
    Cut midCut;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
};
} // namespace tolvo
