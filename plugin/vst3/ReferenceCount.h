#pragma once

// Interface look-up and the one reference count for the objects the boundary puts in front of
// the framework's.

#include "plugin/vst3/SdkInterfaces.h"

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
} // namespace tolvo::vst3
