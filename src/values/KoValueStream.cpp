// KoValue: the byte-stream form (docs/values.md).
//
// Writing walks the tree once into a Writer's buffer, refusing a level deeper than 255 as it
// meets one; the part of the record written by then is taken back, so the stream never sees it.
// Reading goes in two passes over the record: the first checks it whole (types, attribute and
// flag bits, sub-values under scalars, nesting, every count and length against the bytes that
// actually arrive), building nothing; the second, which cannot meet a bad record, sets the value.
// Both go over the bytes where the stream has read them ahead when the record lies whole there;
// otherwise the first pass takes the record from the stream into memory for the second. So a bad
// record leaves the value as it was, and a good one is read without making a second value to
// swap in.
//
// Values are read and set through the public interface, except the relation list, which has no
// public form that keeps its entries exactly as recorded (marked "relation list" below).
#include "values/internal/KoValueInternal.h"

#include "base/internal/ByteStream.h"
#include "base/internal/ChangeGeneration.h"
#include <korvane/Exception.h>

#include <cstring>
#include <istream>
#include <ostream>
#include <string_view>

namespace korvane {

using namespace value_detail;
using bytestream::kBadRecord;
using bytestream::kMaxDepth;

namespace {

// Records are checked in the stream's read-ahead when it holds at least this many bytes.
constexpr std::size_t kLookAheadAtLeast = 1024;

// Size of the data field of a scalar type (strings aside: they are a text).
std::size_t DataSize(short type) {
    switch (type) {
    case kValChar: return 1;
    case kValShort: return 2;
    case kValFloat: return 4;
    case kValLong:
    case kValDouble: return 8;
    default: return 0;
    }
}

// A text's bytes, with the byte that follows it when the text is short (one read for both);
// returns that byte, or reads it apart after a long text.
template <class Source>
std::uint8_t SkipTextThenU8(Source& in) {
    const std::uint32_t n = in.U32();
    if (n < 4096) return in.Take(n + 1)[n];
    in.Skip(n);
    return in.U8();
}

// The first pass: goes over one body, checking it, building nothing, from the stream
// (bytestream::Reader) or from bytes the stream has read ahead (bytestream::Cursor). The checks
// and their order are those of the record layout, so the first fault found is the one a reader
// setting fields as it goes would meet, with the same bytes taken.
template <class Source>
void CheckBody(Source& in, int depth) {
    if (depth > kMaxDepth) throw Exception(kBadRecord, "value record nested deeper than 255 levels");
    const short type = static_cast<short>(in.U16());
    if (!KoValue::IsValidType(type)) throw Exception(kBadRecord, "value record has an unknown type code");
    if (type == kValString) in.Skip(in.U32());
    else if (const std::size_t n = DataSize(type)) in.Take(n);
    const std::uint8_t present = SkipTextThenU8(in);   // the name, then the attribute bits
    if (present & ~(kHasUnits | kHasPurpose | kHasLower | kHasUpper))
        throw Exception(kBadRecord, "value record has unknown attribute bits");
    if (present & kHasUnits) in.Skip(in.U32());
    if (present & kHasPurpose) in.Skip(in.U32());
    if (present & kHasLower) CheckBody(in, depth + 1);
    if (present & kHasUpper) CheckBody(in, depth + 1);
    const std::uint8_t flags = in.Take(5)[4];   // lock status, selector, flags
    if (flags & ~(kFlagRelationEncoder | kFlagCannotAssumeUndefined))
        throw Exception(kBadRecord, "value record has unknown flag bits");
    // Counts are not trusted: each entry must be there, which ends the loop with Exception 402
    // when the stream runs dry, and nothing is reserved ahead.
    const std::uint32_t nRelations = in.U32();
    for (std::uint32_t i = 0; i < nRelations; ++i) {
        in.Take(2);
        for (int text = 0; text < 3; ++text) in.Skip(in.U32());
    }
    const std::uint32_t nSubs = in.U32();
    if (nSubs > 0 && type != kValCollection) throw Exception(kBadRecord, "value record: sub-values under a scalar");
    for (std::uint32_t i = 0; i < nSubs; ++i) CheckBody(in, depth + 1);
}

std::string TextAt(bytestream::Cursor& in) {
    std::size_t n = 0;
    const char* s = in.Text(n);
    return std::string(s, n);
}

KoString* NewText(bytestream::Cursor& in) {
    KoString* s = new KoString(TextAt(in));
    KORVANE_FAIL_IF_NIL(kSource, s);
    return s;
}

} // namespace

// ---- writing

void KoValue::WriteBody(bytestream::Writer& out, int depth) const {
    if (depth > kMaxDepth) throw Exception(kBadRecord, "value nested deeper than 255 levels cannot be written");
    const short type = _get_nDataType();
    out.U16(static_cast<std::uint16_t>(type));
    switch (type) {
    case kValChar: out.U8(static_cast<std::uint8_t>(FetchChar())); break;
    case kValShort: out.U16(static_cast<std::uint16_t>(FetchShort())); break;
    case kValLong: out.U64(static_cast<std::uint64_t>(static_cast<std::int64_t>(FetchLong()))); break;
    case kValFloat: out.F32(FetchFloat()); break;
    case kValDouble: out.F64(FetchDouble()); break;
    case kValString: out.Text(TextChars(), TextSize()); break;   // zero characters included
    default: break;
    }
    out.Text(_get_strName());
    const KoString* units = _get_punstrUnits();
    const KoString* purpose = _get_pstrPurpose();
    const KoValue* lower = _get_pvalLowerBound();
    const KoValue* upper = _get_pvalUpperBound();
    out.U8(static_cast<std::uint8_t>((units ? kHasUnits : 0) | (purpose ? kHasPurpose : 0) | (lower ? kHasLower : 0) |
                                     (upper ? kHasUpper : 0)));
    if (units) out.Text(units->str());
    if (purpose) out.Text(purpose->str());
    if (lower) lower->WriteBody(out, depth + 1);
    if (upper) upper->WriteBody(out, depth + 1);
    out.U16(static_cast<std::uint16_t>(_get_nLockStatus()));
    out.U16(static_cast<std::uint16_t>(_get_nSelector()));
    out.U8(static_cast<std::uint8_t>((_get_bRelationEncoder() ? kFlagRelationEncoder : 0) |
                                     (_get_bCannotAssumeUndefined() ? kFlagCannotAssumeUndefined : 0)));
    // relation list (private): written as recorded.
    static const std::vector<Relation> kNone;
    const std::vector<Relation>& relations = pAttributes ? pAttributes->relations : kNone;
    out.U32(static_cast<std::uint32_t>(relations.size()));
    for (const Relation& r : relations) {
        out.U16(static_cast<std::uint16_t>(r.code));
        out.Text(r.supplemental);
        out.Text(r.name);
        out.Text(r.target);
    }
    const long n = GetSubvalueCount();
    out.U32(static_cast<std::uint32_t>(n));
    for (long i = 0; i < n; ++i) GetSubvalueByIndex(i)->WriteBody(out, depth + 1);
}

void KoValue::WriteTo(bytestream::Writer& out) const {
    const std::size_t mark = out.Mark();
    try {
        out.U8(kValueMarker);
        out.U8(kValueVersion);
        WriteBody(out, 1);
    } catch (...) {
        out.Rewind(mark);
        throw;
    }
}

void KoValue::WriteTo(std::ostream& out) const {
    bytestream::Writer writer(out);
    WriteTo(writer);
    writer.Flush();
}

// ---- reading

void KoValue::ReadBody(bytestream::Cursor& in, bool fresh) {
    // The record was checked whole: every field is there and in range.
    const short type = static_cast<short>(in.U16());
    if (!fresh && !(IsUndefined() && GetSubvalueCount() == 0)) SetUndefined();   // no sub-values, no scalar
    switch (type) {
    case kValChar: Set(static_cast<char>(in.U8())); break;
    case kValShort: Set(static_cast<short>(in.U16())); break;
    case kValLong: Set(static_cast<long>(static_cast<std::int64_t>(in.U64()))); break;
    case kValFloat: Set(in.F32()); break;
    case kValDouble: Set(in.F64()); break;
    case kValString: {
        std::size_t n = 0;
        const char* s = in.Text(n);
        SetText(s, n);
        break;
    }
    case kValCollection: SetType(kValCollection); break;
    default: break;
    }
    {
        // A name holds no zero character: it ends at the first one.
        std::size_t n = 0;
        const char* name = in.Text(n);
        const void* zero = std::memchr(name, 0, n);
        const std::string_view kept(name, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - name) : n);
        if (kept != _get_strName()) _set_szName(std::string(kept));
    }
    const std::uint8_t present = in.U8();
    if (present & kHasUnits) _set_punstrUnits(NewText(in));
    else if (!fresh) _set_punstrUnits(nullptr);
    if (present & kHasPurpose) _set_pstrPurpose(NewText(in));
    else if (!fresh) _set_pstrPurpose(nullptr);
    if (present & kHasLower) {
        Ref<KoValue> b(NewValue());
        b->ReadBody(in, true);
        _set_pvalLowerBound(b.get());
    } else if (!fresh) {
        _set_pvalLowerBound(nullptr);
    }
    if (present & kHasUpper) {
        Ref<KoValue> b(NewValue());
        b->ReadBody(in, true);
        _set_pvalUpperBound(b.get());
    } else if (!fresh) {
        _set_pvalUpperBound(nullptr);
    }
    _set_nLockStatus(static_cast<short>(in.U16()));
    _set_nSelector(static_cast<short>(in.U16()));
    const std::uint8_t flags = in.U8();
    _set_bRelationEncoder((flags & kFlagRelationEncoder) ? 1 : 0);
    _set_bCannotAssumeUndefined((flags & kFlagCannotAssumeUndefined) ? 1 : 0);
    // relation list (private): replaced by the entries as recorded; its walk starts over.
    if (pAttributes) {
        pAttributes->relations.clear();
        pAttributes->nRelationCursor = -1;
    }
    const std::uint32_t nRelations = in.U32();
    for (std::uint32_t i = 0; i < nRelations; ++i) {
        Relation r;
        r.code = static_cast<short>(in.U16());
        r.supplemental = TextAt(in);
        r.name = TextAt(in);
        r.target = TextAt(in);
        MakeAttributes().relations.push_back(std::move(r));
    }
    // Each sub-value joins the list before it is filled: a fresh value holds nothing, so it
    // can be added without looking through it.
    const std::uint32_t nSubs = in.U32();
    for (std::uint32_t i = 0; i < nSubs; ++i) AddEmptySubvalue()->ReadBody(in, true);
}

