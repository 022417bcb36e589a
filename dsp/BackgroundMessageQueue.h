#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace zuna
{
// A background thread that runs commands in the order they were pushed. Pushing is lock-free and
// allocation-free (commands live in fixed slots of inline storage), so the audio thread may push;
// only one thread may push at a time. A push does not wake the thread: it looks for work every 10 ms.
class BackgroundMessageQueue : private juce::Thread
{
public:
    using Command = juce::dsp::FixedSizeFunction<400, void()>;

    // Starts the thread; capacity - 1 commands can wait at once.
    explicit BackgroundMessageQueue (int capacity = 1000);

    // Lets a running command finish, then discards the waiting ones without running them.
    ~BackgroundMessageQueue() override;

    // Takes the command when there is room; otherwise leaves it with the caller and returns false.
    bool push (Command&& command) noexcept;

    // Runs every waiting command on the calling thread, under the lock that the background thread
    // holds while it runs one.
    void popAll();

private:
    void run() override;
    bool popOne();

    juce::CriticalSection popMutex;
    juce::AbstractFifo fifo;
    std::vector<Command> commands;
};
} // namespace zuna
