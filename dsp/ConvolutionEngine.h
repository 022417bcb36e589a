#pragma once

#include "dsp/FFT.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace zuna
{
// One channel of uniformly partitioned FFT convolution with one section of an impulse response,
// either with no latency (overlap-add, the first partition recomputed as samples arrive) or
// delayed by exactly one internal block.
class ConvolutionEngine
{
public:
    ConvolutionEngine (const float* samples, size_t numSamples, size_t maxBlockSize);

    void reset() noexcept;

    void processSamples (const float* input, float* output, size_t numSamples) noexcept;
    void processSamplesWithAddedLatency (const float* input, float* output, size_t numSamples) noexcept;

    size_t getBlockSize() const noexcept { return blockSize; }
    size_t getFftSize() const noexcept { return fftSize; }
    size_t getNumSegments() const noexcept { return numSegments; }
    size_t getNumInputSegments() const noexcept { return numInputSegments; }

private:
    float* inputSegment (size_t index) noexcept { return inputSegments.data() + index * segmentStride; }
    const float* impulseSegment (size_t index) const noexcept { return impulseSegments.data() + index * segmentStride; }

    void transformAndPack (float* segment) noexcept;
    void multiplyAccumulate (const float* input, const float* impulse, float* output) const noexcept;
    void unpackAndInverseTransform (float* samples) noexcept;
    void computeBlockSpectrumProducts() noexcept;
    void finishBlock() noexcept;

    const size_t blockSize;
    const size_t fftSize;
    const FFT fftObject;
    const size_t numSegments;
    const size_t numInputSegments;
    const size_t segmentStride;
    size_t currentSegment = 0;
    size_t inputDataPos = 0;

    std::vector<float> bufferInput, bufferOutput, bufferTempOutput, bufferOverlap;
    std::vector<float> inputSegments;   // a ring of numInputSegments transformed input blocks
    std::vector<float> impulseSegments; // numSegments transformed impulse partitions
};

// A two-channel engine for one impulse response: per channel a head engine over the start of the
// response and, when the response is longer than the head, a tail engine over the rest whose
// added latency lines it up with the head's end.
class MultichannelEngine
{
public:
    // headSize 0 makes a uniform engine over the whole response.
    MultichannelEngine (const juce::AudioBuffer<float>& impulseResponse, int bufferSize, int maxBlockSize,
                        int headSize, bool isZeroDelay);

    void reset() noexcept;
    void processSamples (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output) noexcept;

    int getLatency() const noexcept { return latency; }
    int getIRSize() const noexcept { return irSize; }
    int getNumHeadEngines() const noexcept { return static_cast<int> (head.size()); }
    int getNumTailEngines() const noexcept { return static_cast<int> (tail.size()); }

private:
    std::vector<std::unique_ptr<ConvolutionEngine>> head, tail;
    juce::AudioBuffer<float> tailBuffer;
    const int latency;
    const int irSize;
    const int blockSize;
    const bool isZeroDelay;
};

// Linear 50 ms cross-fade from a replaced engine to its successor.
class CrossoverMixer
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void beginTransition() noexcept;
    bool isTransitioning() const noexcept { return remainingSteps > 0; }

    // processCurrent and processPrevious take (const AudioBlock<const float>& input,
    // AudioBlock<float>& output); notifyDone is called in the block in which a transition ends.
    // The input may be the output's own memory: the previous engine reads it first.
    template <typename ProcessCurrent, typename ProcessPrevious, typename NotifyDone>
    void processSamples (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output,
                         ProcessCurrent&& processCurrent, ProcessPrevious&& processPrevious,
                         NotifyDone&& notifyDone) noexcept
    {
        if (! isTransitioning())
        {
            processCurrent (input, output);
            return;
        }

        const auto numSamples = std::min ({ output.getNumSamples(), input.getNumSamples(),
                                            static_cast<size_t> (rampBuffer.getNumSamples()) });
        const auto numChannels = std::min (output.getNumChannels(), static_cast<size_t> (mixBuffer.getNumChannels()));
        auto* ramp = rampBuffer.getWritePointer (0);

        for (size_t i = 0; i < numSamples; ++i)
            ramp[i] = nextRampValue();

        juce::dsp::AudioBlock<float> mix (mixBuffer.getArrayOfWritePointers(), numChannels, numSamples);
        mix.clear();
        processPrevious (input.getSubBlock (0, numSamples), mix);

        for (size_t ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (mix.getChannelPointer (ch), ramp, static_cast<int> (numSamples));

        auto out = output.getSubBlock (0, numSamples);
        processCurrent (input.getSubBlock (0, numSamples), out);

        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            auto* o = out.getChannelPointer (ch);
            const auto* m = mix.getChannelPointer (ch);

            for (size_t i = 0; i < numSamples; ++i)
                o[i] = o[i] * (1.0f - ramp[i]) + m[i];
        }

        if (! isTransitioning())
            notifyDone();
    }

private:
    float nextRampValue() noexcept;

    float currentValue = 1.0f, targetValue = 1.0f, stepSize = 0.0f;
    int remainingSteps = 0, stepsPerRamp = 0;
    juce::AudioBuffer<float> rampBuffer, mixBuffer;
};
} // namespace zuna
