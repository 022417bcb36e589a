/*
 * Wraps the framework's VST3 plug-in factory so that each component it creates is handed to the
 * host inside a guard whose setState checks the state before the wrapped component sees it.
 * guardFactory wraps the factory. GuardedFactory::createInstance swaps a freshly made component
 * for a GuardedComponent. GuardedComponent::setState reads the host's stream whole with
 * readWholeStream, tests it with hasSoundWrapperTrailer, and passes the inner component a
 * ByteStream holding exactly those bytes. Every other call is forwarded unchanged. Each wrapper
 * counts its own references through RefCounted, starting at one, so whoever creates it holds the
 * first reference.
 */
#pragma once

// The check at the VST3 boundary that a state stream's trailer is sound before the framework's
// wrapper reads it. Included only by the file that defines the module's entry point.

#include "plugin/StateBlob.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace tolvo::vst3
{
using Steinberg::FUnknownPrivate::iidEqual;

// Reference counting as every VST3 object does it: the object deletes itself on its last release.
template <typename Interface>
class RefCounted : public Interface
{
public:
    virtual ~RefCounted() = default;

    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        // The decremented value is kept rather than reading references again, because after delete
        // this the member no longer exists, and concurrent releases each get their own count.
        const auto remaining = --references;

        if (remaining == 0)
            delete this;

        return remaining;
    }

protected:
    // The caller's reference is added before the pointer is handed out, and the cast yields the
    // pointer for Interface itself.
    Steinberg::tresult answer (void** obj)
    {
        addRef();
        *obj = static_cast<Interface*> (this);
        return Steinberg::kResultOk;
    }

private:
    // Starts at one so a new object is already owned by its creator; setState and guardFactory
    // rely on this.
    std::atomic<Steinberg::uint32> references { 1 };
};

// The checked bytes, handed to the wrapper in place of the host's stream so that it reads
// exactly what was checked.
class ByteStream final : public RefCounted<Steinberg::IBStream>
{
public:
    explicit ByteStream (std::vector<char> content) : bytes (std::move (content)) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        if (iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::IBStream_iid))
            return answer (obj);

        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto available = static_cast<Steinberg::int64> (bytes.size()) - position;
        // The clamp turns a negative request into zero, and available is never negative because
        // seek keeps position within [0, size]. Example: with 10 bytes at position 8, a request
        // for 4096 copies 2.
        const auto count = std::clamp<Steinberg::int64> (numBytes, 0, available);

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));

        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<Steinberg::int32> (count);

        // Reading at the end still succeeds, with zero bytes read; readWholeStream stops on that
        // zero.
        return Steinberg::kResultOk;
    }

    // The stream is read-only, so it reports that nothing was written.
    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;

        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto size = static_cast<Steinberg::int64> (bytes.size());
        // Any mode other than set or current is measured from the end.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : size;

        // The new position must land within [0, size]. Example: with size 10 and a current
        // position of 4, an offset of -5 is refused, while 6 moves to exactly 10.
        if (pos < -base || pos > size - base)
            return Steinberg::kInvalidArgument;

        position = base + pos;

        if (result != nullptr)
            *result = position;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos == nullptr)
            return Steinberg::kInvalidArgument;

        *pos = position;
        return Steinberg::kResultOk;
    }

private:
    std::vector<char> bytes;
    Steinberg::int64 position = 0;
};

// The whole stream from its start, or false when it cannot be read from its start or holds more
// than any state of ours.
inline bool readWholeStream (Steinberg::IBStream& stream, std::vector<char>& bytes)
{
    // The host's stream may not be at its start, so it is rewound first; if the rewind fails,
    // nothing is read.
    if (stream.seek (0, Steinberg::IBStream::kIBSeekSet, nullptr) != Steinberg::kResultOk)
        return false;

    char chunk[4096];

    for (;;)
    {
        Steinberg::int32 numRead = 0;
        const auto status = stream.read (chunk, static_cast<Steinberg::int32> (sizeof (chunk)), &numRead);

        if (numRead > 0)
            bytes.insert (bytes.end(), chunk, chunk + numRead);

        // The check runs after each append, so at most one chunk beyond maxStateStreamBytes is
        // ever held.
        if (bytes.size() > maxStateStreamBytes)
            return false;

        // The loop ends on a read of zero or on a failing status, keeping whatever was read
        // before; a short read that succeeds keeps reading.
        if (numRead <= 0 || status != Steinberg::kResultOk)
            return true;
    }
}

