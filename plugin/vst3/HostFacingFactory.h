#pragma once

#include "plugin/vst3/HostFacingComponent.h"
#include "plugin/vst3/HostFacingController.h"
#include "plugin/vst3/ReferenceCount.h"
#include "plugin/vst3/SdkInterfaces.h"

namespace tolvo::vst3
{
// The framework's factory, except that every audio component it makes is handed out behind a
// HostFacingComponent, and every edit controller behind a HostFacingController.
// The host-facing objects, this factory included, answer queryInterface only with themselves. Were
// any answer the framework's own object, the host could ask that for the framework's processor and
// process through it around every check of the host-facing component; a process call while
// inactive after a new arrangement then crashed in the framework's mono-to-stereo copy. The
// framework's interfaces that hosts use (unit info, MIDI mapping, channel context) are answered by
// the host-facing object passing each call on.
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
            facing = HostFacingController::wrap (made, cid);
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
