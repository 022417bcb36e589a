/*
 * Runs stereo partitioned FFT convolution and cross-fades between engines. ConvolutionEngine
 * transforms each impulse partition once when it is built, then for every input block fills a ring
 * slot with that block's packed spectrum. It multiplies the ring against the partitions,
 * inverse-transforms, and overlap-adds. currentSegment and inputDataPos are shared by the process
 * calls and finishBlock: products with older blocks are taken once at the start of a block, and
 * finishBlock runs when a block fills. MultichannelEngine sums a delayed tail engine into each
 * channel's head engine. CrossoverMixer supplies a linear weight for the outgoing engine.
 */
#include "dsp/ConvolutionEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zuna
{
namespace
{
size_t engineBlockSize (size_t maxBlockSize)
{
    // Rounds up to a power of two, so 300 gives 512, and 0 is treated as 1, giving 1.
    return static_cast<size_t> (juce::nextPowerOfTwo (static_cast<int> (std::max<size_t> (1, maxBlockSize))));
}

// Short blocks get a longer transform and three input blocks per impulse partition, so each
// partition product covers more of the response.
size_t engineFftSize (size_t blockSize)
{
    // For example, block 64 gives FFT 256 and a partition of fftSize - blockSize = 192 samples,
    // three blocks long; block 512 gives FFT 1024 and a partition of 512.
    return blockSize > 128 ? 2 * blockSize : 4 * blockSize;
}

void copyFloats (float* destination, const float* source, size_t count) noexcept
{
    if (count > 0)
        std::memcpy (destination, source, count * sizeof (float));
}

void clearFloats (float* destination, size_t count) noexcept
{
    if (count > 0)
        std::memset (destination, 0, count * sizeof (float));
}
} // namespace

// numSegments is numSamples / partition + 1: 1000 samples with partition 512 give 2. segmentStride
// leaves 2 * fftSize floats per slot, which the in-place transform and packing index up to 2 *
// fftSize - 1.
ConvolutionEngine::ConvolutionEngine (const float* samples, size_t numSamples, size_t maxBlockSize)
    : blockSize (engineBlockSize (maxBlockSize)),
      fftSize (engineFftSize (blockSize)),
      fftObject (juce::roundToInt (std::log2 (static_cast<double> (fftSize)))),
      numSegments (numSamples / (fftSize - blockSize) + 1),
      numInputSegments (blockSize > 128 ? numSegments : 3 * numSegments),
      segmentStride (2 * fftSize),
      bufferInput (fftSize, 0.0f),
      bufferOutput (2 * fftSize, 0.0f),
      bufferTempOutput (2 * fftSize, 0.0f),
      bufferOverlap (fftSize, 0.0f),
      inputSegments (numInputSegments * segmentStride, 0.0f),
      impulseSegments (numSegments * segmentStride, 0.0f)
{
    const size_t partition = fftSize - blockSize;

    for (size_t k = 0; k < numSegments; ++k)
    {
        auto* segment = impulseSegments.data() + k * segmentStride;
        const size_t start = k * partition;
        // Partitions past the end of the response copy nothing and stay zero from the vector's
        // construction; a null sample pointer leaves every partition zero.
        const size_t count = start < numSamples ? std::min (partition, numSamples - start) : 0;

        if (samples != nullptr)
            copyFloats (segment, samples + start, count);

        // The same packing as every input block, so that products need no special cases.
        transformAndPack (segment);
    }

    // Zeroes the ring and working buffers; the impulse spectra are kept.
    reset();
}

void ConvolutionEngine::reset() noexcept
{
    std::fill (bufferInput.begin(), bufferInput.end(), 0.0f);
    std::fill (bufferOutput.begin(), bufferOutput.end(), 0.0f);
    std::fill (bufferTempOutput.begin(), bufferTempOutput.end(), 0.0f);
    std::fill (bufferOverlap.begin(), bufferOverlap.end(), 0.0f);
    std::fill (inputSegments.begin(), inputSegments.end(), 0.0f);
    currentSegment = 0;
    inputDataPos = 0;
}

// After a real forward transform, bins 0..N/2 are repacked in place as real parts [0, N/2),
// imaginary parts [N/2, N) (bin 0's being 0) and the real part of bin N/2 at [N].
void ConvolutionEngine::transformAndPack (float* segment) noexcept
{
    fftObject.performRealOnlyForwardTransform (segment, false);

    const size_t half = fftSize / 2;

    // The source 2 * i is never below the destination i, so no unread value is overwritten.
    for (size_t i = 0; i < half; ++i)
        segment[i] = segment[2 * i];

    segment[half] = 0.0f;

    // Bin N/2's real part already sits at [N] = [2 * (N / 2)]. Each imaginary part is read,
    // negated, from the mirrored bin N - i, whose slots lie above [N] and so are untouched by the
    // packing.
    for (size_t i = 1; i < half; ++i)
        segment[half + i] = -segment[2 * (fftSize - i) + 1];
}

void ConvolutionEngine::multiplyAccumulate (const float* input, const float* impulse, float* output) const noexcept
{
    const size_t half = fftSize / 2;
    const float* __restrict xr = input;
    const float* __restrict xi = input + half;
    const float* __restrict hr = impulse;
    const float* __restrict hi = impulse + half;
    float* __restrict yr = output;
    float* __restrict yi = output + half;

    // A complex multiply-add per bin, y += x * h. Bin 0 has zero imaginary parts, so its imaginary
    // sum stays 0.
    for (size_t i = 0; i < half; ++i)
    {
        yr[i] = (yr[i] + xr[i] * hr[i]) - xi[i] * hi[i];
        yi[i] = (yi[i] + xr[i] * hi[i]) + xi[i] * hr[i];
    }

    // Bin N/2 is real-only and is kept outside the two halves.
    output[fftSize] += input[fftSize] * impulse[fftSize];
}

void ConvolutionEngine::unpackAndInverseTransform (float* samples) noexcept
{
    const size_t half = fftSize / 2;

    // The upper mirrored bins are written first because their slots, above [N + 1], do not overlap
    // the packed data. The lower bins' interleaved slots do overlap it, so they are filled
    // afterwards from the mirror.
    for (size_t i = 1; i < half; ++i)
    {
        samples[2 * (fftSize - i)] = samples[i];
        samples[2 * (fftSize - i) + 1] = -samples[half + i];
    }

    samples[1] = 0.0f;

    for (size_t i = 1; i < half; ++i)
    {
        samples[2 * i] = samples[2 * (fftSize - i)];
        samples[2 * i + 1] = -samples[2 * (fftSize - i) + 1];
    }

    fftObject.performRealOnlyInverseTransform (samples);
}

// The products of every partition but the first with the older input blocks: they change only
// once per block, so short host blocks pay for one partition product each.
void ConvolutionEngine::computeBlockSpectrumProducts() noexcept
{
    // indexStep is 3 when each partition spans three blocks, otherwise 1. Since currentSegment
    // moves down one slot per block, slot currentSegment + i * indexStep holds the block from i
    // partitions earlier. With 6 slots, step 3 and currentSegment 4, i = 1 gives 7 - 6 = 1.
    const size_t indexStep = numInputSegments / numSegments;
    clearFloats (bufferTempOutput.data(), fftSize + 1);
    size_t index = currentSegment;

    for (size_t i = 1; i < numSegments; ++i)
    {
        index += indexStep;

        if (index >= numInputSegments)
            index -= numInputSegments;

        multiplyAccumulate (inputSegment (index), impulseSegment (i), bufferTempOutput.data());
    }
}

void ConvolutionEngine::finishBlock() noexcept
{
    // Zeroing here makes the next block's partly filled input zero-padded for its repeated
    // transforms.
    clearFloats (bufferInput.data(), fftSize);
    inputDataPos = 0;

    auto* output = bufferOutput.data();
    auto* overlap = bufferOverlap.data();

    // Adds overlap owed to later blocks into the middle of the output. When fftSize is 2 *
    // blockSize the range is empty.
    for (size_t i = blockSize; i < fftSize - blockSize; ++i)
        output[i] += overlap[i];

    copyFloats (overlap, output + blockSize, fftSize - blockSize);
    // Steps the ring down one slot, wrapping from 0 to numInputSegments - 1.
    currentSegment = currentSegment > 0 ? currentSegment - 1 : numInputSegments - 1;
}

void ConvolutionEngine::processSamples (const float* input, float* output, size_t numSamples) noexcept
{
    size_t done = 0;

    while (done < numSamples)
    {
        const bool inputDataWasEmpty = inputDataPos == 0;
        // With blockSize 64 and host blocks of 40, the first call takes 40 samples. The next call
        // takes 24 to complete the block, then 16 more to start a new block.
        const size_t count = std::min (numSamples - done, blockSize - inputDataPos);

        copyFloats (bufferInput.data() + inputDataPos, input + done, count);

        auto* segment = inputSegment (currentSegment);
        // The whole current block, zero-padded, is re-transformed on every call so that its output
        // is available with no delay.
        copyFloats (segment, bufferInput.data(), fftSize);
        transformAndPack (segment);

        // Older blocks do not change within a block, so their products are summed once, on its
        // first call.
        if (inputDataWasEmpty)
            computeBlockSpectrumProducts();

        copyFloats (bufferOutput.data(), bufferTempOutput.data(), fftSize + 1);
        multiplyAccumulate (segment, impulseSegment (0), bufferOutput.data());
        unpackAndInverseTransform (bufferOutput.data());

        // Only the new positions inputDataPos..inputDataPos + count are emitted, each with the
        // overlap carried from earlier blocks.
        const auto* result = bufferOutput.data() + inputDataPos;
        const auto* overlap = bufferOverlap.data() + inputDataPos;

        for (size_t i = 0; i < count; ++i)
            output[done + i] = result[i] + overlap[i];

        inputDataPos += count;

        if (inputDataPos == blockSize)
            finishBlock();

        done += count;
    }
}

void ConvolutionEngine::processSamplesWithAddedLatency (const float* input, float* output, size_t numSamples) noexcept
{
    size_t done = 0;

    while (done < numSamples)
    {
        const size_t count = std::min (numSamples - done, blockSize - inputDataPos);

        copyFloats (bufferInput.data() + inputDataPos, input + done, count);
        // Emits the previous block's finished output before this block is processed, which delays
        // the result by exactly blockSize samples.
        copyFloats (output + done, bufferOutput.data() + inputDataPos, count);

        done += count;
        inputDataPos += count;

        if (inputDataPos == blockSize)
        {
            auto* segment = inputSegment (currentSegment);
            copyFloats (segment, bufferInput.data(), fftSize);
            transformAndPack (segment);

            computeBlockSpectrumProducts();
            copyFloats (bufferOutput.data(), bufferTempOutput.data(), fftSize + 1);
            multiplyAccumulate (segment, impulseSegment (0), bufferOutput.data());
            unpackAndInverseTransform (bufferOutput.data());

            // Only the first blockSize samples get their overlap here; finishBlock adds it to the
            // rest.
            juce::FloatVectorOperations::add (bufferOutput.data(), bufferOverlap.data(), static_cast<int> (blockSize));
            finishBlock();
        }
    }
}

MultichannelEngine::MultichannelEngine (const juce::AudioBuffer<float>& impulseResponse, int bufferSize, int maxBlockSize,
                                        int headSize, bool zeroDelay)
    : tailBuffer (1, std::max (1, maxBlockSize)),
      latency (zeroDelay ? 0 : bufferSize),
      irSize (impulseResponse.getNumSamples()),
      blockSize (std::max (1, maxBlockSize)),
      isZeroDelay (zeroDelay)
{
    constexpr int numEngineChannels = 2;
    const auto engineBlock = static_cast<size_t> (std::max (1, bufferSize));

    for (int channel = 0; channel < numEngineChannels; ++channel)
    {
        // A mono response feeds both engine channels.
        const auto* samples = impulseResponse.getReadPointer (std::min (channel, impulseResponse.getNumChannels() - 1));

        if (headSize <= 0)
        {
            head.push_back (std::make_unique<ConvolutionEngine> (samples, static_cast<size_t> (irSize), engineBlock));
            continue;
        }

        const int headLength = std::min (irSize, headSize);
        head.push_back (std::make_unique<ConvolutionEngine> (samples, static_cast<size_t> (headLength), engineBlock));

        // With zero delay, host blocks of 256 and headSize 512, the head engine runs 256-sample
        // blocks with no latency. The tail engine's 512-sample block delays it by exactly the 512
        // head samples it skips.
        if (headLength < irSize)
            tail.push_back (std::make_unique<ConvolutionEngine> (samples + headLength,
                                                                 static_cast<size_t> (irSize - headLength),
                                                                 static_cast<size_t> (headSize + (zeroDelay ? 0 : bufferSize))));
    }
}

void MultichannelEngine::reset() noexcept
{
    for (auto& engine : head)
        engine->reset();

    for (auto& engine : tail)
        engine->reset();
}

void MultichannelEngine::processSamples (const juce::dsp::AudioBlock<const float>& input,
                                         juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto numChannels = std::min ({ head.size(), input.getNumChannels(), output.getNumChannels() });
    const auto numSamples = std::min (input.getNumSamples(), output.getNumSamples());
    const bool hasTail = ! tail.empty();
    auto* tailData = tailBuffer.getWritePointer (0);

    // A block longer than the prepared maximum runs in pieces rather than overrunning the tail buffer.
    for (size_t offset = 0; offset < numSamples;)
    {
        const auto count = std::min (numSamples - offset, static_cast<size_t> (blockSize));

        for (size_t channel = 0; channel < numChannels; ++channel)
        {
            const auto* in = input.getChannelPointer (channel) + offset;
            auto* out = output.getChannelPointer (channel) + offset;

            // The tail reads the input before the head runs, because in-place processing lets the
            // head overwrite it.
            if (hasTail)
                tail[channel]->processSamplesWithAddedLatency (in, tailData, count);

            if (isZeroDelay)
                head[channel]->processSamples (in, out, count);
            else
                head[channel]->processSamplesWithAddedLatency (in, out, count);

            if (hasTail)
                juce::FloatVectorOperations::add (out, tailData, static_cast<int> (count));
        }

        offset += count;
    }

    // Output channels beyond the processed ones receive a copy of channel 0's result.
    if (numChannels > 0)
        for (size_t channel = numChannels; channel < output.getNumChannels(); ++channel)
            output.getSingleChannelBlock (channel).copyFrom (output.getSingleChannelBlock (0).getSubBlock (0, numSamples));
}

void CrossoverMixer::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A missing, infinite or non-positive rate gives 0 steps, so transitions end at once. At 48000
    // Hz the ramp takes floor(2400.0) = 2400 steps.
    const double rate = std::isfinite (spec.sampleRate) && spec.sampleRate > 0.0 ? spec.sampleRate : 0.0;
    stepsPerRamp = static_cast<int> (std::floor (0.05 * rate));
    const int maxBlock = std::max (1, static_cast<int> (spec.maximumBlockSize));
    rampBuffer.setSize (1, maxBlock);
    mixBuffer.setSize (static_cast<int> (spec.numChannels), maxBlock);
    reset();
}

void CrossoverMixer::reset() noexcept
{
    currentValue = targetValue = 1.0f;
    remainingSteps = 0;
}

void CrossoverMixer::beginTransition() noexcept
{
    // The ramp is the weight on the outgoing engine: from 1 to 0, falling by 1 / 2400 per sample
    // at 48000 Hz.
    currentValue = 1.0f;
    targetValue = 0.0f;

    if (stepsPerRamp <= 0)
    {
        currentValue = targetValue;
        remainingSteps = 0;
        return;
    }

    remainingSteps = stepsPerRamp;
    stepSize = (targetValue - currentValue) / static_cast<float> (stepsPerRamp);
}

float CrossoverMixer::nextRampValue() noexcept
{
    if (remainingSteps <= 0)
        return targetValue;

    --remainingSteps;
    // The last step lands exactly on the target, so rounding in the summed steps cannot leave a
    // residue of the old engine.
    currentValue = remainingSteps > 0 ? currentValue + stepSize : targetValue;
    return currentValue;
}
} // namespace zuna
