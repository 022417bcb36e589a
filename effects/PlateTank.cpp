/*
 * Runs a stereo plate reverb tank over audio blocks. process() cuts each block into chunks of at
 * most chunkLength samples. processChunk() opens every line's ring and runs, per sample, the input
 * one-pole, the four input all-passes and the two cross-fed halves, then stores the moved ring
 * positions, adds the output taps and closes the rings back into the lines. PlateLfo supplies the
 * modulation by rotating a cosine/sine pair that beginChunk() resets from the exact phase.
 * prepare() must run before process(), since it scales the tabled lengths to the sample rate;
 * settings are clamped on entry so the per-sample loop needs no checks.
 */
#include "effects/PlateTank.h"

#include "effects/EqDesigns.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{
namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // The delay-time glide of the two modulated all-passes.
    constexpr double modulationSmoothingHz = 126.4;

    // Scales the sum of a side's seven taps in writeTaps.
    constexpr float outputGain = 0.6f;

    // NaN counts as 0, so a bad coefficient cannot poison the feedback loop.
    float clampUnit (float value) noexcept
    {
        // Example: 1.5 gives 1, -0.2 gives 0, and NaN fails the comparison and gives 0.
        return value > 0.0f ? std::min (value, 1.0f) : 0.0f;
    }

    float finiteOrZero (float value) noexcept
    {
        // Infinities also become 0; this guards the excursion and LFO rate, which have no range
        // clamp.
        return std::isfinite (value) ? value : 0.0f;
    }

    // Read before the sample's write: delay d gives the value written d samples ago.
    template <typename Ring>
    inline float readAt (const Ring& ring, int delay) noexcept
    {
        // Positions move down on each write, so adding the delay counts back in time. One
        // subtraction wraps because position < size and delay < size: size 10, position 8, delay 5
        // gives index 13, then 3.
        int index = ring.position + delay;
        if (index >= ring.size)
            index -= ring.size;
        return ring.data[index];
    }

    template <typename Ring>
    inline float readLinear (const Ring& ring, int delayInteger, float delayFraction) noexcept
    {
        // first is delayInteger writes back and second one write older; the fraction moves from
        // first toward the older value, so 0.25 gives x1 + 0.25 * (x2 - x1).
        int first = ring.position + delayInteger;
        if (first >= ring.size)
            first -= ring.size;
        int second = first + 1;
        if (second >= ring.size)
            second -= ring.size;
        const float x1 = ring.data[first];
        const float x2 = ring.data[second];
        return x1 + delayFraction * (x2 - x1);
    }

    template <typename Ring>
    inline void writeAndAdvance (Ring& ring, float value) noexcept
    {
        // After writing slot p the position becomes p - 1 (0 wraps to size - 1), so the next
        // sample's read at delay 1 lands on p.
        ring.data[ring.position] = value;
        ring.position = (ring.position == 0 ? ring.size : ring.position) - 1;
    }

    template <typename Ring>
    inline float allPass (Ring& ring, int length, float input, float coefficient) noexcept
    {
        // The tank stores input - g * delayed and outputs delayed + g * stored; with a coefficient
        // of 0 the element is a plain delay of length samples.
        const float delayed = readAt (ring, length);
        const float written = input - coefficient * delayed;
        writeAndAdvance (ring, written);
        return delayed + coefficient * written;
    }
} // namespace

//==============================================================================
void PlateLfo::prepare (double newSampleRate) noexcept
{
    // Zero, negative and NaN rates all fail the test and fall back to 44100.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    updateIncrement();
}

void PlateLfo::setRateHz (float newRateHz) noexcept
{
    rateHz = newRateHz;
    updateIncrement();
}

void PlateLfo::reset() noexcept
{
    phase = 0.0;
    beginChunk();
}

