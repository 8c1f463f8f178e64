// Events and worker threads for step mode: a worker runs an event's body while the calling thread
// waits for it to end or to reach a pause, and the two hand control back and forth through
// events. docs/platform.md describes how step mode uses them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace korvane {

// An event that one thread signals and another waits for. An auto-reset event (the default) lets
// exactly one wait through per signal and is then not signalled again; a manual-reset event stays
// signalled until Reset. A signal given while nobody waits is kept until the next wait.
class SyncEvent {
public:
    explicit SyncEvent(bool manualReset = false);
    ~SyncEvent();
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set();
    void Reset();
    short IsSet() const;
    // Waits without limit until the event is signalled (and, when auto-reset, takes the signal).
    void Wait();
    // Waits until one of the events is signalled and returns its index; when several are, the
    // lowest index wins. An auto-reset event's signal is taken, the others are left as they are.
    // -1 for no events.
    static int WaitAny(SyncEvent* const* events, int count);

private:
    bool bManual;
    bool bSignalled = false;
};

// A thread that runs one body and keeps its exit code. Ended() is signalled (manual reset) once
// the body has returned, so a caller can wait for the end together with other events
// (SyncEvent::WaitAny). No exception leaves the thread: one that escapes the body ends it with the
// exit code kEscapedException.
class WorkerThread {
public:
    static constexpr int kEscapedException = -1;

    WorkerThread();
    // Waits for the body to end (a worker must not be left parked when it is destroyed).
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the body on a new thread. 0 when a body was started already or no thread could be
    // made; 1 otherwise.
    short Start(std::function<int()> body);
    short Started() const { return thread.joinable() ? 1 : 0; }
    SyncEvent& Ended() { return ended; }
    // Waits for the body to end and returns its exit code.
    int Join();
    // The exit code once Ended() is signalled (0 before).
    int ExitCode() const { return nExitCode.load(); }

private:
    std::thread thread;
    SyncEvent ended{true};
    std::atomic<int> nExitCode{0};
};

} // namespace korvane
