/*
 * Checks the partitioned convolution engine, the two-engine multichannel wrapper and the
 * cross-fade mixer against simple references. Seeded noise is convolved directly in double
 * precision with exponentially decaying noise responses. Each engine's output, fed through
 * runInHostBlocks in host-sized chunks, must stay within a tolerance scaled to the reference's
 * peak. Other tests pin the engine's derived sizes, its one-block added latency, identity for a
 * unit impulse, exact equality after reset, and the shape and timing of the mixer's linear fade.
 */
#include <gtest/gtest.h>

#include "dsp/ConvolutionEngine.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
// Deterministic for a given seed, so a reference and the engine under test always see the same
// samples; values lie uniformly between -amplitude and amplitude.
std::vector<float> noise (size_t count, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> values (count);
    for (auto& v : values)
        v = distribution (generator);
    return values;
}

// A decaying noise response, like a room's.
std::vector<float> decayingResponse (size_t length, unsigned seed)
{
    auto values = noise (length, seed);
    // The envelope falls from 1 at the first sample to about exp(-3) at the end; the max with 1
    // keeps a zero length from dividing by zero.
    for (size_t i = 0; i < length; ++i)
        values[i] *= std::exp (-3.0f * static_cast<float> (i) / static_cast<float> (std::max<size_t> (1, length)));
    return values;
}

// Causal convolution truncated to the input's length and summed in double, so it serves as the
// precise reference; the k <= n bound stops n - k going below zero, which treats everything before
// the input as silence.
std::vector<double> directConvolution (const std::vector<float>& input, const float* response, size_t responseLength)
{
    std::vector<double> output (input.size(), 0.0);
    for (size_t n = 0; n < input.size(); ++n)
    {
        double sum = 0.0;
        for (size_t k = 0; k < responseLength && k <= n; ++k)
            sum += static_cast<double> (response[k]) * input[n - k];
        output[n] = sum;
    }
    return output;
}

// Peak absolute value, 0 for an empty vector; used to scale the tolerances.
double maxAbs (const std::vector<double>& values)
{
    double peak = 0.0;
    for (auto v : values)
        peak = std::max (peak, std::abs (v));
    return peak;
}

// Error bound relative to the reference's peak: single-precision transforms of up to a few
// thousand points.
constexpr double relativeTolerance = 2.0e-6;

// Feeds the input to process in consecutive chunks of hostBlock samples, the last one shorter when
// hostBlock does not divide the length: 3000 samples in blocks of 7 give 428 full chunks and one
// of 4. The output starts zeroed, so samples the callback never writes stay 0.
template <typename Process>
std::vector<float> runInHostBlocks (const std::vector<float>& input, size_t hostBlock, Process&& process)
{
    std::vector<float> output (input.size(), 0.0f);
    for (size_t offset = 0; offset < input.size(); offset += hostBlock)
    {
        const auto count = std::min (hostBlock, input.size() - offset);
        process (input.data() + offset, output.data() + offset, count);
    }
    return output;
}
} // namespace

TEST (ConvolutionEngine, SizesFollowTheBlockSize)
{
    struct Case
    {
        // Expected values for one engine built from a constant response of responseLength samples
        // with the given maximum block.
        size_t responseLength, maxBlock, blockSize, fftSize, segments, inputSegments;
    };
    // In every row the block is the maximum rounded up to a power of two (100 gives 128), the FFT
    // is four blocks up to 128 and two above it, and inputSegments equals segments times the FFT's
    // blocks less one: 6 segments with a 256-point FFT of 64-sample blocks give 6 × 3 = 18.
    const Case cases[] = {
        { 1024, 512, 512, 1024, 3, 3 },
        { 1024, 64, 64, 256, 6, 18 },
        { 34976, 1024, 1024, 2048, 35, 35 },
        { 1024, 100, 128, 512, 3, 9 },
        { 10, 1, 1, 4, 4, 12 },
    };

    for (const auto& c : cases)
    {
        const std::vector<float> response (c.responseLength, 0.5f);
        const zuna::ConvolutionEngine engine (response.data(), response.size(), c.maxBlock);
        // The name labels each failing expectation so the row can be found.
        const auto name = "response " + std::to_string (c.responseLength) + ", block " + std::to_string (c.maxBlock);
        EXPECT_EQ (engine.getBlockSize(), c.blockSize) << name;
        EXPECT_EQ (engine.getFftSize(), c.fftSize) << name;
        EXPECT_EQ (engine.getNumSegments(), c.segments) << name;
        EXPECT_EQ (engine.getNumInputSegments(), c.inputSegments) << name;
    }
}

