#include "effects/DelayUnit.h"

#include "effects/EqDesigns.h"

#include <cmath>
#include <limits>

namespace tolvo
{
namespace
{
// JUCE 7.0.5's delay line keeps one slot more than its maximum delay, and a third-order Lagrange
// read looks up to two samples past the requested delay, so a read near the maximum would wrap
// onto the newest input. The lines are made a little longer than the longest delay we ask for.
constexpr int lagrangeHeadroomSamples = 4;

constexpr float highestFeedback = 0.95f;

// A target within float rounding of the current one starts no ramp, so the same settings arriving
// every block never restart a glide.
void setTargetUnlessSame (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& smoother, float target)
{
    const auto current = smoother.getTargetValue();
    const auto tolerance = std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (target), std::abs (current));

    if (std::abs (target - current) <= tolerance)
        return;

    smoother.setTargetValue (target);
}

float finiteOr (float value, float fallback)
{
    return std::isfinite (value) ? value : fallback;
}

float proportion (float value)
{
    return juce::jlimit (0.0f, 1.0f, finiteOr (value, 0.0f));
}

float fromProportion (float start, float end, float skew, float p)
{
    return start + (end - start) * std::pow (p, 1.0f / skew);
}
} // namespace

void DelayUnit::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maximumBlockSize = static_cast<int> (spec.maximumBlockSize);
    numChannels = static_cast<int> (spec.numChannels);

    if (! (std::isfinite (sampleRate) && sampleRate > 0.0) || maximumBlockSize <= 0 || numChannels <= 0)
    {
        // Nothing can be built without a rate, a block size and a channel; process leaves blocks
        // untouched until a usable prepare.
        numChannels = 0;
        return;
    }

    highPass.prepare (spec);
    lowPass.prepare (spec);

    mixer.setMixingRule (juce::dsp::DryWetMixingRule::balanced);
    mixer.prepare (spec);

    // Sample counts round halves to even, as everywhere else in prepare (std::lround would round
    // them away from zero).
    maximumDelaySamples = juce::roundToInt (maximumDelaySeconds * sampleRate);
    const juce::dsp::ProcessSpec lineSpec { sampleRate, spec.maximumBlockSize, 1 };
    for (auto* line : { &leftLine, &rightLine })
    {
        line->prepare (lineSpec);
        line->setMaximumDelayInSamples (maximumDelaySamples + lagrangeHeadroomSamples);
    }

    delayTimeSmoother.reset (juce::roundToInt (0.5 * sampleRate));
    delayTimeSmoother.setCurrentAndTargetValue (settings.delayMs);

    setParameters (settings);

    sendGain.reset (static_cast<int> (std::floor (0.05 * sampleRate)));
    sendGain.setCurrentAndTargetValue (sendGain.getTargetValue());

    dryWork.setSize (numChannels, maximumBlockSize, false, false, true);

    ducker.prepare (sampleRate);
    ducker.setParameters (20.0f, 250.0f, std::pow (10.0f, -15.0f / 20.0f), std::pow (10.0f, -5.0f / 20.0f));

    resetOnSwitchOff();
}

void DelayUnit::setParameters (const Settings& newSettings)
{
    settings = newSettings;
    settings.delayMs = finiteOr (newSettings.delayMs, delayTimeSmoother.getTargetValue());
    settings.feedback = juce::jlimit (0.0f, highestFeedback, finiteOr (newSettings.feedback, 0.0f));
    settings.mix = proportion (newSettings.mix);

    setTargetUnlessSame (delayTimeSmoother, settings.delayMs);

    if (numChannels > 0)
        designFilters();

    mixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, juce::jmax (settings.mix, 0.5f)));
    setTargetUnlessSame (sendGain, juce::jmin (1.0f, 2.0f * settings.mix));
}

void DelayUnit::designFilters()
{
    // The loop filters' corners through the plug-in's corner rule (a 20 kHz low-pass at 22.05 kHz
    // would otherwise stop being a filter); a missing corner takes the open end of its range.
    const auto cutoff = [this] (CornerKind kind, float hz, float fallback)
    { return static_cast<float> (designCorner (kind, juce::jmax (0.0f, finiteOr (hz, fallback)), sampleRate).hz); };

    highPass.setCutoffFrequency (cutoff (CornerKind::highPass, settings.highPassHz, 20.0f));
    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowPass.setCutoffFrequency (cutoff (CornerKind::lowPass, settings.lowPassHz, 20000.0f));
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
}

