#pragma once

#include "plugin/vst3/ReferenceCount.h"
#include "plugin/vst3/SdkInterfaces.h"

#include <cstring>

namespace tolvo::vst3
{
// A connection message carrying one number under one name, which is also its ID: the one the
// framework's controller sends its component, made anew by the boundary around an address it has
// checked, and the one the host-facing component sends its controller (see ConnectionPeers). The
// framework's component takes the number in the first as the address of its controller,
// unchecked: a host that relays messages between processes, or forges one, could hand it any
// number or no attribute list at all, and the component then crashed. Only the one attribute is
// answered.
class NumberMessage final : public Steinberg::Vst::IMessage,
                            public Steinberg::Vst::IAttributeList
{
public:
    // `keyIn` must outlive the message (the names are constants).
    NumberMessage (const char* keyIn, Steinberg::int64 numberIn) : key (keyIn), number (numberIn) {}

    // The number a host's `message` carries under `key`, if it carries one.
    static bool read (Steinberg::Vst::IMessage* message, const char* key, Steinberg::int64& number)
    {
        auto* const attributes = message != nullptr ? message->getAttributes() : nullptr;
        return attributes != nullptr && attributes->getInt (key, number) == Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::Vst::IMessage_iid))
            return references.answer (static_cast<Steinberg::Vst::IMessage*> (this), obj);
        if (iidEqual (queried, Steinberg::Vst::IAttributeList_iid))
            return references.answer (static_cast<Steinberg::Vst::IAttributeList*> (this), obj);
        return refuse (obj);
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.release (this); }

    Steinberg::FIDString PLUGIN_API getMessageID() override { return key; }
    void PLUGIN_API setMessageID (Steinberg::FIDString) override {}
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return this; }

    Steinberg::tresult PLUGIN_API getInt (AttrID id, Steinberg::int64& value) override
    {
        if (id == nullptr || std::strcmp (id, key) != 0)
            return Steinberg::kResultFalse;
        value = number;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setInt (AttrID, Steinberg::int64) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API setFloat (AttrID, double) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API getFloat (AttrID, double&) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API setString (AttrID, const Steinberg::Vst::TChar*) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API getString (AttrID, Steinberg::Vst::TChar*, Steinberg::uint32) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API setBinary (AttrID, const void*, Steinberg::uint32) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API getBinary (AttrID, const void*&, Steinberg::uint32&) override { return Steinberg::kResultFalse; }

private:
    friend class ReferenceCount;
    ~NumberMessage() = default;

    ReferenceCount references;
    const char* const key;
    const Steinberg::int64 number;
};
} // namespace tolvo::vst3
