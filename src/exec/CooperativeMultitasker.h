// Lets long work give way to other threads.
#pragma once

#include <korvane/Export.h>

namespace korvane {

class KORVANE_API CooperativeMultitasker {
public:
    // Gives up the rest of the calling thread's time slice and returns, at most once per
    // scheduler time slice (kYieldIntervalNs) of the calling thread: a call that comes sooner
    // after the thread's last yield returns at once, without a system call. Work that calls it
    // between small steps thus gives way about as often as the scheduler would switch anyway,
    // and a loop of short steps does not pay a system call per step (docs/platform.md).
    static void YieldRestOfTimeSlice();

    // The interval between two yields of one thread: about one time slice of the scheduler.
    static constexpr long kYieldIntervalNs = 4'000'000;
};

} // namespace korvane
