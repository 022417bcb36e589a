#pragma once

#include "plugin/vst3/HostStateCall.h"
#include "plugin/vst3/ReferenceCount.h"
#include "plugin/vst3/SdkInterfaces.h"

namespace tolvo::vst3
{
// The component handler the framework's controller is given in place of the host's. Ardour 7.3
// loads a preset by calling the controller's setComponentState while holding a lock, and the
// framework calls restartComponent (kParamValuesChanged) from inside that call; Ardour's handler
// waits for the same lock, and Ardour hangs. Ardour reads every parameter itself once
// setComponentState returns kResultOk (which the host-facing controller sees to), as a host must
// after restoring a state, so a notice from inside the host's own state call tells it nothing
// new. Such calls, made on the thread of a host state call while it runs, end here; every other
// call goes on to the host's handler.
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

    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.release (this); }

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override
    {
        return insideHostStateCall() ? Steinberg::kResultOk : host->beginEdit (id);
    }

    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        return insideHostStateCall() ? Steinberg::kResultOk : host->performEdit (id, value);
    }

    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override
    {
        return insideHostStateCall() ? Steinberg::kResultOk : host->endEdit (id);
    }

    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        return insideHostStateCall() ? Steinberg::kResultOk : host->restartComponent (flags);
    }

    Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool state) override
    {
        return insideHostStateCall() ? Steinberg::kResultOk : host2->setDirty (state);
    }

    Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString name) override
    {
        return insideHostStateCall() ? Steinberg::kResultOk : host2->requestOpenEditor (name);
    }

    Steinberg::tresult PLUGIN_API startGroupEdit() override
    {
        return insideHostStateCall() ? Steinberg::kResultOk : host2->startGroupEdit();
    }

    Steinberg::tresult PLUGIN_API finishGroupEdit() override
    {
        return insideHostStateCall() ? Steinberg::kResultOk : host2->finishGroupEdit();
    }

    Steinberg::Vst::IContextMenu* PLUGIN_API createContextMenu (Steinberg::IPlugView* view, const Steinberg::Vst::ParamID* id) override
    {
        return insideHostStateCall() ? nullptr : host3->createContextMenu (view, id);
    }

private:
    friend class ReferenceCount;

    ~GuardedComponentHandler()
    {
        releaseEach ({ host3, host2, host });
    }

    static bool insideHostStateCall() { return hostStateCallsOnThisThread > 0; }


    ReferenceCount references;
    Steinberg::Vst::IComponentHandler* const host;
    Steinberg::Vst::IComponentHandler2* const host2;
    Steinberg::Vst::IComponentHandler3* const host3;
};
} // namespace tolvo::vst3