void DelayUnit::resetOnSwitchOff()
{
    if (numChannels <= 0)
        return;

    leftLine.reset();
    rightLine.reset();
    mixer.reset();
    highPass.reset();
    lowPass.reset();
    ducker.reset();
    feedbackLeft = 0.0f;
    feedbackRight = 0.0f;
    silentPushes = silentPushesForEmptyLines();
}

void DelayUnit::process (juce::AudioBuffer<float>& buffer)
{
    const auto channels = juce::jmin (buffer.getNumChannels(), numChannels);
    const auto numSamples = buffer.getNumSamples();

    if (channels <= 0 || numSamples <= 0)
        return;

    const auto stereoPair = buffer.getNumChannels() == 2 && channels == 2;
    const juce::dsp::AudioBlock<float> whole (buffer.getArrayOfWritePointers(), static_cast<size_t> (channels),
                                              static_cast<size_t> (numSamples));

    // The mixer's dry store and dryWork hold one prepared block; a longer block is taken in
    // pieces so the audio thread never allocates.
    for (int start = 0; start < numSamples; start += maximumBlockSize)
    {
        const auto length = juce::jmin (maximumBlockSize, numSamples - start);
        processPiece (whole.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (length)), stereoPair);
    }
}

void DelayUnit::processPiece (const juce::dsp::AudioBlock<float>& block, bool stereoPair)
{
    const auto numSamples = block.getNumSamples();
    const auto dry = juce::dsp::AudioBlock<float> (dryWork)
                         .getSubsetChannelBlock (0, block.getNumChannels())
                         .getSubBlock (0, numSamples);
    dry.copyFrom (block);
    mixer.pushDrySamples (block);

    auto* left = block.getChannelPointer (0);
    auto* right = block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr;
    const auto pingPong = settings.pingPong == 1 && stereoPair;
    const auto feedback = settings.feedback;
    const auto maxDelay = static_cast<double> (maximumDelaySamples);

    const auto silent = linesAreSilent() && isFinite (block);
    if (silent)
    {
        // With no send, no feedback and lines that hold only silence, every echo is an exact zero:
        // the lines and their filters are left as they are (silent either way) and only the delay
        // time keeps gliding. At "Delay Mix" 0 this was most of the stage's cost.
        for (size_t i = 0; i < numSamples; ++i)
            delayTimeSmoother.getNextValue();

        block.clear();
        silentPushes = juce::jmin (silentPushes + static_cast<int> (numSamples), silentPushesForEmptyLines());
    }

    for (size_t i = 0; ! silent && i < numSamples; ++i)
    {
        const auto gain = sendGain.getNextValue();
        const auto delayMs = static_cast<double> (delayTimeSmoother.getNextValue());
        const auto delaySamples = static_cast<float> (juce::jlimit (0.0, maxDelay, delayMs * sampleRate / 1000.0));

        if (pingPong)
        {
            // The fed-back signal re-enters only after both lines, so the echoes alternate left,
            // right, left.
            const auto y = filterFeedbackPath (0, gain * (left[i] + right[i]) * 0.5f - feedbackLeft);
            const auto a = stepLine (leftLine, y, delaySamples);
            const auto b = stepLine (rightLine, a, delaySamples);
            left[i] = a;
            right[i] = b;
            feedbackLeft = b * feedback;
            countSilentPushes (y == 0.0f && a == 0.0f);
        }
        else
        {
            const auto inLeft = filterFeedbackPath (0, gain * left[i] - feedbackLeft);
            const auto a = stepLine (leftLine, inLeft, delaySamples);
            left[i] = a;
            feedbackLeft = a * feedback;

            auto inRight = 0.0f;
            if (right != nullptr)
            {
                inRight = filterFeedbackPath (1, gain * right[i] - feedbackRight);
                const auto b = stepLine (rightLine, inRight, delaySamples);
                right[i] = b;
                feedbackRight = b * feedback;
            }

            countSilentPushes (inLeft == 0.0f && inRight == 0.0f);
        }
    }

    ducker.process (block, dry);
    mixer.mixWetSamples (block);

    highPass.snapToZero();
    lowPass.snapToZero();
}

