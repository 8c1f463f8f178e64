// The steps of a class kept until its meta-item is needed: how they are stored and read back.
#include "model/internal/ClassRecipe.h"

#include <cstdint>
#include <cstring>

namespace korvane {

namespace {

// Reads what the Put functions wrote; the recipe wrote it, so it is whole.
struct Reader {
    const std::string& bytes;
    std::size_t& at;

    unsigned char Byte() { return static_cast<unsigned char>(bytes[at++]); }
    short Short() {
        std::uint16_t u = 0;
        std::memcpy(&u, bytes.data() + at, sizeof u);
        at += sizeof u;
        return static_cast<short>(u);
    }
    long Long() {
        std::int64_t n = 0;
        std::memcpy(&n, bytes.data() + at, sizeof n);
        at += sizeof n;
        return static_cast<long>(n);
    }
    std::string_view Text() {
        // The length in 7-bit groups, lowest first.
        std::size_t length = 0;
        for (unsigned shift = 0;; shift += 7) {
            const unsigned char b = Byte();
            length |= static_cast<std::size_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        std::string_view text(bytes.data() + at, length);
        at += length;
        return text;
    }
};

} // namespace

void ClassRecipe::PutShort(short n) {
    const std::uint16_t u = static_cast<std::uint16_t>(n);
    bytes.append(reinterpret_cast<const char*>(&u), sizeof u);
}

void ClassRecipe::PutLong(long n) {
    const std::int64_t w = n;
    bytes.append(reinterpret_cast<const char*>(&w), sizeof w);
}

void ClassRecipe::PutText(std::string_view text) {
    std::size_t length = text.size();
    do {
        unsigned char b = length & 0x7F;
        length >>= 7;
        if (length) b |= 0x80;
        PutByte(b);
    } while (length);
    bytes.append(text.data(), text.size());
}

void ClassRecipe::AddComment(std::string_view text) {
    PutByte(static_cast<unsigned char>(Kind::Comment));
    PutText(text);
}

void ClassRecipe::AddReport(std::string_view name, std::string_view description, short type, short overrideType,
                            short status, short tableSection) {
    PutByte(static_cast<unsigned char>(Kind::Report));
    PutShort(type);
    PutShort(overrideType);
    PutShort(status);
    PutShort(tableSection);
    PutText(name);
    PutText(description);
}

void ClassRecipe::AddMethod(std::string_view name, std::string_view spec, short type, short overrideType, short status,
                            long parameterHandle, const char* comment) {
    PutByte(static_cast<unsigned char>(Kind::Method));
    PutShort(type);
    PutShort(overrideType);
    PutShort(status);
    PutByte(comment ? 1 : 0);
    PutByte(parameterHandle ? 1 : 0);
    if (parameterHandle) PutLong(parameterHandle);
    PutText(name);
    PutText(spec);
    if (comment) PutText(comment);
}

void ClassRecipe::AddLink(short code, std::string_view other) {
    PutByte(static_cast<unsigned char>(Kind::Link));
    PutShort(code);
    PutText(other);
}

bool ClassRecipe::Next(std::size_t& at, Step& out) const {
    if (at >= bytes.size()) return false;
    Reader r{bytes, at};
    out = Step();
    out.kind = static_cast<Kind>(r.Byte());
    switch (out.kind) {
    case Kind::Comment:
        out.text = r.Text();
        break;
    case Kind::Report:
        out.type = r.Short();
        out.overrideType = r.Short();
        out.status = r.Short();
        out.tableSection = r.Short();
        out.name = r.Text();
        out.description = r.Text();
        break;
    case Kind::Method: {
        out.type = r.Short();
        out.overrideType = r.Short();
        out.status = r.Short();
        out.hasComment = r.Byte() != 0;
        const bool parameters = r.Byte() != 0;
        if (parameters) out.parameterHandle = r.Long();
        out.name = r.Text();
        out.spec = r.Text();
        if (out.hasComment) out.text = r.Text();
        break;
    }
    case Kind::Link:
        out.linkCode = r.Short();
        out.name = r.Text();
        break;
    }
    return true;
}

} // namespace korvane