void PlateLfo::updateIncrement() noexcept
{
    // Example: 1 Hz at 48 kHz gives 2pi / 48000, about 1.309e-4 radians per sample. A negative
    // rate runs the same way through abs, and a non-finite step stops the LFO.
    double increment = twoPi * static_cast<double> (rateHz) / sampleRate;

    // cos is even and 2pi-periodic, so folding the step into [0, 2pi) gives the same values, and
    // the phase wrap below then needs one subtraction at most, whatever rate arrives.
    increment = std::isfinite (increment) ? std::fmod (std::abs (increment), twoPi) : 0.0;

    // nextValue() rotates by this step's cosine and sine instead of evaluating cos each sample.
    phaseIncrement = increment;
    stepCosine = std::cos (increment);
    stepSine = std::sin (increment);
}

void PlateLfo::beginChunk() noexcept
{
    // Discards whatever the rotation has drifted; processChunk calls it once per chunk before any
    // nextValue().
    cosine = std::cos (phase);
    sine = std::sin (phase);
}

float PlateLfo::nextValue() noexcept
{
    // The value belongs to the phase before the step, so the first value after reset() is -cos(0)
    // = -1, full negative excursion.
    const double value = -cosine;

    // Angle addition; the new cosine waits in a temporary because the sine update still needs the
    // old cosine.
    const double nextCosine = cosine * stepCosine - sine * stepSine;
    sine = sine * stepCosine + cosine * stepSine;
    cosine = nextCosine;

    // The phase is kept alongside the rotation so beginChunk() can resync from it; with the step
    // below 2pi one subtraction keeps it in [0, 2pi).
    phase += phaseIncrement;
    if (phase >= twoPi)
        phase -= twoPi;

    return static_cast<float> (value);
}

//==============================================================================
template <typename Line>
PlateTank::Ring PlateTank::TankLine<Line>::open() noexcept
{
    // Every sample reads and writes each line once, so the two positions never part.
    jassert (this->writePos[0] == this->readPos[0]);
    // The Ring points into the line's own buffer, so the tank's writes land in the line; only the
    // moved position has to be returned through close().
    return { this->buffer.getWritePointer (0), this->totalSize, this->writePos[0] };
}

template <typename Line>
void PlateTank::TankLine<Line>::close (const Ring& ring) noexcept
{
    // Both positions get the ring's position, which keeps the equality that open() asserts.
    this->writePos[0] = ring.position;
    this->readPos[0] = ring.position;
}

template <typename Line>
void PlateTank::TankLine<Line>::glide (float target, int& delayInteger, float& delayFraction) noexcept
{
    // The line's own pop, with its clamp and split written out here: as calls they were a fifth of
    // the tank's time. The split of the target that the pop makes first is always replaced by the
    // split of the smoothed delay (or equals it), so only the latter is made.
    const auto highest = static_cast<float> (this->totalSize - 1);
    // NaN also clamps to 0 here, since the comparison fails.
    const auto clamp = [highest] (float value) { return value > 0.0f ? std::min (value, highest) : 0.0f; };

    // A negative target keeps the previous delay; in processChunk that happens only when the
    // modulation exceeds the line's length.
    if (target >= 0.0f)
        this->delay = clamp (target);

    // One smoother step per sample on channel 0 toward the clamped delay, clamped again so the
    // read stays in the ring.
    const auto smoothed = clamp (static_cast<float> (this->getSmoother().processSample (0, static_cast<double> (this->delay))));

    // Non-negative, so truncation is the floor.
    this->delayInt = static_cast<int> (smoothed);
    // Example: smoothed 142.3 gives delayInt 142 and delayFrac about 0.3.
    this->delayFrac = smoothed - static_cast<float> (this->delayInt);

    delayInteger = this->delayInt;
    delayFraction = this->delayFrac;
}

//==============================================================================
const std::array<int, PlateTank::numElements> PlateTank::tableLengths { 142, 107, 379, 277, 672, 4453,
                                                                         1800, 3720, 908, 4217, 2656, 3163 };

