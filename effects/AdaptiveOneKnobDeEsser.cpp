/*
 * Detects sibilance per channel and cuts it with two peaking filters shared by all channels. Each
 * piece is band-passed into a 300 Hz reference and 4200 Hz and 8300 Hz bands, and the band and
 * reference RMS values are compared. prepare sanitises the spec, builds the filter bank and both
 * cuts, and sizes the scratch buffers; process does nothing until prepare has run. process splits
 * the buffer into pieces no longer than the prepared block size. For each piece the envelopes step
 * once, then both cuts are redesigned and run in place. setAmount only rescales the deepest
 * reduction and may be called between blocks.
 */
#include "effects/AdaptiveOneKnobDeEsser.h"

#include "effects/EqDesigns.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{
namespace
{
constexpr float refHz = 300.0f, refQ = 0.5f;
constexpr float midHz = 4200.0f, midQ = 1.1f;
constexpr float highHz = 8300.0f, highQ = 0.9f;

// Any non-finite or non-positive rate falls back to 44100, so the band, cut and time-coefficient
// designs never see 0, a negative value or NaN.
double sanitisedSampleRate (double rate) noexcept
{
    return (std::isfinite (rate) && rate > 0.0) ? rate : 44100.0;
}

float blockRms (const float* samples, int numSamples) noexcept
{
    float sum = 0.0f;

    for (int i = 0; i < numSamples; ++i)
        sum += samples[i] * samples[i];

    // Callers always pass at least one sample, because process never forms an empty piece.
    return std::sqrt (sum / (float) numSamples);
}

// Bands under 0.001 RMS score 0. Otherwise v grows with level over reference, but the 0.05 * level
// term keeps v under 20 and the index under 324. For example, level 0.1 over ref 0.002 gives v ≈
// 14.3 and an index near 166, well past the 15 that processPiece requires.
float sibilanceIndex (float level, float ref) noexcept
{
    if (level < 0.001f)
        return 0.0f;

    const float v = level / (0.05f * level + ref + 1.0e-6f);
    return 0.2f * v + 0.8f * v * v;
}

// Non-replacing: each band-pass reads the untouched input and writes to its own scratch channel,
// leaving the buffer intact for the cuts.
void filterInto (juce::dsp::IIR::Filter<float>& filter, const float* input, float* output, int numSamples) noexcept
{
    const float* const inputs[] = { input };
    float* const outputs[] = { output };
    juce::dsp::AudioBlock<const float> in (inputs, 1, (size_t) numSamples);
    juce::dsp::AudioBlock<float> out (outputs, 1, (size_t) numSamples);
    filter.process (juce::dsp::ProcessContextNonReplacing<float> (in, out));
}
} // namespace

// Uses series terms up to x^7. Above 1 it recurses once on 1/|x|, which is below 1, and restores
// the sign with copysign.
float fastAtan (float x) noexcept
{
    if (std::abs (x) > 1.0f)
    {
        const float r = 1.5707964f - fastAtan (1.0f / std::abs (x));
        return std::copysign (r, x);
    }

    const float e = x * x;
    return x * (1.0f - e * (0.33333334f - e * (0.2f - e / 7.0f)));
}

//==============================================================================
void AdaptiveOneKnobDeEsser::FilterBank::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    numChannels = newNumChannels;

    // A band above the corner limit (the 8300 Hz one below 16.94 kHz) passes nothing, so it never
    // asks for a cut; its cut is left out as well.
    const auto design = [this] (float hz, float q)
    {
        auto coefficients = juce::dsp::IIR::Coefficients<float>::Ptr (new juce::dsp::IIR::Coefficients<float>());
        designBandPass (*coefficients, sampleRate, hz, q);
        return coefficients;
    };

    // Each design call makes a fresh coefficient object, so no two band-pass filters share
    // coefficients; only the prepared channels are designed.
    for (int c = 0; c < numChannels; ++c)
    {
        refBandPass[(size_t) c].coefficients = design (refHz, refQ);
        midBandPass[(size_t) c].coefficients = design (midHz, midQ);
        highBandPass[(size_t) c].coefficients = design (highHz, highQ);
    }

    reset();
}

void AdaptiveOneKnobDeEsser::FilterBank::reset() noexcept
{
    // Only the first numChannels filters are cleared, which are the same ones prepare designed.
    for (int c = 0; c < numChannels; ++c)
    {
        refBandPass[(size_t) c].reset();
        midBandPass[(size_t) c].reset();
        highBandPass[(size_t) c].reset();
    }
}

