/*
 * Builds synthetic impulse responses for tests: seeded, decaying noise, written to an in-memory
 * WAV that a loader can read like a file, read back to float samples, or rescaled to a fixed
 * energy. Encoding and decoding both go through the framework's WAV format.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>

// Synthetic impulse responses encoded as WAV files in memory, and their decoded samples.
namespace testsupport
{
inline juce::AudioBuffer<float> decayingNoise (int numChannels, int numSamples, unsigned seed)
{
    // Same seed, same buffer; the channels differ because the generator runs on from one channel
    // into the next.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, distribution (generator) * std::exp (-4.0f * float (i) / float (numSamples)));

    return buffer;
}

inline juce::MemoryBlock encodeWav (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample = 24)
{
    juce::MemoryBlock data;
    juce::WavAudioFormat wav;
    auto* stream = new juce::MemoryOutputStream (data, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream, sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bitsPerSample, {}, 0));

    // When no writer is made, the stream is still the caller's to delete; once a writer exists it
    // owns the stream.
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    // Destroying the writer finishes the WAV header before the block is returned.
    writer.reset();
    return data;
}

inline juce::AudioBuffer<float> decodeWav (const juce::MemoryBlock& data)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (data, false), true));
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// Scaled so that the louder channel's energy is 1/64.
inline juce::AudioBuffer<float> normalised (juce::AudioBuffer<float> buffer)
{
    double maxEnergy = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        double energy = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            energy += double (buffer.getSample (channel, i)) * buffer.getSample (channel, i);
        maxEnergy = std::max (maxEnergy, energy);
    }
    // Energy scales with the square of the gain: a louder channel of energy 4 gets gain 0.0625 and
    // ends at 4 × 0.00390625 = 1/64.
    buffer.applyGain (static_cast<float> (0.125 / std::sqrt (maxEnergy)));
    return buffer;
}
} // namespace testsupport
