// Replacing a file by writing a new one beside it.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace korvane {

// Writes a file as a stream and puts it in place of `path` (stored or native form) only once it
// is whole: the bytes go to a new file in the target's folder (gzip-compressed when asked), and
// Commit flushes it, gives it the target's permissions, syncs it to the disk and renames it over
// the target. An object that is not committed removes its new file, so a failed or abandoned write
// leaves an existing file as it was. Writing through a symbolic link replaces the file it names.
// Failures are reported through Exceptions::Comment (source "FileObject") as "cannot write
// 'PATH': WHAT", and kept (Error, Reason) for callers that report them their own way.
//
// While an object holds its new file, the file's path is in a process-wide table that
// FileObject::RemovePendingFiles reads: a program ended by a signal removes the new files of
// the writes it was making from its handler.
//
//   FileReplacement file(path, compressed);
//   if (!file.IsOpen()) return 0;
//   Write(file.Stream());
//   return file.Commit();
class FileReplacement {
public:
    FileReplacement(const char* path, bool compressed);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when the new file could not be made (reported already).
    bool IsOpen() const;
    // The stream that writes the new file (buffered). A failed write sets its badbit.
    std::ostream& Stream();
    // Finishes the new file and renames it over the target: 1 on success, 0 (reported, the new
    // file removed, the target untouched) when anything failed, a write through Stream included.
    short Commit();

    // The first failure: the system's error number (0 when the failure has none; a target that
    // is a folder gives EISDIR) and what failed ("it is a folder", "cannot create a file in its
    // folder", "write failed", ...). 0 and "" while nothing failed.
    int Error() const;
    const std::string& Reason() const;

private:
    struct Out;
    std::unique_ptr<Out> pOut;
};

// Reports that `path` could not be written: "cannot write 'PATH': WHAT" and, when `err` is not
// 0, the system's text of that error. Returns 0.
short ReportFileWriteFailure(const std::string& path, const char* what, int err);

} // namespace korvane
