// Texts that many objects hold alike (the keys of dictionaries: every item of a case names its
// variables the same way; the class names of items), kept once per distinct text and shared.
#pragma once

#include "KoString.h"

#include <string_view>

namespace korvane {

// A process-wide table of counted strings, one per distinct text. Acquire hands out the string
// holding a text with one reference for the caller, making it when no one holds that text;
// Release gives the reference back, and the last one frees the string and its place in the table.
// The strings are shared and must not be changed; a holder that wants a string of its own copies
// it. Every reference to a shared string is taken and given back through this table (under its
// lock), which is why the strings are handed out as const.
class SharedTexts {
public:
    // Throws std::bad_alloc when memory runs out (nothing is then held).
    static const KoString* Acquire(std::string_view text);
    // One more reference to a string Acquire handed out; returns it.
    static const KoString* Share(const KoString* text) noexcept;
    // Null is ignored.
    static void Release(const KoString* text) noexcept;
    // Distinct texts held at present (for tests and benchmarks).
    static std::size_t Count() noexcept;
};

} // namespace korvane
