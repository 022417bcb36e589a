#pragma once

#include "plugin/vst3/NumberMessage.h"
#include "plugin/vst3/SdkInterfaces.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

namespace tolvo::vst3
{
// Which framework controller the framework's component is given, and that it is only its own.
// The framework's component and controller find each other, when the host connects them, by asking
// the other side for the framework's private interfaces. The host-facing objects refuse those (the
// host would reach the framework's objects through them), so when the host connects a host-facing
// object to another, the framework's object behind the one is connected to the framework's object
// behind the other.
// A host that connects the two through proxies of its own is passed through as it is: the
// framework's controller then finds no private interface and sends its component a message naming
// itself by its address, which comes back through the host to the host-facing component's notify.
// The framework's component takes that number as its controller's address, unchecked, and keeps
// the first it is given. Given another instance's controller, the two instances' controllers showed
// one processor's values, and once the host released that controller and the other instance the
// next state load crashed; checked first and used after, a controller released in between crashed.
// So each host-facing component carries a token no host can guess and, on connecting, sends it
// through what the host connected it to; the host-facing controller the host passes it on to holds
// it. Ardour 7.3 and the SDK's hosting connect the component first, each to a proxy that passes
// messages on at once, so the token is held before the controller's message arrives. The
// framework's component is handed that message only when it names the framework controller
// behind the host-facing controller holding the component's token; whichever of the two comes
// second makes the hand-over (a host connecting the controller first, or passing messages on
// late). It happens once per connection, with a reference on that framework controller taken under
// the registry's lock: the host-facing objects leave the registry before they let go of the
// framework's, so what is found there lives until the hand-over is done.
class ConnectionPeers
{
public:
    // The names the two messages carry their numbers under, which are also their IDs.
    static constexpr const char* controllerKey = "JuceVST3EditController";
    static constexpr const char* tokenKey = "BrelvaComponentToken";

    // 64 bits from the system's random source, never 0 (which holds nothing).
    static std::uint64_t newToken()
    {
        std::random_device source;
        std::uint64_t token = 0;
        while (token == 0)
            token = (std::uint64_t { source() } << 32) ^ source();
        return token;
    }

    static void enterComponent (Steinberg::Vst::IConnectionPoint* facing, Steinberg::Vst::IConnectionPoint* framework,
                                std::uint64_t token)
    {
        const std::lock_guard<std::mutex> hold (lock());
        components().push_back ({ facing, framework, token });
    }

    // `frameworkAddress`: the address the framework's controller names itself by in its message;
    // 0 when it is not known, and then no message naming it is taken.
    static void enterController (Steinberg::Vst::IConnectionPoint* facing, Steinberg::Vst::IConnectionPoint* framework,
                                 std::uintptr_t frameworkAddress)
    {
        const std::lock_guard<std::mutex> hold (lock());
        controllers().push_back ({ facing, framework, static_cast<Steinberg::int64> (frameworkAddress) });
    }

    static void leave (Steinberg::Vst::IConnectionPoint* facing)
    {
        const std::lock_guard<std::mutex> hold (lock());
        endConnection (facing);
        auto& comps = components();
        comps.erase (std::remove_if (comps.begin(), comps.end(), [facing] (const Component& c) { return c.facing == facing; }), comps.end());
        auto& ctrls = controllers();
        ctrls.erase (std::remove_if (ctrls.begin(), ctrls.end(), [facing] (const Controller& c) { return c.facing == facing; }), ctrls.end());
    }

    // The framework's connection point behind `point` when that is a host-facing one, else `point`.
    // The framework's one lives as long as the host-facing one, which the host holds for the call.
    static Steinberg::Vst::IConnectionPoint* behind (Steinberg::Vst::IConnectionPoint* point)
    {
        const std::lock_guard<std::mutex> hold (lock());
        for (const auto& c : components())
            if (c.facing == point)
                return c.framework;
        for (const auto& c : controllers())
            if (c.facing == point)
                return c.framework;
        return point;
    }

    // The host passed the token of a component on to the host-facing controller `controller`: the
    // two are connected, and that component's earlier connections to controllers are over. A token
    // no live component has (forged, or of a component gone) is refused.
    static Steinberg::tresult hold (Steinberg::Vst::IConnectionPoint* controller, std::uint64_t token)
    {
        {
            const std::lock_guard<std::mutex> holdLock (lock());
            auto* const held = findController (controller);
            if (held == nullptr || findComponent (token) == nullptr)
                return Steinberg::kResultFalse;
            releaseToken (token);
            held->token = token;
        }
        handOver (token);
        return Steinberg::kResultOk;
    }

