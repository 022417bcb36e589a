#pragma once

#include <utility>
#include <vector>

namespace tolvo::vst3
{
// Marks one of the host's state calls (component setState, controller setComponentState and
// setState) as running on this thread while it lives. The innermost one running says whether a
// restart notice the framework makes on this thread reaches the host (see GuardedComponentHandler).
class ScopedHostStateCall
{
public:
    enum class Notices
    {
        dropped,
        passedOn
    };

    explicit ScopedHostStateCall (Notices noticesIn = Notices::dropped) : notices (noticesIn), outer (innermost)
    {
        innermost = this;
    }

    ~ScopedHostStateCall() { innermost = outer; }

    static bool isRunningOnThisThread() { return innermost != nullptr; }
    static bool passesNoticesOnThisThread() { return innermost != nullptr && innermost->notices == Notices::passedOn; }

    ScopedHostStateCall (const ScopedHostStateCall&) = delete;
    ScopedHostStateCall& operator= (const ScopedHostStateCall&) = delete;

private:
    static inline thread_local const ScopedHostStateCall* innermost = nullptr;

    const Notices notices;
    const ScopedHostStateCall* const outer;
};

// A load is a component setState the boundary accepted followed, on the same thread, by the
// controller's setComponentState with the same bytes. This keeps, per thread, the bytes the most
// recent component setState took, until the controller's next setComponentState on that thread
// compares them with its own and uses them up. Per thread rather than module-wide: another
// instance's load on another thread must not make this instance's sync look like the second half
// of a load, nor that sync use up this load's bytes. The block is kept between loads, so the
// largest states meet no fresh memory here.
class StateLoadOnThisThread
{
public:
    // A component setState begins: what an earlier one took is no longer a load under way.
    static void componentStateBegins() { pending = false; }

    static void componentTook (const std::vector<char>& bytes)
    {
        taken.assign (bytes.begin(), bytes.end());
        pending = true;
    }

    // Marks a controller's setComponentState while it lives: whatever the component took before
    // it is used up when it ends, also when the state it was handed is refused.
    class ControllerSync
    {
    public:
        ControllerSync() = default;
        ~ControllerSync() { pending = false; }

        // Whether `bytes` are those the component's setState took on this thread just before.
        bool completesALoad (const std::vector<char>& bytes) const { return pending && taken == bytes; }

        ControllerSync (const ControllerSync&) = delete;
        ControllerSync& operator= (const ControllerSync&) = delete;
    };

private:
    static inline thread_local std::vector<char> taken;
    static inline thread_local bool pending = false;
};
} // namespace tolvo::vst3
