// Lets long work give way to other threads.
#pragma once

namespace korvane {

class CooperativeMultitasker {
public:
    // Gives up the rest of the calling thread's time slice and returns.
    static void YieldRestOfTimeSlice();
};

} // namespace korvane
