// What every fuzz harness shares: how a harness is declared, how it reports a finding, and the
// switches for known faults that a harness tolerates until they are mended (KnownIssues.h).
//
// A harness is a function that takes one input and returns normally when the library handled it
// as documented. It aborts (through Finding) when a round trip gives something else than what was
// read; crashes, leaks and undefined behaviour are caught by the sanitizers. The same source is
// built two ways:
//   - with KORVANE_LIBFUZZER defined, into a libFuzzer binary of its own (scripts/fuzz);
//   - without, into the test binary test_fuzz, which replays the seed corpus and the kept
//     reproducers and runs the readers out of memory (tests/fuzz/README.md).
#pragma once

#include "KnownIssues.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace korvane_fuzz {

using HarnessFn = void (*)(const std::uint8_t* data, std::size_t size);

struct Harness {
    const char* name;
    HarnessFn fn;
};

// Every harness of this binary, in the order they were registered.
std::vector<Harness>& Harnesses();
const Harness* FindHarness(const std::string& name);

struct Registrar {
    Registrar(const char* name, HarnessFn fn) { Harnesses().push_back({name, fn}); }
};

// A finding: prints what went wrong (with both texts when they differ) and aborts, unless a run
// of the out-of-memory test has made an allocation fail, in which case the harness only gives up
// the input (throws GiveUp): a round trip whose second read ran out of memory proves nothing.
[[noreturn]] void Finding(const char* harness, const std::string& what, const std::string& first = std::string(),
                          const std::string& second = std::string());

// Thrown by Finding while an allocation failure has been injected.
struct GiveUp {};

// Hooks of the out-of-memory test (AllocationFailure.cpp in the test binary; in a libFuzzer
// binary they do nothing). InjectedFailures() counts the allocations made to fail so far.
long InjectedFailures();
// What the harness read, in its written form, once the first read has succeeded: the
// out-of-memory test compares it with a run without failures. A reader that reported success
// after an allocation failed must have given the same data.
void NoteResult(const std::string& written);

// A file in the process's own scratch folder (made on first use, removed at exit), for readers
// that take a file name.
std::string ScratchFile(const char* name);
// Writes the bytes to the scratch file `name` and returns its path.
std::string WriteScratch(const char* name, const std::string& bytes);

// Gives up the input when a written stream failed: a writer's stream fails only when memory ran
// out, which the out-of-memory test provokes and which is no fault of the reader.
inline const std::string& Written(const std::ostream& out, const std::string& text) {
    if (!out) throw GiveUp();
    return text;
}

// The harness's own objects: a null from the library's operator new means memory ran out.
template <class T>
T* Need(T* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

// Checks a round trip: the text written from what was read must equal the text written after
// reading that text again.
inline void CheckSame(const char* harness, const char* what, const std::string& first, const std::string& second) {
    if (first != second) Finding(harness, what, first, second);
}

} // namespace korvane_fuzz

// Registers a harness. In a libFuzzer binary, LLVMFuzzerTestOneInput (FuzzSupport.cpp) runs the
// harness named by KORVANE_FUZZ_ONLY.
#define KORVANE_FUZZ_HARNESS(name, fn) static korvane_fuzz::Registrar registrar_##fn(name, fn)
