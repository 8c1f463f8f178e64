/*
 * Serializes fixed-width integers and floats as little-endian bytes, and text as a 32-bit length
 * followed by its raw bytes. Floats travel as the bit pattern of a same-width unsigned integer, so
 * each Read function returns exactly what its Write counterpart wrote. Reads throw Exception with
 * kBadRecord when the stream yields fewer bytes than needed. Writes leave errors to the stream's
 * own state.
 */
#include "ByteStream.h"

#include "Exception.h"

#include <cstring>
#include <istream>
#include <ostream>

namespace korvane {
namespace bytestream {

namespace {

template <class T>
void WriteLE(std::ostream& out, T v) {
    unsigned char b[sizeof(T)];
    // Byte i holds bits 8i to 8i+7, so WriteU16 of 0x1234 writes 0x34 then 0x12.
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
    out.write(reinterpret_cast<const char*>(b), sizeof(T));
}

template <class T>
T ReadLE(std::istream& in) {
    unsigned char b[sizeof(T)];
    in.read(reinterpret_cast<char*>(b), sizeof(T));
    // gcount catches a short read, including end of stream, before the partial buffer is assembled
    // into a value.
    if (in.gcount() != static_cast<std::streamsize>(sizeof(T))) throw Exception(kBadRecord, "byte stream ends early");
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    return static_cast<T>(v);
}

} // namespace

void WriteU8(std::ostream& out, std::uint8_t v) { out.put(static_cast<char>(v)); }
void WriteU16(std::ostream& out, std::uint16_t v) { WriteLE(out, v); }
void WriteU32(std::ostream& out, std::uint32_t v) { WriteLE(out, v); }
void WriteU64(std::ostream& out, std::uint64_t v) { WriteLE(out, v); }
void WriteF32(std::ostream& out, float v) {
    std::uint32_t u;
    // memcpy moves the float's bits unchanged into u, with no conversion of the value.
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

// Going through ReadLE gives single bytes the same short-read check as wider values.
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
    // The string grows one chunk at a time as bytes arrive. A huge length prefix on a short stream
    // therefore throws after at most one 64 KiB chunk, instead of allocating the full length
    // first.
    constexpr std::uint64_t kChunk = 64 * 1024;
    while (n > 0) {
        std::size_t step = static_cast<std::size_t>(n < kChunk ? n : kChunk);
        std::size_t at = s.size();
        s.resize(at + step);
        in.read(&s[at], static_cast<std::streamsize>(step));
        if (in.gcount() != static_cast<std::streamsize>(step)) throw Exception(kBadRecord, "byte stream ends early");
        n -= step;
    }
    return s;
}

std::string ReadText(std::istream& in) { return ReadBytes(in, ReadU32(in)); }

} // namespace bytestream
} // namespace korvane