    // The component with `token` was sent a controller message naming `address`. The last one
    // sent waits there for the component's connection to its controller; answered kResultOk once
    // handed over.
    static Steinberg::tresult offer (std::uint64_t token, Steinberg::int64 address)
    {
        {
            const std::lock_guard<std::mutex> hold (lock());
            auto* const component = findComponent (token);
            if (component == nullptr || component->handedOver)
                return Steinberg::kResultFalse;
            component->offered = address;
        }
        return handOver (token);
    }

    // The host disconnected the host-facing `facing` from its peer: until it is connected again,
    // no controller message reaches the framework's component on its account.
    static void disconnected (Steinberg::Vst::IConnectionPoint* facing)
    {
        const std::lock_guard<std::mutex> hold (lock());
        endConnection (facing);
    }

private:
    struct Component
    {
        Steinberg::Vst::IConnectionPoint* facing;
        Steinberg::Vst::IConnectionPoint* framework;
        std::uint64_t token;
        Steinberg::int64 offered = 0;
        bool handedOver = false;
    };

    struct Controller
    {
        Steinberg::Vst::IConnectionPoint* facing;
        Steinberg::Vst::IConnectionPoint* framework;
        Steinberg::int64 frameworkAddress;
        // The token of the component it is connected with; 0 when none.
        std::uint64_t token = 0;
    };

    // Hands the framework's component with `token` the message naming its controller, when the
    // address it was offered is that of the framework controller behind the host-facing controller
    // holding its token. The check and the references are taken in one step under the lock.
    static Steinberg::tresult handOver (std::uint64_t token)
    {
        Steinberg::Vst::IConnectionPoint* component = nullptr;
        Steinberg::Vst::IConnectionPoint* controller = nullptr;
        Steinberg::int64 address = 0;
        {
            const std::lock_guard<std::mutex> hold (lock());
            auto* const waiting = findComponent (token);
            if (waiting == nullptr || waiting->handedOver || waiting->offered == 0)
                return Steinberg::kResultFalse;
            const auto& ctrls = controllers();
            const auto paired = std::find_if (ctrls.begin(), ctrls.end(), [waiting] (const Controller& c)
                                              { return c.token == waiting->token && c.frameworkAddress == waiting->offered; });
            if (paired == ctrls.end())
                return Steinberg::kResultFalse;
            waiting->handedOver = true;
            component = waiting->framework;
            controller = paired->framework;
            address = waiting->offered;
            component->addRef();
            controller->addRef();
        }
        // The framework's component takes its own reference on the controller it keeps.
        const auto message = Steinberg::owned (new NumberMessage (controllerKey, address));
        const auto result = component->notify (message.get());
        component->release();
        controller->release();
        return result;
    }

    // Under the lock.
    static void endConnection (Steinberg::Vst::IConnectionPoint* facing)
    {
        for (auto& c : components())
            if (c.facing == facing)
            {
                c.offered = 0;
                c.handedOver = false;
                releaseToken (c.token);
            }
        if (auto* const controller = findController (facing))
            controller->token = 0;
    }

    // Under the lock: no controller holds `token` any more.
    static void releaseToken (std::uint64_t token)
    {
        for (auto& c : controllers())
            if (c.token == token)
                c.token = 0;
    }

    // Under the lock.
    static Component* findComponent (std::uint64_t token)
    {
        auto& comps = components();
        const auto found = std::find_if (comps.begin(), comps.end(), [token] (const Component& c) { return c.token == token; });
        return found != comps.end() ? &*found : nullptr;
    }

    static Controller* findController (Steinberg::Vst::IConnectionPoint* facing)
    {
        auto& ctrls = controllers();
        const auto found = std::find_if (ctrls.begin(), ctrls.end(), [facing] (const Controller& c) { return c.facing == facing; });
        return found != ctrls.end() ? &*found : nullptr;
    }

    // Taken only by connection calls and by the host-facing objects' construction and destruction,
    // never on the audio thread; never held while calling out.
    static std::mutex& lock()
    {
        static std::mutex instance;
        return instance;
    }

    static std::vector<Component>& components()
    {
        static std::vector<Component> instance;
        return instance;
    }

    static std::vector<Controller>& controllers()
    {
        static std::vector<Controller> instance;
        return instance;
    }
};
} // namespace tolvo::vst3
