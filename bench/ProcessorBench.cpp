#include "support/ProcessorHelpers.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double benchRate = 48000.0;

enum class Setup
{
    startupPreset,
    firstHalfFull,
    wholeChainFull
};

// The first half of the chain alone: In Gain, Comp, the doubler, the EQ bands and air at their
// extremes; the FX section on for the doubler with every effect at zero, the delay and reverb
// sections off.
void turnFirstHalfUp (tolvo::PluginProcessor& p)
{
    using testing_support::setReal;

    for (auto* section : { p.eqSection, p.fxSection })
        section->setValueNotifyingHost (1.0f);
    for (auto* section : { p.delaySection, p.reverbSection })
        section->setValueNotifyingHost (0.0f);

    setReal (*p.inputGain, 4.0f);
    setReal (*p.main, 1.0f);
    setReal (*p.doublerIntensity, 1.0f);
    setReal (*p.band1Gain, 5.6f);
    setReal (*p.band2Gain, 0.18f);
    setReal (*p.band3Gain, 5.6f);
    setReal (*p.airEqIntensity, 5.6f);

    for (auto* amount : { p.deesserThreshold, p.drive, p.telephone, p.chorus, p.delayMix, p.delayFeedback,
                          p.reverbGainShort, p.reverbGainSmall, p.reverbGainBig, p.reverbGainLush })
        setReal (*amount, 0.0f);
}

// Every section on, all four reverb spaces heard, the delay feeding back, every FX at full.
void turnWholeChainUp (tolvo::PluginProcessor& p)
{
    for (auto* toggle : { p.eqSection, p.fxSection, p.delaySection, p.reverbSection, p.reverbEnableShort,
                          p.reverbEnableSmall, p.reverbEnableBig, p.reverbEnableLush })
        toggle->setValueNotifyingHost (1.0f);

    testing_support::turnEverythingUp (p);
}

// The cost of one processBlock call on a steady vocal-like signal; with absurdSamples, one sample
// of every block is 1e10, which the input guard silences. The source is a few seconds of
// voice read block by block, so the dynamics stages keep moving and the tails never go idle; one
// second is run before timing so every delay line and reverb tail is already full.
void runProcessor (benchmark::State& state, Setup setup, bool absurdSamples = false)
{
    const auto blockSize = static_cast<int> (state.range (0));
    auto processor = testing_support::makePrepared (benchRate, blockSize);

    if (setup == Setup::firstHalfFull)
        turnFirstHalfUp (*processor);
    else if (setup == Setup::wholeChainFull)
        turnWholeChainUp (*processor);

    const auto sourceLength = static_cast<int> (benchRate) * 4;
    juce::AudioBuffer<float> source (2, sourceLength);
    testing_support::fillVoice (source, 0, benchRate);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    const auto nextBlock = [&]
    {
        if (position + blockSize > sourceLength)
            position = 0;
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, source, channel, position, blockSize);
        if (absurdSamples)
            block.setSample (0, blockSize / 2, 1.0e10f);
        position += blockSize;
        processor->processBlock (block, midi);
    };

    for (int done = 0; done < static_cast<int> (benchRate); done += blockSize)
        nextBlock();

    for (auto _ : state)
    {
        nextBlock();
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    if (! testing_support::allFinite (block))
        state.SkipWithError ("non-finite output");

    // Time per second of audio, and the same as a share of one core.
    const auto secondsPerBlock = static_cast<double> (blockSize) / benchRate;
    state.counters["ms_per_s_audio"] = benchmark::Counter (secondsPerBlock / 1000.0,
                                                           benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
    state.counters["percent_core"] = benchmark::Counter (secondsPerBlock / 100.0,
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
}

void BM_ProcessorStartupPreset (benchmark::State& state) { runProcessor (state, Setup::startupPreset); }
void BM_ProcessorFirstHalfFull (benchmark::State& state) { runProcessor (state, Setup::firstHalfFull); }
void BM_ProcessorWholeChainFull (benchmark::State& state) { runProcessor (state, Setup::wholeChainFull); }
void BM_ProcessorStartupPresetAbsurdInput (benchmark::State& state) { runProcessor (state, Setup::startupPreset, true); }
} // namespace

BENCHMARK (BM_ProcessorStartupPreset)->Arg (32)->Arg (64)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK (BM_ProcessorFirstHalfFull)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK (BM_ProcessorWholeChainFull)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
// Against BM_ProcessorStartupPreset at the same sizes: a hostile host's garbage costs no more
// than sound.
BENCHMARK (BM_ProcessorStartupPresetAbsurdInput)->Arg (32)->Arg (64);
