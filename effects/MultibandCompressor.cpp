/*
 * Sets up, without running any audio, a crossover filter bank, per-band compressors, mixers and
 * gain smoothers. MultibandCompressor::prepare resolves the rate, prepares the splitter and every
 * band, sizes a 16-channel work buffer and resets. configureForDeEss then writes fixed de-ess
 * settings. The coefficient updates read the current field values, so a field write changes the
 * derived values only once the matching update call has run.
 */
#include "effects/MultibandCompressor.h"

#include "effects/EqDesigns.h"

#include <cmath>
#include <limits>

namespace tolvo
{
namespace
{
double sanitisedSampleRate (double rate) noexcept
{
    return (std::isfinite (rate) && rate > 0.0) ? rate : 44100.0;
}
} // namespace

//==============================================================================
BandSplitter::CrossoverFilter::CrossoverFilter()
{
    // Uses the default 2000 Hz cutoff at 44100 Hz, so a filter has valid coefficients before the
    // splitter is prepared.
    updateCoefficients (cutoffHz);
}

void BandSplitter::CrossoverFilter::updateCoefficients (float newCutoffHz)
{
    cutoffHz = newCutoffHz;
    // g is tan (pi fc / fs). For example, 1 kHz at 44.1 kHz gives g of about 0.0714, and then h of
    // about 1 / (1 + 0.101 + 0.005), or 0.904.
    g = (float) std::tan (juce::MathConstants<double>::pi * designCorner (CornerKind::crossover, cutoffHz, sampleRate).hz / sampleRate);
    h = 1.0f / (1.0f + R2 * g + g * g);
    R2plusG = R2 + g;
}

int BandSplitter::firstFilterOfCrossover (int crossover) noexcept
{
    // Crossover 1 owns filters 0-1, 2 owns 2-3 and 3 owns 4-5; crossover 4 owns 6-8 and 7 owns
    // 15-17, eighteen filters in all.
    return crossover <= 3 ? 2 * (crossover - 1) : 6 + 3 * (crossover - 4);
}

int BandSplitter::filterCountOfCrossover (int crossover) noexcept
{
    return crossover <= 3 ? 2 : 3;
}

void BandSplitter::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    // Set before the loop, since each filter copies the rate into its own coefficient design.
    sampleRate = sanitisedSampleRate (newSampleRate);
    blockSize = std::max (1, newBlockSize);
    numChannels = std::max (1, newNumChannels);

    for (auto& filter : filters)
    {
        filter.sampleRate = sampleRate;
        filter.state.assign (4 * (size_t) numChannels, 0.0f);
    }

    updateCoefficients();
}

void BandSplitter::updateCoefficients()
{
    // A bandCount of 3 gives 2, so only crossovers 1 and 2 are redesigned. The lower clamp
    // redesigns crossover 1 even at a bandCount of 1. The filters of higher crossovers keep their
    // old coefficients.
    const int lastCrossover = juce::jlimit (1, maxBands - 1, bandCount - 1);

    for (int crossover = 1; crossover <= lastCrossover; ++crossover)
    {
        const int first = firstFilterOfCrossover (crossover);

        for (int f = first; f < first + filterCountOfCrossover (crossover); ++f)
            filters[(size_t) f].updateCoefficients (crossoverFrequencies[(size_t) crossover - 1]);
    }
}

void BandSplitter::clearBuffers()
{
    for (auto& filter : filters)
        std::fill (filter.state.begin(), filter.state.end(), 0.0f);
}

//==============================================================================
BandCompressor::BandCompressor()
{
    sideChainSmoother.setCutoffFrequency (1000.0f);
    updateCoefficients();
    updateTimeCoefficients();
}

float BandCompressor::initialGain() const noexcept
{
    return (mode == 1 || mode == 2) ? 0.0f : 1.0f;
}

