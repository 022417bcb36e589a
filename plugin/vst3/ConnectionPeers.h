#pragma once

#include "plugin/vst3/SdkInterfaces.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tolvo::vst3
{
// The framework's component and controller find each other, when the host connects them, by asking
// the other side for the framework's private interfaces. The host-facing objects refuse those (the
// host would reach the framework's objects through them), so when the host connects a host-facing
// object to another, the framework's object behind the one is connected to the framework's object
// behind the other. A host that connects the two through proxies of its own is passed through as it
// is: the framework's controller then finds no private interface and sends its component a message
// naming itself, which comes back through the host to the host-facing component's notify. The
// framework's component takes the number in that message as its controller's address, unchecked,
// so the registry also knows each live framework controller by that address.
class ConnectionPeers
{
public:
    // `frameworkAddress`: for a controller, the address it names itself by in its message; else 0.
    static void enter (Steinberg::Vst::IConnectionPoint* facing, Steinberg::Vst::IConnectionPoint* framework,
                       std::uintptr_t frameworkAddress = 0)
    {
        const std::lock_guard<std::mutex> hold (lock());
        peers().push_back ({ facing, framework, frameworkAddress });
    }

    static void leave (Steinberg::Vst::IConnectionPoint* facing)
    {
        const std::lock_guard<std::mutex> hold (lock());
        auto& all = peers();
        all.erase (std::remove_if (all.begin(), all.end(), [facing] (const Peer& peer) { return peer.facing == facing; }), all.end());
    }

    // The framework's connection point behind `point` when that is a host-facing one, else `point`.
    // The framework's one lives as long as the host-facing one, which the host holds for the call.
    static Steinberg::Vst::IConnectionPoint* behind (Steinberg::Vst::IConnectionPoint* point)
    {
        const std::lock_guard<std::mutex> hold (lock());
        for (const auto& peer : peers())
            if (peer.facing == point)
                return peer.framework;
        return point;
    }

    // Whether `address` is that of a framework controller behind a live host-facing one.
    static bool namesLiveController (Steinberg::int64 address)
    {
        const std::lock_guard<std::mutex> hold (lock());
        return address != 0
               && std::any_of (peers().begin(), peers().end(),
                               [address] (const Peer& peer) { return static_cast<Steinberg::int64> (peer.frameworkAddress) == address; });
    }

private:
    struct Peer
    {
        Steinberg::Vst::IConnectionPoint* facing;
        Steinberg::Vst::IConnectionPoint* framework;
        std::uintptr_t frameworkAddress;
    };

    // Taken only by connection calls and by the host-facing objects' construction and destruction,
    // never on the audio thread.
    static std::mutex& lock()
    {
        static std::mutex instance;
        return instance;
    }

    static std::vector<Peer>& peers()
    {
        static std::vector<Peer> instance;
        return instance;
    }
};
} // namespace tolvo::vst3
