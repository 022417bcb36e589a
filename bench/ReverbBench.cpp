#include "effects/ReverbVoice.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace
{
constexpr double benchRate = 48000.0;

// Counter reading as percent of one core at the benchmark's rate: time per block over block length.
benchmark::Counter percentOfCore (int blockSize)
{
    return benchmark::Counter (static_cast<double> (blockSize) / benchRate / 100.0,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void fillNoise (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (7);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
}

// The voices run on a copy of steady noise each block, as the reverb section feeds them its work
// block, so their tails never go quiet and every stage does full work.
void runVoices (benchmark::State& state, int numVoices)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const std::array<tolvo::ReverbVoice::Settings, 3> sets { tolvo::ReverbVoice::Settings::small(),
                                                            tolvo::ReverbVoice::Settings::big(),
                                                            tolvo::ReverbVoice::Settings::lush() };

    auto voices = std::make_unique<std::array<tolvo::ReverbVoice, 3>>();
    for (int v = 0; v < numVoices; ++v)
    {
        (*voices)[static_cast<size_t> (v)].prepare ({ benchRate, static_cast<juce::uint32> (blockSize), 2 });
        (*voices)[static_cast<size_t> (v)].setParameters (sets[static_cast<size_t> (v)]);
    }

    juce::AudioBuffer<float> source (2, blockSize), work (2, blockSize);
    fillNoise (source);

    for (auto _ : state)
    {
        for (int v = 0; v < numVoices; ++v)
        {
            for (int channel = 0; channel < 2; ++channel)
                work.copyFrom (channel, 0, source, channel, 0, blockSize);

            (*voices)[static_cast<size_t> (v)].process (juce::dsp::AudioBlock<float> (work));
            benchmark::DoNotOptimize (work.getReadPointer (0));
        }
    }

    state.counters["core%"] = percentOfCore (blockSize);
}

void BM_ReverbOneVoice (benchmark::State& state) { runVoices (state, 1); }
void BM_ReverbThreeVoices (benchmark::State& state) { runVoices (state, 3); }
} // namespace

BENCHMARK (BM_ReverbOneVoice)->Arg (32)->Arg (512);
BENCHMARK (BM_ReverbThreeVoices)->Arg (32)->Arg (512);