//==============================================================================
AdaptiveOneKnobDeEsser::AdaptiveOneKnobDeEsser()
{
    setAmount (0.35f);
}

void AdaptiveOneKnobDeEsser::prepare (int maximumBlockSize, int channelCount, double newSampleRate)
{
    // sampleRate is sanitised first because the filter bank, the cut designs and the time
    // coefficients all read it.
    sampleRate = sanitisedSampleRate (newSampleRate);
    blockSize = std::max (1, maximumBlockSize);
    numChannels = juce::jlimit (1, maxChannels, channelCount);

    filterBank.prepare (sampleRate, blockSize, numChannels);

    // The unity designs go in before the per-channel filters are made, so every filter's state is
    // sized for a biquad from the start and the first block never resizes it.
    designCut (midCut, midHz, midQ, 1.0f);
    designCut (highCut, highHz, highQ, 1.0f);
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels };
    highCut.prepare (spec);
    midCut.prepare (spec);

    // The scratch buffers hold one piece per channel, and process never hands processPiece more
    // than blockSize samples, so a piece always fits.
    refBuffer.setSize (numChannels, blockSize);
    highBuffer.setSize (numChannels, blockSize);
    midBuffer.setSize (numChannels, blockSize);

    computeTimeCoefficients();
    // prepared is set before reset, which does not read it; process checks it to skip work on an
    // unprepared object.
    prepared = true;
    reset();
}

void AdaptiveOneKnobDeEsser::reset() noexcept
{
    filterBank.reset();
    highCut.reset();
    midCut.reset();
    // Zeroes every envelope, so the next block attacks from no reduction.
    channelState = {};

    for (int c = 0; c < maxChannels; ++c)
    {
        grHigh[(size_t) c] = 0.0f;
        indexHigh[(size_t) c] = 0.0f;
    }

    refBuffer.clear();
    highBuffer.clear();
    midBuffer.clear();

    for (int c = 0; c < maxChannels; ++c)
    {
        grMid[(size_t) c] = 0.0f;
        indexMid[(size_t) c] = 0.0f;
        midRms[(size_t) c] = 0.0f;
    }
}

void AdaptiveOneKnobDeEsser::setAmount (float newAmount) noexcept
{
    amount = std::isnan (newAmount) ? 0.0f : juce::jlimit (0.0f, 1.0f, newAmount);
    thresholdDb = -60.0f;
    maxReductionDb = -35.0f * amount;
    computeTimeCoefficients();
}

// These are per-sample one-pole coefficients for a 1.5 ms attack and a 30 ms release; at 44100 Hz
// they are exp(-1/66.15) ≈ 0.9850 and exp(-1/1323) ≈ 0.99924.
void AdaptiveOneKnobDeEsser::computeTimeCoefficients() noexcept
{
    const float rate = (float) sampleRate;
    attackCoef = std::exp (-1.0f / (0.0015f * rate));
    releaseCoef = std::exp (-1.0f / (0.03f * rate));
}

// The dB excess over the threshold is read as degrees and converted to radians; fastAtan over pi/2
// then turns it into a fraction of maxReductionDb. With -17.5 dB, an RMS of 1 (0 dB, 60 degrees,
// 1.047 rad) gives fastAtan ≈ 0.851, a fraction of 0.542 and about -9.5 dB. A level under the
// threshold gives a positive value, which min clamps to 0.
float AdaptiveOneKnobDeEsser::targetReductionDb (float bandRms, float maxReductionDb, float thresholdDb) noexcept
{
    const float levelDb = 20.0f * std::log10 (bandRms);
    const float g = maxReductionDb * fastAtan ((levelDb - thresholdDb) * 3.1415927f / 180.0f) / 1.5707964f;
    return std::min (g, 0.0f);
}

//==============================================================================
void AdaptiveOneKnobDeEsser::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int totalSamples = buffer.getNumSamples();
    const int channels = std::min (buffer.getNumChannels(), numChannels);

    // Amount 0 returns before any filtering, so the buffer passes through bit-for-bit and no state
    // advances.
    if (totalSamples == 0 || channels <= 0 || amount == 0.0f || ! prepared)
        return;

    // Pieces never exceed blockSize; for example, 2205 samples at 512 run as four pieces of 512
    // and one of 157.
    for (int start = 0; start < totalSamples; start += blockSize)
        processPiece (buffer, start, std::min (blockSize, totalSamples - start), channels);
}

