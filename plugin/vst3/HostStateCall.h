#pragma once

namespace tolvo::vst3
{
// How many of the host's state calls (component setState, controller setComponentState and
// setState) are running on this thread.
inline thread_local int hostStateCallsOnThisThread = 0;

class ScopedHostStateCall
{
public:
    ScopedHostStateCall() { ++hostStateCallsOnThisThread; }
    ~ScopedHostStateCall() { --hostStateCallsOnThisThread; }
    ScopedHostStateCall (const ScopedHostStateCall&) = delete;
    ScopedHostStateCall& operator= (const ScopedHostStateCall&) = delete;
};
} // namespace tolvo::vst3
