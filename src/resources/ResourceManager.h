// The process-wide resource manager: reads resources from files and writes them back.
#pragma once

#include <korvane/Export.h>

#include <korvane/ErrorContainer.h>
#include <korvane/KoString.h>

#include <string>

namespace korvane {

class DataResource;

// A resource specification names a file and how it is stored:
//   "[flattext] PATH"  a text file; the prefix may be followed by any amount of white space.
//   "PATH"             a bare path: a text file as well, unless its file name has the
//                      extension .mdb (any letter case), which names a database resource.
// Database resources are not supported: reading or writing one fails with a diagnostic. A
// bracketed kind other than "[flattext]" fails the same way. PATH may be in the stored form
// (backslashes) or native; it is opened through NativePath.
//
// Failures are reported through Exceptions::Comment (source "ResourceManager") and kept as the
// manager's error text (_get_strError); a successful call clears that text. Exceptions thrown
// by a resource's StreamIn or StreamOut pass on to the caller after the file has been closed.
//
// One thread drives the manager at a time.
class KORVANE_API ResourceManager : public ErrorContainer {
public:
    static ResourceManager& _get_grmThe();

    // Opens the file of `spec` and streams it into `into` (`into->StreamIn`). Returns `into`
    // when StreamIn returned non-zero, null when the specification is empty or of an unsupported
    // kind, the file is missing or unreadable, or StreamIn returned 0. `mode` is accepted for
    // callers that pass one (0 or 1 by convention); the file's bytes reach StreamIn unchanged
    // whatever it is.
    DataResource* ReadResource(const char* spec, short mode, DataResource* into);

    // Streams `from` out (`from->StreamOut`) into the file of `spec`. The text goes to a new file
    // beside the target, which replaces the target only when StreamOut returned non-zero and
    // everything was written; otherwise an existing file stays as it was. Returns 1 on success,
    // 0 on failure.
    short WriteResource(const char* spec, DataResource* from);

    // The specification of the latest ReadResource or WriteResource call, as it was given.
    const KoString& _get_strLastSpecification() const { return strLastSpecification; }

    // How a specification is stored, and the path it names (prefix and leading white space
    // removed; not yet in native form).
    enum Kind { kNone, kFlatText, kDatabase, kUnknown };
    static Kind ClassifySpecification(const char* spec, std::string* path);

private:
    ResourceManager() = default;
    // Keeps `text` as the error text and, unless already reported, reports it. Returns 0.
    short Fail(const std::string& text, bool report = true);

    KoString strLastSpecification;
};

} // namespace korvane
