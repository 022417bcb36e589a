#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <memory>

namespace zuna
{
// Stereo convolution reverb front end. Decoding, resampling and normalising the impulse response,
// building the FFT engines and destroying replaced ones happen on a background loader thread or
// in prepare; the audio thread only tries, never waiting, to pick up a finished engine, cross-fades
// to it over 50 ms and hands the old one back for destruction.
//
// With a head size the response is split: its first headSize samples run at the host's block size
// with no latency, the rest at a block of headSize with a block of latency that lines it up exactly,
// so the whole convolution adds no latency.
class Convolution
{
public:
    // headSize <= 0 convolves the whole response at the host's block size; latency 0 means none.
    explicit Convolution (int headSize = 0, int latency = 0);
    ~Convolution();

    Convolution (const Convolution&) = delete;
    Convolution& operator= (const Convolution&) = delete;

    // Queues a load of an encoded audio file (WAV, AIFF, FLAC or Ogg Vorbis). The data are read when
    // the load runs and must stay valid until then; maxLengthSamples 0 means the whole file. A
    // stream that cannot be read loads a single unit sample.
    void loadImpulseResponse (const void* sourceData, size_t sourceDataSize, bool stereo, bool trim,
                              size_t maxLengthSamples, bool normalise);

    // Runs a still-queued load, then builds and installs the engine for this spec. Allocates.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Clears the engine's state; a cross-fade in progress is abandoned.
    void reset() noexcept;

    // In place; does nothing before prepare. Blocks longer, or with more channels, than prepared
    // are processed in pieces or left dry respectively.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    int getLatency() const noexcept;
    int getCurrentIRSize() const noexcept;

private:
    class Impl;
    std::unique_ptr<Impl> pimpl;
    bool isActive = false;
};
} // namespace zuna
