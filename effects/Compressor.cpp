#include "effects/Compressor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvo
{
void Compressor::prepare (double sampleRate)
{
    const auto rate = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 44100.0;
    samplePeriod = static_cast<float> (1.0 / rate);
    decayBase = std::exp (-1.0f);
    reset();
}

void Compressor::reset()
{
    compressorReductionDb = 0.0f;
    expanderReductionDb = 0.0f;
}

float Compressor::smoothingCoefficient (float timeMs) const noexcept
{
    const auto seconds = timeMs * 0.001f;

    // Written so that a NaN time also gives 0 (no smoothing) rather than a NaN coefficient.
    if (! (seconds > 0.0f))
        return 0.0f;

    return std::pow (decayBase, samplePeriod / seconds);
}

void Compressor::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& sidechain)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return;

    const auto& s = settings;

    const auto attack = smoothingCoefficient (s.attackMs);
    const auto release = smoothingCoefficient (s.releaseMs);
    const auto expanderAttack = smoothingCoefficient (s.expanderAttackMs);
    const auto expanderRelease = smoothingCoefficient (s.expanderReleaseMs);

    const auto expanderThreshold = s.useCompressorThreshold ? s.thresholdDb : s.expanderThresholdDb;

    auto autoMakeupGain = 1.0f;
    if (s.autoMakeup)
    {
        const auto v = s.thresholdDb < 100.0f ? std::pow (10.0f, -s.thresholdDb / 20.0f) - 1.0f : -1.0f;
        autoMakeupGain = 1.0f + (s.ratio - 1.0f) / 1000.0f * v;
    }

    const auto threshold = s.thresholdDb;
    const auto kneeWidth = (-60.0f - threshold) * s.knee * -0.25f;
    const auto kneeStart = threshold - kneeWidth;

    auto ratio = s.ratio > 30.0f ? 200.0f : s.ratio;
    // A ratio at or below 0 (or NaN) would divide the curve by zero: treated as no compression.
    if (! (ratio > 0.0f))
        ratio = 1.0f;

    // At a threshold of exactly -60 dB the knee has no width; the soft-knee formula would divide
    // 0 by 0 there, and a zero-width knee is a hard knee.
    const auto kneeSpan = kneeWidth + kneeWidth / ratio;
    const auto softKnee = s.knee > 0.0f && kneeSpan != 0.0f;

    const auto expanderRatio = s.expanderRatio >= 9.0f ? 100.0f : s.expanderRatio;

    const auto useSidechain = s.externalSidechain && sidechain.getNumChannels() > 0;
    const auto& detector = useSidechain ? sidechain : buffer;
    const auto detectorChannels = detector.getNumChannels();
    const auto detectorSamples = detector.getNumSamples();
    const auto* const* detectorData = detector.getArrayOfReadPointers();
    auto* const* data = buffer.getArrayOfWritePointers();

    const auto dryGain = 1.0f - s.mix;
    const auto wetScale = s.makeupGain * autoMakeupGain * s.mix;

    // pow (10, db / 20) and 10 log10 (x) as exp and log with the constant folded in: the same
    // values to float rounding at half the cost, and the gain computer runs for every sample.
    constexpr auto decibelsToExponent = 0.11512925f; // ln (10) / 20
    constexpr auto logToDecibels = 4.3429448f;       // 10 / ln (10)

    auto compGain = 1.0f;
    auto expGain = 1.0f;

    // The expander is mostly off or settled; its gain is recomputed only when its reduction moves.
    auto lastCompReduction = std::numeric_limits<float>::quiet_NaN();
    auto lastExpReduction = std::numeric_limits<float>::quiet_NaN();

    // Held in locals for the loop: as members, every sample written through data could alias them,
    // and each would go through memory on the recursion's critical path.
    auto compReduction = compressorReductionDb;
    auto expReduction = expanderReductionDb;

    const auto updateReductions = [&] (float reduction, float expansion)
    {
        const auto compCoef = compReduction < reduction ? attack : release;
        compReduction = (1.0f - compCoef) * reduction + compCoef * compReduction;

        const auto expCoef = expansion < expReduction ? expanderAttack : expanderRelease;
        expReduction = (1.0f - expCoef) * expansion + expCoef * expReduction;
    };

    // Most of a limiter's input sits below its knee, where the level changes nothing as long as
    // the expander is out of play (ratio 1 at 0 dB gives exactly no expansion): the logarithm is
    // skipped there. The test is made a little below the knee, in power, so the exact decision
    // in decibels still takes every sample near it; the -60 dB floor must lie below the knee too.
    const auto skipQuietLevels = expanderRatio == 1.0f && expanderThreshold == 0.0f && kneeStart > -59.0f;
    const auto quietPower = std::exp ((kneeStart - 0.5f) / logToDecibels);

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = 0.0f;
        if (i < detectorSamples)
        {
            for (int c = 0; c < detectorChannels; ++c)
                x += detectorData[c][i];
            x /= static_cast<float> (detectorChannels);
        }

        const auto x2 = x * x;

        if (skipQuietLevels && x2 < quietPower)
        {
            // Below the knee with the expander out of play both targets are exactly 0.
            updateReductions (0.0f, 0.0f);
        }
        else
        {
            const auto level = x2 <= 1.0e-6f ? -60.0f : logToDecibels * std::log (x2);

            // A NaN or infinite detector sample would leave both reductions NaN for good; the
            // reductions hold instead, so only that sample itself is lost.
            if (std::isfinite (level))
            {
                auto curve = level;
                if (! (kneeStart > level))
                {
                    auto d = 1.0f;
                    if (softKnee)
                    {
                        const auto q = 1.0f - (std::min (threshold + kneeWidth / ratio, level) - kneeStart) / kneeSpan;
                        d = (1.0f - q) + ratio * q;
                    }
                    curve = kneeStart + (level - kneeStart) / (ratio / d);
                }

                const auto expanded = expanderThreshold < level ? level
                                                                : (level - expanderThreshold) * expanderRatio + expanderThreshold;
                updateReductions (level - curve, level - expanded);
            }
        }

        if (compReduction != lastCompReduction)
        {
            lastCompReduction = compReduction;
            compGain = std::exp ((1.0f - compReduction) * decibelsToExponent);
        }

        if (expReduction != lastExpReduction)
        {
            lastExpReduction = expReduction;
            expGain = std::exp ((1.0f - expReduction) * decibelsToExponent);
        }

        const auto wetGain = compGain * expGain * wetScale;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto in = data[c][i];
            data[c][i] = dryGain * in + wetGain * in;
        }
    }

    compressorReductionDb = compReduction;
    expanderReductionDb = expReduction;

    // Published once per block: nothing reads them faster than that.
    compressorGain.store (compGain, std::memory_order_relaxed);
    expanderGain.store (expGain, std::memory_order_relaxed);
}
} // namespace tolvo
