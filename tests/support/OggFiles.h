#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <initializer_list>
#include <memory>

namespace testing_support
{
// `audio` as an Ogg Vorbis stream, through the framework's own encoder.
inline juce::MemoryBlock oggVorbisOf (const juce::AudioBuffer<float>& audio, double rate)
{
    juce::MemoryBlock encoded;
    juce::OggVorbisAudioFormat ogg;

    // A writer, once made, owns the stream and finishes the last page when it is destroyed.
    auto stream = std::make_unique<juce::MemoryOutputStream> (encoded, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        ogg.createWriterFor (stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), 16, {}, 0));
    if (writer == nullptr)
        return {};

    stream.release();
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return {};

    writer.reset();
    return encoded;
}

// A chained stream, as a stream capture writes one: whole Ogg streams, one after another.
inline juce::MemoryBlock chainedOgg (std::initializer_list<juce::MemoryBlock> links)
{
    juce::MemoryBlock chained;
    for (const auto& link : links)
        chained.append (link.getData(), link.getSize());
    return chained;
}

inline juce::uint32 oggPageChecksum (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= static_cast<juce::uint32> (data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// An Ogg stream whose last page claims `granule` as its position, its checksum made anew so the
// page still reads; empty when the last page is not where its headers say.
inline juce::MemoryBlock withLastGranule (juce::MemoryBlock ogg, juce::int64 granule)
{
    auto* bytes = static_cast<juce::uint8*> (ogg.getData());
    if (ogg.getSize() < 27)
        return {};

    auto page = ogg.getSize() - 27;
    while (page > 0 && std::memcmp (bytes + page, "OggS", 4) != 0)
        --page;

    size_t pageSize = 27 + bytes[page + 26];
    for (size_t i = 0; i < bytes[page + 26]; ++i)
        pageSize += bytes[page + 27 + i];
    if (page + pageSize != ogg.getSize())
        return {};

    for (size_t i = 0; i < 8; ++i)
        bytes[page + 6 + i] = static_cast<juce::uint8> (granule >> (8 * i));
    std::memset (bytes + page + 22, 0, 4);
    const auto crc = oggPageChecksum (bytes + page, pageSize);
    for (size_t i = 0; i < 4; ++i)
        bytes[page + 22 + i] = static_cast<juce::uint8> (crc >> (8 * i));
    return ogg;
}
} // namespace testing_support
