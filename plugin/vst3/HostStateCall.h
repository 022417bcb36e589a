#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace tolvo::vst3
{
// How many of the host's state calls (component setState, controller setComponentState and
// setState) are running on this thread.
inline thread_local int hostStateCallsOnThisThread = 0;

// Work that must wait until the host's outermost state call on this thread has returned to the
// host (see GuardedComponentHandler).
inline thread_local std::vector<std::function<void()>> workAfterHostStateCalls;

class ScopedHostStateCall
{
public:
    ScopedHostStateCall() { ++hostStateCallsOnThisThread; }

    ~ScopedHostStateCall()
    {
        if (--hostStateCallsOnThisThread > 0)
            return;
        auto work = std::move (workAfterHostStateCalls);
        workAfterHostStateCalls.clear();
        for (auto& job : work)
            job();
    }

    static bool isRunningOnThisThread() { return hostStateCallsOnThisThread > 0; }

    // Runs `job` as the outermost host state call on this thread ends.
    static void whenDone (std::function<void()> job) { workAfterHostStateCalls.push_back (std::move (job)); }

    ScopedHostStateCall (const ScopedHostStateCall&) = delete;
    ScopedHostStateCall& operator= (const ScopedHostStateCall&) = delete;
};
} // namespace tolvo::vst3
