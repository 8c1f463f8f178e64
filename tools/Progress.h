// Progress of long reads and writes on standard error, shown only when it is a terminal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

namespace host {

// While it lives, a line "LABEL 42%" (or "LABEL 3.1 s" without a total) is drawn on standard
// error once the work has taken more than a second, and redrawn a few times a second; it is
// wiped when the object goes. Nothing is drawn when standard error is not a terminal (a pipe, a
// file) or KORVANE_PROGRESS=0 is set.
class Progress {
public:
    explicit Progress(std::string label, const std::atomic<std::size_t>* done = nullptr, std::size_t total = 0);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // True when progress would be drawn for work that takes long enough.
    static bool Enabled();

private:
    void Run();
    std::string Line(double seconds) const;

    std::string label;
    const std::atomic<std::size_t>* done;
    std::size_t total;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    bool drawn = false;
    std::thread thread;
};

// A read-only stream buffer over bytes in memory that hands them out in chunks and counts how
// many were taken, for Progress.
class CountingReadBuffer : public std::streambuf {
public:
    CountingReadBuffer(const char* data, std::size_t size);
    const std::atomic<std::size_t>& Taken() const { return taken; }

protected:
    int_type underflow() override;

private:
    char* base;
    std::size_t size;
    std::size_t next = 0;
    std::atomic<std::size_t> taken{0};
};

} // namespace host
