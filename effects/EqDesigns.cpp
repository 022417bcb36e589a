/*
 * Turns a frequency, Q and gain into biquad coefficients. They are written into existing
 * coefficient objects or returned as raw value arrays. Every design first resolves the rate
 * through designSampleRate and passes its corner through designCorner. Peak, high-shelf and
 * band-pass designs check inBand and put in a fixed unity or zero-output set when it is false; the
 * others always design at the returned corner. designEqBand maps a band number onto a fixed table,
 * and the phone stages map a telephone amount onto cut-offs.
 */
#include "effects/EqDesigns.h"

#include <cmath>

namespace tolvo
{
namespace
{
using Designs = juce::dsp::IIR::ArrayCoefficients<float>;

float designGain (float gain) noexcept
{
    if (! std::isfinite (gain))
        return 1.0f;

    return juce::jmax (gain, 1.0e-15f);
}

// A NaN or infinite amount counts as 0, which means no telephone narrowing.
float unitAmount (float amount) noexcept
{
    return std::isfinite (amount) ? juce::jlimit (0.0f, 1.0f, amount) : 0.0f;
}

struct BandDesign
{
    enum Shape { lowShelf, peak } shape;
    float frequencyHz;
    float q;
};

// Indexed by band number minus one; its size sets the highest band number accepted.
constexpr BandDesign eqBands[] = {
    { BandDesign::lowShelf, 100.0f, 0.45f },
    { BandDesign::peak, 700.0f, 0.35f },
    { BandDesign::peak, 3900.0f, 0.25f },
};
} // namespace

double designSampleRate (double sampleRate) noexcept
{
    return (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 44100.0;
}

double cornerLimitHz (double sampleRate) noexcept
{
    return maxCornerRatio * designSampleRate (sampleRate);
}

DesignCorner designCorner (CornerKind kind, double frequencyHz, double sampleRate) noexcept
{
    const auto limit = cornerLimitHz (sampleRate);
    // At 48 kHz the limit is 23520 Hz, so a 20 kHz corner passes unchanged. A NaN frequency fails
    // this comparison and goes on to the switch.
    if (frequencyHz <= limit)
        return { frequencyHz, true };

    switch (kind)
    {
        case CornerKind::peak:
        case CornerKind::highShelf:
        case CornerKind::bandPass:
            return { limit, false };
        case CornerKind::lowPass:
        case CornerKind::highPass:
        case CornerKind::crossover:
        case CornerKind::lowShelf:
            // These four kinds fall through to the return below, which designs at the limit with
            // inBand true.
            break;
    }
    return { limit, true };
}

namespace
{
// unity has b0 = a0 = 1, a plain pass-through. nothing has b0 = 0, so its output is silent, and it
// keeps a0 = 1 so that normalising stays defined.
constexpr BiquadValues unity { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
constexpr BiquadValues nothing { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

float cornerHz (const DesignCorner& corner) noexcept
{
    return static_cast<float> (corner.hz);
}
} // namespace

void designPeak (IirCoefficients& target, double sampleRate, float frequencyHz, float q, float gain)
{
    const auto rate = designSampleRate (sampleRate);
    const auto corner = designCorner (CornerKind::peak, frequencyHz, rate);
    if (corner.inBand)
        target = Designs::makePeakFilter (rate, cornerHz (corner), q, designGain (gain));
    else
        target = unity;
}

void designLowShelf (IirCoefficients& target, double sampleRate, float frequencyHz, float q, float gain)
{
    const auto rate = designSampleRate (sampleRate);
    // A low shelf needs no inBand check, since its rule designs at the limit anyway.
    target = Designs::makeLowShelf (rate, cornerHz (designCorner (CornerKind::lowShelf, frequencyHz, rate)), q, designGain (gain));
}

void designHighShelf (IirCoefficients& target, double sampleRate, float frequencyHz, float q, float gain)
{
    const auto rate = designSampleRate (sampleRate);
    const auto corner = designCorner (CornerKind::highShelf, frequencyHz, rate);
    if (corner.inBand)
        target = Designs::makeHighShelf (rate, cornerHz (corner), q, designGain (gain));
    else
        target = unity;
}

void designLowPass (IirCoefficients& target, double sampleRate, float frequencyHz, float q)
{
    const auto rate = designSampleRate (sampleRate);
    target = Designs::makeLowPass (rate, cornerHz (designCorner (CornerKind::lowPass, frequencyHz, rate)), q);
}

void designHighPass (IirCoefficients& target, double sampleRate, float frequencyHz, float q)
{
    const auto rate = designSampleRate (sampleRate);
    target = Designs::makeHighPass (rate, cornerHz (designCorner (CornerKind::highPass, frequencyHz, rate)), q);
}

void designBandPass (IirCoefficients& target, double sampleRate, float frequencyHz, float q)
{
    const auto rate = designSampleRate (sampleRate);
    const auto corner = designCorner (CornerKind::bandPass, frequencyHz, rate);
    if (corner.inBand)
        target = Designs::makeBandPass (rate, cornerHz (corner), q);
    else
        target = nothing;
}

bool designEqBand (int band, float gain, double sampleRate, IirCoefficients& target)
{
    // Band numbers start at 1: zero, a negative number or anything above 3 returns before target
    // is touched.
    if (band < 1 || band > static_cast<int> (std::size (eqBands)))
        return false;

    const auto& design = eqBands[band - 1];

    if (design.shape == BandDesign::lowShelf)
        designLowShelf (target, sampleRate, design.frequencyHz, design.q, gain);
    else
        designPeak (target, sampleRate, design.frequencyHz, design.q, gain);

    return true;
}

float phoneLowPassCutoffHz (float telephone) noexcept
{
    // Example: telephone 0.5 gives 5870 + 7065 = 12935 Hz here and 20 + 402.5 = 422.5 Hz for the
    // high-pass.
    return 5870.0f + 14130.0f * (1.0f - unitAmount (telephone));
}

float phoneHighPassCutoffHz (float telephone) noexcept
{
    return 20.0f + 805.0f * unitAmount (telephone);
}

BiquadValues phoneLowPassStage (float telephone, double sampleRate)
{
    const auto rate = designSampleRate (sampleRate);
    // At 22.05 kHz the limit is 10804.5 Hz, so the 20 kHz cut-off at telephone 0 is lowered to it.
    return Designs::makeLowPass (rate, cornerHz (designCorner (CornerKind::lowPass, phoneLowPassCutoffHz (telephone), rate)));
}

BiquadValues phoneHighPassStage (float telephone, double sampleRate)
{
    const auto rate = designSampleRate (sampleRate);
    return Designs::makeHighPass (rate, cornerHz (designCorner (CornerKind::highPass, phoneHighPassCutoffHz (telephone), rate)));
}
} // namespace tolvo
