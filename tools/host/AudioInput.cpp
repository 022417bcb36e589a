// The host's input file reader. The framework's WAV and AIFF readers trust the header they walk:
// over 64 bits per sample the WAV reader divides the byte rate by the sample rate, which traps on
// 0x80000000 / 0xFFFFFFFF; a frame wider than the 5,760 bytes the readers copy through per turn
// makes them read 0 frames a turn for ever; a metadata chunk's length is allocated as claimed, up
// to 4 GB. So the host walks the header first, by the same steps over the same bytes. FLAC and Ogg
// Vorbis are decoded through libFLAC and libvorbisfile directly: the framework's readers for them
// size their output by the header's claim and pad a stream that ends early with silence, never
// saying so.

#include "host/AudioInput.h"

#include "host/Failure.h"
#include "presets/CheckedFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

namespace brelvahost
{
namespace
{
bool validRate (double rate)
{
    return rate >= 1.0 && rate <= maxRate;
}

constexpr int chunkName (const char* name)
{
    return (int) ((juce::uint32) (juce::uint8) name[0] | ((juce::uint32) (juce::uint8) name[1] << 8)
                  | ((juce::uint32) (juce::uint8) name[2] << 16) | ((juce::uint32) (juce::uint8) name[3] << 24));
}

[[noreturn]] void tooLong (const juce::String& path)
{
    fail ("input is too long (more than " + juce::String (maxRenderFrames) + " frames): " + path);
}

// A compressed stream that claims more than maxRenderFrames is refused before it is decoded: its
// audio either ends before the claim or runs past the bound, and decoding 200 million frames
// first costs seconds and gigabytes.
void requireClaimWithinBound (juce::int64 claimed, const juce::String& path)
{
    if (claimed > maxRenderFrames)
        tooLong (path);
}

// Decoded audio, grown as real frames arrive and never sized by what a header claims, up to
// maxRenderFrames. Only the first two channels are kept.
class DecodedAudio
{
public:
    DecodedAudio (int fileChannels, const juce::String& filePath)
        : numChannels (juce::jmin (2, fileChannels)), path (filePath)
    {
    }

    int getNumChannels() const noexcept { return numChannels; }
    juce::int64 getNumFrames() const noexcept { return numFrames; }

    // The buffer, with room for `frames` frames from getNumFrames() on; add() counts them in.
    juce::AudioBuffer<float>& makeRoom (int frames)
    {
        const auto needed = numFrames + frames;
        if (needed > maxRenderFrames)
            tooLong (path);

        // Doubling keeps the copies a growing buffer costs to about one more pass over the audio.
        if (needed > buffer.getNumSamples())
            buffer.setSize (numChannels, (int) juce::jlimit (needed, maxRenderFrames, juce::jmax<juce::int64> (2 * (juce::int64) buffer.getNumSamples(), 1 << 16)),
                            true, false, false);

        return buffer;
    }

    // Room for `frames` in all, for a length the file's own bytes vouch for, so that a long
    // uncompressed take is not copied as its buffer grows.
    void reserve (juce::int64 frames)
    {
        if (frames > maxRenderFrames)
            tooLong (path);

        if (frames > buffer.getNumSamples())
            buffer.setSize (numChannels, (int) frames, true, false, false);
    }

    void add (int frames) noexcept { numFrames += frames; }

