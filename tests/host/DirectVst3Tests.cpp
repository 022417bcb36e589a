// Speaks VST3 to the built bundle directly, call by call as Ardour does, to show what the plug-in
// makes of hosts that break the process contract in ways real hosts do: more channels than the
// bus arrangement (Ardour's mono tracks) and blocks longer than the set-up maximum.

#include <gtest/gtest.h>

#include "host/TestSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;

constexpr double sampleRate = 48000.0;

// The bundle's module, opened and entered once for the whole run, as a host keeps it.
IPluginFactory* bundleFactory()
{
    static IPluginFactory* const factory = []() -> IPluginFactory*
    {
        const auto library = juce::File (BRELVA_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Brelva.so");
        void* const handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return nullptr;
        using Entry = bool (*) (void*);
        auto* const moduleEntry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto* const getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (handle))
            return nullptr;
        return getFactory();
    }();
    return factory;
}

using Channels = std::vector<std::vector<float>>;

// One Brelva component driven through the raw interfaces, from creation to teardown.
class DirectHost
{
public:
    DirectHost (Vst::SpeakerArrangement in, Vst::SpeakerArrangement out, int32 maxBlock)
    {
        auto* factory = bundleFactory();
        if (factory == nullptr)
            return;
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (nullptr) != kResultOk)
            return;
        component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
        if (processor == nullptr)
            return;

        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate };
        const auto arranged = processor->setBusArrangements (&in, 1, &out, 1) == kResultTrue;
        setupResult = processor->setupProcessing (setup);
        // Hosts go on after a refused setup; the plug-in must still be safe to run.
        ready = arranged && component->setActive (true) == kResultOk;
        processor->setProcessing (true);
    }

    ~DirectHost()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    bool isReady() const { return ready; }
    tresult setupResult = kResultFalse;

    // Sends `input` (one vector per channel the host passes) in blocks of `block` samples, each
    // block in process calls of at most `callLimit` samples, and returns the `outputChannels`
    // channels the host passes for output.
    Channels render (const Channels& input, int outputChannels, int block, int callLimit)
    {
        const auto length = static_cast<int> (input.front().size());
        Channels output (static_cast<size_t> (outputChannels), std::vector<float> (static_cast<size_t> (length), 0.0f));
        std::vector<float*> inPointers (input.size()), outPointers (output.size());
        Vst::ProcessContext context {};
        context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
        context.sampleRate = sampleRate;
        context.tempo = 120.0;

        for (int start = 0; start < length; start += std::min (callLimit, block - start % block))
        {
            const auto samples = std::min ({ callLimit, block - start % block, length - start });
            for (size_t ch = 0; ch < input.size(); ++ch)
                inPointers[ch] = const_cast<float*> (input[ch].data()) + start;
            for (size_t ch = 0; ch < output.size(); ++ch)
                outPointers[ch] = output[ch].data() + start;

            Vst::AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = static_cast<int32> (inPointers.size());
            inBus.channelBuffers32 = inPointers.data();
            outBus.numChannels = static_cast<int32> (outPointers.size());
            outBus.channelBuffers32 = outPointers.data();
            context.projectTimeSamples = start;

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = samples;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.processContext = &context;
            EXPECT_EQ (processor->process (data), kResultOk) << "block at " << start;
        }
        return output;
    }

private:
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    bool ready = false;
};

// The test voice's left channel, and a different, louder signal for a channel the plug-in must
// not hear.
Channels hostInput (int channels, double seconds)
{
    const auto voice = brelvahost::makeVocalTestSignal (sampleRate, seconds);
    Channels input (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (voice.getNumSamples())));
    for (int i = 0; i < voice.getNumSamples(); ++i)
    {
        input[0][static_cast<size_t> (i)] = voice.getSample (0, i);
        for (size_t ch = 1; ch < input.size(); ++ch)
            input[ch][static_cast<size_t> (i)] = 0.5f * std::sin (0.05f * static_cast<float> (i));
    }
    return input;
}

float rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const auto s : samples)
        sum += static_cast<double> (s) * s;
    return static_cast<float> (std::sqrt (sum / static_cast<double> (samples.size())));
}

struct HostCase
{
    const char* id;
    const char* name;
    Vst::SpeakerArrangement in, out;
    int hostInputs, hostOutputs; // channels the host passes per bus
    int32 maxBlock;              // announced in setupProcessing
    int block;                   // actually sent
};

std::ostream& operator<< (std::ostream& os, const HostCase& c) { return os << c.name; }

class QuirkyHost : public testing::TestWithParam<HostCase>
{
};

// The same audio through a host that keeps to the contract (the arranged channels, each block in
// calls of at most the announced size) is the reference: the quirky host must get exactly that, and a host output
// channel beyond the arrangement carries the last arranged channel.
TEST_P (QuirkyHost, GetsWhatAHostKeepingToTheContractGets)
{
    const auto& c = GetParam();
    const auto arrangedIn = Vst::SpeakerArr::getChannelCount (c.in);
    const auto arrangedOut = Vst::SpeakerArr::getChannelCount (c.out);
    const auto input = hostInput (c.hostInputs, 0.5);

    DirectHost reference (c.in, c.out, c.maxBlock);
    ASSERT_TRUE (reference.isReady() && reference.setupResult == kResultOk) << c.name;
    const auto expected = reference.render (Channels (input.begin(), input.begin() + arrangedIn), arrangedOut,
                                            c.block, static_cast<int> (c.maxBlock));

    DirectHost quirky (c.in, c.out, c.maxBlock);
    ASSERT_TRUE (quirky.isReady() && quirky.setupResult == kResultOk) << c.name;
    const auto output = quirky.render (input, c.hostOutputs, c.block, c.block);

    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        const auto& want = expected[std::min (ch, expected.size() - 1)];
        EXPECT_GT (rms (want), 0.01f) << c.name << ": the reference voice is missing on channel " << ch;
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ (output[ch][i], want[i]) << c.name << ": channel " << ch << " sample " << i << " (exact)";
    }
}

constexpr auto mono = Vst::SpeakerArr::kMono;
constexpr auto stereo = Vst::SpeakerArr::kStereo;

INSTANTIATE_TEST_SUITE_P (
    DirectVst3, QuirkyHost,
    testing::Values (
        HostCase { "ArdourMonoTrack", "mono track as Ardour sends it: mono in arranged, two input channels",
                   mono, stereo, 2, 2, 512, 512 },
        HostCase { "MonoMonoTwoChannels", "mono in and out arranged, two channels each way", mono, mono, 2, 2, 512, 512 },
        HostCase { "LongBlock", "set up for 64, sends 4096", stereo, stereo, 2, 2, 64, 4096 },
        HostCase { "LongBlockShortLastPiece", "set up for 64, sends 1000 (a short last piece)", stereo, stereo, 2, 2, 64, 1000 },
        HostCase { "ArdourMonoTrackLongBlock", "both at once on a mono track", mono, stereo, 2, 2, 64, 4096 }),
    [] (const testing::TestParamInfo<HostCase>& param) { return std::string (param.param.id); });
// A setup for blocks of no samples would leave no room for any block: it is refused, and the
// component keeps the setup it had, so the blocks that follow still come back processed.
TEST (DirectVst3, SetupForBlocksOfNoSamplesIsRefused)
{
    DirectHost host (stereo, stereo, 0);
    ASSERT_TRUE (host.isReady());
    EXPECT_NE (host.setupResult, kResultOk) << "setup for 0 samples";

    const auto output = host.render (hostInput (2, 0.25), 2, 512, 512);
    for (size_t ch = 0; ch < output.size(); ++ch)
    {
        EXPECT_TRUE (std::all_of (output[ch].begin(), output[ch].end(), [] (float s) { return std::isfinite (s); }))
            << "channel " << ch;
        EXPECT_GT (rms (output[ch]), 0.01f) << "channel " << ch;
    }
}
} // namespace
