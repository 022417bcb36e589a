#pragma once

// A thin layer at the VST3 boundary, in front of each audio component the framework's client
// makes, that hands the client only process calls it can handle safely. Included only by the file
// that defines the module's entry point.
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
// - The framework's edit controller sits behind a host-facing controller too, so that the
//   framework cannot call back into the host's component handler from inside the host's own state
//   calls (see GuardedComponentHandler).
// - The host-facing objects, factory included, answer queryInterface only with themselves. Were
//   any answer the framework's own object, the host could ask that for the framework's processor
//   and process through it around every check above; a process call while inactive after a new
//   arrangement then crashed in the framework's mono-to-stereo copy. The framework's interfaces
//   that hosts use (unit info, MIDI mapping, channel context) are answered by the host-facing
//   object passing each call on.

// The SDK's own headers shadow names, which our warning flags report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/ivstunits.h>
#pragma GCC diagnostic pop

#include "plugin/Vst3HostStateCalls.h"
#include "plugin/Vst3StateGuard.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace tolvo::vst3
{
inline Steinberg::Vst::Sample32**& channelsOf (Steinberg::Vst::AudioBusBuffers& bus, Steinberg::Vst::Sample32*)
{
    return bus.channelBuffers32;
}

inline Steinberg::Vst::Sample64**& channelsOf (Steinberg::Vst::AudioBusBuffers& bus, Steinberg::Vst::Sample64*)
{
    return bus.channelBuffers64;
}

// One direction's buses as the client is shown them. Storage is sized by the bus arrangement, off
// the audio thread; a process call only points it at the host's channels.
template <typename Sample>
class BusView
{
public:
    void arrange (const std::vector<int>& channelsPerBus)
    {
        arranged = channelsPerBus;
        buses.assign (arranged.size(), Steinberg::Vst::AudioBusBuffers {});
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
    Steinberg::int32 bind (Steinberg::Vst::AudioBusBuffers* host, Steinberg::int32 hostBuses)
    {
        boundBuses = host == nullptr ? 0 : std::clamp (hostBuses, Steinberg::int32 { 0 }, static_cast<Steinberg::int32> (buses.size()));
        for (Steinberg::int32 bus = 0; bus < boundBuses; ++bus)
        {
            const auto index = static_cast<size_t> (bus);
            auto& shown = buses[index];
            shown = host[bus];
            // Fewer channels than arranged go to the client as the host sent them.
            shown.numChannels = std::clamp (host[bus].numChannels, Steinberg::int32 { 0 }, static_cast<Steinberg::int32> (arranged[index]));
            auto* const hostPointers = channelsOf (host[bus], static_cast<Sample*> (nullptr));
            if (hostPointers == nullptr)
                continue;
            std::copy (hostPointers, hostPointers + shown.numChannels, hostChannels.begin() + firstChannel[index]);
            channelsOf (shown, static_cast<Sample*> (nullptr)) = shownChannels.data() + firstChannel[index];
        }
        return boundBuses;
    }

    Steinberg::Vst::AudioBusBuffers* piece (Steinberg::int32 offset)
    {
        for (Steinberg::int32 bus = 0; bus < boundBuses; ++bus)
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
    void finish (Steinberg::Vst::AudioBusBuffers* host, Steinberg::int32 numSamples)
    {
        for (Steinberg::int32 bus = 0; bus < boundBuses; ++bus)
        {
            const auto& shown = buses[static_cast<size_t> (bus)];
            host[bus].silenceFlags = shown.silenceFlags;
            auto* const hostPointers = channelsOf (host[bus], static_cast<Sample*> (nullptr));
            if (hostPointers == nullptr || shown.numChannels <= 0 || host[bus].numChannels <= shown.numChannels)
                continue;
            const auto* source = hostPointers[shown.numChannels - 1];
            for (Steinberg::int32 ch = shown.numChannels; ch < host[bus].numChannels; ++ch)
                if (hostPointers[ch] != nullptr && source != nullptr && hostPointers[ch] != source)
                    std::copy (source, source + numSamples, hostPointers[ch]);
        }
    }

private:
    std::vector<int> arranged, firstChannel;
    std::vector<Steinberg::Vst::AudioBusBuffers> buses;
    std::vector<Sample*> hostChannels, shownChannels;
    Steinberg::int32 boundBuses = 0;
};

// The framework's component and controller find each other, when the host connects them, by asking
// the other side for the framework's private interfaces. The host-facing objects refuse those (the
// host would reach the framework's objects through them), so when the host connects a host-facing
// object to another, the framework's object behind the one is connected to the framework's object
// behind the other. A host that connects the two through proxies of its own is passed through as it
// is: the framework's controller then finds no private interface and sends its component a message
// naming itself, which comes back through the host to the host-facing component's notify.
class ConnectionPeers
{
public:
    static void enter (Steinberg::Vst::IConnectionPoint* facing, Steinberg::Vst::IConnectionPoint* framework)
    {
        const std::lock_guard<std::mutex> hold (lock());
        peers().push_back ({ facing, framework });
    }

    static void leave (Steinberg::Vst::IConnectionPoint* facing)
    {
        const std::lock_guard<std::mutex> hold (lock());
        auto& all = peers();
        all.erase (std::remove_if (all.begin(), all.end(), [facing] (const Peer& peer) { return peer.facing == facing; }), all.end());
    }

    // The framework's connection point behind `point` when that is a host-facing one, else `point`.
    // The framework's one lives as long as the host-facing one, which the host holds for the call.
    static Steinberg::Vst::IConnectionPoint* behind (Steinberg::Vst::IConnectionPoint* point)
    {
        const std::lock_guard<std::mutex> hold (lock());
        for (const auto& peer : peers())
            if (peer.facing == point)
                return peer.framework;
        return point;
    }

private:
    struct Peer
    {
        Steinberg::Vst::IConnectionPoint* facing;
        Steinberg::Vst::IConnectionPoint* framework;
    };

    // Taken only by connection calls and by the host-facing objects' construction and destruction,
    // never on the audio thread.
    static std::mutex& lock()
    {
        static std::mutex instance;
        return instance;
    }

    static std::vector<Peer>& peers()
    {
        static std::vector<Peer> instance;
        return instance;
    }
};

// Unit and program list info as the framework gives it, passed on by a host-facing object (JUCE's
// hosting, among others, asks both the component and the controller for it). Takes over the
// caller's reference to the framework's unit info, which may be null: the owner then refuses it.
class ForwardedUnitInfo : public Steinberg::Vst::IUnitInfo
{
public:
    Steinberg::int32 PLUGIN_API getUnitCount() override { return unitInfo->getUnitCount(); }

    Steinberg::tresult PLUGIN_API getUnitInfo (Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override
    {
        return unitInfo->getUnitInfo (unitIndex, info);
    }

    Steinberg::int32 PLUGIN_API getProgramListCount() override { return unitInfo->getProgramListCount(); }

    Steinberg::tresult PLUGIN_API getProgramListInfo (Steinberg::int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override
    {
        return unitInfo->getProgramListInfo (listIndex, info);
    }

    Steinberg::tresult PLUGIN_API getProgramName (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                  Steinberg::Vst::String128 name) override
    {
        return unitInfo->getProgramName (listId, programIndex, name);
    }

    Steinberg::tresult PLUGIN_API getProgramInfo (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                  Steinberg::Vst::CString attributeId, Steinberg::Vst::String128 attributeValue) override
    {
        return unitInfo->getProgramInfo (listId, programIndex, attributeId, attributeValue);
    }

    Steinberg::tresult PLUGIN_API hasProgramPitchNames (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex) override
    {
        return unitInfo->hasProgramPitchNames (listId, programIndex);
    }

    Steinberg::tresult PLUGIN_API getProgramPitchName (Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                       Steinberg::int16 midiPitch, Steinberg::Vst::String128 name) override
    {
        return unitInfo->getProgramPitchName (listId, programIndex, midiPitch, name);
    }

    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return unitInfo->getSelectedUnit(); }
    Steinberg::tresult PLUGIN_API selectUnit (Steinberg::Vst::UnitID unitId) override { return unitInfo->selectUnit (unitId); }

    Steinberg::tresult PLUGIN_API getUnitByBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, Steinberg::int32 busIndex,
                                                Steinberg::int32 channel, Steinberg::Vst::UnitID& unitId) override
    {
        return unitInfo->getUnitByBus (type, dir, busIndex, channel, unitId);
    }

    Steinberg::tresult PLUGIN_API setUnitProgramData (Steinberg::int32 listOrUnitId, Steinberg::int32 programIndex,
                                                      Steinberg::IBStream* data) override
    {
        return unitInfo->setUnitProgramData (listOrUnitId, programIndex, data);
    }

protected:
    explicit ForwardedUnitInfo (Steinberg::Vst::IUnitInfo* framework) : unitInfo (framework) {}
    ~ForwardedUnitInfo() { releaseEach ({ unitInfo }); }

    ForwardedUnitInfo (const ForwardedUnitInfo&) = delete;
    ForwardedUnitInfo& operator= (const ForwardedUnitInfo&) = delete;

    Steinberg::Vst::IUnitInfo* const unitInfo;
};

// The framework's edit controller as the host sees it. Every call goes straight through, except
// that the host's state calls are marked on their thread while they run, the framework is given a
// GuardedComponentHandler in front of the host's handler, and a connection to a host-facing
// component is made to the framework's component behind it.
class HostFacingController final : public Steinberg::Vst::IEditController,
                                   public Steinberg::Vst::IEditController2,
                                   public Steinberg::Vst::IConnectionPoint,
                                   public Steinberg::Vst::IMidiMapping,
                                   public Steinberg::Vst::ChannelContext::IInfoListener,
                                   public ForwardedUnitInfo
{
public:
    // The controller in front of `made`, or null when `made` is not an edit controller.
    static Steinberg::FUnknown* wrap (Steinberg::FUnknown* made)
    {
        using namespace Steinberg::Vst;
        auto* controller = queryAs<IEditController> (made, IEditController_iid);
        auto* connection = queryAs<IConnectionPoint> (made, IConnectionPoint_iid);
        if (controller != nullptr && connection != nullptr)
            return static_cast<IEditController*> (
                new HostFacingController (controller, connection, queryAs<IEditController2> (made, IEditController2_iid),
                                          queryAs<IUnitInfo> (made, IUnitInfo_iid), queryAs<IMidiMapping> (made, IMidiMapping_iid),
                                          queryAs<ChannelContext::IInfoListener> (made, ChannelContext::IInfoListener_iid)));

        releaseEach ({ controller, connection });
        return nullptr;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::IPluginBase_iid)
            || iidEqual (queried, Steinberg::Vst::IEditController_iid))
            return references.answer (static_cast<Steinberg::Vst::IEditController*> (this), obj);
        if (controller2 != nullptr && iidEqual (queried, Steinberg::Vst::IEditController2_iid))
            return references.answer (static_cast<Steinberg::Vst::IEditController2*> (this), obj);
        if (iidEqual (queried, Steinberg::Vst::IConnectionPoint_iid))
            return references.answer (static_cast<Steinberg::Vst::IConnectionPoint*> (this), obj);
        if (unitInfo != nullptr && iidEqual (queried, Steinberg::Vst::IUnitInfo_iid))
            return references.answer (static_cast<Steinberg::Vst::IUnitInfo*> (this), obj);
        if (midiMapping != nullptr && iidEqual (queried, Steinberg::Vst::IMidiMapping_iid))
            return references.answer (static_cast<Steinberg::Vst::IMidiMapping*> (this), obj);
        if (infoListener != nullptr && iidEqual (queried, Steinberg::Vst::ChannelContext::IInfoListener_iid))
            return references.answer (static_cast<Steinberg::Vst::ChannelContext::IInfoListener*> (this), obj);
        // The framework's controller offers more, all refused, since each answer would be the
        // framework's own object: its private interfaces (which its component looks for when the
        // two connect; see ConnectionPeers), and FObject and IDependent, the SDK base classes'
        // change notices between their own objects, which no host calls.
        return refuse (obj);
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.release (this); }

    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override { return controller->initialize (context); }
    Steinberg::tresult PLUGIN_API terminate() override { return controller->terminate(); }

    Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override
    {
        const ScopedHostStateCall inStateCall;
        // The framework's controller reads nothing from the stream: it takes every parameter
        // value from the processor it shares with the component. A state the component refused
        // left those values as they were, and is answered as refused here too.
        return takeCheckedState (state, [this] (Steinberg::IBStream* checked)
        {
            const auto result = controller->setComponentState (checked);
            // The framework's controller answers with the SDK base class's kNotImplemented.
            // Ardour 7.3 reads the parameters back only after a kResultOk, and the notice it would
            // otherwise act on is held back above, so without this its mixer strip kept the values
            // from before a preset load. The controller has taken the state, so say so.
            return result == Steinberg::kNotImplemented ? Steinberg::kResultOk : result;
        });
    }

    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override
    {
        const ScopedHostStateCall inStateCall;
        return controller->setState (state);
    }

    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override { return controller->getState (state); }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return controller->getParameterCount(); }

    Steinberg::tresult PLUGIN_API getParameterInfo (Steinberg::int32 index, Steinberg::Vst::ParameterInfo& info) override
    {
        return controller->getParameterInfo (index, info);
    }

    Steinberg::tresult PLUGIN_API getParamStringByValue (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value,
                                                         Steinberg::Vst::String128 text) override
    {
        return controller->getParamStringByValue (id, value, text);
    }

    Steinberg::tresult PLUGIN_API getParamValueByString (Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* text,
                                                         Steinberg::Vst::ParamValue& value) override
    {
        return controller->getParamValueByString (id, text, value);
    }

    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        return controller->normalizedParamToPlain (id, value);
    }

    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plain) override
    {
        return controller->plainParamToNormalized (id, plain);
    }

    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized (Steinberg::Vst::ParamID id) override
    {
        return controller->getParamNormalized (id);
    }

    Steinberg::tresult PLUGIN_API setParamNormalized (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        return controller->setParamNormalized (id, value);
    }

    Steinberg::tresult PLUGIN_API setComponentHandler (Steinberg::Vst::IComponentHandler* handler) override
    {
        if (handler == nullptr)
            return controller->setComponentHandler (nullptr);
        auto* guarded = new GuardedComponentHandler (handler);
        const auto result = controller->setComponentHandler (guarded);
        guarded->release();
        return result;
    }

    Steinberg::IPlugView* PLUGIN_API createView (Steinberg::FIDString name) override { return controller->createView (name); }

    Steinberg::tresult PLUGIN_API setKnobMode (Steinberg::Vst::KnobMode mode) override { return controller2->setKnobMode (mode); }
    Steinberg::tresult PLUGIN_API openHelp (Steinberg::TBool onlyCheck) override { return controller2->openHelp (onlyCheck); }
    Steinberg::tresult PLUGIN_API openAboutBox (Steinberg::TBool onlyCheck) override { return controller2->openAboutBox (onlyCheck); }

    Steinberg::tresult PLUGIN_API connect (Steinberg::Vst::IConnectionPoint* other) override
    {
        return connection->connect (ConnectionPeers::behind (other));
    }

    Steinberg::tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint* other) override
    {
        return connection->disconnect (ConnectionPeers::behind (other));
    }

    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override { return connection->notify (message); }

    Steinberg::tresult PLUGIN_API getMidiControllerAssignment (Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                               Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                               Steinberg::Vst::ParamID& id) override
    {
        return midiMapping->getMidiControllerAssignment (busIndex, channel, midiControllerNumber, id);
    }

    // The track's name and colour, which the framework hands the plug-in.
    Steinberg::tresult PLUGIN_API setChannelContextInfos (Steinberg::Vst::IAttributeList* list) override
    {
        return infoListener->setChannelContextInfos (list);
    }