void KoValue::ReadFrom(bytestream::Reader& in) {
    if (in.U8() != kValueMarker) throw Exception(kBadRecord, "not a value record");
    if (in.U8() != kValueVersion) throw Exception(bytestream::kBadVersion, "value record version not understood");
    // Mostly the record lies whole in what the stream has read ahead: checked and read there.
    // With little read ahead it is likely to go on beyond: then it is taken through the stream
    // at once rather than found short (an exception) and taken again.
    std::size_t ready = 0;
    const char* ahead = in.Ahead(ready);
    if (ready >= kLookAheadAtLeast) {
        bytestream::Cursor look(ahead, ahead + ready, true);
        bool whole = true;
        try {
            CheckBody(look, 1);
        } catch (const bytestream::Cursor::Short&) {
            whole = false;   // it goes on beyond: read it from the stream below
        } catch (...) {
            in.Consume(look.Used());   // a bad record: taken as far as its fault, as read field by field
            throw;
        }
        if (whole) {
            bytestream::Cursor record(ahead, ahead + look.Used());
            in.Consume(look.Used());   // the bytes stay in place until the stream's next read
            if (bModelData) ChangeGeneration::Bump();
            ReadBody(record, false);
            return;
        }
    }
    in.BeginCapture();
    try {
        CheckBody(in, 1);
    } catch (...) {
        in.EndCapture();
        throw;
    }
    in.EndCapture();
    bytestream::Cursor record(in.Captured());
    if (bModelData) ChangeGeneration::Bump();
    ReadBody(record, false);
}