    // The first `frames` frames decoded (all of them when fewer).
    juce::AudioBuffer<float> take (juce::int64 frames)
    {
        buffer.setSize (numChannels, (int) juce::jmin (frames, numFrames), true, false, true);
        return std::move (buffer);
    }

private:
    int numChannels;
    juce::String path;
    juce::AudioBuffer<float> buffer;
    juce::int64 numFrames = 0;
};

// Decoded audio that falls short of its header's claim was cut off or its header lies; either way
// the rest would be silence nobody recorded.
void requireClaimedLength (juce::int64 decoded, juce::int64 claimed, const juce::String& path)
{
    if (decoded < claimed)
        fail ("input file ends before the audio its header claims (" + juce::String (decoded) + " of "
              + juce::String (claimed) + " frames): " + path);

    if (decoded == 0)
        fail ("input file holds no audio: " + path);
}

void requireChannelsAndRate (juce::int64 channels, double rate, const juce::String& what)
{
    if (channels < 1 || channels > maxInputChannels)
        fail (what + " has " + juce::String (channels) + " channels; at most " + juce::String (maxInputChannels) + " are read");

    if (! validRate (rate))
        fail (what + " has a sample rate of " + juce::String (rate) + " Hz");
}

// The sample sizes the framework's WAV and AIFF readers take: 32-bit float, or 8 to 32-bit
// integers. Under 8 bits a mono AIFF frame is 0 bytes wide, and its reader divides by that.
bool readableBits (unsigned int bits, bool isFloat)
{
    return isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

void requireReadableBits (unsigned int bits, bool isFloat, const juce::String& what, const char* format)
{
    if (! readableBits (bits, isFloat))
        fail (what + " has " + juce::String (bits) + " bits per sample, which the " + format + " reader cannot read");
}

// A chunk the reader reads must lie inside the file: it allocates a metadata chunk's length as
// claimed, up to 4 GB. Where the chunk ends counts, not how long it is.
void requireInsideFile (juce::int64 chunkStart, juce::uint32 length, juce::int64 fileSize, const juce::String& what)
{
    if (chunkStart + (juce::int64) length > fileSize)
        fail (what + " has a chunk that runs past the end of the file");
}

// Visits every chunk the framework's WAV reader visits, at the same positions, by its rules: the
// RIFF size or, in RF64, the size in the ds64 chunk that must follow "WAVE" (a later ds64 is an
// ordinary chunk) bounds the walk; the sample data is stepped over by the ds64 data size when that
// is above 0, else by the chunk's own 32-bit length. Where the reader stops early (at an empty
// chunk it does not know) the walk goes on: it may check more than the reader reads, never less.
// Each format chunk met is checked, since the reader takes what each one says.
void checkWavHeader (juce::InputStream& in, const juce::String& what)
{
    const auto fileSize = in.getTotalLength();
    in.setPosition (0);

    const bool rf64 = in.readInt() == chunkName ("RF64");
    juce::uint64 end = 0;

    if (rf64)
        in.skipNextBytes (4);
    else
        end = (juce::uint64) (juce::uint32) in.readInt() + (juce::uint64) in.getPosition();

    const auto startOfRiff = in.getPosition();
    in.readInt(); // "WAVE"
    juce::int64 rf64DataLength = 0;

    if (rf64)
    {
        if (in.readInt() != chunkName ("ds64"))
            fail (what + " is an RF64 file without its ds64 chunk");

        const auto length = (juce::uint32) in.readInt();
        if (length < 28)
            fail (what + " has a ds64 chunk too short to read");

        requireInsideFile (in.getPosition(), length, fileSize, what);
        const auto chunkEnd = in.getPosition() + length + (length & 1);
        end = (juce::uint64) in.readInt64() + (juce::uint64) startOfRiff;
        rf64DataLength = in.readInt64();
        in.setPosition (chunkEnd);
    }

    bool sawFormat = false;

    while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
    {
        const auto id = in.readInt();
        const auto length = (juce::uint32) in.readInt();
        const auto chunkStart = in.getPosition();
        auto chunkEnd = chunkStart + length + (length & 1);

        if (id == chunkName ("data"))
        {
            // The samples may end early: the reading checks that. A size past the file's end
            // leaves the reader past it too, where it stops.
            if (rf64 && rf64DataLength > 0)
                chunkEnd = rf64DataLength < fileSize ? chunkStart + rf64DataLength + (rf64DataLength & 1) : fileSize;
        }
        else
        {
            requireInsideFile (chunkStart, length, fileSize, what);
        }

        if (id == chunkName ("fmt "))
        {
            sawFormat = true;

            if (length < 16)
                fail (what + " has a format chunk too short to read");

            const auto tag = (juce::uint16) in.readShort();
            const auto channels = (juce::uint16) in.readShort();
            const auto rate = (juce::uint32) in.readInt();
            in.readInt(); // bytes per second
            in.readShort(); // block alignment
            const auto bits = (juce::uint16) in.readShort();

            bool isFloat = tag == 3;

            if (tag == 0xfffe)
            {
                if (length < 40)
                    fail (what + " has a format chunk too short to read");

                in.readInt(); // extension size, valid bits
                in.readInt(); // channel mask
                const auto subFormat = (juce::uint32) in.readInt();

                if (subFormat != 1 && subFormat != 3)
                    fail (what + " is not PCM or floating-point audio");

                isFloat = subFormat == 3;
            }
            else if (tag != 1 && tag != 3)
            {
                fail (what + " is not PCM or floating-point audio");
            }

            requireReadableBits (bits, isFloat, what, "WAV");
            requireChannelsAndRate (channels, rate, what);
        }

        in.setPosition (chunkEnd);
    }

    if (! sawFormat)
        fail (what + " has no format chunk");
}

double aiffSampleRate (const std::uint8_t* extended)
{
    // An 80-bit extended float. The AIFF reader takes only exponents 2^1 to 2^29 and the
    // mantissa's top 32 bits.
    const auto exponent = static_cast<int> (juce::ByteOrder::bigEndianShort (extended) & 0x7fff) - 16383;
    if ((extended[0] & 0x80) != 0 || exponent < 1 || exponent > 29)
        return 0.0;

    return static_cast<double> (juce::ByteOrder::bigEndianInt (extended + 2) >> (31 - exponent));
}

// Visits every chunk the framework's AIFF reader visits, at the same positions: from the FORM
// header's (signed) size, each chunk's end rounded up to an even position. The reader stops
// earlier in places (a bad version, a bad rate, once it has all it needs); the walk goes on.
void checkAiffHeader (juce::InputStream& in, const juce::String& what)
{
    const auto fileSize = in.getTotalLength();
    in.setPosition (4);
    const auto length = in.readIntBigEndian();
    const auto end = in.getPosition() + length;
    in.readInt(); // "AIFF" or "AIFC"

    bool sawFormat = false;

    while (in.getPosition() < end && ! in.isExhausted())
    {
        const auto id = in.readInt();
        const auto chunkLength = (juce::uint32) in.readIntBigEndian();
        const auto chunkStart = in.getPosition();
        const auto chunkEnd = chunkStart + chunkLength;

        if (id != chunkName ("SSND"))
            requireInsideFile (chunkStart, chunkLength, fileSize, what);

        if (id == chunkName ("COMM"))
        {
            sawFormat = true;

            if (chunkLength < 18)
                fail (what + " has a format chunk too short to read");

            const auto channels = in.readShortBigEndian();
            in.readIntBigEndian(); // frames
            const auto bits = in.readShortBigEndian();
            std::uint8_t rate[10] = {};
            in.read (rate, sizeof (rate));

            bool isFloat = false;

            if (chunkLength > 18)
            {
                if (chunkLength < 22)
                    fail (what + " has a format chunk too short to read");

                const auto compression = in.readInt();
                isFloat = compression == chunkName ("fl32") || compression == chunkName ("FL32");

                if (! isFloat && compression != chunkName ("NONE") && compression != chunkName ("twos") && compression != chunkName ("sowt"))
                    fail (what + " is compressed in a way the AIFF reader cannot read");
            }

            requireReadableBits ((unsigned int) bits, isFloat, what, "AIFF");
            requireChannelsAndRate (channels, aiffSampleRate (rate), what);
        }

        in.setPosition (chunkEnd + (chunkEnd & 1));
    }

    if (! sawFormat)
        fail (what + " has no format chunk");
}

juce::AudioBuffer<float> readUncompressed (std::unique_ptr<juce::InputStream> stream, bool isWav, const juce::String& path, double& sampleRate)
{
    const auto what = "input file " + path;
    const auto fileSize = stream->getTotalLength();

    if (isWav)
        checkWavHeader (*stream, what);
    else
        checkAiffHeader (*stream, what);

    stream->setPosition (0);

    std::unique_ptr<juce::AudioFormat> format;
    if (isWav)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    const std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));

