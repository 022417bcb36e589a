#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace brelvahost
{
// A few seconds of a spoken-vowel-like stereo signal: a gliding glottal pulse train through
// vowel formants, with syllable envelopes, short noise bursts standing in for sibilants and pauses
// between phrases, so that every stage of a vocal chain has something to react to.
juce::AudioBuffer<float> makeVocalTestSignal (double sampleRate, double seconds);
} // namespace brelvahost
