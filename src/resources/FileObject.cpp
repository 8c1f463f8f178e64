/*
 * File helpers for POSIX systems. They turn stored paths into native ones, find the running
 * executable, open only regular files, test whether a file exists, and write a buffer through a
 * FileReplacement that is committed at the end. A FileObject can also collect text in an in-memory
 * stream made on first use. Its text is copied into a snapshot on request, and ReleaseMemStream
 * drops both the stream and the snapshot.
 */
#include <korvane/FileObject.h>

#include <korvane/Exceptions.h>
#include "resources/internal/FileReplacement.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvane {

// Only backslashes change: "data\cases\a.kc" becomes "data/cases/a.kc". Null gives an empty path.
std::string NativePath(const char* stored) {
    if (!stored) return std::string();
    std::string out(stored);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string NativePath(const std::string& stored) { return NativePath(stored.c_str()); }

std::string ModuleFilePath() {
    std::vector<char> buf(512);
    for (;;) {
        // readlink writes no terminating zero. A result that fills the whole buffer may be cut
        // short, so the buffer doubles (512, 1024, ...) until the path fits; past 1 MiB the
        // function gives up and returns an empty text.
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
        if (buf.size() >= (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
}

std::string ModuleDirectory() {
    std::string path = ModuleFilePath();
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    // The trailing slash is kept: "/opt/k/bin/app" gives "/opt/k/bin/".
    return path.substr(0, slash + 1);
}

struct FileObject::MemStream {
    std::ostringstream stream;
    std::string snapshot;
};

FileObject::FileObject() = default;
FileObject::~FileObject() = default;

int OpenRegularFile(const std::string& native, std::string* why) {
    // O_NONBLOCK stops open from waiting on a FIFO that has no writer, so such a path reaches the
    // type check below and is refused instead of hanging.
    int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return -1;
    }
    struct stat st;
    const char* refused = nullptr;
    if (::fstat(fd, &st) != 0) refused = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) refused = "it is a folder";
    else if (!S_ISREG(st.st_mode)) refused = "it is not a regular file (a pipe, a socket or a device)";
    if (refused) {
        if (why) *why = refused;
        ::close(fd);
        return -1;
    }
    // Reads wait for data again, as on any file.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool OpenRegularFile(const std::string& native, std::ifstream& in, std::string* why) {
    int fd = OpenRegularFile(native, why);
    if (fd < 0) return false;
    ::close(fd);
    // errno is cleared so that a failure which sets no errno falls back to the generic message.
    errno = 0;
    in.open(native, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        if (why) *why = errno ? std::strerror(errno) : "cannot open the file";
        return false;
    }
    return true;
}

short FileObject::Exists(const char* path) {
    if (!path || !*path) return 0;
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) != 0) return 0;
    // A folder counts as not existing.
    return S_ISDIR(st.st_mode) ? 0 : 1;
}

std::ostream* FileObject::GetMemStream() {
    if (!pMem) pMem.reset(new MemStream);
    return &pMem->stream;
}

const char* FileObject::GetMemBuffer() {
    if (!pMem) return "";
    // Each call copies the stream's text again. The pointer stays valid until the next call or
    // ReleaseMemStream.
    pMem->snapshot = pMem->stream.str();
    return pMem->snapshot.c_str();
}

std::size_t FileObject::GetMemLength() const {
    if (!pMem) return 0;
    // tellp counts what was written, without copying the text.
    std::streampos pos = pMem->stream.tellp();
    return pos < 0 ? 0 : static_cast<std::size_t>(pos);
}

void FileObject::ReleaseMemStream() { pMem.reset(); }

short FileObject::WriteBuffer(const char* path, const char* buffer, short flag, long length) {
    if (!path || !*path) return ReportFileWriteFailure("", "no file name given", 0);
    if (!buffer) {
        if (length > 0) return ReportFileWriteFailure(NativePath(path), "no buffer given", 0);
        buffer = "";
    }
    // A negative length means the buffer is zero-terminated and its length is measured. A null
    // buffer with a length of zero or less writes an empty file.
    std::size_t size = length < 0 ? std::strlen(buffer) : static_cast<std::size_t>(length);
    FileReplacement file(path, flag != 0);
    if (!file.IsOpen()) return 0;
    std::ostream& out = file.Stream();
    // Written in pieces, so that a length beyond what one write takes goes through too.
    constexpr std::size_t kPiece = std::size_t(1) << 30;
    // For example, 3 GiB goes out as three 1 GiB pieces. The loop stops as soon as the stream
    // fails, and Commit gives the result.
    for (std::size_t done = 0; done < size && out.good(); done += kPiece)
        out.write(buffer + done, static_cast<std::streamsize>(size - done < kPiece ? size - done : kPiece));
    return file.Commit();
}

} // namespace korvane
