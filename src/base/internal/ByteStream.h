// Little-endian byte-stream helpers shared by every binary record of the library. Readers never
// trust a length beyond what the stream holds: they read in bounded chunks and throw
// Exception 402 when the stream ends early.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <streambuf>
#include <string>

namespace korvane {
namespace bytestream {

// Record error numbers.
constexpr short kBadVersion = 401;
constexpr short kBadRecord = 402;
// Deepest nesting any record may have.
constexpr int kMaxDepth = 255;
// Texts and byte runs are read in chunks of at most this many bytes.
constexpr std::size_t kReadChunk = 64 * 1024;

void WriteU8(std::ostream& out, std::uint8_t v);
void WriteU16(std::ostream& out, std::uint16_t v);
void WriteU32(std::ostream& out, std::uint32_t v);
void WriteU64(std::ostream& out, std::uint64_t v);
void WriteF32(std::ostream& out, float v);
void WriteF64(std::ostream& out, double v);
void WriteText(std::ostream& out, const std::string& s);  // U32 length, bytes

std::uint8_t ReadU8(std::istream& in);
std::uint16_t ReadU16(std::istream& in);
std::uint32_t ReadU32(std::istream& in);
std::uint64_t ReadU64(std::istream& in);
float ReadF32(std::istream& in);
double ReadF64(std::istream& in);
std::string ReadText(std::istream& in);
// Reads `n` bytes; throws 402 when fewer remain. Memory grows only as bytes arrive.
std::string ReadBytes(std::istream& in, std::uint64_t n);

// Little-endian decoding of fixed-size fields from memory (a plain load on little-endian hosts).
template <std::size_t Size>
inline std::uint64_t LoadLE(const unsigned char* p) {
    std::uint64_t v = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&v, p, Size);
#else
    for (std::size_t i = 0; i < Size; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
#endif
    return v;
}

// Writes fields into a buffer in memory and hands the buffer to a stream in large pieces
// (Flush, FlushIfFull), so a record costs one stream call per piece instead of one per field.
// Whatever was written since a Mark can be taken back with Rewind until the next flush: a writer
// that finds halfway through a record that the record cannot be written leaves no part of it.
// Flush before the writer goes; the destructor hands nothing to the stream.
class Writer {
public:
    explicit Writer(std::ostream& out) : out(&out) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void U8(std::uint8_t v) { *Room(1) = static_cast<char>(v); }
    void U16(std::uint16_t v) { StoreLE(v); }
    void U32(std::uint32_t v) { StoreLE(v); }
    void U64(std::uint64_t v) { StoreLE(v); }
    void F32(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        StoreLE(u);
    }
    void F64(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        StoreLE(u);
    }
    // U32 length, bytes.
    void Text(const char* s, std::size_t n) {
        char* p = Room(4 + n);
        StoreLE(p, static_cast<std::uint32_t>(n));
        if (n) std::memcpy(p + 4, s, n);
    }
    void Text(const std::string& s) { Text(s.data(), s.size()); }

    std::size_t Mark() const { return used; }
    void Rewind(std::size_t mark) {
        if (mark < used) used = mark;
    }
    // Hands what is buffered to the stream.
    void Flush();
    // Flushes when the buffer has grown past its usual size; call it between records.
    void FlushIfFull() {
        if (used >= kFlushAt) Flush();
    }
    // A text buffer for the writer's clients, reused from one record to the next.
    std::string& Scratch() { return scratch; }

private:
    static constexpr std::size_t kFlushAt = 64 * 1024;

    char* Room(std::size_t n) {
        if (buffer.size() - used < n) Grow(n);
        char* p = &buffer[used];
        used += n;
        return p;
    }
    void Grow(std::size_t n);
    template <class T>
    static void StoreLE(char* p, T v) {
        for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
    }
    template <class T>
    void StoreLE(T v) {
        StoreLE(Room(sizeof(T)), v);
    }