// Zero latency: host blocks that do not divide the engine block, responses shorter than one
// partition, exactly a whole number of partitions, and many partitions.
TEST (ConvolutionEngine, ZeroLatencyMatchesDirectConvolution)
{
    const auto input = noise (3000, 7u);

    for (const size_t maxBlock : { size_t (64), size_t (512) })
    {
        // Mirrors the FFT-size rule of the size table: 64 gives 256 and a partition of 192
        // samples, 512 gives 1024 and a partition of 512.
        const size_t fftSize = maxBlock > 128 ? 2 * maxBlock : 4 * maxBlock;
        const size_t partition = fftSize - maxBlock;

        // 3 * partition is 576 or 1536 samples, a response ending exactly on a partition edge;
        // 2500 needs many partitions.
        for (const size_t responseLength : { size_t (1), size_t (37), 3 * partition, size_t (2500) })
        {
            // Seeding by length gives each response different noise.
            const auto response = decayingResponse (responseLength, 11u + unsigned (responseLength));
            const auto reference = directConvolution (input, response.data(), response.size());
            // The absolute 1e-7 floor keeps the bound above zero when the reference is tiny, as
            // with a one-sample response.
            const double tolerance = relativeTolerance * maxAbs (reference) + 1.0e-7;

            for (const size_t hostBlock : { size_t (1), size_t (7), size_t (33), size_t (100) })
            {
                // A new engine for each host block size, so no state carries over between runs.
                zuna::ConvolutionEngine engine (response.data(), response.size(), maxBlock);
                const auto output = runInHostBlocks (input, hostBlock, [&] (const float* in, float* out, size_t n)
                                                     { engine.processSamples (in, out, n); });

                // Tracking the worst sample's index lets the failure message point to where the
                // error peaked.
                double worst = 0.0;
                size_t worstIndex = 0;
                for (size_t i = 0; i < input.size(); ++i)
                    if (std::abs (output[i] - reference[i]) > worst)
                    {
                        worst = std::abs (output[i] - reference[i]);
                        worstIndex = i;
                    }

                EXPECT_LE (worst, tolerance) << "engine block " << maxBlock << ", response " << responseLength
                                             << ", host block " << hostBlock << ", worst at sample " << worstIndex;
            }
        }
    }
}

TEST (ConvolutionEngine, AddedLatencyDelaysByOneBlock)
{
    const auto input = noise (2000, 3u);

    // 300 is not a power of two, so the expected delay comes from getBlockSize, not from maxBlock.
    for (const size_t maxBlock : { size_t (64), size_t (300), size_t (1024) })
    {
        const auto response = decayingResponse (1500, 5u);
        const auto reference = directConvolution (input, response.data(), response.size());
        zuna::ConvolutionEngine engine (response.data(), response.size(), maxBlock);
        const auto blockSize = engine.getBlockSize();
        const auto output = runInHostBlocks (input, 33, [&] (const float* in, float* out, size_t n)
                                             { engine.processSamplesWithAddedLatency (in, out, n); });

        const double tolerance = relativeTolerance * maxAbs (reference) + 1.0e-7;
        // The first blockSize samples must be exactly zero; ASSERT stops at the first failure.
        for (size_t i = 0; i < blockSize; ++i)
            ASSERT_EQ (output[i], 0.0f) << "block " << maxBlock << ": nothing before the latency, sample " << i << " (exact)";
        // From there on the output is the reference shifted by one engine block.
        for (size_t i = blockSize; i < input.size(); ++i)
            ASSERT_NEAR (output[i], reference[i - blockSize], tolerance) << "block " << maxBlock << ", sample " << i;
    }
}

TEST (ConvolutionEngine, UnitImpulseIsIdentityOrPureDelay)
{
    // A one-sample response of 1 is a pure pass-through.
    const float unit = 1.0f;
    const auto input = noise (700, 9u);

    zuna::ConvolutionEngine zeroLatency (&unit, 1, 128);
    const auto direct = runInHostBlocks (input, 50, [&] (const float* in, float* out, size_t n) { zeroLatency.processSamples (in, out, n); });
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (direct[i], input[i], 1.0e-6) << "zero latency identity, sample " << i;

    zuna::ConvolutionEngine delayed (&unit, 1, 128);
    const auto late = runInHostBlocks (input, 50, [&] (const float* in, float* out, size_t n) { delayed.processSamplesWithAddedLatency (in, out, n); });
    // Samples before the 128-sample delay are left unchecked.
    for (size_t i = 128; i < input.size(); ++i)
        ASSERT_NEAR (late[i], input[i - 128], 1.0e-6) << "added latency delay of 128, sample " << i;
}

