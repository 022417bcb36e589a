// The plug-in module's entry points. The framework's VST3 client does the work; the host-facing
// factory here puts a thin layer in front of each audio component it makes, which hands the client
// only what it can process safely:
// - Ardour 7 arranges the input bus as mono yet still passes two input channels in every process
//   call. The client then finds the layout inconsistent and processes a blank buffer, so a mono
//   vocal track came out silent. Channels beyond the arrangement are left out, and an output bus
//   given more channels than arranged gets the arranged audio copied onto the extra ones.
// - A host that sends a longer block than it set up for would make the client copy past the work
//   buffers it sized when processing was set up. Such a block goes through in set-up-size pieces.

#include "plugin/PluginProcessor.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <algorithm>
#include <atomic>
#include <vector>

// The entry point the framework's VST3 client calls for every instance the host creates.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tolvo::PluginProcessor();
}

// The framework client's own factory entry, renamed when its source is compiled (see CMakeLists.txt).
extern "C" Steinberg::IPluginFactory* PLUGIN_API frameworkGetPluginFactory();

namespace
{
using namespace Steinberg;

template <typename Interface>
bool isInterface (const TUID requested)
{
    return FUnknownPrivate::iidEqual (requested, Interface::iid);
}

// The one reference count shared by every interface an object hands out.
class RefCounted
{
protected:
    virtual ~RefCounted() = default;

    uint32 addReference() { return ++count; }

    uint32 releaseReference()
    {
        const auto remaining = --count;
        if (remaining == 0)
            delete this;
        return remaining;
    }

private:
    std::atomic<uint32> count { 1 };
};

Vst::Sample32**& channelsOf (Vst::AudioBusBuffers& bus, Vst::Sample32*) { return bus.channelBuffers32; }
Vst::Sample64**& channelsOf (Vst::AudioBusBuffers& bus, Vst::Sample64*) { return bus.channelBuffers64; }

// One direction's buses as the client is shown them. Storage is sized by the bus arrangement, off
// the audio thread; a process call only points it at the host's channels.
template <typename Sample>
class BusView
{
public:
    void arrange (const std::vector<int>& channelsPerBus)
    {
        arranged = channelsPerBus;
        buses.assign (arranged.size(), Vst::AudioBusBuffers {});
        firstChannel.assign (arranged.size(), 0);
        int total = 0;
        for (size_t bus = 0; bus < arranged.size(); ++bus)
        {
            firstChannel[bus] = total;
            total += arranged[bus];
        }
        hostChannels.assign (static_cast<size_t> (total), nullptr);
        shownChannels.assign (static_cast<size_t> (total), nullptr);
    }

    // Takes the host's buses for one process call; returns how many buses the client is shown.
    int32 bind (Vst::AudioBusBuffers* host, int32 hostBuses)
    {
        boundBuses = host == nullptr ? 0 : std::clamp (hostBuses, int32 { 0 }, static_cast<int32> (buses.size()));
        for (int32 bus = 0; bus < boundBuses; ++bus)
        {
            const auto index = static_cast<size_t> (bus);
            auto& shown = buses[index];
            shown = host[bus];
            // Fewer channels than arranged go to the client as the host sent them.
            shown.numChannels = std::clamp (host[bus].numChannels, int32 { 0 }, static_cast<int32> (arranged[index]));
            auto* const hostPointers = channelsOf (host[bus], static_cast<Sample*> (nullptr));
            if (hostPointers == nullptr)
                continue;
            const auto first = hostChannels.begin() + firstChannel[index];
            std::copy (hostPointers, hostPointers + shown.numChannels, first);
            channelsOf (shown, static_cast<Sample*> (nullptr)) = shownChannels.data() + firstChannel[index];
        }
        return boundBuses;
    }

