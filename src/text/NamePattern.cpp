/*
 * Matches names against wildcard patterns in a single forward pass with no backtracking, and tests
 * whether a text holds any wildcard.
 */
#include <korvane/NamePattern.h>

namespace korvane {

short MatchesClassNamePattern(const char* name, const char* pattern) {
    if (!name) name = "";
    if (!pattern) pattern = "";
    for (;; ++name, ++pattern) {
        char pc = *pattern;
        if (pc == '*') return 1;
        // The pattern is used up: the name must be used up as well, so "Pump" rejects "Pumps".
        if (pc == '\0') return *name == '\0' ? 1 : 0;
        if (*name == '\0') return 0;
        if (pc != '?' && pc != *name) return 0;
    }
}

short HasNamePatternWildcards(const char* text) {
    if (!text) return 0;
    for (; *text; ++text)
        if (*text == '*' || *text == '?') return 1;
    return 0;
}

} // namespace korvane
