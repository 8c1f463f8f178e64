/*
 * Draws a progress line on standard error from a thread the constructor starts only when Enabled
 * allows it. The thread waits a first second, then redraws every quarter second until the
 * destructor sets finished under the mutex, notifies the condition variable and joins. Line builds
 * the text from the shared atomic counters: a percentage when a total is known, otherwise the
 * seconds elapsed. The mutex is held while drawing and released only during the waits. When Run
 * ends it wipes the line with spaces.
 */
#include "Progress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace host {

namespace {
constexpr auto kFirstDraw = std::chrono::milliseconds(1000);
constexpr auto kRedraw = std::chrono::milliseconds(250);
} // namespace

bool Progress::Enabled() {
    const char* setting = std::getenv("KORVANE_PROGRESS");
    // Only the exact value "0" turns progress off; any other value, or none, leaves it to whether
    // standard error is a terminal.
    if (setting && std::string(setting) == "0") return false;
    return ::isatty(STDERR_FILENO) == 1;
}

Progress::Progress(std::string text, const std::atomic<std::size_t>* doneCount, std::size_t totalCount)
    : label(std::move(text)), done(doneCount), total(totalCount) {
    if (Enabled()) thread = std::thread([this] { Run(); });
}

Progress::Progress(std::string text, const std::atomic<std::size_t>* doneCount,
                   const std::atomic<std::size_t>* totalCount, std::size_t least)
    : label(std::move(text)), done(doneCount), total(0), growingTotal(totalCount), minimum(least) {
    if (Enabled()) thread = std::thread([this] { Run(); });
}

Progress::~Progress() {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    wake.notify_all();
    thread.join();
}

std::string Progress::Line(double seconds) const {
    char buffer[64];
    std::size_t whole = total;
    if (growingTotal) {
        whole = growingTotal->load();
        // A growing total at or below minimum counts as unknown, so elapsed time is shown instead;
        // with minimum 0 and the total still 0 the line reads "LABEL 1.2 s".
        if (whole <= minimum) whole = 0;
    }
    if (done && whole > 0) {
        double share = 100.0 * static_cast<double>(done->load()) / static_cast<double>(whole);
        // The share is capped, so done 150 against a total of 100 prints " 100%".
        std::snprintf(buffer, sizeof buffer, " %3.0f%%", share > 100.0 ? 100.0 : share);
    } else {
        std::snprintf(buffer, sizeof buffer, " %.1f s", seconds);
    }
    return label + buffer;
}

void Progress::Run() {
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    // When the destructor sets finished within the first second, the thread returns having drawn
    // nothing, and nothing needs wiping.
    if (wake.wait_for(lock, kFirstDraw, [this] { return finished; })) return;
    std::size_t width = 0;
    do {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string line = Line(seconds);
        // "\r" only returns the cursor, so a shorter line is padded to the previous width to cover
        // what is left of a longer one.
        if (line.size() < width) line += std::string(width - line.size(), ' ');
        width = line.size();
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        drawn = true;
    } while (!wake.wait_for(lock, kRedraw, [this] { return finished; }));
    std::fprintf(stderr, "\r%s\r", std::string(width, ' ').c_str());
    std::fflush(stderr);
}

} // namespace host
