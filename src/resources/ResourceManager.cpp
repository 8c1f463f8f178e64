/*
 * Connects resource specifications to files. ClassifySpecification splits a specification into a
 * kind and a path. ReadResource opens that path as a regular file and streams it into a resource.
 * WriteResource collects a resource's output in memory and hands it to FileObject::WriteBuffer.
 * Both calls record the specification and clear the error text first, and each failure goes
 * through Fail, which keeps the message and reports it.
 */
#include <korvane/ResourceManager.h>

#include <korvane/DataResource.h>
#include <korvane/Exceptions.h>
#include <korvane/FileObject.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sys/stat.h>

namespace korvane {

namespace {

const char* const kSource = "ResourceManager";

// Only these four count as blanks here; a vertical tab or form feed stays part of a path.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Compares lengths first, then the characters through tolower on unsigned char, so bytes from 0x80
// up are safe to pass.
bool EqualsIgnoreCase(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

ResourceManager& ResourceManager::_get_grmThe() {
    static ResourceManager the;
    return the;
}

// Examples: "  [FlatText]  a\b.txt\r\n" gives kFlatText and "a\b.txt"; "data\plant.MDB" gives
// kDatabase; "[odbc] x" gives kUnknown; "[flattext]" and "" give kNone. "[odbc]" with nothing
// after it stays kUnknown, because kNone is only given for known kinds.
ResourceManager::Kind ResourceManager::ClassifySpecification(const char* spec, std::string* path) {
    std::string text = spec ? spec : "";
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) ++start;
    Kind kind = kFlatText;
    std::string rest;
    // Searched even without a '[', but only used when the first non-blank character is '['; a '['
    // with no ']' makes the whole text a bare path.
    std::size_t close = text.find(']', start);
    if (start < text.size() && text[start] == '[' && close != std::string::npos) {
        std::string name = text.substr(start + 1, close - start - 1);
        kind = EqualsIgnoreCase(name, "flattext") ? kFlatText : kUnknown;
        std::size_t p = close + 1;
        while (p < text.size() && IsBlank(text[p])) ++p;
        rest = text.substr(p);
    } else {
        rest = text.substr(start);
        // Only the part after the last '/' or '\' is checked, so "x.mdb\a.txt" is flat text.
        std::size_t sep = rest.find_last_of("/\\");
        std::string file = sep == std::string::npos ? rest : rest.substr(sep + 1);
        if (file.size() >= 4 && EqualsIgnoreCase(file.substr(file.size() - 4), ".mdb")) kind = kDatabase;
    }
    // Trailing line ends and blanks are never part of a file name a specification means.
    while (!rest.empty() && IsBlank(rest.back())) rest.pop_back();
    if (path) *path = rest;
    if (rest.empty() && kind != kUnknown) return kNone;
    return kind;
}

// Callers pass report = false for a failure that was already reported by the code that failed.
short ResourceManager::Fail(const std::string& text, bool report) {
    _set_strError(text.c_str());
    if (report) Exceptions::_get_gexeptnsThe().Comment(kSource, 0, text.c_str());
    return 0;
}

DataResource* ResourceManager::ReadResource(const char* spec, short mode, DataResource* into) {
    (void)mode;
    strLastSpecification = spec;
    // Cleared at the start, so a call that succeeds leaves no error text behind.
    strError.Clear();
    std::string path;
    switch (ClassifySpecification(spec, &path)) {
    case kNone:
        Fail("cannot read a resource: the specification names no file");
        return nullptr;
    case kDatabase:
        Fail("cannot read '" + path + "': database resources are not supported; text files are read "
             "with the specification \"[flattext] \" followed by the path");
        return nullptr;
    case kUnknown:
        Fail(std::string("cannot read a resource of unknown kind: '") + (spec ? spec : "") + "'");
        return nullptr;
    case kFlatText:
        break;
    }
    if (!into) {
        Fail("cannot read '" + path + "': no resource to read into");
        return nullptr;
    }
    std::string native = NativePath(path);
    // A regular file only: a pipe or a device would block the read.
    std::string why;
    std::ifstream in;
    if (!OpenRegularFile(native, in, &why)) {
        Fail("cannot read '" + native + "': " + why);
        return nullptr;
    }
    short ok = into->StreamIn(in);
    // A stream read error is reported as such, even when StreamIn returned non-zero.
    if (in.bad()) {
        Fail("cannot read '" + native + "': read error");
        return nullptr;
    }
    if (!ok) {
        Fail("'" + native + "' could not be read into a resource of type \"" + into->GetResourceType() + "\"");
        return nullptr;
    }
    return into;
}

short ResourceManager::WriteResource(const char* spec, DataResource* from) {
    strLastSpecification = spec;
    strError.Clear();
    std::string path;
    switch (ClassifySpecification(spec, &path)) {
    case kNone:
        return Fail("cannot write a resource: the specification names no file");
    case kDatabase:
        return Fail("cannot write '" + path + "': database resources are not supported; text files are "
                    "written with the specification \"[flattext] \" followed by the path");
    case kUnknown:
        return Fail(std::string("cannot write a resource of unknown kind: '") + (spec ? spec : "") + "'");
    case kFlatText:
        break;
    }
    std::string native = NativePath(path);
    if (!from) return Fail("cannot write '" + native + "': no resource to write");

    // Collected in memory first, so a resource that fails half-way leaves the file untouched.
    FileObject fo;
    std::ostream* out = fo.GetMemStream();
    short ok = from->StreamOut(*out);
    // A stream left in a failed state counts as a failed StreamOut.
    if (!ok || !*out)
        return Fail("'" + native + "' left unchanged: the resource of type \"" + from->GetResourceType() +
                    "\" wrote nothing");
    // The explicit length writes every collected byte, zero bytes included; flag 0 writes plain
    // text. WriteBuffer has already reported its failure, so Fail does not report it again.
    if (!FileObject::WriteBuffer(native.c_str(), fo.GetMemBuffer(), 0, static_cast<long>(fo.GetMemLength())))
        return Fail("cannot write '" + native + "'", false);
    return 1;
}

} // namespace korvane