// envelope holds the reduction as a positive dB value and steps once per piece. Raising the
// per-sample coefficient to numSamples equals that many one-pole steps towards a held target. At
// 44100 Hz and 512 samples, attack becomes about 0.0004, so a rise lands almost within one block,
// while release keeps about 0.68 per block. Values below 1e-6 snap to 0, so a released envelope
// ends at exactly zero.
float AdaptiveOneKnobDeEsser::stepEnvelope (float& envelope, float targetDb, int numSamples) const noexcept
{
    const float target = std::abs (targetDb);
    const float coefficient = std::pow (envelope < target ? attackCoef : releaseCoef, (float) numSamples);
    envelope = coefficient * envelope + (1.0f - coefficient) * target;

    if (envelope < 1.0e-6f)
        envelope = 0.0f;

    return -envelope;
}

void AdaptiveOneKnobDeEsser::processPiece (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int channels) noexcept
{
    // All bands are filtered before any gain is applied, so detection sees the piece as it
    // arrived.
    for (int k = 0; k < channels; ++k)
    {
        const float* input = buffer.getReadPointer (k, startSample);
        filterInto (filterBank.refBandPass[(size_t) k], input, refBuffer.getWritePointer (k), numSamples);
        filterInto (filterBank.midBandPass[(size_t) k], input, midBuffer.getWritePointer (k), numSamples);
        filterInto (filterBank.highBandPass[(size_t) k], input, highBuffer.getWritePointer (k), numSamples);
    }

    float highSum = 0.0f, midSum = 0.0f;

    for (int k = 0; k < channels; ++k)
    {
        auto& state = channelState[(size_t) k];

        const float ref = blockRms (refBuffer.getReadPointer (k), numSamples);
        const float h = blockRms (highBuffer.getReadPointer (k), numSamples);
        refRms[(size_t) k] = ref;
        highRms[(size_t) k] = h;

        state.highIndex = sibilanceIndex (h, ref);
        // The high band must score above 15, exceed five times the reference RMS and exceed 0.01
        // RMS. Otherwise its target is 0 and the envelope releases.
        const bool highQualifies = state.highIndex > 15.0f && h > 5.0f * ref && h > 0.01f;
        const float highTarget = highQualifies ? targetReductionDb (h, maxReductionDb, thresholdDb) : 0.0f;
        state.highGainDb = stepEnvelope (state.highEnvelope, highTarget, numSamples);
        grHigh[(size_t) k] = state.highGainDb;
        indexHigh[(size_t) k] = state.highIndex;

        const float m = blockRms (midBuffer.getReadPointer (k), numSamples);
        midRms[(size_t) k] = m;
        state.midIndex = sibilanceIndex (m, ref);
        // The extra m > 0.2 * h condition cuts the mid band only when it is not far below the high
        // band.
        const bool midQualifies = state.midIndex > 15.0f && m > 5.0f * ref && m > 0.01f && m > 0.2f * h;
        const float midTarget = midQualifies ? targetReductionDb (m, maxReductionDb, thresholdDb) : 0.0f;
        state.midGainDb = stepEnvelope (state.midEnvelope, midTarget, numSamples);
        grMid[(size_t) k] = state.midGainDb;
        indexMid[(size_t) k] = state.midIndex;

        highSum += state.highGainDb;
        midSum += state.midGainDb;
    }

    // Both cuts use the channel average, so each side gets the same reduction: -10 dB left and 0
    // dB right give -5 dB on both.
    const float averageHighDb = highSum / (float) channels;
    const float averageMidDb = midSum / (float) channels;

    auto block = juce::dsp::AudioBlock<float> (buffer)
                     .getSubsetChannelBlock (0, (size_t) channels)
                     .getSubBlock ((size_t) startSample, (size_t) numSamples);
    const juce::dsp::ProcessContextReplacing<float> context (block);

    // The dB gain becomes a linear factor for the peak design: -6 dB gives about 0.501, and no
    // reduction gives 1. The high cut runs before the mid cut on the same in-place context.
    designCut (highCut, highHz, highQ, std::pow (10.0f, averageHighDb / 20.0f));
    highCut.process (context);

    designCut (midCut, midHz, midQ, std::pow (10.0f, averageMidDb / 20.0f));
    midCut.process (context);
}

void AdaptiveOneKnobDeEsser::designCut (Cut& cut, float centreHz, float q, float gainFactor) noexcept
{
    // Assigned into the shared coefficient object, whose storage already holds a biquad: no
    // allocation, and every channel's filter state carries over.
    designPeak (*cut.state, sampleRate, centreHz, q, gainFactor);
}
} // namespace tolvo