// Four of the left output's taps read the right half's lines and three the left's; the right
// output mirrors this. Lengths are at the table rate and are scaled in prepare().
const std::array<PlateTank::Tap, 7> PlateTank::leftTaps { {
    { rightDelay1, 266, 1.0f },
    { rightDelay1, 2974, 1.0f },
    { rightAllPass, 1913, -1.0f },
    { rightDelay2, 1996, 1.0f },
    { leftDelay1, 1990, -1.0f },
    { leftAllPass, 187, -1.0f },
    { leftDelay2, 1066, -1.0f },
} };

const std::array<PlateTank::Tap, 7> PlateTank::rightTaps { {
    { leftDelay1, 353, 1.0f },
    { leftDelay1, 3627, 1.0f },
    { leftAllPass, 1228, -1.0f },
    { leftDelay2, 2673, 1.0f },
    { rightDelay1, 2111, -1.0f },
    { rightAllPass, 335, -1.0f },
    { rightDelay2, 121, -1.0f },
} };

// Capacities (ring slots) hold every length and tap, read up to one chunk further back, at 96 kHz.
PlateTank::PlateTank()
    : inputDiffusers { PlainLine (1000), PlainLine (2000), PlainLine (4000), PlainLine (2000) },
      leftModulatedLine (3000),
      rightModulatedLine (5000),
      leftDelay1Line (20000),
      leftAllPassLine (10000),
      leftDelay2Line (20000),
      rightDelay1Line (20000),
      rightAllPassLine (20000),
      rightDelay2Line (20000)
{
    // The construction-rate cutoff; prepare() redesigns it for the running rate.
    leftModulatedLine.setSmoothingCutoffHz (modulationSmoothingHz);
    rightModulatedLine.setSmoothingCutoffHz (modulationSmoothingHz);
    lfo.prepare (44100.0);
}

template <typename Function>
void PlateTank::forEachLine (Function&& function)
{
    // Visits all twelve lines in Element order, passing the element that callers use to index
    // lengths and rings.
    function (inputDiffusers[0], inputDiffuser1);
    function (inputDiffusers[1], inputDiffuser2);
    function (inputDiffusers[2], inputDiffuser3);
    function (inputDiffusers[3], inputDiffuser4);
    function (leftModulatedLine, leftModulated);
    function (leftDelay1Line, leftDelay1);
    function (leftAllPassLine, leftAllPass);
    function (leftDelay2Line, leftDelay2);
    function (rightModulatedLine, rightModulated);
    function (rightDelay1Line, rightDelay1);
    function (rightAllPassLine, rightAllPass);
    function (rightDelay2Line, rightDelay2);
}

void PlateTank::prepare (double newSampleRate, int numChannels)
{
    // NaN and infinities also fall back to 44100.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 44100.0;
    channelCount = std::max (0, numChannels);

    lfo.prepare (sampleRate);

    // Example: at 48 kHz the scale is about 1.611, so diffuser 1's 142 becomes lround(228.76) =
    // 229.
    const auto scale = static_cast<float> (sampleRate / tableRateHz);
    const auto scaled = [scale] (int tableLength)
    {
        // At least one sample: every element reads before it writes.
        return std::max (1, static_cast<int> (std::lround (static_cast<float> (tableLength) * scale)));
    };

    for (auto* line : { &leftModulatedLine, &rightModulatedLine })
        line->setSmoothingCutoffHz (designCorner (CornerKind::lowPass, modulationSmoothingHz, sampleRate).hz);

    forEachLine ([&] (auto& line, Element element)
    {
        line.prepare (512, 1, sampleRate);

        // The line clamps to its last slot; its clamped length is the one the tank runs.
        line.setDelay (static_cast<float> (scaled (tableLengths[static_cast<size_t> (element)])));
        // processChunk reads these lengths, not the table.
        lengths[static_cast<size_t> (element)] = line.getDelayInt();
    });

    for (size_t i = 0; i < leftTaps.size(); ++i)
    {
        // Tap lengths are not clamped here; writeTaps clamps any read that would pass the ring.
        leftTapLengths[i] = scaled (leftTaps[i].tableLength);
        rightTapLengths[i] = scaled (rightTaps[i].tableLength);
    }

    // Excursion in samples depends on the rate, so it is recomputed; reset() then starts the lines
    // at their new lengths.
    updateExcursion();
    reset();
}