bool KoValue::ReadPlainScalar(bytestream::Reader& in, Plain& out, short& lock) {
    std::size_t ready = 0;
    const char* ahead = in.Ahead(ready);
    if (!ahead) return false;
    bytestream::Cursor record(ahead, ahead + ready, true);
    Plain plain;
    try {
        if (record.U8() != kValueMarker || record.U8() != kValueVersion) return false;
        plain.type = static_cast<short>(record.U16());
        switch (plain.type) {
        case kValUndefined: break;
        case kValChar: plain.n.c = static_cast<char>(record.U8()); break;
        case kValShort: plain.n.s = static_cast<short>(record.U16()); break;
        case kValLong: plain.n.l = static_cast<long>(static_cast<std::int64_t>(record.U64())); break;
        case kValFloat: plain.n.f = record.F32(); break;
        case kValDouble: plain.n.d = record.F64(); break;
        case kValString: {
            std::size_t n = 0;
            const char* text = record.Text(n);
            plain.text = std::string_view(text, n);
            break;
        }
        default: return false;
        }
        std::size_t nameSize = 0;
        record.Text(nameSize);
        if (record.U8() != 0) return false;   // units, purpose or bounds
        const short status = static_cast<short>(record.U16());
        if (static_cast<short>(record.U16()) != -1 || record.U8() != 0) return false;   // selector, flags
        if (record.U32() != 0 || record.U32() != 0) return false;   // relations, sub-values
        lock = status;
    } catch (const bytestream::Cursor::Short&) {
        return false;
    }
    in.Consume(record.Used());
    out = plain;
    return true;
}

void KoValue::ReadFrom(std::istream& in) {
    bytestream::Reader reader(in);
    ReadFrom(reader);
}

std::ostream& operator<<(std::ostream& out, const KoValue& value) {
    value.WriteTo(out);
    return out;
}

std::istream& operator>>(std::istream& in, KoValue& value) {
    value.ReadFrom(in);
    return in;
}

} // namespace korvane