    // The reader keeps what the last format chunk it read says, which the walk checked with the
    // others; what it will read by is checked again all the same.
    if (reader == nullptr || ! validRate (reader->sampleRate) || reader->numChannels < 1
        || reader->numChannels > (unsigned int) maxInputChannels || ! readableBits (reader->bitsPerSample, reader->usesFloatingPointData)
        || reader->lengthInSamples < 0)
        fail ("cannot read audio from " + path);

    // The length is the header's claim: the samples must fit in the file.
    const auto bytesPerFrame = static_cast<juce::int64> (reader->numChannels) * reader->bitsPerSample / 8;
    if (reader->lengthInSamples > fileSize / bytesPerFrame)
        fail ("input file is shorter than its header claims: " + path);

    // In slices, each of which must move the reader on through its file, and not past its end
    // (the reader seeks there and makes up silence): a reader that stops advancing would only
    // hand back silence it made up. The first slice has no position to compare with: opening the
    // reader left its stream wherever its header walk ended.
    DecodedAudio audio ((int) reader->numChannels, path);
    audio.reserve (reader->lengthInSamples);
    constexpr int sliceFrames = 1 << 16;
    juce::int64 lastPosition = -1;

    for (juce::int64 start = 0; start < reader->lengthInSamples; start += sliceFrames)
    {
        const auto frames = (int) juce::jmin<juce::int64> (sliceFrames, reader->lengthInSamples - start);
        auto& buffer = audio.makeRoom (frames);

        if (! reader->read (&buffer, (int) start, frames, start, true, audio.getNumChannels() > 1))
            fail ("cannot read audio from " + path);

        audio.add (frames);

        const auto position = reader->input->getPosition();
        if (position > fileSize || (lastPosition >= 0 && position <= lastPosition))
            fail ("input file ends before the audio its header claims: " + path);
        lastPosition = position;
    }

