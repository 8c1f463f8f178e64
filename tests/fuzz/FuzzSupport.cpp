/*
 * Keeps the registry of harnesses, which each Registrar fills during static initialisation,
 * reports findings, and manages a scratch folder for this process. Finding prints both texts and
 * aborts, except while allocation failures are injected, when it throws GiveUp and the input is
 * dropped. ScratchFile makes the folder on first call and records each path, so that the exit
 * handler RemoveScratch can unlink the files and then remove the folder. In a libFuzzer build the
 * out-of-memory hooks do nothing, and the entry point runs only the harness named by
 * KORVANE_FUZZ_ONLY.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace korvane_fuzz {

std::vector<Harness>& Harnesses() {
    // A function-local static, so registrars in other translation units can push into it before
    // main whatever their initialisation order.
    static std::vector<Harness> all;
    return all;
}

const Harness* FindHarness(const std::string& name) {
    for (const Harness& h : Harnesses())
        if (name == h.name) return &h;
    return nullptr;
}

namespace {

// Long texts are shown by their start and their length.
std::string Shown(const std::string& text) {
    const std::size_t limit = 2000;
    // A 2500-byte text shows its first 2000 bytes, then "...", then " [2500 bytes]".
    std::string out = text.size() > limit ? text.substr(0, limit) + "..." : text;
    return out + " [" + std::to_string(text.size()) + " bytes]";
}

// Never destroyed: the exit handler that removes the folder needs them.
std::string& ScratchFolder() {
    static std::string* folder = new std::string;
    return *folder;
}

std::vector<std::string>& ScratchFiles() {
    static std::vector<std::string>* files = new std::vector<std::string>;
    return *files;
}

void RemoveScratch() {
    // An empty name means no folder was made, so there is nothing to remove.
    if (ScratchFolder().empty()) return;
    for (const std::string& f : ScratchFiles()) ::unlink(f.c_str());
    ::rmdir(ScratchFolder().c_str());
}

} // namespace

void Finding(const char* harness, const std::string& what, const std::string& first, const std::string& second) {
    if (InjectedFailures() > 0) throw GiveUp();
    std::fprintf(stderr, "\n==== korvane fuzz finding in %s: %s\n", harness, what.c_str());
    if (!first.empty() || !second.empty()) {
        std::fprintf(stderr, "---- first:\n%s\n", Shown(first).c_str());
        if (!second.empty() || first != second) std::fprintf(stderr, "---- second:\n%s\n", Shown(second).c_str());
    }
    std::fflush(stderr);
    std::abort();
}

std::string ScratchFile(const char* name) {
    std::string& folder = ScratchFolder();
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it needs a writable, zero-ended copy of the
        // pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) {
            std::perror("korvane fuzz: mkdtemp");
            std::abort();
        }
        folder = buffer.data();
        // Registered only once, because the folder name is no longer empty after this call.
        std::atexit(RemoveScratch);
    }
    std::string path = folder + "/" + name;
    bool known = false;
    // Each path is recorded once, however often it is asked for, so each file is unlinked once at
    // exit.
    for (const std::string& f : ScratchFiles()) known = known || f == path;
    if (!known) ScratchFiles().push_back(path);
    return path;
}

std::string WriteScratch(const char* name, const std::string& bytes) {
    std::string path = ScratchFile(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

#ifdef KORVANE_LIBFUZZER
long InjectedFailures() { return 0; }
void NoteResult(const std::string&) {}
#endif

} // namespace korvane_fuzz

#ifdef KORVANE_LIBFUZZER
#include <korvane/Exceptions.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The readers' comments on bad input would only slow the fuzzer down.
    korvane::Exceptions::_get_gexeptnsThe().SetSink([](const korvane::Diagnostic&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Looked up on the first input only and kept for every later call.
    static const korvane_fuzz::Harness* harness = korvane_fuzz::FindHarness(KORVANE_FUZZ_ONLY);
    if (!harness) {
        std::fprintf(stderr, "korvane fuzz: no harness %s in this binary\n", KORVANE_FUZZ_ONLY);
        std::abort();
    }
    try {
        harness->fn(data, size);
    } catch (const korvane_fuzz::GiveUp&) {
    }
    return 0;
}
#endif
