/*
 * Gives way to other threads by handing the rest of the time slice to the standard library's
 * yield.
 */
#include "CooperativeMultitasker.h"

#include <thread>

namespace korvane {

void CooperativeMultitasker::YieldRestOfTimeSlice() { std::this_thread::yield(); }

} // namespace korvane
