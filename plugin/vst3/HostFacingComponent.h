#pragma once

#include "plugin/vst3/BusView.h"
#include "plugin/vst3/CheckedState.h"
#include "plugin/vst3/ConnectionPeers.h"
#include "plugin/vst3/ForwardedUnitInfo.h"
#include "plugin/vst3/HostStateCall.h"
#include "plugin/vst3/NumberMessage.h"
#include "plugin/vst3/ReferenceCount.h"
#include "plugin/vst3/SdkInterfaces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace tolvo::vst3
{
// The framework's audio component as the host sees it. Every call goes straight through, except
// that the client is handed only process calls it can handle safely, a host state is checked
// before the client reads it, and a connection to a host-facing controller is made to the
// framework's controller behind it.
// - Ardour 7 arranges the input bus as mono yet still passes two input channels in every process
//   call. The client then finds the layout inconsistent and processes a blank buffer, so a mono
//   vocal track came out silent. Channels beyond the arrangement are left out, and an output bus
//   given more channels than arranged gets the arranged audio copied onto the extra ones.
// - A host that sends a longer block than it set up for would make the client copy past the work
//   buffers it sized when processing was set up. Such a block goes through in set-up-size pieces.
// - A host state the plug-in would not restore (among them one whose trailer would make the client
//   read past the end of its data) is refused before the client sees it, and answered as refused.
// - A process call while the component is inactive gets silence: the client may have been given a
//   new bus arrangement since it last prepared, and the chain's work buffers fit the old one.
// - Set-ups the chain cannot serve are refused (absurd or non-finite rates) or made safe (huge
//   blocks are prepared at a bounded size and processed in pieces).
// - Bus arrangements naming speakers the SDK does not define are refused before the client sees
//   them: its conversion of such a speaker overflows.
// - The component sends what the host connects it to a token of its own, and takes a controller
//   message only when it names the controller holding that token (see ConnectionPeers).
// - It answers queryInterface only with itself (see HostFacingFactory).
class HostFacingComponent final : public Steinberg::Vst::IComponent,
                                  public Steinberg::Vst::IAudioProcessor,
                                  public Steinberg::Vst::IConnectionPoint,
                                  public Steinberg::Vst::IProcessContextRequirements,
                                  public ForwardedUnitInfo
{
public:
    // The component in front of `made`, or null when `made` is not an audio component.
    static Steinberg::FUnknown* wrap (Steinberg::FUnknown* made)
    {
        auto* component = queryAs<Steinberg::Vst::IComponent> (made, Steinberg::Vst::IComponent_iid);
        auto* processor = queryAs<Steinberg::Vst::IAudioProcessor> (made, Steinberg::Vst::IAudioProcessor_iid);
        auto* connection = queryAs<Steinberg::Vst::IConnectionPoint> (made, Steinberg::Vst::IConnectionPoint_iid);
        auto* requirements = queryAs<Steinberg::Vst::IProcessContextRequirements> (made, Steinberg::Vst::IProcessContextRequirements_iid);
        if (component != nullptr && processor != nullptr && connection != nullptr && requirements != nullptr)
            return static_cast<Steinberg::Vst::IComponent*> (
                new HostFacingComponent (component, processor, connection, requirements,
                                         queryAs<Steinberg::Vst::IUnitInfo> (made, Steinberg::Vst::IUnitInfo_iid)));

        releaseEach ({ component, processor, connection, requirements });
        return nullptr;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::IPluginBase_iid)
            || iidEqual (queried, Steinberg::Vst::IComponent_iid))
            return references.answer (static_cast<Steinberg::Vst::IComponent*> (this), obj);
        if (iidEqual (queried, Steinberg::Vst::IAudioProcessor_iid))
            return references.answer (static_cast<Steinberg::Vst::IAudioProcessor*> (this), obj);
        if (iidEqual (queried, Steinberg::Vst::IConnectionPoint_iid))
            return references.answer (static_cast<Steinberg::Vst::IConnectionPoint*> (this), obj);
        if (iidEqual (queried, Steinberg::Vst::IProcessContextRequirements_iid))
            return references.answer (static_cast<Steinberg::Vst::IProcessContextRequirements*> (this), obj);
        if (unitInfo != nullptr && iidEqual (queried, Steinberg::Vst::IUnitInfo_iid))
            return references.answer (static_cast<Steinberg::Vst::IUnitInfo*> (this), obj);
        // The framework's component offers only its private interfaces beyond these (which its
        // controller looks for when the two connect; see ConnectionPeers), each answered with the
        // framework's own object: refused.
        return refuse (obj);
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.release (this); }

    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override { return component->initialize (context); }
    Steinberg::tresult PLUGIN_API terminate() override { return component->terminate(); }

    Steinberg::tresult PLUGIN_API getControllerClassId (Steinberg::TUID classId) override { return component->getControllerClassId (classId); }
    Steinberg::tresult PLUGIN_API setIoMode (Steinberg::Vst::IoMode mode) override { return component->setIoMode (mode); }

    Steinberg::int32 PLUGIN_API getBusCount (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override
    {
        return component->getBusCount (type, dir);
    }

    Steinberg::tresult PLUGIN_API getBusInfo (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override
    {
        return component->getBusInfo (type, dir, index, bus);
    }

    Steinberg::tresult PLUGIN_API getRoutingInfo (Steinberg::Vst::RoutingInfo& in, Steinberg::Vst::RoutingInfo& out) override
    {
        return component->getRoutingInfo (in, out);
    }

    Steinberg::tresult PLUGIN_API activateBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                               Steinberg::int32 index, Steinberg::TBool state) override
    {
        return component->activateBus (type, dir, index, state);
    }

    Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) override
    {
        if (state != 0)
            readArrangement();
        const auto result = component->setActive (state);
        active = state != 0 && result == Steinberg::kResultOk;
        return result;
    }

    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override
    {
        const ScopedHostStateCall inStateCall;
        StateLoadOnThisThread::componentStateBegins();
        return takeCheckedState (state, [this] (ByteStream* checked, const std::vector<char>& handedOver)
        {
            StateLoadOnThisThread::componentTook (handedOver);
            return component->setState (checked);
        });
    }
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override { return component->getState (state); }

    Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                      Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts) override
    {
        if (! isArrangementList (inputs, numIns) || ! isArrangementList (outputs, numOuts))
            return Steinberg::kResultFalse;
        const auto result = processor->setBusArrangements (inputs, numIns, outputs, numOuts);
        // While active the client refuses, and the process thread may be using the bus views.
        if (! active)
            readArrangement();
        return result;
    }

    Steinberg::tresult PLUGIN_API getBusArrangement (Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                     Steinberg::Vst::SpeakerArrangement& arrangement) override
    {
        return processor->getBusArrangement (dir, index, arrangement);
    }

    Steinberg::tresult PLUGIN_API canProcessSampleSize (Steinberg::int32 size) override { return processor->canProcessSampleSize (size); }
    Steinberg::uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }

    Steinberg::tresult PLUGIN_API setupProcessing (Steinberg::Vst::ProcessSetup& setup) override
    {
        // The client would size its work buffers for no samples at all.
        if (setup.maxSamplesPerBlock < 1 || ! isServableRate (setup.sampleRate))
            return Steinberg::kInvalidArgument;
        auto prepared = setup;
        prepared.maxSamplesPerBlock = std::min (setup.maxSamplesPerBlock, maxPreparedBlock);
        const auto result = processor->setupProcessing (prepared);
        if (result == Steinberg::kResultOk)
        {
            maxBlock = prepared.maxSamplesPerBlock;
            sampleSize = prepared.symbolicSampleSize;
            sampleRate = prepared.sampleRate;
        }
        return result;
    }

    Steinberg::tresult PLUGIN_API setProcessing (Steinberg::TBool state) override { return processor->setProcessing (state); }
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) override
    {
        if (data.numSamples < 0)
            return Steinberg::kInvalidArgument;
        if (! active)
        {
            silenceOutputs (data);
            return Steinberg::kResultFalse;
        }
        if (sampleSize == Steinberg::Vst::kSample64)
            return processInPieces (data, inputs64, outputs64);
        return processInPieces (data, inputs32, outputs32);
    }

    Steinberg::tresult PLUGIN_API connect (Steinberg::Vst::IConnectionPoint* other) override
    {
        const auto result = connection->connect (ConnectionPeers::behind (other));
        // To the host-facing controller itself, or through the host's proxy to it.
        if (other != nullptr)
            other->notify (Steinberg::owned (new NumberMessage (ConnectionPeers::tokenKey, static_cast<Steinberg::int64> (token))));
        return result;
    }

    Steinberg::tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint* other) override
    {
        const auto result = connection->disconnect (ConnectionPeers::behind (other));
        ConnectionPeers::disconnected (this);
        return result;
    }

    // The framework's component acts on one message only: the one naming its controller. It is
    // handed that message, remade, once it names the controller this component is connected with
    // (see ConnectionPeers); every other message is refused.
    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override
    {
        if (message == nullptr)
            return Steinberg::kInvalidArgument;
        Steinberg::int64 address = 0;
        if (! NumberMessage::read (message, ConnectionPeers::controllerKey, address))
            return Steinberg::kResultFalse;
        return ConnectionPeers::offer (token, address);
    }

    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override { return requirements->getProcessContextRequirements(); }

