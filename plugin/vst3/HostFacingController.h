#pragma once

#include "plugin/vst3/CheckedState.h"
#include "plugin/vst3/ConnectionPeers.h"
#include "plugin/vst3/ForwardedUnitInfo.h"
#include "plugin/vst3/GuardedComponentHandler.h"
#include "plugin/vst3/HostStateCall.h"
#include "plugin/vst3/NumberMessage.h"
#include "plugin/vst3/ReferenceCount.h"
#include "plugin/vst3/SdkInterfaces.h"
#include "plugin/vst3/TerminatedAttributeList.h"

#include <atomic>
#include <vector>

namespace tolvo::vst3
{
// The framework's edit controller as the host sees it. Every call goes straight through, except
// that the host's state calls are marked on their thread while they run, the framework is given a
// GuardedComponentHandler in front of the host's handler, and a connection to a host-facing
// component is made to the framework's component behind it. It stands in front of the
// framework's controller so that the framework cannot call back into the host's component handler
// from inside the host's own state calls, or later because of them, but for the one notice a sync
// needs (see setComponentState and GuardedComponentHandler), and it answers queryInterface only
// with itself (see HostFacingFactory).
class HostFacingController final : public Steinberg::Vst::IEditController,
                                   public Steinberg::Vst::IEditController2,
                                   public Steinberg::Vst::IConnectionPoint,
                                   public Steinberg::Vst::IMidiMapping,
                                   public Steinberg::Vst::ChannelContext::IInfoListener,
                                   public ForwardedUnitInfo
{
public:
    // The controller in front of `made`, an object of the class `classId`, or null when `made` is
    // not an edit controller.
    static Steinberg::FUnknown* wrap (Steinberg::FUnknown* made, Steinberg::FIDString classId)
    {
        using namespace Steinberg::Vst;
        auto* controller = queryAs<IEditController> (made, IEditController_iid);
        auto* connection = queryAs<IConnectionPoint> (made, IConnectionPoint_iid);
        if (controller != nullptr && connection != nullptr)
            return static_cast<IEditController*> (
                new HostFacingController (controller, connection, queryAs<IEditController2> (made, IEditController2_iid),
                                          queryAs<IUnitInfo> (made, IUnitInfo_iid), queryAs<IMidiMapping> (made, IMidiMapping_iid),
                                          queryAs<ChannelContext::IInfoListener> (made, ChannelContext::IInfoListener_iid),
                                          selfAddress (made, classId)));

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
    Steinberg::tresult PLUGIN_API terminate() override
    {
        retireGuard();
        // Handed to its component after this, the ended framework controller would listen to the
        // processor and never stop.
        ConnectionPeers::disconnected (this);
        return controller->terminate();
    }

    // JUCE 7.0.5's controller calls restartComponent (kParamValuesChanged) from inside every
    // setComponentState, on the caller's thread. That notice reaches the host at once, inside this
    // call, only when the call is the first to sync the controller with the state the component
    // already runs; in every other case it ends at the guard (see GuardedComponentHandler):
    // - Ardour 7.3 builds its controls at each parameter's declared default and, once after
    //   connecting the two, hands the controller the component's own state (component getState,
    //   then this call) holding no lock, and reads nothing back after it: without the notice its
    //   controls, automation lanes and saved port values kept the declared defaults, not the
    //   values the startup preset set, and a Write pass recorded those.
    // - Its preset load holds its process lock across the component's setState and this call with
    //   the same bytes, and its restartComponent waits for that lock: passed on, the notice would
    //   hang it. It reads every value back itself after a load (its session load too, without the
    //   lock), so the notice is not needed there; a host that holds a lock across its very first
    //   load is spared the same way.
    // - When a preset's chunks leave the controller unsynced (no component state among them), its
    //   load syncs again with the component's own state, still holding the lock. So a sync passes
    //   its notice on only the first time.
    // A load is told from a sync by the bytes the component's setState took on this thread just
    // before (see StateLoadOnThisThread).
    Steinberg::tresult PLUGIN_API setComponentState (Steinberg::IBStream* state) override
    {
        const ScopedHostStateCall inStateCall;
        const StateLoadOnThisThread::ControllerSync sync;
        // The framework's controller reads nothing from the stream: it takes every parameter
        // value from the processor it shares with the component. A state the component refused
        // left those values as they were, and is answered as refused here too.
        return takeCheckedState (state, [&] (ByteStream* checked, const std::vector<char>& handedOver)
        {
            const auto firstSync = ! sync.completesALoad (handedOver) && ! synced.exchange (true);
            const ScopedHostStateCall notices (firstSync ? ScopedHostStateCall::Notices::passedOn
                                                         : ScopedHostStateCall::Notices::dropped);
            const auto result = controller->setComponentState (checked);
            // The framework's controller answers with the SDK base class's kNotImplemented.
            // Ardour 7.3 reads the parameters back after a preset load only on a kResultOk, and
            // gets no notice from inside the load, so without this its mixer strip kept the values
            // from before the load. The controller has taken the state, so say so.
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
        retireGuard();
        guarded = handler != nullptr ? Steinberg::owned (new GuardedComponentHandler (handler)) : nullptr;
        return controller->setComponentHandler (guarded);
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
        const auto result = connection->disconnect (ConnectionPeers::behind (other));
        ConnectionPeers::disconnected (this);
        return result;
    }

    // The framework's controller takes no message from its component, and of the host's only the
    // SDK's text message, which it ignores; it reads that message's text as the track name is read
    // (see TerminatedAttributeList) and its attribute list without a check. So no message reaches
    // it: the one taken here is a host-facing component's token, which stays here (see
    // ConnectionPeers).
    Steinberg::tresult PLUGIN_API notify (Steinberg::Vst::IMessage* message) override
    {
        if (message == nullptr)
            return Steinberg::kInvalidArgument;
        Steinberg::int64 token = 0;
        if (! NumberMessage::read (message, ConnectionPeers::tokenKey, token))
            return Steinberg::kResultFalse;
        return ConnectionPeers::hold (this, static_cast<std::uint64_t> (token));
    }

    Steinberg::tresult PLUGIN_API getMidiControllerAssignment (Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                               Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                               Steinberg::Vst::ParamID& id) override
    {
        return midiMapping->getMidiControllerAssignment (busIndex, channel, midiControllerNumber, id);
    }

    // The track's name and colour, which the framework hands the plug-in.
    Steinberg::tresult PLUGIN_API setChannelContextInfos (Steinberg::Vst::IAttributeList* list) override
    {
        if (list == nullptr)
            return infoListener->setChannelContextInfos (nullptr);
        const auto terminated = Steinberg::owned (new TerminatedAttributeList (*list));
        return infoListener->setChannelContextInfos (terminated.get());
    }

private:
    friend class ReferenceCount;

    // Takes over the references the caller holds; the four after the connection may be null.
    HostFacingController (Steinberg::Vst::IEditController* controllerIn, Steinberg::Vst::IConnectionPoint* connectionIn,
                          Steinberg::Vst::IEditController2* controller2In, Steinberg::Vst::IUnitInfo* unitInfoIn,
                          Steinberg::Vst::IMidiMapping* midiMappingIn, Steinberg::Vst::ChannelContext::IInfoListener* infoListenerIn,
                          std::uintptr_t frameworkAddress)
        : ForwardedUnitInfo (unitInfoIn),
          controller (controllerIn),
          connection (connectionIn),
          controller2 (controller2In),
          midiMapping (midiMappingIn),
          infoListener (infoListenerIn)
    {
        ConnectionPeers::enterController (this, connection, frameworkAddress);
    }

    // The address the framework's controller names itself by in the message it sends its
    // component: the object it answers for its own class ID. 0 when it answers none.
    static std::uintptr_t selfAddress (Steinberg::FUnknown* made, Steinberg::FIDString classId)
    {
        void* self = nullptr;
        if (classId == nullptr || made->queryInterface (classId, &self) != Steinberg::kResultOk || self == nullptr)
            return 0;
        // The answer is the same object as `made`, and holds a reference on it.
        made->release();
        return reinterpret_cast<std::uintptr_t> (self);
    }

    // The guards are given back after the framework's controller, as the members go.
    ~HostFacingController()
    {
        retireGuard();
        ConnectionPeers::leave (this);
        releaseEach ({ infoListener, midiMapping, controller2, connection, controller });
    }

    // The framework reads its handler without a reference of its own (JUCE's setComponentState
    // calls it through a bare pointer) and may be calling it on another thread, or from its
    // message thread, while the host replaces it: a guard released then was freed while the
    // framework called it. So a guard the host let go of stays, detached, until this controller
    // goes; one small object for each handler a host ever set.
    void retireGuard()
    {
        if (guarded == nullptr)
            return;
        guarded->detach();
        retired.push_back (std::move (guarded));
    }

    ReferenceCount references;
    Steinberg::Vst::IEditController* const controller;
    Steinberg::Vst::IConnectionPoint* const connection;
    Steinberg::Vst::IEditController2* const controller2;
    Steinberg::Vst::IMidiMapping* const midiMapping;
    Steinberg::Vst::ChannelContext::IInfoListener* const infoListener;
    // The handler in front of the host's current one, and those in front of handlers the host let
    // go of; set and cleared on the host's thread.
    Steinberg::IPtr<GuardedComponentHandler> guarded;
    std::vector<Steinberg::IPtr<GuardedComponentHandler>> retired;
    // Whether the controller was synced with the component's own state once (see setComponentState).
    std::atomic<bool> synced { false };
};
} // namespace tolvo::vst3