TEST (ConvolutionEngine, ResetMatchesAFreshEngine)
{
    const auto response = decayingResponse (900, 2u);
    const auto input = noise (600, 4u);
    // Both engines share the response and block size, so after reset used must behave as fresh,
    // bit for bit.
    zuna::ConvolutionEngine used (response.data(), response.size(), 100);
    zuna::ConvolutionEngine fresh (response.data(), response.size(), 100);

    // 517 samples of unrelated noise in blocks of 37 leave partial-block and overlap state in
    // used, all of which reset must clear.
    runInHostBlocks (noise (517, 8u), 37, [&] (const float* in, float* out, size_t n) { used.processSamples (in, out, n); });
    used.reset();

    const auto a = runInHostBlocks (input, 37, [&] (const float* in, float* out, size_t n) { used.processSamples (in, out, n); });
    const auto b = runInHostBlocks (input, 37, [&] (const float* in, float* out, size_t n) { fresh.processSamples (in, out, n); });
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << "sample " << i << " (exact)";
}

// The head runs at the host's block size with no latency, the tail at 1024 with a block of
// latency: together they must equal one direct convolution with the whole response.
TEST (MultichannelEngine, HeadAndTailLineUpAtZeroLatency)
{
    // Long enough that each channel needs both a head and a tail engine, as the counts checked
    // below require.
    const size_t responseLength = 36000;
    juce::AudioBuffer<float> response (2, static_cast<int> (responseLength));
    const auto left = decayingResponse (responseLength, 21u);
    const auto right = decayingResponse (responseLength, 22u);
    std::copy (left.begin(), left.end(), response.getWritePointer (0));
    std::copy (right.begin(), right.end(), response.getWritePointer (1));

    // Each channel gets its own input noise and its own reference convolved with that channel's
    // response.
    const std::vector<float> inputs[] = { noise (6000, 31u), noise (6000, 32u) };
    const std::vector<double> references[] = { directConvolution (inputs[0], left.data(), responseLength),
                                               directConvolution (inputs[1], right.data(), responseLength) };

    // Host blocks shorter than the prepared maximum and not dividing the engine block.
    const struct
    {
        int maxBlock, hostBlock;
    } cases[] = { { 128, 1 }, { 128, 7 }, { 128, 33 }, { 128, 100 }, { 32, 32 }, { 512, 100 }, { 2048, 2048 } };

    for (const auto& c : cases)
    {
        const auto name = "block " + std::to_string (c.maxBlock) + ", host block " + std::to_string (c.hostBlock);
        zuna::MultichannelEngine engine (response, c.maxBlock, c.maxBlock, 1024, true);
        // With two channels, the counts expect two head and two tail engines.
        EXPECT_EQ (engine.getNumHeadEngines(), 2) << name;
        EXPECT_EQ (engine.getNumTailEngines(), 2) << name;
        EXPECT_EQ (engine.getLatency(), 0) << name;

        juce::AudioBuffer<float> buffer (2, 6000);
        buffer.copyFrom (0, 0, inputs[0].data(), 6000);
        buffer.copyFrom (1, 0, inputs[1].data(), 6000);

        for (int offset = 0; offset < 6000; offset += c.hostBlock)
        {
            const int count = std::min (c.hostBlock, 6000 - offset);
            // Each chunk is a view into buffer at offset, so processing writes the result in place
            // over the input.
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, static_cast<size_t> (offset), static_cast<size_t> (count));
            engine.processSamples (block, block);
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            // Twice the single-engine bound, since the head's and the tail's outputs are summed;
            // there is no absolute floor here.
            const double tolerance = 2.0 * relativeTolerance * maxAbs (references[channel]);
            for (int i = 0; i < 6000; ++i)
                ASSERT_NEAR (buffer.getSample (channel, i), references[channel][static_cast<size_t> (i)], tolerance)
                    << name << ", channel " << channel << ", sample " << i;
        }
    }
}

