/*
 * Draws DOT text as SVG by running the Graphviz program dot found on PATH. DotToSvg finds the
 * program, writes the graph into a new file in a ScratchFolder, then forks and execs dot with its
 * error output sent to /dev/null. It waits for dot to exit and reads the SVG file back. Each
 * failing step fills the Failure and returns false, so only one error line is reported.
 */
#include "Graphviz.h"

#include "HostSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

// Writes `bytes` to the new file `path` (in the host's private folder: nothing to replace).
bool WriteNewFile(const std::string& path, const std::string& bytes, Failure& f) {
    // O_EXCL makes the open fail if the file already exists, 0600 keeps it readable by the owner
    // only, and O_CLOEXEC keeps the descriptor out of the dot child.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    // Short writes are continued and EINTR is retried; any other error ends the loop, and a failed
    // open skips it.
    for (std::size_t done = 0; !error && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    // A close error counts only when nothing failed before, so the first cause is the one
    // reported.
    if (fd >= 0 && ::close(fd) != 0 && !error) error = errno;
    if (!error) return true;
    f = Failed(path, kCannotWrite, "a file that can be written", std::strerror(error));
    return false;
}

} // namespace

std::string FindDot() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets the last entry be tried; an empty entry means the current folder, so "/usr/bin:"
    // tries /usr/bin/dot, then ./dot.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/dot";
        struct stat st;
        // Only a regular file that may be executed counts, so a folder named dot is passed over.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

bool DotToSvg(const std::string& dot, std::string& svg, Failure& f) {
    std::string program = FindDot();
    if (program.empty()) {
        f = Failed("korvane", kNoGraphviz, "the Graphviz program dot on PATH for --svg",
                   "it is not installed: install graphviz, or write the graph with --dot");
        return false;
    }
    ScratchFolder scratch;
    if (!scratch.Ok()) {
        f = Failed("korvane", kCannotWrite, "a temporary folder for the picture", scratch.Error());
        return false;
    }
    std::string in = scratch.File("graph.dot"), out = scratch.File("graph.svg");
    if (!WriteNewFile(in, dot, f)) return false;
    pid_t child = ::fork();
    if (child < 0) {
        f = Failed("korvane", kInternal, "a process for dot", std::strerror(errno));
        return false;
    }
    if (child == 0) {
        // dot's own messages would break the one-line error report: they are dropped.
        int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, STDERR_FILENO);
        ::execl(program.c_str(), "dot", "-Tsvg", in.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A kill by a signal counts as a failure just like a nonzero exit; dot's own message has been
    // dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        f = Failed("korvane", kInternal, "dot to draw the graph", program + " failed");
        return false;
    }
    return ReadWholeFile(out, svg, f);
}

} // namespace host