void PlateTank::setSettings (const Settings& newSettings) noexcept
{
    settings.damping = clampUnit (newSettings.damping);
    settings.decay = clampUnit (newSettings.decay);
    settings.inputDiffusion1 = clampUnit (newSettings.inputDiffusion1);
    settings.inputDiffusion2 = clampUnit (newSettings.inputDiffusion2);
    settings.decayDiffusion1 = clampUnit (newSettings.decayDiffusion1);
    settings.decayDiffusion2 = clampUnit (newSettings.decayDiffusion2);
    settings.bandwidth = clampUnit (newSettings.bandwidth);
    // Excursion and LFO rate only lose non-finite values: a negative excursion flips the
    // modulation and a negative rate is folded by the LFO.
    settings.excursion = finiteOrZero (newSettings.excursion);
    settings.lfoRateHz = finiteOrZero (newSettings.lfoRateHz);

    lfo.setRateHz (settings.lfoRateHz);
    updateExcursion();
}

void PlateTank::updateExcursion() noexcept
{
    // Example: excursion 0.232 at 48 kHz gives 48000 * 0.232 * 5 / 1000 = 55.68 samples of peak
    // swing.
    excursionSamples = finiteOrZero (static_cast<float> (sampleRate * static_cast<double> (settings.excursion) * 5.0 / 1000.0));
}

void PlateTank::reset() noexcept
{
    lfo.reset();

    // The modulated lines' targets go back to their lengths first: their reset starts the glide
    // there, so a reset tank reads as a fresh one instead of sweeping in from the last target.
    forEachLine ([this] (auto& line, Element element)
    {
        line.setDelay (static_cast<float> (lengths[static_cast<size_t> (element)]));
        line.reset();
    });

    // Zeroed so no earlier signal leaks through the one-poles.
    bandwidthState = 0.0f;
    leftDampingState = 0.0f;
    rightDampingState = 0.0f;
}

void PlateTank::process (juce::dsp::AudioBlock<float> block) noexcept
{
    // channelCount is 0 until prepare(), so an unprepared tank returns here.
    const auto channels = std::min (static_cast<int> (block.getNumChannels()), channelCount);
    const auto numSamples = static_cast<int> (block.getNumSamples());

    if (channels <= 0 || numSamples <= 0)
        return;

    float* left = block.getChannelPointer (0);
    // A mono block leaves right null; processChunk then reads channel 0 alone and writes only the
    // left taps.
    float* right = channels >= 2 ? block.getChannelPointer (1) : nullptr;

    // Chunks bound writeTaps' fixed sum array and the LFO's rotation drift. Example: 100 samples
    // run as 32, 32, 32 and 4.
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto length = std::min (chunkLength, numSamples - start);
        processChunk (left + start, right != nullptr ? right + start : nullptr, length);
    }
}

