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
// takes them to compare with its own. Per thread rather than module-wide: another instance's load
// on another thread must not make this instance's sync look like the second half of a load, nor
// that sync take this load's bytes.
class StateLoadOnThisThread
{
public:
    // A component setState begins: what an earlier one took is no longer a load under way.
    static void componentStateBegins() { std::vector<char>().swap (taken); }

    static void componentTook (const std::vector<char>& bytes) { taken = bytes; }

    // The bytes the component took since the controller last asked, given up by this thread.
    static std::vector<char> takeComponentsBytes() { return std::exchange (taken, {}); }

private:
    static inline thread_local std::vector<char> taken;
};
} // namespace tolvo::vst3