// The framework's component as the host sees it, except that a state whose trailer would make
// the wrapper read past the end of the data is refused and leaves the state as it was.
class GuardedComponent final : public RefCounted<Steinberg::Vst::IComponent>
{
public:
    // Takes over the caller's reference.
    explicit GuardedComponent (Steinberg::Vst::IComponent* wrapped) : inner (wrapped) {}
    // Drops the reference taken over in the constructor.
    ~GuardedComponent() override { inner->release(); }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        // Only these three interfaces are answered by the guard, so the host's setState goes
        // through it; any other interface comes from the wrapped object.
        if (iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::IPluginBase_iid)
            || iidEqual (queried, Steinberg::Vst::IComponent_iid))
            return answer (obj);

        return inner->queryInterface (queried, obj);
    }

    Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override
    {
        if (state == nullptr)
            return Steinberg::kInvalidArgument;

        std::vector<char> bytes;

        // The refusal comes before inner is called, so its state is left untouched.
        if (! readWholeStream (*state, bytes) || ! hasSoundWrapperTrailer (bytes.data(), bytes.size()))
            return Steinberg::kResultFalse;

        // Starts with one reference; if inner keeps the stream it takes its own, and the release
        // below drops ours.
        auto* checked = new ByteStream (std::move (bytes));
        const auto result = inner->setState (checked);
        checked->release();
        return result;
    }

    Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override { return inner->initialize (context); }
    Steinberg::tresult PLUGIN_API terminate() override { return inner->terminate(); }
    Steinberg::tresult PLUGIN_API getControllerClassId (Steinberg::TUID classId) override { return inner->getControllerClassId (classId); }
    Steinberg::tresult PLUGIN_API setIoMode (Steinberg::Vst::IoMode mode) override { return inner->setIoMode (mode); }

    Steinberg::int32 PLUGIN_API getBusCount (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override
    {
        return inner->getBusCount (type, dir);
    }

    Steinberg::tresult PLUGIN_API getBusInfo (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override
    {
        return inner->getBusInfo (type, dir, index, bus);
    }

    Steinberg::tresult PLUGIN_API getRoutingInfo (Steinberg::Vst::RoutingInfo& in, Steinberg::Vst::RoutingInfo& out) override
    {
        return inner->getRoutingInfo (in, out);
    }

    Steinberg::tresult PLUGIN_API activateBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                               Steinberg::int32 index, Steinberg::TBool state) override
    {
        return inner->activateBus (type, dir, index, state);
    }

    Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) override { return inner->setActive (state); }
    Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override { return inner->getState (state); }

private:
    Steinberg::Vst::IComponent* const inner;
};

// The framework's factory, except that every component it makes is handed out guarded.
class GuardedFactory final : public RefCounted<Steinberg::IPluginFactory3>
{
public:
    // Takes over the caller's reference.
    explicit GuardedFactory (Steinberg::IPluginFactory* wrapped) : inner (wrapped)
    {
        // Either query may fail and leave its pointer null; each one that succeeds holds a
        // reference that the destructor releases.
        inner->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&inner2));
        inner->queryInterface (Steinberg::IPluginFactory3_iid, reinterpret_cast<void**> (&inner3));
    }

    ~GuardedFactory() override
    {
        // Releases in the reverse order of acquisition, skipping interfaces the wrapped factory
        // lacked.
        for (Steinberg::FUnknown* held : { static_cast<Steinberg::FUnknown*> (inner3),
                                           static_cast<Steinberg::FUnknown*> (inner2),
                                           static_cast<Steinberg::FUnknown*> (inner) })
            if (held != nullptr)
                held->release();
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID queried, void** obj) override
    {
        // The newer factory interfaces are claimed only when the wrapped factory has them, so the
        // host sees the same capabilities as before.
        if (iidEqual (queried, Steinberg::FUnknown_iid) || iidEqual (queried, Steinberg::IPluginFactory_iid)
            || (inner2 != nullptr && iidEqual (queried, Steinberg::IPluginFactory2_iid))
            || (inner3 != nullptr && iidEqual (queried, Steinberg::IPluginFactory3_iid)))
            return answer (obj);

        return inner->queryInterface (queried, obj);
    }

    Steinberg::tresult PLUGIN_API createInstance (Steinberg::FIDString cid, Steinberg::FIDString requested, void** obj) override
    {
        const auto result = inner->createInstance (cid, requested, obj);

        // Failures and empty results are passed on untouched.
        if (result != Steinberg::kResultOk || obj == nullptr || *obj == nullptr)
            return result;

        // IComponent derives from IPluginBase and FUnknown alone, so one pointer answers all three.
        const bool asComponent = iidEqual (requested, Steinberg::Vst::IComponent_iid);
        const bool asBase = iidEqual (requested, Steinberg::FUnknown_iid) || iidEqual (requested, Steinberg::IPluginBase_iid);

        // Requests for any other interface are returned unguarded.
        if (! asComponent && ! asBase)
            return result;

        auto* made = static_cast<Steinberg::FUnknown*> (*obj);
        Steinberg::Vst::IComponent* component = nullptr;

        // When the object is not a component, it is returned as made.
        if (made->queryInterface (Steinberg::Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != Steinberg::kResultOk
            || component == nullptr)
            return result;

        // Drops the reference from createInstance; the one added by the query above becomes the
        // guard's.
        made->release();
        *obj = static_cast<Steinberg::Vst::IComponent*> (new GuardedComponent (component));
        return result;
    }

    Steinberg::tresult PLUGIN_API getFactoryInfo (Steinberg::PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
    Steinberg::int32 PLUGIN_API countClasses() override { return inner->countClasses(); }

    Steinberg::tresult PLUGIN_API getClassInfo (Steinberg::int32 index, Steinberg::PClassInfo* info) override
    {
        return inner->getClassInfo (index, info);
    }

    Steinberg::tresult PLUGIN_API getClassInfo2 (Steinberg::int32 index, Steinberg::PClassInfo2* info) override
    {
        // Without the wrapped interface, this reports it is not implemented rather than answering
        // itself.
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
    Steinberg::IPluginFactory* const inner;
    Steinberg::IPluginFactory2* inner2 = nullptr;
    Steinberg::IPluginFactory3* inner3 = nullptr;
};

// The framework's factory with guarded components, or nothing when there is none.
inline Steinberg::IPluginFactory* guardFactory (Steinberg::IPluginFactory* factory)
{
    if (factory == nullptr)
        return nullptr;

    // The guard takes over the factory's reference, and the caller receives the guard's single
    // reference.
    return static_cast<Steinberg::IPluginFactory3*> (new GuardedFactory (factory));
}
} // namespace tolvo::vst3
