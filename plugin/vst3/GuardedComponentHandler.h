#pragma once

#include "plugin/vst3/HostStateCall.h"
#include "plugin/vst3/ReferenceCount.h"
#include "plugin/vst3/SdkInterfaces.h"

#include <atomic>

namespace tolvo::vst3
{
// The component handler the framework's controller is given in place of the host's. No call the
// framework makes on the thread of a host state call while it runs reaches the host later, or
// from another thread, because of that call: a host that re-reads its controls on a late notice
// re-reads a controller that lags the values it has just set itself, and writes the old ones back
// into its controls and its processor (Ardour 7.3 did, after preset loads); a notice from the
// framework's own thread also writes the host's parameter containers while its GUI thread does,
// and one waiting for a lock the host holds while it disconnects the plug-in, which waits for
// that thread, hangs the host.
// - Every call made on the thread of a host state call while it runs ends here (edits and the
//   dirty mark among them: the host made the change itself), except a restart notice the call
//   lets through (see HostFacingController::setComponentState): that reaches the host at once,
//   inside the call and on its thread.
// - Every other call goes straight on.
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
    // into it is running. This never waits for such a call: one from another thread (an edit from
    // the editor) may be waiting for a lock the host holds while it lets go.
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
        if (insideHostStateCall() && ! ScopedHostStateCall::passesNoticesOnThisThread())
            return Steinberg::kResultOk;
        return reachHost ([&] { return host->restartComponent (flags); });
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
        return insideHostStateCall() ? instead : reachHost (call, instead);
    }

    // `call` made on the host's handler, unless the host let go of it: then `instead`.
    template <typename Call, typename Result = Steinberg::tresult>
    Result reachHost (Call&& call, Result instead = Steinberg::kResultOk)
    {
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

    // Calls into the host's handler now running, and whether the host has let go of it.
    static constexpr Steinberg::uint32 letGo = 1u << 31;
    std::atomic<Steinberg::uint32> calls { 0 };
    std::atomic<bool> hostGivenBack { false };

    ReferenceCount references;
    Steinberg::Vst::IComponentHandler* const host;
    Steinberg::Vst::IComponentHandler2* const host2;
    Steinberg::Vst::IComponentHandler3* const host3;
};
} // namespace tolvo::vst3
