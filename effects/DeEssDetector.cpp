/*
 * Builds and prepares a 2 kHz Linkwitz-Riley low/high split and four two-channel work buffers,
 * then sets detection values and clears envelopes and meters; nothing here filters audio.
 */
#include "effects/DeEssDetector.h"

#include "effects/EqDesigns.h"

#include <cmath>

namespace tolvo
{
namespace
{
constexpr float splitFrequencyHz = 2000.0f;
} // namespace

DeEssDetector::DeEssDetector()
{
    lowPass.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    highPass.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    lowPass.setCutoffFrequency (splitFrequencyHz);
    highPass.setCutoffFrequency (splitFrequencyHz);
}

void DeEssDetector::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A non-finite or non-positive rate falls back to 44.1 kHz, and the block size is at least 1.
    sampleRate = (std::isfinite (spec.sampleRate) && spec.sampleRate > 0.0) ? spec.sampleRate : 44100.0;
    blockSize = std::max (1, (int) spec.maximumBlockSize);

    for (auto& buffer : workBuffers)
        buffer.setSize (2, blockSize);

    const juce::dsp::ProcessSpec filterSpec { sampleRate, (juce::uint32) blockSize, std::max<juce::uint32> (1, spec.numChannels) };
    lowPass.prepare (filterSpec);
    highPass.prepare (filterSpec);
    // The corner goes through designCorner at the prepared rate, replacing the constructor's raw 2
    // kHz.
    const auto splitHz = static_cast<float> (designCorner (CornerKind::crossover, splitFrequencyHz, sampleRate).hz);
    lowPass.setCutoffFrequency (splitHz);
    highPass.setCutoffFrequency (splitHz);

    envelopes = {};
    meters[0] = 0.0f;
    meters[1] = 0.0f;
}

void DeEssDetector::configureForDeEss (float deEss)
{
    detectionFrequencyHz = 5000.0f;
    // deEss 1 gives -30 dB and 0 gives 0 dB.
    thresholdDb = -30.0f * deEss;
    // One-pole coefficient exp(-1 / (time x rate)): at 48 kHz the 3 ms attack gives exp(-1/144) ≈
    // 0.9931.
    attackCoef = (float) std::exp (-1.0 / (0.003 * sampleRate));
    releaseCoef = (float) std::exp (-1.0 / (0.025 * sampleRate));
    // All three switches are off.
    switches = {};
}
void DeEssDetector::clearEnvelopesAndMeters()
{
    envelopes.fill (0.0f);
    for (auto& meter : meters)
        meter.store (0.0f);
}
} // namespace tolvo
