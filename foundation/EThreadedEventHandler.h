#pragma once

#include "foundation/EThreadingTarget.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace Foundation {

// A thread that works off a first-in, first-out queue of small events, each a
// pair of ints (type, param), posted from any thread. Construction starts the
// thread at once; it sleeps until the first event arrives and ends when
// handleEvent returns -1. A handler whose thread has ended may be started
// again with startThread; it then goes on with the events still queued.
//
// Owners end the thread before destroying the handler: post the event that
// makes handleEvent return -1, then waitForThread. Destroying a handler whose
// thread still runs is a programming error; debug builds assert, release
// builds stop the loop once the current event is done and join the thread.
class EThreadedEventHandler : public EThreadingTarget {
public:
    // Returned by handleEvent to end the worker thread.
    static constexpr int kEndThread = -1;

    EThreadedEventHandler();
    ~EThreadedEventHandler() override;

    // Appends the event and wakes the worker. Any thread, including the
    // worker itself; never waits for the worker or for handleEvent. Always
    // returns 1. Events from one thread are handled in the order of posting.
    int postEvent(int type, int param);

    // Drops every event posted and not yet taken by the worker; the event
    // being handled at the moment, if any, still completes. Any thread; never
    // waits for handleEvent.
    void clearEvents();

protected:
    // The worker loop: takes one event at a time and hands it to handleEvent
    // outside the queue's lock, until handleEvent returns -1.
    void run() final;

    // Handles one event (slot 1); runs only on the worker thread, one event
    // at a time, in posting order. Returning -1 (kEndThread) ends the thread,
    // and the events behind it stay queued. It may block; posts from other
    // threads are not held up by it.
    virtual int handleEvent(int type, int param) = 0;

private:
    struct Event {
        int type;
        int param;
    };

    void workLoop();

    // queueMutex_ guards queue_ and stopping_. Posting threads, clearEvents
    // and the worker take it only to change the queue; handleEvent is never
    // called with it held. The worker sleeps on wake_ with it, so a post that
    // lands after the worker found the queue empty still wakes it.
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<Event> queue_;
    // Set only by a destructor that finds the thread still running.
    bool stopping_ = false;
};

} // namespace Foundation
