#include "exec/internal/SyncEvent.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace korvane {

namespace {

// All events share one lock and one condition, so that a thread can wait for any of several
// events. Only a few threads ever wait at once (one per stepped event), so waking them all on
// each signal costs little.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}

std::condition_variable& Changed() {
    static std::condition_variable cv;
    return cv;
}

} // namespace

SyncEvent::SyncEvent(bool manualReset) : bManual(manualReset) {}

SyncEvent::~SyncEvent() = default;

void SyncEvent::Set() {
    {
        std::lock_guard<std::mutex> g(Lock());
        bSignalled = true;
    }
    Changed().notify_all();
}

void SyncEvent::Reset() {
    std::lock_guard<std::mutex> g(Lock());
    bSignalled = false;
}

short SyncEvent::IsSet() const {
    std::lock_guard<std::mutex> g(Lock());
    return bSignalled ? 1 : 0;
}

void SyncEvent::Wait() {
    SyncEvent* self = this;
    WaitAny(&self, 1);
}

int SyncEvent::WaitAny(SyncEvent* const* events, int count) {
    if (!events || count <= 0) return -1;
    std::unique_lock<std::mutex> g(Lock());
    for (;;) {
        for (int i = 0; i < count; ++i) {
            SyncEvent* e = events[i];
            if (e && e->bSignalled) {
                if (!e->bManual) e->bSignalled = false;
                return i;
            }
        }
        Changed().wait(g);
    }
}

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
    if (thread.joinable()) thread.join();
}

short WorkerThread::Start(std::function<int()> body) {
    if (thread.joinable() || !body) return 0;
    ended.Reset();
    nExitCode = 0;
    try {
        thread = std::thread([this, body = std::move(body)]() {
            int code = kEscapedException;
            try {
                code = body();
            } catch (...) {
                code = kEscapedException;
            }
            nExitCode = code;
            ended.Set();
        });
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

int WorkerThread::Join() {
    if (thread.joinable()) thread.join();
    return nExitCode.load();
}

} // namespace korvane