    std::ostream* out;
    std::string buffer;   // bytes [0, used) wait for the stream; the rest is room
    std::size_t used = 0;
    std::string scratch;
};

namespace detail {
// The get area of a stream buffer: the bytes it has read ahead of its reader and not handed out
// yet. Its pointers are protected members of std::streambuf; they are reached here through
// pointers to members formed in a derived class, which the language allows for any buffer.
struct GetArea : std::streambuf {
    static const char* Next(std::streambuf* b) { return (b->*&GetArea::gptr)(); }
    static const char* End(std::streambuf* b) { return (b->*&GetArea::egptr)(); }
    // Bytes ready, counted up to what one step of the buffer's pointer may take (an int).
    static std::size_t Ready(std::streambuf* b) {
        const std::size_t n = static_cast<std::size_t>(End(b) - Next(b));
        return n < static_cast<std::size_t>(INT_MAX) ? n : static_cast<std::size_t>(INT_MAX);
    }
    // Hands out `n` bytes of the get area (n <= Ready).
    static void Take(std::streambuf* b, std::size_t n) { (b->*&GetArea::gbump)(static_cast<int>(n)); }
};
} // namespace detail

// Reads fields from a stream, taking from it exactly the bytes it reads, so whatever follows a
// record stays in the stream. Fields are taken straight from the stream buffer's read-ahead
// where they lie whole in it, and through the buffer's own reads otherwise. A stream that ends
// early sets its eof and fail bits, as a read of the stream itself would, and raises
// Exception 402. Lengths are never trusted: texts arrive in chunks of at most kReadChunk bytes.
//
// A reader of a nested record can check the record whole before it builds anything: either
// where the record lies whole in the read-ahead (Ahead, then Consume what was used), or, when it
// does not, by capturing: while a capture is on, every byte read is also appended to Captured().
class Reader {
public:
    explicit Reader(std::istream& in);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::uint8_t U8() { return static_cast<std::uint8_t>(LoadLE<1>(Take(1))); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(LoadLE<2>(Take(2))); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(LoadLE<4>(Take(4))); }
    std::uint64_t U64() { return LoadLE<8>(Take(8)); }
    // U32 length, bytes.
    std::string Text() {
        std::string s;
        Text(s);
        return s;
    }
    void Text(std::string& out);
    // The next `n` bytes (a small run of fields), valid until the next read.
    const unsigned char* Take(std::size_t n) {
        if (buf && !capturing && detail::GetArea::Ready(buf) >= n) {
            const char* p = detail::GetArea::Next(buf);
            detail::GetArea::Take(buf, n);
            return reinterpret_cast<const unsigned char*>(p);
        }
        return TakeSlowly(n);
    }
    // Appends the next `n` bytes to `to`, in bounded chunks.
    void Append(std::string& to, std::uint64_t n);
    // Passes over the next `n` bytes, in bounded chunks (captured when a capture is on).
    void Skip(std::uint64_t n);

    // The bytes the stream has read ahead and not handed out yet (possibly none), left in the
    // stream; valid until the next read. Consume(n) then takes the first `n` of them.
    const char* Ahead(std::size_t& n) const {
        n = buf ? detail::GetArea::Ready(buf) : 0;
        return n ? detail::GetArea::Next(buf) : nullptr;
    }
    void Consume(std::size_t n) { detail::GetArea::Take(buf, n); }

    // Starts a capture: Captured() is emptied and collects every byte read until EndCapture.
    void BeginCapture() {
        captured.clear();
        capturing = true;
    }
    void EndCapture() { capturing = false; }
    const std::string& Captured() const { return captured; }

private:
    const unsigned char* TakeSlowly(std::size_t n);
    // Reads exactly `n` bytes into `to`, or fails as EndsEarly says.
    void Pull(char* to, std::size_t n);
    [[noreturn]] void EndsEarly(bool bad);

    std::istream& in;
    std::streambuf* buf;   // null when the stream was not good to begin with
    std::string captured;
    bool capturing = false;
    std::string held;      // what Take returns when the bytes are not whole in the read-ahead
};

// Reads fields from bytes in memory. Running past their end raises Exception 402, or, for a
// cursor over a part of a stream (`partial`), throws Cursor::Short: the bytes may go on in the
// stream.
class Cursor {
public:
    struct Short {};

    Cursor(const char* begin, const char* end, bool partial = false)
        : begin(reinterpret_cast<const unsigned char*>(begin)), p(this->begin), end(reinterpret_cast<const unsigned char*>(end)), partial(partial) {}
    explicit Cursor(const std::string& bytes) : Cursor(bytes.data(), bytes.data() + bytes.size()) {}

    std::uint8_t U8() { return static_cast<std::uint8_t>(LoadLE<1>(Take(1))); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(LoadLE<2>(Take(2))); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(LoadLE<4>(Take(4))); }
    std::uint64_t U64() { return LoadLE<8>(Take(8)); }
    float F32() {
        std::uint32_t u = U32();
        float v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }
    double F64() {
        std::uint64_t u = U64();
        double v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }
    // A text's bytes in place: U32 length, then that many bytes.
    const char* Text(std::size_t& n) {
        n = U32();
        return reinterpret_cast<const char*>(Take(n));
    }
    const unsigned char* Take(std::uint64_t n) {
        if (static_cast<std::uint64_t>(end - p) < n) EndsEarly();
        const unsigned char* at = p;
        p += n;
        return at;
    }
    void Skip(std::uint64_t n) { Take(n); }
    // Bytes taken so far.
    std::size_t Used() const { return static_cast<std::size_t>(p - begin); }

private:
    [[noreturn]] void EndsEarly() const;

    const unsigned char* begin;
    const unsigned char* p;
    const unsigned char* end;
    bool partial;
};

} // namespace bytestream
} // namespace korvane
