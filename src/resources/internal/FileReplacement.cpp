#include "resources/internal/FileReplacement.h"

#include <korvane/Exceptions.h>
#include <korvane/FileObject.h>

#include <atomic>
#include <cerrno>
#include <sched.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace korvane {

short ReportFileWriteFailure(const std::string& path, const char* what, int err) {
    std::string text = "cannot write '" + path + "': " + what;
    if (err) {
        text += ": ";
        text += std::strerror(err);
    }
    Exceptions::_get_gexeptnsThe().Comment("FileObject", __LINE__, text.c_str());
    return 0;
}

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

// The stream buffer of the new file: collects what is written and hands it on in large blocks,
// to the file or through a gzip stream. The first failure is kept (with its errno); everything
// after it is refused.
class FileBuffer : public std::streambuf {
public:
    FileBuffer() : block(kBufferSize) { setp(block.data(), block.data() + block.size()); }

    // The descriptor to write; with `compressed`, a gzip stream on a duplicate of it.
    bool Open(int descriptor, bool compressed) {
        fd = descriptor;
        if (!compressed) return true;
        int dupfd = ::dup(fd);
        if (dupfd < 0) return Fail();
        gz = ::gzdopen(dupfd, "wb");
        if (!gz) {
            ::close(dupfd);
            return Fail();
        }
        return true;
    }

    // Writes what is left and ends the gzip stream. False on any failure so far.
    bool Finish() {
        bool ok = Drain();
        if (gz) {
            if (::gzclose(gz) != Z_OK && ok) ok = Fail();
            gz = nullptr;
        }
        return ok && !failed;
    }

    // Drops the gzip stream without finishing it (the file is going to be removed).
    void Abandon() {
        if (gz) ::gzclose(gz);
        gz = nullptr;
    }

    int Error() const { return error; }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Fail() {
        if (!failed) {
            failed = true;
            error = errno ? errno : EIO;
        }
        return false;
    }

    bool Drain() {
        if (failed) return false;
        const char* data = pbase();
        std::size_t length = static_cast<std::size_t>(pptr() - pbase());
        setp(block.data(), block.data() + block.size());
        errno = 0;
        while (length > 0) {
            if (gz) {
                int n = ::gzwrite(gz, data, static_cast<unsigned>(length));
                if (n <= 0) return Fail();
                data += n;
                length -= static_cast<std::size_t>(n);
                continue;
            }
            ssize_t n = ::write(fd, data, length);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Fail();
            }
            data += n;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

    std::vector<char> block;
    int fd = -1;
    gzFile gz = nullptr;
    bool failed = false;
    int error = 0;
};

// The new files of the replacements in progress, for FileObject::RemovePendingFiles, which a
// signal handler calls: a fixed table of paths, written before each file is made, so that the
// handler reads them without allocating or locking. A slot is free, being filled or emptied by
// its owner, holding a path, being removed by RemovePendingFiles, or removed (its file gone).
// A path longer than a slot holds is not registered: that file is only removed by its owner.
enum SlotState : int { kFree, kOwned, kHeld, kRemoving, kRemoved };
constexpr std::size_t kPendingSlots = 32;
constexpr std::size_t kPendingPathBytes = 4096;

struct PendingSlot {
    std::atomic<int> state{kFree};
    char path[kPendingPathBytes];
};

PendingSlot gPending[kPendingSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

// Puts `path` in a free slot: its index, or -1 when none is free or the path is too long.
int RegisterPending(const std::string& path) {
    if (path.size() >= kPendingPathBytes) return -1;
    for (std::size_t i = 0; i < kPendingSlots; ++i) {
        int expected = kFree;
        if (!gPending[i].state.compare_exchange_strong(expected, kOwned)) continue;
        std::memcpy(gPending[i].path, path.c_str(), path.size() + 1);
        gPending[i].state.store(kHeld);
        return static_cast<int>(i);
    }
    return -1;
}

// Gives the slot back once its file is renamed or removed. When RemovePendingFiles is removing
// the file right now (on another thread, from a handler that then ends the program), the path
// must stay as it is until it is done.
void ReleasePending(int slot) {
    if (slot < 0) return;
    std::atomic<int>& state = gPending[slot].state;
    int expected = kHeld;
    while (!state.compare_exchange_strong(expected, kOwned)) {
        if (expected == kRemoved) break;
        expected = kHeld;
        ::sched_yield();
    }
    state.store(kFree);
}

} // namespace

void FileObject::RemovePendingFiles() {
    for (PendingSlot& slot : gPending) {
        int expected = kHeld;
        if (!slot.state.compare_exchange_strong(expected, kRemoving)) continue;
        ::unlink(slot.path);
        slot.state.store(kRemoved);
    }
}

struct FileReplacement::Out {
    std::string target;
    std::string temp;
    int fd = -1;
    int slot = -1;
    bool exists = false;
    mode_t mode = 0;
    int error = 0;
    std::string reason;
    FileBuffer buffer;
    std::ostream stream{&buffer};

