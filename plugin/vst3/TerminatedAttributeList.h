#pragma once

#include "plugin/vst3/ReferenceCount.h"
#include "plugin/vst3/SdkInterfaces.h"

namespace tolvo::vst3
{
// A host's attribute list as the framework is handed it: every call goes through, except that a
// text read always ends inside the caller's buffer. The SDK's own attribute list fills the buffer
// without a terminator when a text has as many units as the buffer or more, and the framework
// reads a track's name from its 128-unit buffer up to the terminator, past the end of its stack.
class TerminatedAttributeList final : public Steinberg::Vst::IAttributeList
{
public:
    // Holds its own reference to the host's list.
    explicit TerminatedAttributeList (Steinberg::Vst::IAttributeList& hostList) : host (hostList) { host.addRef(); }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::Vst::IAttributeList_iid))
            return references.answer (static_cast<Steinberg::Vst::IAttributeList*> (this), obj);
        return refuse (obj);
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override { return references.release (this); }

    Steinberg::tresult PLUGIN_API getString (AttrID id, Steinberg::Vst::TChar* string, Steinberg::uint32 sizeInBytes) override
    {
        const auto units = sizeInBytes / sizeof (Steinberg::Vst::TChar);
        if (string == nullptr || units == 0)
            return Steinberg::kInvalidArgument;
        const auto result = host.getString (id, string, sizeInBytes);
        string[units - 1] = 0;
        return result;
    }

    Steinberg::tresult PLUGIN_API setInt (AttrID id, Steinberg::int64 value) override { return host.setInt (id, value); }
    Steinberg::tresult PLUGIN_API getInt (AttrID id, Steinberg::int64& value) override { return host.getInt (id, value); }
    Steinberg::tresult PLUGIN_API setFloat (AttrID id, double value) override { return host.setFloat (id, value); }
    Steinberg::tresult PLUGIN_API getFloat (AttrID id, double& value) override { return host.getFloat (id, value); }

    Steinberg::tresult PLUGIN_API setString (AttrID id, const Steinberg::Vst::TChar* string) override
    {
        return host.setString (id, string);
    }

    Steinberg::tresult PLUGIN_API setBinary (AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override
    {
        return host.setBinary (id, data, sizeInBytes);
    }

    Steinberg::tresult PLUGIN_API getBinary (AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override
    {
        return host.getBinary (id, data, sizeInBytes);
    }

private:
    friend class ReferenceCount;
    ~TerminatedAttributeList() { host.release(); }

    ReferenceCount references;
    Steinberg::Vst::IAttributeList& host;
};
} // namespace tolvo::vst3
