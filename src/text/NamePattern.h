// Name patterns with the wildcards "?" and "*", shared by class-name tests and path queries.
#pragma once

#include <korvane/Export.h>

namespace korvane {

// 1 when `name` matches `pattern`, else 0. The comparison runs character by character and is
// case-sensitive: "?" matches any one character; "*" matches the whole rest of the name,
// including nothing, and ends the comparison at once (whatever follows it in the pattern is not
// looked at); every other character matches only itself. A name matches when pattern and name
// end together or when the pattern reaches "*". So Pump* matches Pump and PumpCentrifugal,
// P?mp matches Pump, A*B matches every name that begins with A, the empty pattern matches only
// the empty name and * matches every name. A null name or pattern counts as empty.
KORVANE_API short MatchesClassNamePattern(const char* name, const char* pattern);

// 1 when `text` holds "*" or "?", else 0 (0 for null).
KORVANE_API short HasNamePatternWildcards(const char* text);

} // namespace korvane
