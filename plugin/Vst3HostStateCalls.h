#pragma once

// The VST3 boundary's shared pieces: interface look-up and reference counting for the objects it
// puts in front of the framework's, and the component handler that keeps the framework from
// calling back into the host from inside the host's own state calls. Apart from the boundary
// itself, only the direct-host test includes this, to check the handler on its own.

// The SDK's own headers shadow names, which our warning flags report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/vst/ivstcontextmenu.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#pragma GCC diagnostic pop

#include <atomic>
#include <initializer_list>

namespace tolvo::vst3
{
template <typename Interface>
Interface* queryAs (Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    void* found = nullptr;
    return object->queryInterface (iid, &found) == Steinberg::kResultOk ? static_cast<Interface*> (found) : nullptr;
}

// The one reference count shared by every interface an object hands out; the object deletes
// itself on its last release.
class ReferenceCount
{
public:
    Steinberg::uint32 add() { return ++count; }

    template <typename Owner>
    Steinberg::uint32 release (Owner* owner)
    {
        const auto remaining = --count;
        if (remaining == 0)
            delete owner;
        return remaining;
    }

    // What queryInterface does on a match: hands out `face` with the reference it carries.
    template <typename Interface>
    Steinberg::tresult answer (Interface* face, void** obj)
    {
        add();
        *obj = face;
        return Steinberg::kResultOk;
    }

private:
    std::atomic<Steinberg::uint32> count { 1 };
};

// What queryInterface does for an interface the object does not answer: leaves the caller no pointer.
inline Steinberg::tresult refuse (void** obj)
{
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

// Releases every reference held, skipping interfaces that were never found.
inline void releaseEach (std::initializer_list<Steinberg::FUnknown*> held)
{
    for (auto* object : held)
        if (object != nullptr)
            object->release();
}

// How many of the host's state calls (component setState, controller setComponentState and
// setState) are running on this thread.
inline thread_local int hostStateCallsOnThisThread = 0;

class ScopedHostStateCall
{
public:
    ScopedHostStateCall() { ++hostStateCallsOnThisThread; }
    ~ScopedHostStateCall() { --hostStateCallsOnThisThread; }
    ScopedHostStateCall (const ScopedHostStateCall&) = delete;
    ScopedHostStateCall& operator= (const ScopedHostStateCall&) = delete;
};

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
