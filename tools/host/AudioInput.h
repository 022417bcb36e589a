#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tolvo
{
class CheckedFile;
}

namespace brelvahost
{
// The rates the host renders at.
constexpr int minRate = 8000, maxRate = 768000;

// Far more channels than any take, and 64 channels of 32-bit samples are 256 bytes a frame.
constexpr int maxInputChannels = 64;

// Audio is held in memory twice (input and output): a limit far above any vocal take, far below
// what a corrupt header can claim.
constexpr juce::int64 maxRenderFrames = 200'000'000;

// The audio of a WAV, AIFF, FLAC or Ogg Vorbis file, read from `file` as it was opened and
// checked (`path` names it in messages): its first two channels (one for a mono file) and, in
// `sampleRate`, its rate. Anything the file does not really hold is refused through fail(): a
// header the framework's readers would trust to their harm, audio that ends before its header's
// claim, a damaged compressed stream, more than maxRenderFrames frames.
juce::AudioBuffer<float> readAudioFile (const tolvo::CheckedFile& file, const juce::String& path, double& sampleRate);
} // namespace brelvahost
