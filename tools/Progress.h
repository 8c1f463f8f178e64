// Progress of long reads and writes on standard error, shown only when it is a terminal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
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
    // The same with a total that becomes known as the work goes (the size of a file once it is
    // open): the share is shown once it is more than `minimum`, the time taken until then.
    Progress(std::string label, const std::atomic<std::size_t>* done, const std::atomic<std::size_t>* total,
             std::size_t minimum);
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
    const std::atomic<std::size_t>* growingTotal = nullptr;
    std::size_t minimum = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    bool drawn = false;
    std::thread thread;
};

} // namespace host
