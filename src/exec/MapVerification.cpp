// Verification of a method's variables against the model's data map, around each run.
//
// Initialize calls VerifyMap(1) before a method runs and Uninitialize calls VerifyMap(0) after
// it. The switches bVerifyInputMap and bVerifyOutputMap (both 1 when the library is loaded) turn
// each direction off. The comparison itself (every variable of the method's ".Input" or ".Output"
// map set present in the tied item and within its bounds, with a warning for each problem) is
// not built yet: until it is, an enabled verification finds nothing to report. Verification
// never stops a method, so the result is 1 either way (docs/tasks.md, "Map verification").
#include "kortask.h"

namespace korvane {

short KorTask::VerifyMap(short input) {
    const short enabled = input ? bVerifyInputMap : bVerifyOutputMap;
    if (!enabled) return 1;
    return 1;
}

} // namespace korvane