void PlateTank::processChunk (float* left, float* right, int numSamples) noexcept
{
    // Each line's buffer and position go into rings; the loop below works on local copies of
    // these.
    forEachLine ([this] (auto& line, Element element) { rings[static_cast<size_t> (element)] = line.open(); });

    const float bandwidth = settings.bandwidth;
    const float damping = settings.damping;
    const float decay = settings.decay;
    const float inputDiffusion1 = settings.inputDiffusion1;
    const float inputDiffusion2 = settings.inputDiffusion2;
    const float decayDiffusion1 = settings.decayDiffusion1;
    const float decayDiffusion2 = settings.decayDiffusion2;
    const float excursion = excursionSamples;

    const int diffuser1Length = lengths[inputDiffuser1];
    const int diffuser2Length = lengths[inputDiffuser2];
    const int diffuser3Length = lengths[inputDiffuser3];
    const int diffuser4Length = lengths[inputDiffuser4];
    // The modulated lengths are floats because the modulation is added to them.
    const auto leftModulatedLength = static_cast<float> (lengths[leftModulated]);
    const int leftDelay1Length = lengths[leftDelay1];
    const int leftAllPassLength = lengths[leftAllPass];
    const int leftDelay2Length = lengths[leftDelay2];
    const auto rightModulatedLength = static_cast<float> (lengths[rightModulated]);
    const int rightDelay1Length = lengths[rightDelay1];
    const int rightAllPassLength = lengths[rightAllPass];
    const int rightDelay2Length = lengths[rightDelay2];

    // Local copies carry the positions through the loop; they go back into rings before writeTaps,
    // which reads rings.
    auto diffuser1 = rings[inputDiffuser1], diffuser2 = rings[inputDiffuser2];
    auto diffuser3 = rings[inputDiffuser3], diffuser4 = rings[inputDiffuser4];
    auto leftModulatedRing = rings[leftModulated], leftDelay1Ring = rings[leftDelay1];
    auto leftAllPassRing = rings[leftAllPass], leftDelay2Ring = rings[leftDelay2];
    auto rightModulatedRing = rings[rightModulated], rightDelay1Ring = rings[rightDelay1];
    auto rightAllPassRing = rings[rightAllPass], rightDelay2Ring = rings[rightDelay2];

    float bandwidthFilter = bandwidthState;
    float leftDamping = leftDampingState;
    float rightDamping = rightDampingState;

    // Resyncs the rotation to the exact phase for this chunk.
    lfo.beginChunk();

    for (int i = 0; i < numSamples; ++i)
    {
        // Modulation in samples, within plus or minus the excursion; both halves get the same
        // value.
        const float modulation = lfo.nextValue() * excursion;

        // All input is read here, before writeTaps overwrites the same buffers after the loop, so
        // in-place blocks work.
        const float input = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];
        // Bandwidth 1 passes the input unchanged; 0 holds the state, which stays silent after
        // reset().
        bandwidthFilter = (1.0f - bandwidth) * bandwidthFilter + bandwidth * input;

        float diffused = allPass (diffuser1, diffuser1Length, bandwidthFilter, inputDiffusion1);
        diffused = allPass (diffuser2, diffuser2Length, diffused, inputDiffusion1);
        diffused = allPass (diffuser3, diffuser3Length, diffused, inputDiffusion2);
        diffused = allPass (diffuser4, diffuser4Length, diffused, inputDiffusion2);

        // The delay-2 outputs were written at least one sample ago, so both halves see the
        // other's previous state whichever runs first.
        const float leftFeedback = decay * readAt (rightDelay2Ring, rightDelay2Length);
        const float rightFeedback = decay * readAt (leftDelay2Ring, leftDelay2Length);

        {
            int delayInteger;
            float delayFraction;
            // This all-pass uses the opposite sign to allPass(): it stores input + g * delayed and
            // outputs delayed - g * stored. The other half's feedback joins the diffused input
            // here.
            leftModulatedLine.glide (leftModulatedLength + modulation, delayInteger, delayFraction);
            const float delayed = readLinear (leftModulatedRing, delayInteger, delayFraction);
            const float written = diffused + leftFeedback + decayDiffusion1 * delayed;
            writeAndAdvance (leftModulatedRing, written);
            const float modulated = delayed - decayDiffusion1 * written;

            // Delay 1 is read before its write, then a one-pole damps the delayed value: damping 0
            // passes it, 1 holds the old state.
            const float delayed1 = readAt (leftDelay1Ring, leftDelay1Length);
            writeAndAdvance (leftDelay1Ring, modulated);
            leftDamping = damping * leftDamping + (1.0f - damping) * delayed1;

            // Decay scales the signal here and again on the feedback read, so one pass around a
            // half takes decay squared.
            const float allPassed = allPass (leftAllPassRing, leftAllPassLength, leftDamping * decay, decayDiffusion2);
            // Delay 2 is only read on later samples, by the other half's feedback and by the taps.
            writeAndAdvance (leftDelay2Ring, allPassed);
        }

        {
            int delayInteger;
            float delayFraction;
            // The right half mirrors the left with its own feedback and lines.
            rightModulatedLine.glide (rightModulatedLength + modulation, delayInteger, delayFraction);
            const float delayed = readLinear (rightModulatedRing, delayInteger, delayFraction);
            const float written = diffused + rightFeedback + decayDiffusion1 * delayed;
            writeAndAdvance (rightModulatedRing, written);
            const float modulated = delayed - decayDiffusion1 * written;

            const float delayed1 = readAt (rightDelay1Ring, rightDelay1Length);
            writeAndAdvance (rightDelay1Ring, modulated);
            rightDamping = damping * rightDamping + (1.0f - damping) * delayed1;

            const float allPassed = allPass (rightAllPassRing, rightAllPassLength, rightDamping * decay, decayDiffusion2);
            writeAndAdvance (rightDelay2Ring, allPassed);
        }
    }

    // Filter states persist into the next chunk.
    bandwidthState = bandwidthFilter;
    leftDampingState = leftDamping;
    rightDampingState = rightDamping;

    // Stored before writeTaps, which reads the advanced positions from rings.
    rings[inputDiffuser1] = diffuser1;
    rings[inputDiffuser2] = diffuser2;
    rings[inputDiffuser3] = diffuser3;
    rings[inputDiffuser4] = diffuser4;
    rings[leftModulated] = leftModulatedRing;
    rings[leftDelay1] = leftDelay1Ring;
    rings[leftAllPass] = leftAllPassRing;
    rings[leftDelay2] = leftDelay2Ring;
    rings[rightModulated] = rightModulatedRing;
    rings[rightDelay1] = rightDelay1Ring;
    rings[rightAllPass] = rightAllPassRing;
    rings[rightDelay2] = rightDelay2Ring;

    // The taps read the lines after the whole chunk: sample i's tap t lies t + numSamples - i
    // writes back, which is the value written t samples before sample i.
    writeTaps (leftTaps, leftTapLengths, left, numSamples);

    // A mono block gets only the left output.
    if (right != nullptr)
        writeTaps (rightTaps, rightTapLengths, right, numSamples);

    // Returns every advanced position to its line, so the next open() finds the read and write
    // positions equal.
    forEachLine ([this] (auto& line, Element element) { line.close (rings[static_cast<size_t> (element)]); });
}