    void Remove() {
        buffer.Abandon();
        if (fd >= 0) ::close(fd);
        fd = -1;
        ::unlink(temp.c_str());
        ReleasePending(slot);
        slot = -1;
    }

    // Keeps the first failure and reports it. Returns 0.
    short Fail(const std::string& path, const char* what, int err, int kept) {
        if (reason.empty()) {
            reason = what;
            error = kept;
        }
        return ReportFileWriteFailure(path, what, err);
    }
    short Fail(const std::string& path, const char* what, int err) { return Fail(path, what, err, err); }
};

FileReplacement::FileReplacement(const char* path, bool compressed) : pOut(new Out) {
    Out& o = *pOut;
    if (!path || !*path) {
        o.Fail("", "no file name given", 0);
        return;
    }
    o.target = NativePath(path);

    // Write through a symbolic link to the file it names, so the link stays a link.
    struct stat st;
    o.exists = ::lstat(o.target.c_str(), &st) == 0;
    if (o.exists && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(o.target.c_str(), nullptr);
        if (real) {
            o.target = real;
            std::free(real);
        }
        o.exists = ::stat(o.target.c_str(), &st) == 0;
    }
    if (o.exists && S_ISDIR(st.st_mode)) {
        o.Fail(o.target, "it is a folder", 0, EISDIR);
        return;
    }
    if (o.exists) o.mode = st.st_mode & 07777;

    std::size_t slash = o.target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : o.target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? o.target : o.target.substr(slash + 1);

    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100 && o.fd < 0; ++attempt) {
        o.temp = dir + "." + base + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(++counter);
        // Known before it exists: a signal from here on removes it.
        o.slot = RegisterPending(o.temp);
        o.fd = ::open(o.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (o.fd >= 0) break;
        int err = errno;
        ReleasePending(o.slot);
        o.slot = -1;
        if (err != EEXIST) {
            o.Fail(o.target, "cannot create a file in its folder", err);
            return;
        }
        errno = err;
    }
    if (o.fd < 0) {
        o.Fail(o.target, "cannot create a temporary file in its folder", errno);
        return;
    }
    if (!o.buffer.Open(o.fd, compressed)) {
        int err = o.buffer.Error();
        o.Remove();
        o.Fail(o.target, "write failed", err);
    }
}

FileReplacement::~FileReplacement() {
    if (pOut && pOut->fd >= 0) pOut->Remove();
}

bool FileReplacement::IsOpen() const { return pOut->fd >= 0; }

std::ostream& FileReplacement::Stream() {
    if (pOut->fd < 0) pOut->stream.setstate(std::ios::badbit);
    return pOut->stream;
}

short FileReplacement::Commit() {
    Out& o = *pOut;
    if (o.fd < 0) return 0;
    o.stream.flush();
    bool ok = o.buffer.Finish() && o.stream.good();
    int err = o.buffer.Error();
    if (ok && o.exists) (void)::fchmod(o.fd, o.mode);
    if (ok && ::fsync(o.fd) != 0) {
        ok = false;
        err = errno;
    }
    if (::close(o.fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    o.fd = -1;
    if (ok && ::rename(o.temp.c_str(), o.target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) ::unlink(o.temp.c_str());
    ReleasePending(o.slot);
    o.slot = -1;
    if (!ok) return o.Fail(o.target, "write failed", err);
    return 1;
}

int FileReplacement::Error() const { return pOut->error; }

const std::string& FileReplacement::Reason() const { return pOut->reason; }

} // namespace korvane