TEST (MultichannelEngine, ImpulseGivesTheWholeResponseChannelByChannel)
{
    // 5000 samples fit inside the 6144-sample buffer, so the last 1144 samples must come out
    // silent.
    const int responseLength = 5000;
    juce::AudioBuffer<float> response (2, responseLength);
    const auto left = decayingResponse (responseLength, 41u);
    const auto right = decayingResponse (responseLength, 42u);
    std::copy (left.begin(), left.end(), response.getWritePointer (0));
    std::copy (right.begin(), right.end(), response.getWritePointer (1));

    zuna::MultichannelEngine engine (response, 256, 256, 1024, true);
    // 6144 is 24 blocks of 256.
    juce::AudioBuffer<float> buffer (2, 6144);
    buffer.clear();
    // Unit impulses at sample 0 make each channel's output its own response.
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);

    for (int offset = 0; offset < buffer.getNumSamples(); offset += 256)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, static_cast<size_t> (offset), 256);
        engine.processSamples (block, block);
    }

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        ASSERT_NEAR (buffer.getSample (0, i), i < responseLength ? left[static_cast<size_t> (i)] : 0.0f, 1.0e-6) << "left, sample " << i;
        ASSERT_NEAR (buffer.getSample (1, i), i < responseLength ? right[static_cast<size_t> (i)] : 0.0f, 1.0e-6) << "right, sample " << i;
    }
}

TEST (MultichannelEngine, ShortResponseNeedsNoTailAndMonoUsesChannelZero)
{
    juce::AudioBuffer<float> response (2, 1024);
    response.clear();
    response.setSample (0, 3, 0.5f);  // left: delay 3, half gain
    response.setSample (1, 10, 1.0f); // right: delay 10

    zuna::MultichannelEngine engine (response, 64, 64, 1024, true);
    EXPECT_EQ (engine.getNumTailEngines(), 0) << "a response of at most 1024 samples has only head engines";

    // A one-channel block is processed against a two-channel response.
    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    mono.setSample (0, 0, 1.0f);
    juce::dsp::AudioBlock<float> block (mono);
    engine.processSamples (block, block);

    // Only response channel 0's tap appears: 0.5 at sample 3, and nothing at sample 10, where
    // channel 1's tap lies.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (mono.getSample (0, i), i == 3 ? 0.5f : 0.0f, 1.0e-6) << "mono block uses response channel 0, sample " << i;
}

TEST (CrossoverMixer, FadesLinearlyOver50MsAndReportsTheEnd)
{
    zuna::CrossoverMixer mixer;
    // At 2000 Hz, 50 ms is 100 samples.
    mixer.prepare ({ 2000.0, 64, 1 }); // 100 steps
    mixer.beginTransition();

    // 30-sample blocks: five of them give 150 samples, so the fade ends partway through the fourth
    // and the fifth runs with no fade.
    juce::AudioBuffer<float> buffer (1, 30);
    std::vector<float> output;
    int doneBlock = -1, previousCalls = 0;

    for (int blockIndex = 0; blockIndex < 5; ++blockIndex)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        block.fill (0.0f);
        const juce::dsp::AudioBlock<const float> input (block);
        // The first callback stands for the new engine and writes 1, the second for the previous
        // one, writing 3 and counting its calls; the last callback runs when the fade ends.
        mixer.processSamples (
            input, block,
            [] (const juce::dsp::AudioBlock<const float>&, juce::dsp::AudioBlock<float>& out) { out.fill (1.0f); },
            [&] (const juce::dsp::AudioBlock<const float>&, juce::dsp::AudioBlock<float>& out)
            {
                ++previousCalls;
                out.fill (3.0f);
            },
            [&] { doneBlock = blockIndex; });

        for (int i = 0; i < 30; ++i)
            output.push_back (buffer.getSample (0, i));
    }

    for (size_t i = 0; i < output.size(); ++i)
    {
        // r is the previous engine's weight: 0.99 at sample 0, giving 0.01 × 1 + 0.99 × 3 = 2.98,
        // and 0 from sample 99 on, where the output is 1 alone.
        const double r = i < 100 ? 1.0 - double (i + 1) / 100.0 : 0.0;
        EXPECT_NEAR (output[i], 1.0 * (1.0 - r) + 3.0 * r, 1.0e-5) << "sample " << i;
    }

    EXPECT_EQ (doneBlock, 3) << "the fade ends at sample 99, inside the fourth block";
    EXPECT_EQ (previousCalls, 4) << "the previous engine runs only while fading";
}