void PlateTank::writeTaps (const std::array<Tap, 7>& taps, const std::array<int, 7>& tapLengths, float* output,
                           int numSamples) const noexcept
{
    // Holds at most chunkLength sums; process() never passes a longer chunk.
    float sum[chunkLength] = {};

    for (size_t tap = 0; tap < taps.size(); ++tap)
    {
        const auto& ring = rings[static_cast<size_t> (taps[tap].element)];
        const float sign = taps[tap].sign;

        // Fast path when the deepest read, length + numSamples back, still lies inside the ring.
        if (tapLengths[tap] + numSamples < ring.size)
        {
            // Sample i reads slot position + length + numSamples - i: one run down through the
            // ring, split where it wraps, so both parts are plain loops the compiler vectorises.
            const int top = ring.position + tapLengths[tap] + numSamples;
            int i = 0;

            if (top >= ring.size)
            {
                // Counts the samples whose slot index would be size or more.
                const int wrapped = std::min (numSamples, top - ring.size + 1);
                const float* slots = ring.data + (top - ring.size);
                for (; i < wrapped; ++i)
                    sum[i] += sign * slots[-i];
            }

            // The remaining samples read downward from top - i without passing slot 0.
            const float* slots = ring.data + top - i;
            for (int j = 0; i < numSamples; ++i, ++j)
                sum[i] += sign * slots[-j];
        }
        else
        {
            // Beyond the ring (above 96 kHz) a read clamps to the oldest slot, as the line's own does.
            for (int i = 0; i < numSamples; ++i)
                sum[i] += sign * readAt (ring, std::min (tapLengths[tap] + numSamples - i, ring.size - 1));
        }
    }

    // Output replaces the channel's samples rather than adding to them.
    for (int i = 0; i < numSamples; ++i)
        output[i] = outputGain * sum[i];
}
} // namespace tolvo