    Vst::AudioBusBuffers* piece (int32 offset)
    {
        for (int32 bus = 0; bus < boundBuses; ++bus)
        {
            auto& shown = buses[static_cast<size_t> (bus)];
            if (channelsOf (shown, static_cast<Sample*> (nullptr)) == nullptr)
                continue;
            const auto first = static_cast<size_t> (firstChannel[static_cast<size_t> (bus)]);
            for (size_t ch = first; ch < first + static_cast<size_t> (shown.numChannels); ++ch)
                shownChannels[ch] = hostChannels[ch] == nullptr ? nullptr : hostChannels[ch] + offset;
        }
        return buses.data();
    }

    // Output only: hands back the client's silence flags, and fills the host's channels beyond the
    // arrangement with the last arranged channel, so a host that reads them all still hears the voice.
    void finish (Vst::AudioBusBuffers* host, int32 numSamples)
    {
        for (int32 bus = 0; bus < boundBuses; ++bus)
        {
            const auto& shown = buses[static_cast<size_t> (bus)];
            host[bus].silenceFlags = shown.silenceFlags;
            auto* const hostPointers = channelsOf (host[bus], static_cast<Sample*> (nullptr));
            if (hostPointers == nullptr || shown.numChannels <= 0 || host[bus].numChannels <= shown.numChannels)
                continue;
            const auto* source = hostPointers[shown.numChannels - 1];
            for (int32 ch = shown.numChannels; ch < host[bus].numChannels; ++ch)
                if (hostPointers[ch] != nullptr && source != nullptr && hostPointers[ch] != source)
                    std::copy (source, source + numSamples, hostPointers[ch]);
        }
    }

private:
    std::vector<int> arranged, firstChannel;
    std::vector<Vst::AudioBusBuffers> buses;
    std::vector<Sample*> hostChannels, shownChannels;
    int32 boundBuses = 0;
};

// Stands in front of the client's audio component. Every call goes straight through, except that
// process calls are normalised as described at the top of this file.
class HostFacingComponent final : public Vst::IComponent,
                                  public Vst::IAudioProcessor,
                                  public Vst::IConnectionPoint,
                                  public Vst::IProcessContextRequirements,
                                  private RefCounted
{
public:
    static FUnknown* wrap (FUnknown* created)
    {
        FUnknownPtr<Vst::IComponent> component (created);
        FUnknownPtr<Vst::IAudioProcessor> processor (created);
        FUnknownPtr<Vst::IConnectionPoint> connection (created);
        FUnknownPtr<Vst::IProcessContextRequirements> requirements (created);
        if (! component || ! processor || ! connection || ! requirements)
            return nullptr;
        return static_cast<Vst::IComponent*> (new HostFacingComponent (component, processor, connection, requirements));
    }

    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override
    {
        if (isInterface<FUnknown> (requested) || isInterface<IPluginBase> (requested) || isInterface<Vst::IComponent> (requested))
            return handOut (static_cast<Vst::IComponent*> (this), obj);
        if (isInterface<Vst::IAudioProcessor> (requested))
            return handOut (static_cast<Vst::IAudioProcessor*> (this), obj);
        if (isInterface<Vst::IConnectionPoint> (requested))
            return handOut (static_cast<Vst::IConnectionPoint*> (this), obj);
        if (isInterface<Vst::IProcessContextRequirements> (requested))
            return handOut (static_cast<Vst::IProcessContextRequirements*> (this), obj);
        // The client's own interfaces (unit info, and the private ones its controller looks for
        // through the connection point) come from the client object itself.
        return component->queryInterface (requested, obj);
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    tresult PLUGIN_API initialize (FUnknown* context) override { return component->initialize (context); }
    tresult PLUGIN_API terminate() override { return component->terminate(); }

    tresult PLUGIN_API getControllerClassId (TUID classId) override { return component->getControllerClassId (classId); }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override { return component->setIoMode (mode); }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override { return component->getBusCount (type, dir); }
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return component->getBusInfo (type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& in, Vst::RoutingInfo& out) override { return component->getRoutingInfo (in, out); }
    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return component->activateBus (type, dir, index, state);
    }
    tresult PLUGIN_API setActive (TBool state) override
    {
        if (state != 0)
            readArrangement();
        const auto result = component->setActive (state);
        active = state != 0 && result == kResultOk;
        return result;
    }
    tresult PLUGIN_API setState (IBStream* state) override { return component->setState (state); }
    tresult PLUGIN_API getState (IBStream* state) override { return component->getState (state); }

    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                           Vst::SpeakerArrangement* outputs, int32 numOuts) override
    {
        const auto result = processor->setBusArrangements (inputs, numIns, outputs, numOuts);
        // While active the client refuses, and the process thread may be using the bus views.
        if (! active)
            readArrangement();
        return result;
    }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement (dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize (int32 size) override { return processor->canProcessSampleSize (size); }
    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
    {
        // The client would size its work buffers for no samples at all.
        if (setup.maxSamplesPerBlock < 1)
            return kInvalidArgument;
        const auto result = processor->setupProcessing (setup);
        if (result == kResultOk)
        {
            maxBlock = setup.maxSamplesPerBlock;
            sampleSize = setup.symbolicSampleSize;
            sampleRate = setup.sampleRate;
        }
        return result;
    }
    tresult PLUGIN_API setProcessing (TBool state) override { return processor->setProcessing (state); }
    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        if (data.numSamples < 0)
            return kInvalidArgument;
        if (sampleSize == Vst::kSample64)
            return processInPieces (data, inputs64, outputs64);
        return processInPieces (data, inputs32, outputs32);
    }