int DelayUnit::silentPushesForEmptyLines() const noexcept
{
    // Every slot of a line, including the interpolation headroom, written since the last sound.
    return maximumDelaySamples + lagrangeHeadroomSamples + 1;
}

void DelayUnit::countSilentPushes (bool silent) noexcept
{
    silentPushes = silent ? juce::jmin (silentPushes + 1, silentPushesForEmptyLines()) : 0;
}

bool DelayUnit::linesAreSilent() const noexcept
{
    return silentPushes >= silentPushesForEmptyLines() && ! sendGain.isSmoothing()
           && sendGain.getCurrentValue() == 0.0f && feedbackLeft == 0.0f && feedbackRight == 0.0f;
}

bool DelayUnit::isFinite (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // A NaN or infinity times a zero send would still reach the lines, and so would the sum of two
    // huge channels that the ping-pong send adds.
    const auto* left = block.getChannelPointer (0);
    const auto* right = block.getNumChannels() > 1 ? block.getChannelPointer (1) : left;
    auto product = 0.0f;
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* x = block.getChannelPointer (ch);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            product += 0.0f * x[i];
    }

    for (size_t i = 0; i < block.getNumSamples(); ++i)
        product += 0.0f * (left[i] + right[i]);

    return product == 0.0f;
}

float DelayUnit::stepLine (Line& line, float input, float delaySamples)
{
    line.pushSample (0, input);

    // The time is constant between glides; setting it again would give the same read position.
    if (delaySamples != line.getDelay())
        line.setDelay (delaySamples);

    return line.popSample (0);
}

float DelayUnit::filterFeedbackPath (int channel, float input)
{
    return lowPass.processSample (channel, highPass.processSample (channel, input));
}

double hostTempoOr120 (std::optional<double> bpm)
{
    if (! bpm.has_value())
        return 120.0;

    // Checked after the narrowing: a tempo beyond float range would otherwise become infinite.
    const auto tempo = static_cast<float> (*bpm);
    return std::isfinite (tempo) && tempo > 0.0f ? static_cast<double> (tempo) : 120.0;
}

double hostTempoOr120 (const juce::Optional<double>& bpm)
{
    return hostTempoOr120 (bpm.hasValue() ? std::optional<double> (*bpm) : std::nullopt);
}

float delayTimeMs (int noteIndex, double bpm)
{
    if (noteIndex < 0 || noteIndex >= static_cast<int> (delayNoteLengths.size()))
        return 0.0f;

    const auto ms = delayNoteLengths[static_cast<size_t> (noteIndex)] * (60.0 / hostTempoOr120 (std::optional<double> (bpm))) * 4.0 * 1000.0;

    // A vanishingly small tempo would overflow the float; anything this long plays at 10 s anyway.
    return static_cast<float> (juce::jmin (ms, static_cast<double> (std::numeric_limits<float>::max())));
}

DelayUnit::Settings makeDelaySettings (float pingPong, float delayTimeIndex, double bpm, float feedback,
                                       float delayMix, float delayFilter)
{
    const auto indexInTable = std::isfinite (delayTimeIndex) && delayTimeIndex > -0.5f
                              && delayTimeIndex < static_cast<float> (delayNoteLengths.size()) - 0.5f;
    const auto noteIndex = indexInTable ? static_cast<int> (std::lround (delayTimeIndex)) : -1;
    const auto filter = proportion (delayFilter);

    DelayUnit::Settings settings;
    settings.pingPong = pingPong >= 0.5f ? 1 : 0;
    settings.delayMs = delayTimeMs (noteIndex, bpm);
    settings.feedback = feedback;
    settings.mix = fromProportion (0.0f, 0.5f, 0.4f, proportion (delayMix));
    settings.highPassHz = fromProportion (20.0f, 750.0f, 0.34f, filter);
    settings.lowPassHz = fromProportion (950.0f, 20000.0f, 0.5f, proportion (1.0f - filter));
    return settings;
}
} // namespace tolvo
