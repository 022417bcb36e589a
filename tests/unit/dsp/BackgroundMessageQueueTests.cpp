/*
 * Tests the background queue's contract. Commands run in push order on a thread other than the
 * caller's. A full queue refuses a command and leaves it with the caller. Destruction lets the
 * running command finish and drops the rest. popAll returns only once everything waiting has run.
 * Tracker shows when, and on which thread, captured state dies; Log gathers results across
 * threads; waitUntil polls for them.
 */
#include <gtest/gtest.h>

#include "dsp/BackgroundMessageQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Records where and whether it was destroyed.
struct Tracker
{
    struct State
    {
        std::atomic<bool> destroyed { false };
        std::thread::id destroyedOn;
    };

    explicit Tracker (std::shared_ptr<State> s) : state (std::move (s)) {}
    // Moving empties the source, so only the last owner reports a destruction; this lets a lambda
    // holding a Tracker move into a command.
    Tracker (Tracker&& other) noexcept : state (std::move (other.state)) {}
    Tracker (const Tracker&) = delete;

    ~Tracker()
    {
        if (state != nullptr)
        {
            state->destroyedOn = std::this_thread::get_id();
            // The thread id is stored before the atomic flag, so a reader that sees the flag set
            // also sees the id.
            state->destroyed = true;
        }
    }

    std::shared_ptr<State> state;
};

struct Log
{
    // Locked because commands add from the queue's thread while the test polls size from its own.
    void add (int value)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        values.push_back (value);
        threads.push_back (std::this_thread::get_id());
    }

    size_t size()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return values.size();
    }

    std::mutex mutex;
    std::vector<int> values;
    std::vector<std::thread::id> threads;
};

bool waitUntil (const std::function<bool()>& condition)
{
    // Polls every 10 ms for up to 500 rounds, about 5 s, then returns the condition's last answer.
    for (int i = 0; i < 500 && ! condition(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return condition();
}
} // namespace

TEST (BackgroundMessageQueue, RunsCommandsInOrderOnItsOwnThread)
{
    Log log;
    zuna::BackgroundMessageQueue queue;

    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (queue.push ([&log, i] { log.add (i); })) << "command " << i;

    ASSERT_TRUE (waitUntil ([&] { return log.size() == 50; })) << "all 50 commands run within 5 s";

    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ (log.values[size_t (i)], i) << "position " << i;
        EXPECT_NE (log.threads[size_t (i)], std::this_thread::get_id()) << "command " << i << " ran on the loader thread";
    }
}

// 1000 slots hold at most 999 commands; the one that runs keeps its slot until it has finished.
TEST (BackgroundMessageQueue, FullQueueRefusesAndTheCallerKeepsTheCommand)
{
    Log log;
    juce::WaitableEvent started, release;
    zuna::BackgroundMessageQueue queue;

    // This command holds the running slot until `release` is signalled, so the pushes below fill
    // the remaining slots.
    ASSERT_TRUE (queue.push ([&] { started.signal(); release.wait(); })) << "blocking command";
    ASSERT_TRUE (started.wait (5000)) << "the blocking command starts";

    int accepted = 0;
    for (int i = 0; i < 2000; ++i)
    {
        if (! queue.push ([&log, i] { log.add (i); }))
            break;
        ++accepted;
    }
    EXPECT_EQ (accepted, 998) << "999 usable slots, one held by the running command";

    auto state = std::make_shared<Tracker::State>();
    {
        zuna::BackgroundMessageQueue::Command refused = [tracker = Tracker (state)] {};
        EXPECT_FALSE (queue.push (std::move (refused))) << "a full queue refuses";
        // A refused push leaves the moved-from command intact: it still holds its Tracker.
        EXPECT_TRUE (static_cast<bool> (refused)) << "the refused command stays with the caller";
        EXPECT_FALSE (state->destroyed.load()) << "what it captured is still alive";
    }
    EXPECT_TRUE (state->destroyed.load()) << "destroyed when the caller drops it";
    EXPECT_EQ (state->destroyedOn, std::this_thread::get_id()) << "destroyed on the calling thread";

    release.signal();
    // The commands accepted while the queue was full then run first to last.
    ASSERT_TRUE (waitUntil ([&] { return log.size() == 998; })) << "the queued commands all run";
    for (int i = 0; i < 998; ++i)
        ASSERT_EQ (log.values[size_t (i)], i) << "position " << i;

    EXPECT_TRUE (queue.push ([] {})) << "room again once drained";
}

TEST (BackgroundMessageQueue, DestructionFinishesTheRunningCommandAndDropsTheRest)
{
    std::atomic<bool> runningFinished { false }, waitingRan { false };
    juce::WaitableEvent started;
    auto state = std::make_shared<Tracker::State>();

    auto queue = std::make_unique<zuna::BackgroundMessageQueue>();
    ASSERT_TRUE (queue->push ([&]
    {
        started.signal();
        // Loops until its thread is asked to exit; the test expects reset below to ask for that
        // and to wait for this loop to end.
        while (! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
        runningFinished = true;
    }));
    ASSERT_TRUE (started.wait (5000)) << "the first command is running";
    ASSERT_TRUE (queue->push ([&waitingRan, tracker = Tracker (state)] { waitingRan = true; }));

    queue.reset();

    EXPECT_TRUE (runningFinished.load()) << "the running command was let finish";
    EXPECT_FALSE (waitingRan.load()) << "a waiting command does not run";
    EXPECT_TRUE (state->destroyed.load()) << "but what it captured is released";
}

TEST (BackgroundMessageQueue, PopAllLeavesNothingWaiting)
{
    Log log;
    zuna::BackgroundMessageQueue queue;

    // Twenty rounds give popAll many chances to return while a command is still running.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const auto before = log.size();
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE (queue.push ([&log, i] { log.add (i); }));

        queue.popAll();
        EXPECT_EQ (log.size(), before + 10) << "attempt " << attempt << ": every waiting command has run when popAll returns";
    }
}
