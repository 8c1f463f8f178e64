/*
 * Maps stored paths to native ones, finds the running program's file, opens only regular files for
 * reading and keeps an optional in-memory output stream per object. Whole buffers go to disk
 * through a temporary file in the target's folder, which is synced and then renamed over the
 * target. A failed write does not throw: it is logged as a comment through the library's exception
 * log, and the caller gets 0.
 */
#include "FileObject.h"

#include "Exceptions.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace korvane {

std::string NativePath(const char* stored) {
    if (!stored) return std::string();
    std::string out(stored);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string NativePath(const std::string& stored) { return NativePath(stored.c_str()); }

// readlink neither null-terminates nor reports truncation, so a result that fills the buffer may
// be cut short. The buffer therefore doubles from 512 bytes until the result fits; an error, or a
// need for 1 MiB or more, gives an empty string.
std::string ModuleFilePath() {
    std::vector<char> buf(512);
    for (;;) {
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
    return path.substr(0, slash + 1);
}

struct FileObject::MemStream {
    std::ostringstream stream;
    std::string snapshot;
};

FileObject::FileObject() = default;
FileObject::~FileObject() = default;

// Opening with O_NONBLOCK makes a FIFO that has no writer return at once instead of hanging, and
// fstat then refuses anything that is not a regular file. Returns the descriptor, or -1 with the
// reason in `why` when `why` is given.
int OpenRegularFile(const std::string& native, std::string* why) {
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

// The path is checked with the descriptor version, that descriptor is closed and the path is
// reopened as a binary stream, so the stream opens only after the path was seen to be a regular
// file. errno is cleared first so that a stale value is not reported when the stream fails without
// setting it.
bool OpenRegularFile(const std::string& native, std::ifstream& in, std::string* why) {
    int fd = OpenRegularFile(native, why);
    if (fd < 0) return false;
    ::close(fd);
    errno = 0;
    in.open(native, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        if (why) *why = errno ? std::strerror(errno) : "cannot open the file";
        return false;
    }
    return true;
}

// Returns 1 only for an existing path that is not a folder; null, empty and missing paths give 0.
short FileObject::Exists(const char* path) {
    if (!path || !*path) return 0;
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 0 : 1;
}

std::ostream* FileObject::GetMemStream() {
    if (!pMem) pMem.reset(new MemStream);
    return &pMem->stream;
}

const char* FileObject::GetMemBuffer() {
    if (!pMem) return "";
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

namespace {

short WriteFailure(const std::string& path, const char* what, int err) {
    std::string text = "cannot write '" + path + "': " + what;
    if (err) {
        text += ": ";
        text += std::strerror(err);
    }
    Exceptions::_get_gexeptnsThe().Comment("FileObject", __LINE__, text.c_str());
    return 0;
}

bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// gzclose closes the descriptor it was given, so zlib gets a duplicate and the caller's descriptor
// stays open for fchmod, fsync and close. Chunks are at most 1 GiB, so each count fits gzwrite's
// unsigned length and its int result. When zlib fails without setting errno, EIO is put there so
// that the report has a reason.
bool WriteAllCompressed(int fd, const char* data, std::size_t length) {
    int dupfd = ::dup(fd);
    if (dupfd < 0) return false;
    gzFile gz = ::gzdopen(dupfd, "wb");
    if (!gz) {
        ::close(dupfd);
        return false;
    }
    bool ok = true;
    while (ok && length > 0) {
        unsigned chunk = length > (1u << 30) ? (1u << 30) : static_cast<unsigned>(length);
        int n = ::gzwrite(gz, data, chunk);
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    if (::gzclose(gz) != Z_OK) ok = false;
    if (!ok && errno == 0) errno = EIO;
    return ok;
}

} // namespace

// A nonzero `flag` writes gzip data, and a negative `length` measures the buffer with strlen. A
// null buffer is taken as empty unless a positive length was asked for. Returns 1 on success, or 0
// after logging.
short FileObject::WriteBuffer(const char* path, const char* buffer, short flag, long length) {
    if (!path || !*path) return WriteFailure("", "no file name given", 0);
    std::string target = NativePath(path);
    if (!buffer) {
        if (length > 0) return WriteFailure(target, "no buffer given", 0);
        buffer = "";
    }
    std::size_t size = length < 0 ? std::strlen(buffer) : static_cast<std::size_t>(length);

    // Write through a symbolic link to the file it names, so the link stays a link.
    struct stat st;
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(target.c_str(), nullptr);
        if (real) {
            target = real;
            std::free(real);
        }
        exists = ::stat(target.c_str(), &st) == 0;
    }
    if (exists && S_ISDIR(st.st_mode)) return WriteFailure(target, "it is a folder", 0);

    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    static std::atomic<unsigned long> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The temporary name is hidden beside the target and built from the base name, the process
        // id and a per-process counter, e.g. '.a.kv.tmp1234.1'. O_EXCL makes a clash fail with
        // EEXIST, and then the next number is tried, up to 100 times.
        temp = dir + "." + base + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(++counter);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return WriteFailure(target, "cannot create a file in its folder", errno);
    }
    if (fd < 0) return WriteFailure(target, "cannot create a temporary file in its folder", errno);

    errno = 0;
    bool ok = flag ? WriteAllCompressed(fd, buffer, size) : WriteAll(fd, buffer, size);
    // A replaced file keeps its permission bits. fsync makes the data durable before rename makes
    // it visible, so the target holds either the old content or all of the new.
    if (ok && exists) (void)::fchmod(fd, st.st_mode & 07777);
    if (ok && ::fsync(fd) != 0) ok = false;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    // After any failure the temporary file is removed, and the target is left as it was.
    if (!ok) {
        ::unlink(temp.c_str());
        return WriteFailure(target, "write failed", err);
    }
    return 1;
}

} // namespace korvane
