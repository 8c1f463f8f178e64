// The steps of a class kept until its meta-item is needed: how they are stored and replayed.
#include "model/internal/ClassRecipe.h"

#include <cstdint>
#include <cstring>

namespace korvane {

namespace {

// Reads what the Put functions wrote; the recipe wrote it, so it is whole.
struct Reader {
    const std::string& bytes;
    std::size_t at = 0;

    bool AtEnd() const { return at >= bytes.size(); }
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
    // The text as `out` holds it: the length in 7-bit groups, lowest first, then the bytes.
    const char* Text(std::string& out) {
        std::size_t length = 0;
        for (unsigned shift = 0;; shift += 7) {
            const unsigned char b = Byte();
            length |= static_cast<std::size_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        out.assign(bytes.data() + at, length);
        at += length;
        return out.c_str();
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

void ClassRecipe::PutText(const char* text) {
    if (!text) text = "";
    const std::size_t all = std::strlen(text);
    std::size_t length = all;
    do {
        unsigned char b = length & 0x7F;
        length >>= 7;
        if (length) b |= 0x80;
        PutByte(b);
    } while (length);
    bytes.append(text, all);
}

void ClassRecipe::Comment(const char* text) {
    PutByte(static_cast<unsigned char>(Kind::Comment));
    PutText(text);
}

void ClassRecipe::Report(const ReportStep& step) {
    PutByte(static_cast<unsigned char>(Kind::Report));
    PutShort(step.type);
    PutShort(step.overrideType);
    PutShort(step.status);
    PutShort(step.tableSection);
    PutText(step.name);
    PutText(step.description);
}

void ClassRecipe::Method(const MethodStep& step) {
    // Only the model text reader records methods: its type, override and status codes fit a short.
    PutByte(static_cast<unsigned char>(Kind::Method));
    PutShort(static_cast<short>(step.type));
    PutShort(static_cast<short>(step.overrideType));
    PutShort(static_cast<short>(step.status));
    PutByte(step.comment ? 1 : 0);
    PutByte(step.parameterHandle ? 1 : 0);
    if (step.parameterHandle) PutLong(step.parameterHandle);
    PutText(step.name);
    PutText(step.spec);
    if (step.comment) PutText(step.comment);
}

void ClassRecipe::Link(short code, const char* other) {
    PutByte(static_cast<unsigned char>(Kind::Link));
    PutShort(code);
    PutText(other);
}

void ClassRecipe::Replay(ClassBuilder& into) const {
    Reader r{bytes};
    // The texts of one step, each ended by a zero as the builder takes them.
    std::string t1, t2, t3;
    while (!r.AtEnd()) {
        switch (static_cast<Kind>(r.Byte())) {
        case Kind::Comment:
            into.Comment(r.Text(t1));
            break;
        case Kind::Report: {
            ReportStep step;
            step.type = r.Short();
            step.overrideType = r.Short();
            step.status = r.Short();
            step.tableSection = r.Short();
            step.name = r.Text(t1);
            step.description = r.Text(t2);
            into.Report(step);
            break;
        }
        case Kind::Method: {
            MethodStep step;
            step.type = r.Short();
            step.overrideType = r.Short();
            step.status = r.Short();
            const bool comment = r.Byte() != 0;
            if (r.Byte() != 0) step.parameterHandle = r.Long();
            step.name = r.Text(t1);
            step.spec = r.Text(t2);
            if (comment) step.comment = r.Text(t3);
            into.Method(step);
            break;
        }
        case Kind::Link: {
            const short code = r.Short();
            into.Link(code, r.Text(t1));
            break;
        }
        }
    }
}

} // namespace korvane