private:
    friend class ReferenceCount;

    // Takes over the references the caller holds; the unit info may be null.
    HostFacingComponent (Steinberg::Vst::IComponent* componentIn, Steinberg::Vst::IAudioProcessor* processorIn,
                         Steinberg::Vst::IConnectionPoint* connectionIn, Steinberg::Vst::IProcessContextRequirements* requirementsIn,
                         Steinberg::Vst::IUnitInfo* unitInfoIn)
        : ForwardedUnitInfo (unitInfoIn), component (componentIn), processor (processorIn), connection (connectionIn), requirements (requirementsIn)
    {
        ConnectionPeers::enterComponent (this, connection, token);
        readArrangement();
    }

    ~HostFacingComponent()
    {
        ConnectionPeers::leave (this);
        releaseEach ({ requirements, connection, processor, component });
    }

    // Speakers the SDK defines take the low 50 bits. The client's conversion of any other speaker
    // overflows (the top bit as a signed number), and no such speaker is a layout it could take.
    static bool isArrangementList (const Steinberg::Vst::SpeakerArrangement* arrangements, Steinberg::int32 count)
    {
        constexpr Steinberg::Vst::SpeakerArrangement definedSpeakers = (Steinberg::Vst::SpeakerArrangement { 1 } << 50) - 1;
        if (count < 0 || (count > 0 && arrangements == nullptr))
            return false;
        return std::all_of (arrangements, arrangements + count,
                            [] (Steinberg::Vst::SpeakerArrangement arrangement) { return (arrangement & ~definedSpeakers) == 0; });
    }

    static bool isServableRate (double rate) { return std::isfinite (rate) && rate >= lowestRate && rate <= highestRate; }

    // Every output channel the host passed, silent.
    static void silenceOutputs (Steinberg::Vst::ProcessData& data)
    {
        if (data.outputs == nullptr)
            return;
        for (Steinberg::int32 bus = 0; bus < data.numOutputs; ++bus)
        {
            if (data.symbolicSampleSize == Steinberg::Vst::kSample64)
                silence<Steinberg::Vst::Sample64> (data.outputs[bus], data.numSamples);
            else
                silence<Steinberg::Vst::Sample32> (data.outputs[bus], data.numSamples);
        }
    }

    template <typename Sample>
    static void silence (Steinberg::Vst::AudioBusBuffers& bus, Steinberg::int32 numSamples)
    {
        auto* const channels = channelsOf (bus, static_cast<Sample*> (nullptr));
        bus.silenceFlags = 0;
        for (Steinberg::int32 ch = 0; ch < bus.numChannels; ++ch)
        {
            if (channels != nullptr && channels[ch] != nullptr)
                std::fill (channels[ch], channels[ch] + numSamples, Sample {});
            if (ch < 64)
                bus.silenceFlags |= Steinberg::uint64 { 1 } << ch;
        }
    }

    std::vector<int> arrangedChannels (Steinberg::Vst::BusDirection dir)
    {
        const auto buses = std::max (component->getBusCount (Steinberg::Vst::kAudio, dir), Steinberg::int32 { 0 });
        std::vector<int> channels (static_cast<size_t> (buses), 0);
        for (Steinberg::int32 bus = 0; bus < buses; ++bus)
        {
            Steinberg::Vst::SpeakerArrangement arrangement = 0;
            if (processor->getBusArrangement (dir, bus, arrangement) == Steinberg::kResultTrue)
                channels[static_cast<size_t> (bus)] = Steinberg::Vst::SpeakerArr::getChannelCount (arrangement);
        }
        return channels;
    }

    void readArrangement()
    {
        const auto in = arrangedChannels (Steinberg::Vst::kInput);
        const auto out = arrangedChannels (Steinberg::Vst::kOutput);
        inputs32.arrange (in);
        inputs64.arrange (in);
        outputs32.arrange (out);
        outputs64.arrange (out);
    }

    template <typename Sample>
    Steinberg::tresult processInPieces (Steinberg::Vst::ProcessData& data, BusView<Sample>& ins, BusView<Sample>& outs)
    {
        auto piece = data;
        piece.numInputs = ins.bind (data.inputs, data.numInputs);
        piece.numOutputs = outs.bind (data.outputs, data.numOutputs);

        Steinberg::Vst::ProcessContext context {};
        Steinberg::tresult result = Steinberg::kResultOk;
        Steinberg::int32 offset = 0;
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
        } while (offset < data.numSamples && result == Steinberg::kResultOk);

        if (piece.numOutputs > 0)
            outs.finish (data.outputs, data.numSamples);
        return result;
    }

    Steinberg::Vst::ProcessContext advancedContext (const Steinberg::Vst::ProcessContext& context, Steinberg::int32 offset) const
    {
        using Context = Steinberg::Vst::ProcessContext;
        auto advanced = context;
        advanced.projectTimeSamples += offset;
        if ((context.state & Context::kContTimeValid) != 0)
            advanced.continousTimeSamples += offset;
        if ((context.state & Context::kProjectTimeMusicValid) != 0 && (context.state & Context::kTempoValid) != 0 && sampleRate > 0.0)
            advanced.projectTimeMusic += offset / sampleRate * context.tempo / 60.0;
        return advanced;
    }

    ReferenceCount references;
    Steinberg::Vst::IComponent* const component;
    Steinberg::Vst::IAudioProcessor* const processor;
    Steinberg::Vst::IConnectionPoint* const connection;
    Steinberg::Vst::IProcessContextRequirements* const requirements;
    // What the controller this component is connected with knows it by (see ConnectionPeers).
    const std::uint64_t token = ConnectionPeers::newToken();

    BusView<Steinberg::Vst::Sample32> inputs32, outputs32;
    BusView<Steinberg::Vst::Sample64> inputs64, outputs64;
    // The client's work buffers grow with the block it is prepared for (5.6 GB at 2^24 samples,
    // and an allocation failure at 2^31 - 1). 8192 is the largest block the common hosts offer
    // (Ardour's largest buffer size); a longer block goes through in pieces of this size, at a
    // cost of one extra call per 8192 samples.
    static constexpr Steinberg::int32 maxPreparedBlock = 8192;
    // The rates the chain serves, measured with the startup preset and a spoken voice: output
    // stays bounded (peaks near 1) from 0.1 Hz to 1.9 MHz; at 2 MHz it peaks at 86, at 3 MHz 213,
    // at 20 MHz millions, and 1 GHz aborts in the convolution engine. Below 1 Hz preparing slows
    // with the rate (2.6 s at 0.001 Hz) and at 1e-10 Hz never ends. The bounds keep a margin from
    // both edges and still take every rate a host uses (8-768 kHz) and the validator's 1234.5678 Hz
    // and 1234567.8 Hz.
    static constexpr double lowestRate = 1000.0;
    static constexpr double highestRate = 1.5e6;

    // The client prepares for 1024 samples at 44.1 kHz until the host sets up processing.
    Steinberg::int32 maxBlock = 1024;
    Steinberg::int32 sampleSize = Steinberg::Vst::kSample32;
    double sampleRate = 44100.0;
    // Set and read on the host's set-up thread and its process thread.
    std::atomic<bool> active { false };
};
} // namespace tolvo::vst3
