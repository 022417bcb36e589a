#include "effects/AdaptiveAirEq.h"

#include "effects/EqDesigns.h"

#include <cmath>

namespace tolvo
{
namespace
{
constexpr float silenceDb = -100.0f;
constexpr float historyFloorDb = -50.0f;   // quieter blocks never enter the history
constexpr float emptyReferenceDb = -38.0f; // reference while the history is empty
constexpr float referenceOffsetDb = 12.0f;
constexpr float fadeHalfWidthDb = 22.0f;

bool lastSamplesFinite (const juce::dsp::AudioBlock<float>& block)
{
    const auto last = block.getNumSamples() - 1;
    for (size_t c = 0; c < block.getNumChannels(); ++c)
        if (! std::isfinite (block.getChannelPointer (c)[last]))
            return false;
    return true;
}

// A NaN or infinity reaching a recursive filter stays in its state for good; clearing it confines
// the damage to the block that carried it.
void runFilter (AdaptiveAirEq::Filter& filter, juce::dsp::AudioBlock<float> block)
{
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));

    if (! lastSamplesFinite (block))
        filter.reset();
}
} // namespace

void AdaptiveAirEq::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = designSampleRate (spec.sampleRate);
    blockSize = juce::jmax (1, static_cast<int> (spec.maximumBlockSize));
    numChannels = static_cast<int> (spec.numChannels);

    shelfFilter.prepare (spec);
    peakFilter.prepare (spec);

    // Only channel 0 is measured.
    sideChainFilter.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 1 });
    designHighPass (*sideChainFilter.state, sampleRate, sideChainFrequencyHz, sideChainQ);

    // At least one block is kept: with none the history would never drop an entry and would grow
    // without bound when a block is longer than two seconds.
    historyLength = juce::jmax (1, static_cast<int> (2.0 * sampleRate / blockSize));
    levelHistory.assign (static_cast<size_t> (historyLength) + 1, 0.0f);

    if (sideChainBuffer.getNumSamples() < blockSize || sideChainBuffer.getNumChannels() != 1)
        sideChainBuffer.setSize (1, juce::jmax (blockSize, sideChainBuffer.getNumSamples()));

    reset();
    setIntensity (intensity);
}

void AdaptiveAirEq::reset()
{
    shelfFilter.reset();
    peakFilter.reset();
    sideChainFilter.reset();
    historyStart = 0;
    historyCount = 0;
    levelSum = 0.0f;
    smoothedShelfDb = 0.0f;
}

void AdaptiveAirEq::setIntensity (float normalisedIntensity)
{
    intensity = std::isfinite (normalisedIntensity) ? normalisedIntensity : 0.5f;
}

float AdaptiveAirEq::measureSideChainDb (const juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    if (numSamples <= 0 || buffer.getNumChannels() <= 0 || sideChainBuffer.getNumSamples() <= 0)
        return silenceDb;

    // A block longer than the prepared size runs through the side chain in pieces, which the
    // filter's carried state makes identical to one pass.
    const auto chunkLength = sideChainBuffer.getNumSamples();
    auto sum = 0.0;

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto count = juce::jmin (chunkLength, numSamples - start);
        sideChainBuffer.copyFrom (0, 0, buffer, 0, start, count);

        auto block = juce::dsp::AudioBlock<float> (sideChainBuffer).getSubBlock (0, static_cast<size_t> (count));
        runFilter (sideChainFilter, block);

        const auto* samples = sideChainBuffer.getReadPointer (0);
        for (int i = 0; i < count; ++i)
            sum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
    }

    const auto rms = static_cast<float> (std::sqrt (sum / numSamples));
    const auto levelDb = rms > 0.0f ? 20.0f * std::log10 (rms) : silenceDb;

    // An infinite input would otherwise enter the history and poison its sum for two seconds.
    if (! std::isfinite (levelDb) || levelDb <= silenceDb)
        return silenceDb;

    return levelDb;
}

void AdaptiveAirEq::pushLevel (float levelDb)
{
    const auto capacity = static_cast<int> (levelHistory.size());

    levelHistory[static_cast<size_t> ((historyStart + historyCount) % capacity)] = levelDb;
    ++historyCount;
    levelSum += levelDb;

    if (historyCount > historyLength)
    {
        levelSum -= levelHistory[static_cast<size_t> (historyStart)];
        historyStart = (historyStart + 1) % capacity;
        --historyCount;
    }
}

float AdaptiveAirEq::shelfTargetDb (float shelfDb, float levelDb) const
{
    if (! (shelfDb > 0.0f) || levelDb < historyFloorDb)
        return shelfDb;

    const auto reference = historyCount > 0 ? levelSum / static_cast<float> (historyCount) + referenceOffsetDb
                                            : emptyReferenceDb;
    const auto lo = reference - fadeHalfWidthDb;
    const auto hi = reference + fadeHalfWidthDb;

    if (levelDb <= lo)
        return shelfDb;
    if (levelDb >= hi)
        return 0.0f;

    const auto t = (levelDb - lo) / (2.0f * fadeHalfWidthDb);
    return shelfDb * (1.0f - t * t * (3.0f - 2.0f * t));
}

void AdaptiveAirEq::process (juce::AudioBuffer<float>& buffer)
{
    if (levelHistory.empty())
        return; // not prepared

    const auto x = intensity;
    const auto levelDb = measureSideChainDb (buffer);

    if (levelDb >= historyFloorDb)
        pushLevel (levelDb);

    const auto shelfDb = shelfGainRange.convertFrom0to1 (x);
    const auto peakDb = peakGainRange.convertFrom0to1 (1.0f - x);

    smoothedShelfDb = smoothing * smoothedShelfDb + (1.0f - smoothing) * shelfTargetDb (shelfDb, levelDb);

    const auto shelfGain = smoothedShelfDb > silenceDb ? std::pow (10.0f, smoothedShelfDb / 20.0f) : 0.0f;
    const auto peakGain = x < 0.5f ? 1.0f : std::pow (10.0f, peakDb / 20.0f);

    designHighShelf (*shelfFilter.state, sampleRate, shelfFrequencyHz, shelfQ, shelfGain);
    designPeak (*peakFilter.state, sampleRate, peakFrequencyHz, peakQ, peakGain);

    const auto channels = juce::jmin (buffer.getNumChannels(), numChannels);
    if (channels <= 0 || buffer.getNumSamples() <= 0)
        return;

    auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, static_cast<size_t> (channels));
    runFilter (shelfFilter, block);
    runFilter (peakFilter, block);
}
} // namespace tolvo
