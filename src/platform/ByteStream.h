// Little-endian byte-stream helpers shared by every binary record of the library. Readers never
// trust a length beyond what the stream holds: they read in bounded chunks and throw
// Exception 402 when the stream ends early.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace korvane {
namespace bytestream {

// Record error numbers.
constexpr short kBadVersion = 401;
constexpr short kBadRecord = 402;
// Deepest nesting any record may have.
constexpr int kMaxDepth = 255;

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

} // namespace bytestream
} // namespace korvane
