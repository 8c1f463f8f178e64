// Files: the native form of stored paths, existence tests, memory streams and whole-file writes.
#pragma once

#include <korvane/Export.h>

#include <cstddef>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>

namespace korvane {

// Turns a path in the stored form (backslash separators, as models, cases and map files keep
// them) into the native form of this system: every '\' becomes '/'. A native path passes
// unchanged ("/home/u/plant.mdl" stays as it is). Every place that opens a file, in the library
// and in plug-ins, goes through this function. A null path gives "".
KORVANE_API std::string NativePath(const char* stored);
KORVANE_API std::string NativePath(const std::string& stored);

// Every file the library reads is a regular file: a folder, a pipe, a socket or a device is refused
// before anything is read from it, so a path that names a FIFO or a terminal never blocks a read.
//
// Opens the regular file `native` (a native path) for reading and returns its descriptor (close
// it, or hand it to gzdopen). The file is opened without waiting (a FIFO would otherwise block the
// open itself) and looked at through the descriptor, so what is checked is what is read. -1 on
// failure, with the reason in `why` (when given): "it is a folder", "it is not a regular file (a
// pipe, a socket or a device)", or the system's error text.
KORVANE_API int OpenRegularFile(const std::string& native, std::string* why);
// The same for a stream: `in` is opened on the file once the file is known to be a regular one.
KORVANE_API bool OpenRegularFile(const std::string& native, std::ifstream& in, std::string* why);

// The full native path of the running program (read from /proc/self/exe), or "" when it cannot
// be found out.
KORVANE_API std::string ModuleFilePath();
// The folder of the running program, ending in '/', or "" when it cannot be found out.
KORVANE_API std::string ModuleDirectory();

// File helpers. An object owns at most one memory stream at a time; it is released by
// ReleaseMemStream or, at the latest, by the destructor.
//
//   FileObject fo;
//   std::ostream* out = fo.GetMemStream();
//   resource.StreamOut(*out);
//   fo.WriteBuffer(path, fo.GetMemBuffer(), flag, -1);
//   fo.ReleaseMemStream();
class KORVANE_API FileObject {
public:
    FileObject();
    ~FileObject();
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    // 1 when `path` (stored or native form) names an existing file that is not a folder, else 0.
    static short Exists(const char* path);

    // This object's memory stream, made empty on first use and kept until released: what is
    // written to it is collected in memory. Never null.
    std::ostream* GetMemStream();
    // The text written to the memory stream so far, zero-terminated ("" without a stream). Valid
    // until the next write to the stream or until the stream is released.
    const char* GetMemBuffer();
    // The number of bytes written to the memory stream so far.
    std::size_t GetMemLength() const;
    // Drops the memory stream and its text. Harmless when there is none.
    void ReleaseMemStream();

    // Writes `length` bytes of `buffer` (with a negative length: up to its terminating zero) to
    // the file `path` (stored or native form), replacing it. With a non-zero `flag` the file is
    // written gzip-compressed (XMLReader::ReadXMLFile reads it back with the same flag).
    // The bytes go to a new file beside the target, which replaces the target only once it is
    // complete, so a failed write leaves an existing file as it was. Returns 1 on success, 0 on
    // failure (reported through Exceptions::Comment, source "FileObject").
    static short WriteBuffer(const char* path, const char* buffer, short flag, long length = -1);

    // Removes the new files of the writes still in progress (WriteBuffer, the resources' saves,
    // case files), each of which would otherwise stay beside its target: for the handler of a
    // signal that ends the program (SIGINT, SIGTERM), which then raises the signal again with
    // its default action. Async-signal-safe: it only removes paths set aside before each new
    // file was made. A write whose file it removed fails, leaving its target as it was.
    static void RemovePendingFiles();

private:
    struct MemStream;
    std::unique_ptr<MemStream> pMem;
};

} // namespace korvane
