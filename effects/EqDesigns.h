#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>
#include <utility>

namespace tolvo
{
// Biquad designs for the processor's EQ bands, its two "Phone" chains and the other fixed and
// adaptive filters. Each writes into an existing coefficient object, so a filter sharing it keeps
// its state across a redesign and nothing is allocated: safe on the audio thread.
using IirCoefficients = juce::dsp::IIR::Coefficients<float>;
using BiquadValues = std::array<float, 6>; // b0 b1 b2 a0 a1 a2, before normalising by a0

// The one corner rule: every filter design in the plug-in places its corner or centre through
// designCorner. At or above Nyquist a biquad or state-variable design is unstable (tan (pi f / fs)
// turns negative; the 10 kHz tone peak gave NaN at 16 kHz and ran away at 20 kHz), so no corner
// may lie above maxCornerRatio x the rate. At 44.1 kHz and above none of ours reaches it. A corner
// above the limit becomes, by kind:
// - low-pass: a low-pass at the limit, which passes the whole band, as asked;
// - high-pass: a high-pass at the limit, which keeps only the top of the band, the nearest to what
//   was asked;
// - crossover (a split into bands that sum back to the input): the split at the limit;
// - low shelf: a shelf at the limit, whose gain then covers the whole band, as asked;
// - peak and high shelf: left out (unity), since all they would change lies above the band;
// - band-pass (a detector band): left out, passing nothing, since nothing of that band exists at
//   this rate; a cut driven by it is a peak and stays at unity.
constexpr double maxCornerRatio = 0.49;

enum class CornerKind
{
    lowPass,
    highPass,
    crossover,
    lowShelf,
    peak,
    highShelf,
    bandPass
};

struct DesignCorner
{
    double hz;   // where to design the filter
    bool inBand; // false: leave the filter out (unity for a peak or shelf, nothing for a band-pass)
};

// The rate a design uses: the given one, or 44100 Hz while no valid rate is known yet.
double designSampleRate (double sampleRate) noexcept;

// maxCornerRatio x the design rate.
double cornerLimitHz (double sampleRate) noexcept;

// frequencyHz unchanged when it lies at or below the limit, otherwise (also when it is not a
// number) what the kind's rule above makes it.
DesignCorner designCorner (CornerKind kind, double frequencyHz, double sampleRate) noexcept;

// Gain factors are floored at 1e-15 before their square root; a NaN or infinite factor designs a
// flat filter rather than NaN coefficients.
void designPeak (IirCoefficients& target, double sampleRate, float frequencyHz, float q, float gain);
void designLowShelf (IirCoefficients& target, double sampleRate, float frequencyHz, float q, float gain);
void designHighShelf (IirCoefficients& target, double sampleRate, float frequencyHz, float q, float gain);
void designLowPass (IirCoefficients& target, double sampleRate, float frequencyHz, float q);
void designHighPass (IirCoefficients& target, double sampleRate, float frequencyHz, float q);

// Band-pass at a constant 0 dB peak gain.
void designBandPass (IirCoefficients& target, double sampleRate, float frequencyHz, float q);

// The three EQ bands by number: 1 low shelf at 100 Hz (Q 0.45), 2 peak at 700 Hz (Q 0.35),
// 3 peak at 3900 Hz (Q 0.25), each at the linear gain given (1 is flat). Any other band number
// leaves target untouched and returns false.
bool designEqBand (int band, float gain, double sampleRate, IirCoefficients& target);

// "Phone" cut-offs for the telephone amount t (clamped to 0..1): the low-pass falls from 20 kHz
// to 5870 Hz and the high-pass rises from 20 Hz to 825 Hz as t goes from 0 to 1.
float phoneLowPassCutoffHz (float telephone) noexcept;
float phoneHighPassCutoffHz (float telephone) noexcept;

// One second-order Butterworth stage of each phone chain; every stage of a chain gets the same.
BiquadValues phoneLowPassStage (float telephone, double sampleRate);
BiquadValues phoneHighPassStage (float telephone, double sampleRate);

// Writes the phone designs into every stage of both chains (four each in the processor), each
// stage a juce::dsp::ProcessorDuplicator of IIR filters.
template <typename... Stages>
void designPhoneChains (juce::dsp::ProcessorChain<Stages...>& lowPass,
                        juce::dsp::ProcessorChain<Stages...>& highPass,
                        float telephone,
                        double sampleRate);

namespace detail
{
template <typename Chain, std::size_t... Stage>
void assignToStages (Chain& chain, const BiquadValues& values, std::index_sequence<Stage...>)
{
    ((*chain.template get<static_cast<int> (Stage)>().state = values), ...);
}
} // namespace detail

template <typename... Stages>
void designPhoneChains (juce::dsp::ProcessorChain<Stages...>& lowPass,
                        juce::dsp::ProcessorChain<Stages...>& highPass,
                        float telephone,
                        double sampleRate)
{
    const auto stages = std::index_sequence_for<Stages...>();
    detail::assignToStages (lowPass, phoneLowPassStage (telephone, sampleRate), stages);
    detail::assignToStages (highPass, phoneHighPassStage (telephone, sampleRate), stages);
}
} // namespace tolvo
