// Texts that many objects hold alike (the names of values and the keys of dictionaries: every item
// of a case names its variables the same way; the class names of items), kept once per distinct
// text and shared.
#pragma once

#include <korvane/KoString.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace korvane {

// A process-wide table of strings, one per distinct text. Acquire hands out the string holding a
// text, with one holder for the caller, making it when no one holds that text; Release gives the
// holder back, and the last one frees the string and its place in the table. The strings are
// shared and must not be changed; a holder that wants a string of its own copies it. Holders are
// counted by the table, not by the string's reference count, which is why the strings are handed
// out const.
//
// Each thread keeps the last texts it asked for (up to 256, with a holder each), so that asking
// again for one of them takes no lock; a text kept this way stays in the table until the thread
// asks for another text of the same place, calls ForgetRecent, or ends.
class SharedTexts {
public:
    // Throws std::bad_alloc when memory runs out (nothing is then held).
    static const KoString* Acquire(std::string_view text);
    // The same for a caller that has hashed the text already: `hash` must be Hash(text).
    static const KoString* Acquire(std::string_view text, std::size_t hash);
    // The hash the table files a text under (std::hash of the text).
    static std::size_t Hash(std::string_view text) noexcept { return std::hash<std::string_view>()(text); }
    // The hash of a string Acquire handed out, kept with it (no hashing).
    static std::size_t HashOf(const KoString* text) noexcept;
    // One more holder of a string Acquire handed out; returns it.
    static const KoString* Share(const KoString* text) noexcept;
    // Null is ignored.
    static void Release(const KoString* text) noexcept;
    // Distinct texts held at present, by anyone, the threads' recent texts included.
    static std::size_t Count() noexcept;
    // Gives back the calling thread's recent texts.
    static void ForgetRecent() noexcept;
};

} // namespace korvane
