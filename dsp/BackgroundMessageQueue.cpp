/*
 * Runs queued commands on a worker thread that polls a ring of fixed slots. push claims a slot
 * through the AbstractFifo without locking. popOne takes the oldest slot under popMutex, runs its
 * command and clears it. run loops over popOne until the thread is asked to stop, and popAll
 * drains the queue on the caller's thread.
 */
#include "dsp/BackgroundMessageQueue.h"

namespace zuna
{
BackgroundMessageQueue::BackgroundMessageQueue (int capacity)
    : juce::Thread ("Convolution background loader"),
      fifo (std::max (2, capacity)),
      commands (static_cast<size_t> (std::max (2, capacity)))
{
    startThread (juce::Thread::Priority::normal);
}

BackgroundMessageQueue::~BackgroundMessageQueue()
{
    stopThread (-1);
}

bool BackgroundMessageQueue::push (Command&& command) noexcept
{
    if (fifo.getFreeSpace() == 0)
        return false;

    const auto scope = fifo.write (1);

    // Only one slot was requested and free space was checked, so exactly one of the two blocks
    // holds it.
    if (scope.blockSize1 != 0)
        commands[static_cast<size_t> (scope.startIndex1)] = std::move (command);
    else if (scope.blockSize2 != 0)
        commands[static_cast<size_t> (scope.startIndex2)] = std::move (command);

    return true;
}

bool BackgroundMessageQueue::popOne()
{
    const juce::ScopedLock lock (popMutex);

    if (fifo.getNumReady() == 0)
        return false;

    // The slot stays taken until its command has run and released what it captured.
    fifo.read (1).forEach ([this] (int index)
    {
        auto& command = commands[static_cast<size_t> (index)];

        if (command)
            command();

        command = nullptr;
    });

    return true;
}

void BackgroundMessageQueue::popAll()
{
    while (popOne())
    {
    }
}

void BackgroundMessageQueue::run()
{
    while (! threadShouldExit())
        if (! popOne())
            wait (10);
}
} // namespace zuna