    tresult PLUGIN_API connect (IConnectionPoint* other) override { return connection->connect (other); }
    tresult PLUGIN_API disconnect (IConnectionPoint* other) override { return connection->disconnect (other); }
    tresult PLUGIN_API notify (Vst::IMessage* message) override { return connection->notify (message); }

    uint32 PLUGIN_API getProcessContextRequirements() override { return requirements->getProcessContextRequirements(); }

private:
    HostFacingComponent (Vst::IComponent* componentIn, Vst::IAudioProcessor* processorIn,
                         Vst::IConnectionPoint* connectionIn, Vst::IProcessContextRequirements* requirementsIn)
        : component (componentIn), processor (processorIn), connection (connectionIn), requirements (requirementsIn)
    {
        readArrangement();
    }

    template <typename Interface>
    tresult handOut (Interface* face, void** obj)
    {
        addRef();
        *obj = face;
        return kResultOk;
    }

    std::vector<int> arrangedChannels (Vst::BusDirection dir)
    {
        std::vector<int> channels (static_cast<size_t> (std::max (component->getBusCount (Vst::kAudio, dir), int32 { 0 })));
        for (size_t bus = 0; bus < channels.size(); ++bus)
        {
            Vst::SpeakerArrangement arrangement = 0;
            if (processor->getBusArrangement (dir, static_cast<int32> (bus), arrangement) == kResultTrue)
                channels[bus] = Vst::SpeakerArr::getChannelCount (arrangement);
        }
        return channels;
    }

    void readArrangement()
    {
        const auto in = arrangedChannels (Vst::kInput);
        const auto out = arrangedChannels (Vst::kOutput);
        inputs32.arrange (in);
        inputs64.arrange (in);
        outputs32.arrange (out);
        outputs64.arrange (out);
    }

    template <typename Sample>
    tresult processInPieces (Vst::ProcessData& data, BusView<Sample>& ins, BusView<Sample>& outs)
    {
        auto piece = data;
        piece.numInputs = ins.bind (data.inputs, data.numInputs);
        piece.numOutputs = outs.bind (data.outputs, data.numOutputs);

        Vst::ProcessContext context {};
        tresult result = kResultOk;
        int32 offset = 0;
        // A call with no samples (a parameter flush) still goes through once.
        do
        {
            const auto length = std::min (data.numSamples - offset, maxBlock);
            const bool first = offset == 0;
            const bool last = offset + length >= data.numSamples;
            piece.numSamples = length;
            piece.inputs = ins.piece (offset);
            piece.outputs = outs.piece (offset);
            // Parameter changes and events (which the processor ignores) go in with the first piece;
            // changes the plug-in reports go back with the last.
            piece.inputParameterChanges = first ? data.inputParameterChanges : nullptr;
            piece.inputEvents = first ? data.inputEvents : nullptr;
            piece.outputParameterChanges = last ? data.outputParameterChanges : nullptr;
            piece.outputEvents = last ? data.outputEvents : nullptr;
            if (data.processContext != nullptr)
            {
                context = advancedContext (*data.processContext, offset);
                piece.processContext = &context;
            }
            result = processor->process (piece);
            offset += length;
        } while (offset < data.numSamples && result == kResultOk);

        if (piece.numOutputs > 0)
            outs.finish (data.outputs, data.numSamples);
        return result;
    }