void BandCompressor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = sanitisedSampleRate (spec.sampleRate);
    const auto channels = std::max<juce::uint32> (1, spec.numChannels);

    // resize keeps the old values; resetState below overwrites them all with the initial gain.
    gainState.resize (channels);
    smoothedGainState.resize (channels);
    sideChainSmoother.prepare ({ sampleRate, spec.maximumBlockSize, channels });
    workBuffer.setSize ((int) channels, std::max (1, (int) spec.maximumBlockSize));

    // Recomputed because the rate may have changed: the time coefficients depend on it.
    updateCoefficients();
    updateTimeCoefficients();
    resetState();
}

void BandCompressor::resetState()
{
    const float initial = initialGain();
    std::fill (gainState.begin(), gainState.end(), initial);
    std::fill (smoothedGainState.begin(), smoothedGainState.end(), initial);

    for (int c = 0; c < workBuffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (workBuffer.getWritePointer (c), initial, workBuffer.getNumSamples());

    sideChainSmoother.reset (initial);
}

void BandCompressor::setSideChainCutoff (float cutoffHz)
{
    // Passing the cutoff through the low-pass corner rule lowers any cutoff above 0.49 times the
    // rate to that limit.
    sideChainSmoother.setCutoffFrequency (static_cast<float> (designCorner (CornerKind::lowPass, cutoffHz, sampleRate).hz));
}

void BandCompressor::updateCoefficients()
{
    const float T = thresholdDb, R = ratio, K = kneeDb;
    auto& d = derived;

    // Example: -20 dB gives 0.1 and an inverse of 10. At -200 dB or below the threshold counts as
    // zero, and the inverse is fixed at 1e10 so there is no division by zero.
    d.linearThreshold = T <= -200.0f ? 0.0f : std::pow (10.0f, T / 20.0f);
    d.inverseThreshold = d.linearThreshold == 0.0f ? 1.0e10f : 1.0f / d.linearThreshold;

    // Full make-up in mode 0 forces a slope of 0. Any ratio above 10000 also gives 0, and a ratio
    // of 4 gives 0.25.
    if (fullMakeup && mode == 0)
        d.slope = 0.0f;
    else
        d.slope = R > 10000.0f ? 0.0f : 1.0f / R;

    d.makeupGain = 1.0f;

    // Example with T = -20 and a slope of 0.25: full make-up is 10^(15/20), about 5.62, and half
    // make-up is 10^(7.5/20), about 2.37.
    if (mode == 0 && fullMakeup)
        d.makeupGain = std::pow (10.0f, -T * (1.0f - d.slope) / 20.0f);
    else if (mode == 0 && halfMakeup)
        d.makeupGain = std::pow (10.0f, -T * (1.0f - d.slope) / 40.0f);

    // For K = 2 the factor is about 1.259, so the knee spans the threshold divided by 1.259 up to
    // the threshold times 1.259. K at -100 or below gives a factor of 0, an infinite lower bound
    // and an upper bound of 0.
    const float kneeFactor = K <= -100.0f ? 0.0f : std::pow (10.0f, K / 20.0f);
    d.kneeLower = kneeFactor > 0.0f ? d.linearThreshold / kneeFactor : std::numeric_limits<float>::infinity();
    d.kneeUpper = d.linearThreshold * kneeFactor;

    if (mode == 0)
    {
        // y = x + a (x - (T - K))^2 inside the knee, written as a x^2 + b x + c.
        d.kneeA = (d.slope - 1.0f) / (4.0f * (K + 0.0001f));
        d.kneeB = 1.0f - 2.0f * d.kneeA * (T - K);
        d.kneeC = d.kneeA * (T - K) * (T - K);
    }

    // Squares the linear thresholds and knee bounds, so they are on the same scale as squared
    // levels.
    if (squaredDomain)
    {
        d.linearThreshold *= d.linearThreshold;
        d.inverseThreshold *= d.inverseThreshold;
        d.kneeLower *= d.kneeLower;
        d.kneeUpper *= d.kneeUpper;
    }
}

void BandCompressor::updateTimeCoefficients()
{
    const double t = 1000.0 / sampleRate;
    const double twoPi = juce::MathConstants<double>::twoPi;
    // Below 1.1 ms the settle time is 10 x attack + 9 ms; both branches give 20 ms at 1.1 ms, and
    // an attack of 1 ms gives 19 ms.
    const double settleMs = attackMs >= 1.1f ? 20.0 : 10.0 * attackMs + 9.0;

    // Each coefficient is exp (-2 pi x (1000 / fs) / time). For example, 10 ms at 48 kHz gives
    // about 0.987. A zero time gives 0.
    derived.attackCoef = attackMs == 0.0f ? 0.0f : (float) std::exp (-twoPi * t / attackMs);
    derived.releaseCoef = releaseMs == 0.0f ? 0.0f : (float) std::exp (-twoPi * t / releaseMs);
    derived.settleCoef = (float) std::exp (-twoPi * t / settleMs);
}

//==============================================================================
void MultibandCompressor::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = sanitisedSampleRate (newSampleRate);
    numChannels = 2;
    blockSize = std::max (1, newBlockSize);

    splitter.prepare (sampleRate, blockSize, numChannels);
    splitter.clearBuffers();

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels };

    for (size_t band = 0; band < (size_t) maxBands; ++band)
    {
        compressors[band].prepare (spec);
        mixers[band].prepare (blockSize, sampleRate);
    }

    // Two work channels per band, sixteen in all.
    workBuffer.setSize (2 * maxBands, blockSize);
    reset();
}

