/*
 * Holds the storage of the process-wide change count, which starts at one.
 */
#include "base/internal/ChangeGeneration.h"

namespace korvane {

unsigned long ChangeGeneration::n = 1;

} // namespace korvane