    Vst::ProcessContext advancedContext (const Vst::ProcessContext& context, int32 offset) const
    {
        auto advanced = context;
        advanced.projectTimeSamples += offset;
        if ((context.state & Vst::ProcessContext::kContTimeValid) != 0)
            advanced.continousTimeSamples += offset;
        if ((context.state & Vst::ProcessContext::kProjectTimeMusicValid) != 0
            && (context.state & Vst::ProcessContext::kTempoValid) != 0 && sampleRate > 0.0)
            advanced.projectTimeMusic += offset / sampleRate * context.tempo / 60.0;
        return advanced;
    }

    IPtr<Vst::IComponent> component;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IConnectionPoint> connection;
    IPtr<Vst::IProcessContextRequirements> requirements;

    BusView<Vst::Sample32> inputs32, outputs32;
    BusView<Vst::Sample64> inputs64, outputs64;
    // The client prepares for 1024 samples at 44.1 kHz until the host sets up processing.
    int32 maxBlock = 1024;
    int32 sampleSize = Vst::kSample32;
    double sampleRate = 44100.0;
    bool active = false;
};

// The host's view of the client's factory: the same classes, with audio components put behind a
// HostFacingComponent.
class HostFacingFactory final : public IPluginFactory3, private RefCounted
{
public:
    static HostFacingFactory* instance;

    explicit HostFacingFactory (IPluginFactory* frameworkFactory)
        : factory (frameworkFactory), factory2 (frameworkFactory), factory3 (frameworkFactory)
    {
        // The framework's entry hands over a reference of its own, which this object now holds.
        frameworkFactory->release();
    }

    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override
    {
        if (isInterface<FUnknown> (requested) || isInterface<IPluginFactory> (requested)
            || (isInterface<IPluginFactory2> (requested) && factory2) || (isInterface<IPluginFactory3> (requested) && factory3))
        {
            addRef();
            *obj = static_cast<IPluginFactory3*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return factory->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return factory->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return factory->getClassInfo (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        return factory2 ? factory2->getClassInfo2 (index, info) : kNotImplemented;
    }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return factory3 ? factory3->getClassInfoUnicode (index, info) : kNotImplemented;
    }
    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return factory3 ? factory3->setHostContext (context) : kNotImplemented;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString requested, void** obj) override
    {
        const auto result = factory->createInstance (cid, requested, obj);
        if (result != kResultOk || obj == nullptr || *obj == nullptr)
            return result;

        // Every interface pointer is also the object's FUnknown.
        IPtr<FUnknown> created (static_cast<FUnknown*> (*obj), false);
        *obj = nullptr;
        IPtr<FUnknown> facing (HostFacingComponent::wrap (created), false);
        return (facing ? facing : created)->queryInterface (requested, obj);
    }

private:
    ~HostFacingFactory() override
    {
        if (instance == this)
            instance = nullptr;
    }

    IPtr<IPluginFactory> factory;
    FUnknownPtr<IPluginFactory2> factory2;
    FUnknownPtr<IPluginFactory3> factory3;
};

HostFacingFactory* HostFacingFactory::instance = nullptr;
} // namespace

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (HostFacingFactory::instance == nullptr)
    {
        auto* frameworkFactory = frameworkGetPluginFactory();
        if (frameworkFactory == nullptr)
            return nullptr;
        HostFacingFactory::instance = new HostFacingFactory (frameworkFactory);
    }
    else
    {
        HostFacingFactory::instance->addRef();
    }
    return HostFacingFactory::instance;
}