private:
    friend class ReferenceCount;

    // Takes over the references the caller holds; the last four may be null.
    HostFacingController (Steinberg::Vst::IEditController* controllerIn, Steinberg::Vst::IConnectionPoint* connectionIn,
                          Steinberg::Vst::IEditController2* controller2In, Steinberg::Vst::IUnitInfo* unitInfoIn,
                          Steinberg::Vst::IMidiMapping* midiMappingIn, Steinberg::Vst::ChannelContext::IInfoListener* infoListenerIn)
        : ForwardedUnitInfo (unitInfoIn),
          controller (controllerIn),
          connection (connectionIn),
          controller2 (controller2In),
          midiMapping (midiMappingIn),
          infoListener (infoListenerIn)
    {
        ConnectionPeers::enter (this, connection);
    }

    ~HostFacingController()
    {
        ConnectionPeers::leave (this);
        releaseEach ({ infoListener, midiMapping, controller2, connection, controller });
    }


    ReferenceCount references;
    Steinberg::Vst::IEditController* const controller;
    Steinberg::Vst::IConnectionPoint* const connection;
    Steinberg::Vst::IEditController2* const controller2;
    Steinberg::Vst::IMidiMapping* const midiMapping;
    Steinberg::Vst::ChannelContext::IInfoListener* const infoListener;
};