    requireClaimedLength (audio.getNumFrames(), reader->lengthInSamples, path);

    sampleRate = reader->sampleRate;
    return audio.take (audio.getNumFrames());
}

// libFLAC's decoding of one file, with what it reported. Nothing may be thrown through libFLAC's
// C frames, so a failure in a callback is kept and thrown once the decoder has returned.
struct FlacDecoding
{
    explicit FlacDecoding (juce::InputStream& stream) : in (stream) {}

    juce::InputStream& in;
    DecodedAudio* audio = nullptr; // set once the stream information is read
    std::optional<FLAC__StreamMetadata_StreamInfo> info;
    std::optional<FLAC__StreamDecoderErrorStatus> damage; // the first the decoder reported
    bool framesDisagree = false;
    std::exception_ptr failure;
};

FLAC__StreamDecoderReadStatus readFlac (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    auto& decoding = *static_cast<FlacDecoding*> (data);
    const auto got = decoding.in.read (buffer, (int) juce::jmin<size_t> (*bytes, 1 << 20));
    *bytes = (size_t) juce::jmax (0, got);
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus writeFlac (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const samples[], void* data)
{
    auto& decoding = *static_cast<FlacDecoding*> (data);
    const auto& header = frame->header;
    const auto& info = decoding.info;

    // A frame unlike the stream information is not audio of this stream: the framework's reader
    // took such frames by the stream information and rendered silence.
    if (decoding.audio == nullptr || ! info || header.channels != info->channels
        || header.bits_per_sample != info->bits_per_sample || header.sample_rate != info->sample_rate)
    {
        decoding.framesDisagree = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    try
    {
        auto& audio = *decoding.audio;
        const auto frames = (int) header.blocksize;
        auto& buffer = audio.makeRoom (frames);
        const auto start = (int) audio.getNumFrames();
        const auto scale = (float) (1.0 / (double) (juce::int64 { 1 } << (header.bits_per_sample - 1)));

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* out = buffer.getWritePointer (ch, start);
            for (int i = 0; i < frames; ++i)
                out[i] = (float) samples[ch][i] * scale;
        }

        audio.add (frames);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    catch (...)
    {
        decoding.failure = std::current_exception();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
}

void keepFlacStreamInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        static_cast<FlacDecoding*> (data)->info = metadata->data.stream_info;
}

void keepFlacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
{
    auto& damage = static_cast<FlacDecoding*> (data)->damage;
    if (! damage)
        damage = status;
}

juce::String describeFlacDamage (FLAC__StreamDecoderErrorStatus status)
{
    switch (status)
    {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "it loses the FLAC frame sync";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "a FLAC frame header is damaged";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "a FLAC frame fails its checksum";
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "it holds FLAC frames the decoder cannot parse";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA: return "a FLAC metadata block is damaged";
    }

    return "the FLAC decoder reported an error";
}

// Decoded to the stream's real end, every frame checked against the stream information; the
// claimed length is compared afterwards. A FLAC the decoder reports damage in is refused: what it
// would skip or make up is not the take.
juce::AudioBuffer<float> readFlac (juce::InputStream& in, const juce::String& path, double& sampleRate)
{
    const auto what = "input file " + path;
    in.setPosition (0);

    FlacDecoding decoding (in);
    const std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                                 &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        throw std::bad_alloc();

    const auto started = FLAC__stream_decoder_init_stream (decoder.get(), readFlac, nullptr, nullptr, nullptr, nullptr, writeFlac,
                                                           keepFlacStreamInfo, keepFlacError, &decoding);
    if (started == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();
    if (started != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        fail ("cannot start the FLAC decoder for " + path);

    const auto stopOnTrouble = [&]
    {
        if (decoding.failure)
            std::rethrow_exception (decoding.failure);
        if (decoding.framesDisagree)
            fail (what + " has FLAC frames that do not match its stream information");
        if (decoding.damage)
            fail (what + " is damaged: " + describeFlacDamage (*decoding.damage));
    };

    FLAC__stream_decoder_process_until_end_of_metadata (decoder.get());
    stopOnTrouble();

    if (! decoding.info)
        fail (what + " has no FLAC stream information");

    const auto& info = *decoding.info;
    if (info.min_blocksize < 16 || info.max_blocksize < info.min_blocksize)
        fail (what + " has FLAC block sizes that are not valid");
    if (info.bits_per_sample < 4 || info.bits_per_sample > 32)
        fail (what + " has " + juce::String (info.bits_per_sample) + " bits per sample");
    requireChannelsAndRate (info.channels, info.sample_rate, what);
    requireClaimWithinBound ((juce::int64) info.total_samples, path);

    DecodedAudio audio ((int) info.channels, path);
    decoding.audio = &audio;

    while (FLAC__stream_decoder_get_state (decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM)
    {
        const bool decoded = FLAC__stream_decoder_process_single (decoder.get());
        stopOnTrouble();

        if (! decoded)
            fail ("cannot read audio from " + path);
    }

    // 0 frames in the stream information means the encoder did not know them. libFLAC stops at the
    // claimed count, so the last frame may only round it up.
    const auto claimed = (juce::int64) info.total_samples;
    requireClaimedLength (audio.getNumFrames(), claimed, path);

    sampleRate = info.sample_rate;
    return audio.take (claimed > 0 ? claimed : audio.getNumFrames());
}

size_t readOgg (void* destination, size_t size, size_t count, void* source)
{
    if (size == 0)
        return 0;

    const auto wanted = juce::jmin<size_t> (size * count, 1 << 20) / size * size;
    return (size_t) juce::jmax (0, static_cast<juce::InputStream*> (source)->read (destination, (int) wanted)) / size;
}

int seekOgg (void* source, ogg_int64_t offset, int whence)
{
    auto& in = *static_cast<juce::InputStream*> (source);
    const auto base = whence == SEEK_CUR ? in.getPosition() : whence == SEEK_END ? in.getTotalLength() : 0;
    return in.setPosition (base + offset) ? 0 : -1;
}

long tellOgg (void* source)
{
    return (long) static_cast<juce::InputStream*> (source)->getPosition();
}

juce::String describeOggError (long code)
{
    switch (code)
    {
        case OV_HOLE: return "pages are missing from its Ogg stream";
        case OV_EBADLINK: return "a link of its Ogg stream is damaged";
        default: return "the Ogg Vorbis decoder reported error " + juce::String (code);
    }
}

// Decoded to the stream's real end, where libvorbisfile stops, through every link of a chained
// stream (a stream capture starts a link at each change of programme); the length the links'
// last pages claim is compared afterwards. A stream with a hole is refused, and so is a chain
// whose links differ in channels or rate: one render has one rate, and a link of other channels
// would be read by the first link's.
juce::AudioBuffer<float> readOggVorbis (juce::InputStream& in, const juce::String& path, double& sampleRate)
{
    const auto what = "input file " + path;
    in.setPosition (0);

    OggVorbis_File file;
    const ov_callbacks callbacks { readOgg, seekOgg, nullptr, tellOgg };
    if (ov_open_callbacks (&in, &file, nullptr, 0, callbacks) != 0)
        fail (what + " is not an Ogg Vorbis stream the decoder can read");

    const std::unique_ptr<OggVorbis_File, decltype (&ov_clear)> clear (&file, &ov_clear);

    const auto* info = ov_info (&file, 0);
    if (info == nullptr)
        fail ("cannot read audio from " + path);
    requireChannelsAndRate (info->channels, (double) info->rate, what);

    for (long link = 1; link < ov_streams (&file); ++link)
    {
        const auto* linkInfo = ov_info (&file, link);
        if (linkInfo == nullptr || linkInfo->channels != info->channels || linkInfo->rate != info->rate)
            fail (what + " is a chained Ogg stream whose links differ in channels or sample rate");
    }

    // A last page at position 0 or -1 (a recording never finished, or damaged) claims nothing.
    const auto claimed = (juce::int64) ov_pcm_total (&file, -1);
    if (claimed < 0)
        fail ("cannot read audio from " + path);
    requireClaimWithinBound (claimed, path);

    // Opening leaves the decoder past a first link that fits in one page, so its audio would be
    // missing: decoding starts at the first byte instead.
    if (ov_raw_seek (&file, 0) != 0)
        fail ("cannot read audio from " + path);

    DecodedAudio audio (info->channels, path);

    for (;;)
    {
        float** samples = nullptr;
        const auto frames = ov_read_float (&file, &samples, 1 << 12, nullptr);

        if (frames == 0)
            break;

        if (frames < 0)
            fail (what + " is damaged: " + describeOggError (frames));

        auto& buffer = audio.makeRoom ((int) frames);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, (int) audio.getNumFrames(), samples[ch], (int) frames);

        audio.add ((int) frames);
    }

    // What the decoder decodes is the take, also where it passes the claim: without a true
    // position on the last page the decoder can only misplace the end inside its last packet.
    requireClaimedLength (audio.getNumFrames(), claimed, path);

    sampleRate = (double) info->rate;
    return audio.take (audio.getNumFrames());
}

// Where "fLaC" stands after an ID3v2 tag, as libFLAC skips one: ten bytes of tag header, then
// the size in its last four bytes, seven bits each.
juce::int64 afterId3Tag (const std::uint8_t* header)
{
    juce::int64 size = 0;
    for (int i = 6; i < 10; ++i)
        size = (size << 7) | (header[i] & 0x7f);

    return 10 + size;
}
} // namespace

juce::AudioBuffer<float> readAudioFile (const tolvo::CheckedFile& file, const juce::String& path, double& sampleRate)
{
    auto stream = file.createInputStream();
    std::uint8_t start[12] = {};
    if (stream == nullptr || stream->read (start, sizeof (start)) != (int) sizeof (start))
        fail ("cannot read audio from " + path);

    const auto is = [&start] (int offset, const char* tag) { return std::memcmp (start + offset, tag, 4) == 0; };

    if ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
        return readUncompressed (std::move (stream), true, path, sampleRate);

    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return readUncompressed (std::move (stream), false, path, sampleRate);

    if (is (0, "OggS"))
        return readOggVorbis (*stream, path, sampleRate);

    // Taggers put ID3v2 tags in front of FLAC streams; libFLAC skips them.
    bool flac = is (0, "fLaC");
    if (! flac && std::memcmp (start, "ID3", 3) == 0)
    {
        char tag[4] = {};
        flac = stream->setPosition (afterId3Tag (start)) && stream->read (tag, 4) == 4 && std::memcmp (tag, "fLaC", 4) == 0;
    }

    if (flac)
        return readFlac (*stream, path, sampleRate);

    fail ("input file " + path + " is not a WAV, AIFF, FLAC or Ogg Vorbis file");
}
} // namespace brelvahost
