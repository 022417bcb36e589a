#pragma once

#include "plugin/vst3/HostStateCall.h"
#include "plugin/vst3/ReferenceCount.h"
#include "plugin/vst3/SdkInterfaces.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace tolvo::vst3
{
// The component handler the framework's controller is given in place of the host's. Ardour 7.3
// loads a preset by calling the controller's setComponentState while holding a lock, and the
// framework calls restartComponent (kParamValuesChanged) from inside that call; Ardour's handler
// waits for the same lock, and Ardour hangs. So no call made on the thread of a host state call
// while it runs reaches the host then.
// Edits and the dirty mark from inside a state call end here: the host made the change itself.
// A restart notice is held back and handed to the host once its state call has returned, from the
// framework's message thread, as the framework hands on the restarts it makes off that thread:
// Ardour 7.3 hands the controller the component's state once after connecting them (no lock
// held then) and reads the parameters back only on kParamValuesChanged, so without the notice its
// controls, automation lanes and saved port values kept the declared defaults, not the values
// the startup preset set, and a Write pass recorded those. A host holding a lock across its state
// calls gets the notice on another thread once it lets go. Every other call goes straight on.
class GuardedComponentHandler final : public Steinberg::Vst::IComponentHandler,
                                      public Steinberg::Vst::IComponentHandler2,
                                      public Steinberg::Vst::IComponentHandler3
{
public:
    // Holds its own reference to the host's handler.
    explicit GuardedComponentHandler (Steinberg::Vst::IComponentHandler* hostHandler)
        : host (hostHandler),
          host2 (queryAs<Steinberg::Vst::IComponentHandler2> (hostHandler, Steinberg::Vst::IComponentHandler2_iid)),
          host3 (queryAs<Steinberg::Vst::IComponentHandler3> (hostHandler, Steinberg::Vst::IComponentHandler3_iid))
    {
        host->addRef();
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::Vst::IComponentHandler_iid))
            return references.answer (static_cast<Steinberg::Vst::IComponentHandler*> (this), obj);
        if (host2 != nullptr && iidEqual (queried, Steinberg::Vst::IComponentHandler2_iid))
            return references.answer (static_cast<Steinberg::Vst::IComponentHandler2*> (this), obj);
        if (host3 != nullptr && iidEqual (queried, Steinberg::Vst::IComponentHandler3_iid))
            return references.answer (static_cast<Steinberg::Vst::IComponentHandler3*> (this), obj);
        // The framework asks for nothing else; handing out the host's own objects would let calls
        // past the guard.
        return refuse (obj);
    }

    // The host has let go of its handler (it set another, or none, or ended the controller):
    // nothing reaches it after this, and the references to it are given back as soon as no call
    // into it is running. This never waits for such a call: one handing on a notice from another
    // thread may be waiting for a lock the host holds while it lets go.
    void detach()
    {
        // Nothing running and not let go before: no call will give the references back.
        if (calls.fetch_or (letGo) == 0)
            giveBackHost();
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.release (this); }

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override
    {
        return callHost ([&] { return host->beginEdit (id); });
    }

    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        return callHost ([&] { return host->performEdit (id, value); });
    }

    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override
    {
        return callHost ([&] { return host->endEdit (id); });
    }

    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        if (insideHostStateCall())
        {
            holdBack (flags);
            return Steinberg::kResultOk;
        }
        return callHost ([&] { return host->restartComponent (flags); });
    }

    Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool state) override
    {
        return callHost ([&] { return host2->setDirty (state); });
    }

    Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString name) override
    {
        return callHost ([&] { return host2->requestOpenEditor (name); });
    }

    Steinberg::tresult PLUGIN_API startGroupEdit() override
    {
        return callHost ([&] { return host2->startGroupEdit(); });
    }

    Steinberg::tresult PLUGIN_API finishGroupEdit() override
    {
        return callHost ([&] { return host2->finishGroupEdit(); });
    }

    Steinberg::Vst::IContextMenu* PLUGIN_API createContextMenu (Steinberg::IPlugView* view, const Steinberg::Vst::ParamID* id) override
    {
        return callHost ([&] { return host3->createContextMenu (view, id); }, static_cast<Steinberg::Vst::IContextMenu*> (nullptr));
    }

private:
    friend class ReferenceCount;

    ~GuardedComponentHandler() { giveBackHost(); }

    static bool insideHostStateCall() { return ScopedHostStateCall::isRunningOnThisThread(); }

    // `call` made on the host's handler, unless made from inside a host state call on this thread
    // or after the host let go of the handler: then `instead`.
    template <typename Call, typename Result = Steinberg::tresult>
    Result callHost (Call&& call, Result instead = Steinberg::kResultOk)
    {
        if (insideHostStateCall())
            return instead;
        const auto held = (calls.fetch_add (1) & letGo) == 0;
        const auto result = held ? call() : instead;
        leaveHost();
        return result;
    }

    void leaveHost()
    {
        if (calls.fetch_sub (1) == (letGo | 1))
            giveBackHost();
    }

    void giveBackHost()
    {
        if (! hostGivenBack.exchange (true))
            releaseEach ({ host3, host2, host });
    }

    // The first notice held back since the last was handed on arranges the handing on; later ones
    // join it.
    void holdBack (Steinberg::int32 flags)
    {
        if (flags == 0 || heldBack.fetch_or (flags) != 0)
            return;
        // Each step holds its own reference, given back also when the message is never delivered.
        ScopedHostStateCall::whenDone ([self = Steinberg::IPtr<GuardedComponentHandler> (this)]
        {
            juce::MessageManager::callAsync ([self] { self->handOnHeldBack(); });
        });
    }

    void handOnHeldBack()
    {
        const auto flags = heldBack.exchange (0);
        // A host that runs its event loop from inside a state call gets the notice after that one.
        if (insideHostStateCall())
            holdBack (flags);
        else if (flags != 0)
            callHost ([&] { return host->restartComponent (flags); });
    }

    // Calls into the host's handler now running, and whether the host has let go of it.
    static constexpr Steinberg::uint32 letGo = 1u << 31;
    std::atomic<Steinberg::uint32> calls { 0 };
    std::atomic<bool> hostGivenBack { false };
    std::atomic<Steinberg::int32> heldBack { 0 };

    ReferenceCount references;
    Steinberg::Vst::IComponentHandler* const host;
    Steinberg::Vst::IComponentHandler2* const host2;
    Steinberg::Vst::IComponentHandler3* const host3;
};
} // namespace tolvo::vst3