// The framework's audio component as the host sees it. Every call goes straight through, except
// that process calls are normalised as described at the top of this file, and a connection to a
// host-facing controller is made to the framework's controller behind it.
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
        return takeCheckedState (state, [this] (Steinberg::IBStream* checked) { return component->setState (checked); });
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
        return connection->connect (ConnectionPeers::behind (other));
    }

    Steinberg::tresult PLUGIN_API disconnect (Steinberg::Vst::IConnectionPoint* other) override
    {
        return connection->disconnect (ConnectionPeers::behind (other));
    }

    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override { return connection->notify (message); }

    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override { return requirements->getProcessContextRequirements(); }

private:
    friend class ReferenceCount;

    // Takes over the references the caller holds; the unit info may be null.
    HostFacingComponent (Steinberg::Vst::IComponent* componentIn, Steinberg::Vst::IAudioProcessor* processorIn,
                         Steinberg::Vst::IConnectionPoint* connectionIn, Steinberg::Vst::IProcessContextRequirements* requirementsIn,
                         Steinberg::Vst::IUnitInfo* unitInfoIn)
        : ForwardedUnitInfo (unitInfoIn), component (componentIn), processor (processorIn), connection (connectionIn), requirements (requirementsIn)
    {
        ConnectionPeers::enter (this, connection);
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

// The framework's factory, except that every audio component it makes is handed out behind a
// HostFacingComponent, and every edit controller behind a HostFacingController.
class HostFacingFactory final : public Steinberg::IPluginFactory3
{
public:
    // Takes over the caller's reference.
    explicit HostFacingFactory (Steinberg::IPluginFactory* wrapped)
        : inner (wrapped),
          inner2 (queryAs<Steinberg::IPluginFactory2> (wrapped, Steinberg::IPluginFactory2_iid)),
          inner3 (queryAs<Steinberg::IPluginFactory3> (wrapped, Steinberg::IPluginFactory3_iid))
    {
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::IPluginFactory_iid)
            || (inner2 != nullptr && iidEqual (queried, Steinberg::IPluginFactory2_iid))
            || (inner3 != nullptr && iidEqual (queried, Steinberg::IPluginFactory3_iid)))
            return references.answer (static_cast<Steinberg::IPluginFactory3*> (this), obj);
        // The framework's factory offers no other interface.
        return refuse (obj);
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.release (this); }

    Steinberg::tresult PLUGIN_API createInstance (Steinberg::FIDString cid, Steinberg::FIDString requested, void** obj) override
    {
        const auto result = inner->createInstance (cid, requested, obj);
        if (result != Steinberg::kResultOk || obj == nullptr || *obj == nullptr)
            return result;

        // Every interface pointer is also the object's FUnknown.
        auto* made = static_cast<Steinberg::FUnknown*> (*obj);
        auto* facing = HostFacingComponent::wrap (made);
        if (facing == nullptr)
            facing = HostFacingController::wrap (made);
        made->release();
        // The framework makes nothing else; anything else would reach the host unchecked.
        if (facing == nullptr)
            return refuse (obj);

        const auto answered = facing->queryInterface (requested, obj);
        facing->release();
        return answered;
    }

    Steinberg::tresult PLUGIN_API getFactoryInfo (Steinberg::PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
    Steinberg::int32 PLUGIN_API countClasses() override { return inner->countClasses(); }

    Steinberg::tresult PLUGIN_API getClassInfo (Steinberg::int32 index, Steinberg::PClassInfo* info) override
    {
        return inner->getClassInfo (index, info);
    }

    Steinberg::tresult PLUGIN_API getClassInfo2 (Steinberg::int32 index, Steinberg::PClassInfo2* info) override
    {
        return inner2 != nullptr ? inner2->getClassInfo2 (index, info) : Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API getClassInfoUnicode (Steinberg::int32 index, Steinberg::PClassInfoW* info) override
    {
        return inner3 != nullptr ? inner3->getClassInfoUnicode (index, info) : Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API setHostContext (Steinberg::FUnknown* context) override
    {
        return inner3 != nullptr ? inner3->setHostContext (context) : Steinberg::kNotImplemented;
    }

private:
    friend class ReferenceCount;

    ~HostFacingFactory()
    {
        releaseEach ({ inner3, inner2, inner });
    }

    ReferenceCount references;
    Steinberg::IPluginFactory* const inner;
    Steinberg::IPluginFactory2* const inner2;
    Steinberg::IPluginFactory3* const inner3;
};

// The framework's factory with its audio components behind the process boundary, or nothing when
// there is none. Takes over the caller's reference.
inline Steinberg::IPluginFactory* normaliseProcessCalls (Steinberg::IPluginFactory* factory)
{
    if (factory == nullptr)
        return nullptr;
    return static_cast<Steinberg::IPluginFactory3*> (new HostFacingFactory (factory));
}
} // namespace tolvo::vst3
