#include <korvane/CooperativeMultitasker.h>

#include <sched.h>
#include <time.h>

namespace korvane {

namespace {

// A monotonic clock read without a system call (vDSO); its resolution (one scheduler tick) is
// fine enough for an interval of a time slice.
long long NowNs() {
    timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

thread_local long long tLastYieldNs = 0;

} // namespace

void CooperativeMultitasker::YieldRestOfTimeSlice() {
    const long long now = NowNs();
    if (now - tLastYieldNs < kYieldIntervalNs) return;
    sched_yield();
    tLastYieldNs = NowNs();
}

} // namespace korvane