void MultibandCompressor::reset()
{
    if (sampleRate <= 0.0)
        return;

    splitter.clearBuffers();

    for (size_t band = 0; band < (size_t) maxBands; ++band)
    {
        compressors[band].resetState();
        mixers[band].reset();
        gainSmoothers[band].reset (sampleRate, 0.05);
        gainSmoothers[band + (size_t) maxBands].reset (sampleRate, 0.05);
    }
}

void MultibandCompressor::configureForDeEss (float deEss)
{
    // Split at 12 kHz first and 5.5 kHz second; with the splitter's bandCount at 3, only these two
    // crossovers are redesigned.
    bandCount = 3;
    splitter.crossoverFrequencies[0] = 12000.0f;
    splitter.crossoverFrequencies[1] = 5500.0f;
    splitter.bandCount = 3;
    splitter.updateCoefficients();

    // Each update call recomputes every derived value from the current fields, so only the last
    // one decides the result. A deEss of 0.5 gives a -25 dB threshold.
    auto& band1 = compressors[1];
    band1.thresholdDb = -50.0f * deEss;
    band1.updateCoefficients();
    band1.ratio = 4.03f;
    band1.updateCoefficients();
    band1.kneeDb = 2.0f;
    band1.updateCoefficients();

    band1.reservedSetting = 10.0f;
    band1.attackMs = 1.0f;
    band1.releaseMs = 20.21f;
    band1.updateTimeCoefficients();

    // 200 Hz lies below the corner limit of every valid rate, so it is used as given.
    band1.setSideChainCutoff (200.0f);
    band1.halfMakeup = false;
    band1.updateCoefficients();

    // Bands 0 and 2 are switched off at a mix of 0; band 1 is switched on at full wet.
    const std::array<std::pair<bool, float>, 3> bandMixSettings { { { false, 0.0f }, { true, 1.0f }, { false, 0.0f } } };

    for (size_t band = 0; band < bandMixSettings.size(); ++band)
    {
        bandSwitches[band] = bandMixSettings[band].first;
        bandMixes[band] = bandMixSettings[band].second;
        mixers[band].setWetMixProportion (bandMixes[band]);
    }

    // Only the first three bands get a target of 1 here; the other bands' smoothers keep their
    // targets.
    for (size_t band = 0; band < 3; ++band)
    {
        gainSmoothers[band].setTargetValue (1.0f);
        gainSmoothers[band + (size_t) maxBands].setTargetValue (1.0f);
    }
}
} // namespace tolvo
