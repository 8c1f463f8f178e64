#include "Progress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace host {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
constexpr auto kFirstDraw = std::chrono::milliseconds(1000);
constexpr auto kRedraw = std::chrono::milliseconds(250);
} // namespace

bool Progress::Enabled() {
    const char* setting = std::getenv("KORVANE_PROGRESS");
    if (setting && std::string(setting) == "0") return false;
    return ::isatty(STDERR_FILENO) == 1;
}

Progress::Progress(std::string text, const std::atomic<std::size_t>* doneCount, std::size_t totalCount)
    : label(std::move(text)), done(doneCount), total(totalCount) {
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
    if (done && total > 0) {
        double share = 100.0 * static_cast<double>(done->load()) / static_cast<double>(total);
        std::snprintf(buffer, sizeof buffer, " %3.0f%%", share > 100.0 ? 100.0 : share);
    } else {
        std::snprintf(buffer, sizeof buffer, " %.1f s", seconds);
    }
    return label + buffer;
}

void Progress::Run() {
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    if (wake.wait_for(lock, kFirstDraw, [this] { return finished; })) return;
    std::size_t width = 0;
    do {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string line = Line(seconds);
        if (line.size() < width) line += std::string(width - line.size(), ' ');
        width = line.size();
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        drawn = true;
    } while (!wake.wait_for(lock, kRedraw, [this] { return finished; }));
    std::fprintf(stderr, "\r%s\r", std::string(width, ' ').c_str());
    std::fflush(stderr);
}

CountingReadBuffer::CountingReadBuffer(const char* data, std::size_t n) : base(const_cast<char*>(data)), size(n) {}

CountingReadBuffer::int_type CountingReadBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (next >= size) return traits_type::eof();
    std::size_t n = size - next < kChunk ? size - next : kChunk;
    setg(base + next, base + next, base + next + n);
    next += n;
    taken.store(next);
    return traits_type::to_int_type(*gptr());
}

} // namespace host
