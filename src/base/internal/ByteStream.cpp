/*
 * Implements the byte-stream helpers. Free functions write and read little-endian values with one
 * stream call per value. Writer gathers fields in a growing buffer until Flush, and Reader takes
 * bytes straight from the stream buffer. A read that finds fewer bytes than it needs throws
 * Exception with kBadRecord, and Reader sets the stream state before throwing. Floats travel as
 * their bit pattern in an unsigned integer of the same width.
 */
#include "base/internal/ByteStream.h"

#include <korvane/Exception.h>

#include <algorithm>
#include <istream>
#include <ostream>

namespace korvane {
namespace bytestream {

namespace {

template <class T>
void WriteLE(std::ostream& out, T v) {
    unsigned char b[sizeof(T)];
    // Byte i holds bits 8i to 8i+7, lowest first, so the U32 0x01020304 is written as 04 03 02 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
    out.write(reinterpret_cast<const char*>(b), sizeof(T));
}

template <class T>
T ReadLE(std::istream& in) {
    unsigned char b[sizeof(T)];
    in.read(reinterpret_cast<char*>(b), sizeof(T));
    if (in.gcount() != static_cast<std::streamsize>(sizeof(T))) throw Exception(kBadRecord, "byte stream ends early");
    return static_cast<T>(LoadLE<sizeof(T)>(b));
}

} // namespace

void WriteU8(std::ostream& out, std::uint8_t v) { out.put(static_cast<char>(v)); }
void WriteU16(std::ostream& out, std::uint16_t v) { WriteLE(out, v); }
void WriteU32(std::ostream& out, std::uint32_t v) { WriteLE(out, v); }
void WriteU64(std::ostream& out, std::uint64_t v) { WriteLE(out, v); }
void WriteF32(std::ostream& out, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    WriteLE(out, u);
}
void WriteF64(std::ostream& out, double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    WriteLE(out, u);
}
void WriteText(std::ostream& out, const std::string& s) {
    WriteU32(out, static_cast<std::uint32_t>(s.size()));
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

std::uint8_t ReadU8(std::istream& in) { return ReadLE<std::uint8_t>(in); }
std::uint16_t ReadU16(std::istream& in) { return ReadLE<std::uint16_t>(in); }
std::uint32_t ReadU32(std::istream& in) { return ReadLE<std::uint32_t>(in); }
std::uint64_t ReadU64(std::istream& in) { return ReadLE<std::uint64_t>(in); }
float ReadF32(std::istream& in) {
    std::uint32_t u = ReadU32(in);
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}
double ReadF64(std::istream& in) {
    std::uint64_t u = ReadU64(in);
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

std::string ReadBytes(std::istream& in, std::uint64_t n) {
    std::string s;
    while (n > 0) {
        // Each step grows the string by at most kReadChunk, so a corrupt length of 4 GiB on a
        // short stream throws at the first chunk the stream cannot fill, before much memory is
        // taken.
        std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, kReadChunk));
        std::size_t at = s.size();
        s.resize(at + step);
        in.read(&s[at], static_cast<std::streamsize>(step));
        if (in.gcount() != static_cast<std::streamsize>(step)) throw Exception(kBadRecord, "byte stream ends early");
        n -= step;
    }
    return s;
}

std::string ReadText(std::istream& in) { return ReadBytes(in, ReadU32(in)); }

// ---- Writer

void Writer::Grow(std::size_t n) {
    // From a small start (a single value's record is short), doubling.
    std::size_t want = std::max<std::size_t>(256, 2 * buffer.size());
    while (want - used < n) want *= 2;
    // With an empty buffer and a request of 300 bytes, want starts at 256 and doubles to 512.
    buffer.resize(want);
}

void Writer::Flush() {
    if (used == 0) return;
    out->write(buffer.data(), static_cast<std::streamsize>(used));
    // The buffer keeps its size for reuse; resetting used also puts every earlier Mark out of
    // reach, because Rewind only lowers used.
    used = 0;
}

// ---- Reader

Reader::Reader(std::istream& in) : in(in), buf(nullptr) {
    // One check of the stream for all the reads (an unformatted read makes it per call).
    std::istream::sentry ok(in, true);
    // The second argument makes the sentry skip no white space. When the stream is not good, buf
    // stays null and every later read fails with failbit alone.
    if (ok) buf = in.rdbuf();
}

void Reader::Pull(char* to, std::size_t n) {
    if (!buf) EndsEarly(false);
    std::streamsize got = 0;
    try {
        got = buf->sgetn(to, static_cast<std::streamsize>(n));
    } catch (...) {
        // An exception from the buffer's own read becomes badbit on the stream plus Exception 402.
        EndsEarly(true);
    }
    if (got != static_cast<std::streamsize>(n)) EndsEarly(false);
}

void Reader::EndsEarly(bool bad) {
    // The stream's state says what a read of its own would have said.
    if (bad) in.setstate(std::ios::badbit);
    else if (buf) in.setstate(std::ios::eofbit | std::ios::failbit);
    else in.setstate(std::ios::failbit);
    throw Exception(kBadRecord, "byte stream ends early");
}

const unsigned char* Reader::TakeSlowly(std::size_t n) {
    // Outside a capture the bytes go to held, which is emptied first. During a capture they are
    // appended to captured, which records them and serves as the returned storage. Either way the
    // pointer lasts only until the next read.
    std::string& into = capturing ? captured : held;
    if (!capturing) held.clear();
    const std::size_t at = into.size();
    into.resize(at + n);
    Pull(&into[at], n);
    return reinterpret_cast<const unsigned char*>(into.data() + at);
}

void Reader::Text(std::string& out) {
    const std::uint32_t n = U32();
    // A text that lies whole in the read-ahead is copied in one step. A capture always takes the
    // slow path so that the bytes are recorded.
    if (buf && !capturing && detail::GetArea::Ready(buf) >= n) {
        out.assign(detail::GetArea::Next(buf), n);
        detail::GetArea::Take(buf, n);
        return;
    }
    out.clear();
    Append(out, n);
}

void Reader::Append(std::string& to, std::uint64_t n) {
    while (n > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, kReadChunk));
        const std::size_t at = to.size();
        to.resize(at + step);
        Pull(&to[at], step);
        // Bytes read into some other string are copied into the capture as well. Skip appends
        // straight into captured, and this test keeps those bytes from being added twice.
        if (capturing && &to != &captured) captured.append(to, at, step);
        n -= step;
    }
}

void Reader::Skip(std::uint64_t n) {
    if (buf && !capturing && detail::GetArea::Ready(buf) >= n) {
        detail::GetArea::Take(buf, static_cast<std::size_t>(n));
        return;
    }
    if (capturing) {
        Append(captured, n);
        return;
    }
    // Outside a capture, skipped bytes pass through this fixed stack chunk, so skipping a large
    // length allocates nothing.
    char chunk[4096];
    while (n > 0) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof chunk));
        Pull(chunk, step);
        n -= step;
    }
}

// ---- Cursor

void Cursor::EndsEarly() const {
    // A partial cursor throws Short so its caller can fetch more bytes and try again; for a whole
    // record, running out means the record is truncated.
    if (partial) throw Short();
    throw Exception(kBadRecord, "byte record ends early");
}

} // namespace bytestream
} // namespace korvane
