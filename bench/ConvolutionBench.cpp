// The Short space's convolution against juce::dsp::Convolution with the same settings (non-uniform
// head of 1024 samples, zero latency, normalised stereo response of 0.75 s at 48 kHz), at several
// host block sizes. One iteration is one second of stereo audio, so the time shown is the cost
// per second of audio. Before timing, both outputs are compared sample by sample.

#include <benchmark/benchmark.h>

#include "dsp/Convolution.h"
#include "support/ImpulseResponseFiles.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int secondOfAudio = 48000;

const juce::MemoryBlock& benchResponseFile()
{
    // Built once and shared by every runner, so both engines load the same bytes; two channels of
    // 36000 samples make the 0.75 s response at 48 kHz, with a seed that differs from the input's.
    static const auto file = testsupport::encodeWav (testsupport::decayingNoise (2, 36000, 77u), sampleRate);
    return file;
}

juce::AudioBuffer<float> benchInput()
{
    // Each call builds a new buffer from the same arguments, so outputsDiffer gives each runner
    // its own copy and the timed loop keeps one to copy from.
    return testsupport::decayingNoise (2, secondOfAudio, 78u);
}

struct ZunaRunner
{
    explicit ZunaRunner (int blockSize) : convolution (1024)
    {
        const auto& file = benchResponseFile();
        convolution.loadImpulseResponse (file.getData(), file.getSize(), true, false, 0, true);
        // Prepared for the host block size this run uses, with two channels to match the stereo
        // response.
        convolution.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });
    }

    void process (juce::dsp::AudioBlock<float> block) { convolution.process (block); }

    zuna::Convolution convolution;
};

struct JuceRunner
{
    explicit JuceRunner (int blockSize) : convolution (juce::dsp::Convolution::NonUniform { 1024 })
    {
        const auto& file = benchResponseFile();
        // A size of 0 keeps the whole response, as Trim::no keeps its leading samples.
        convolution.loadImpulseResponse (file.getData(), file.getSize(), juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::no, 0, juce::dsp::Convolution::Normalise::yes);
        convolution.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 2 });
    }

    void process (juce::dsp::AudioBlock<float> block)
    {
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    juce::dsp::Convolution convolution;
};

template <typename Runner>
void processSecond (Runner& runner, juce::AudioBuffer<float>& buffer, int blockSize)
{
    // Steps through the buffer in host-sized blocks processed in place; the last block is shorter
    // when the length is not a multiple, e.g. 2048 gives 23 full blocks (47104 samples) and one of
    // 896, while 32 and 128 divide 48000 exactly.
    for (int offset = 0; offset < buffer.getNumSamples(); offset += blockSize)
    {
        const int count = std::min (blockSize, buffer.getNumSamples() - offset);
        runner.process (juce::dsp::AudioBlock<float> (buffer).getSubBlock (static_cast<size_t> (offset), static_cast<size_t> (count)));
    }
}

// Largest sample difference over one second, relative to the output's peak.
double outputsDiffer (int blockSize)
{
    ZunaRunner zuna (blockSize);
    JuceRunner reference (blockSize);
    auto a = benchInput(), b = benchInput();
    processSecond (zuna, a, blockSize);
    processSecond (reference, b, blockSize);

    double peak = 0.0, difference = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < secondOfAudio; ++i)
        {
            peak = std::max (peak, (double) std::abs (b.getSample (channel, i)));
            difference = std::max (difference, (double) std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
        }
    // The floor on the peak keeps a silent output from dividing by zero.
    return difference / std::max (peak, 1.0e-30);
}

template <typename Runner>
void runConvolution (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    // The check builds fresh runners inside outputsDiffer, so the runner timed below starts from
    // its own untouched state.
    const double difference = outputsDiffer (blockSize);
    state.counters["maxRelDiff"] = difference;

    // A relative difference above 1e-4 skips the run rather than timing an engine whose output
    // disagrees.
    if (difference > 1.0e-4)
    {
        state.SkipWithError ("outputs differ from juce::dsp::Convolution's");
        return;
    }

    // Built once, so its state carries from one iteration to the next and each second is convolved
    // together with the previous second's tail.
    Runner runner (blockSize);
    const auto input = benchInput();
    juce::AudioBuffer<float> buffer (2, secondOfAudio);

    for (auto _ : state)
    {
        // The copy back from the input is left out of the time; makeCopyOf with true reuses the
        // buffer's memory instead of allocating.
        state.PauseTiming();
        buffer.makeCopyOf (input, true);
        state.ResumeTiming();
        processSecond (runner, buffer, blockSize);
        // Makes the processed samples count as written, so the work cannot be dropped.
        benchmark::ClobberMemory();
    }
}

void BM_ZunaConvolution (benchmark::State& state) { runConvolution<ZunaRunner> (state); }
void BM_JuceConvolution (benchmark::State& state) { runConvolution<JuceRunner> (state); }

BENCHMARK (BM_ZunaConvolution)->Arg (32)->Arg (128)->Arg (512)->Arg (2048)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JuceConvolution)->Arg (32)->Arg (128)->Arg (512)->Arg (2048)->Unit (benchmark::kMillisecond);
} // namespace
