// KoValue: the byte-stream form.
#include "KoValueInternal.h"

#include "ByteStream.h"
#include "Exception.h"

#include <istream>
#include <ostream>

namespace korvane {

using namespace value_detail;

// ---- byte-stream form

long KoValue::MaxDepthBelow(long limit) const {
    // Levels of this tree (this value is level 1), counting bounds as a level below their value;
    // stops counting past `limit`.
    long deepest = 0;
    // An explicit stack walks the tree depth-first without recursion, so a very deep tree cannot
    // overflow the call stack while its depth is being measured.
    std::vector<std::pair<const KoValue*, long>> stack{{this, 1}};
    while (!stack.empty()) {
        auto [v, level] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, level);
        // This returns as soon as any level passes `limit`, so a huge or deep tree is not fully
        // walked; callers only learn that the limit was exceeded, not the true depth.
        if (deepest > limit) return deepest;
        // Empty slots are skipped, matching WriteBody, which writes only non-null children.
        for (const KoValue* c : v->Slots())
            if (c) stack.push_back({c, level + 1});
        if (KoValue* lower = v->_get_pvalLowerBound()) stack.push_back({lower, level + 1});
        if (KoValue* upper = v->_get_pvalUpperBound()) stack.push_back({upper, level + 1});
    }
    return deepest;
}

void KoValue::WriteBody(std::ostream& out, int depth) const {
    using namespace bytestream;
    // The type code comes first, and only the scalar types listed below write a payload; any other
    // type, such as a collection, goes straight on to the name.
    WriteU16(out, static_cast<std::uint16_t>(nDataType));
    switch (nDataType) {
    case kValChar: WriteU8(out, static_cast<std::uint8_t>(data.c)); break;
    case kValShort: WriteU16(out, static_cast<std::uint16_t>(data.s)); break;
    // The long is widened to a signed 64-bit value, so the record has the same width whatever size
    // long has on the platform.
    case kValLong: WriteU64(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(data.l))); break;
    case kValFloat: WriteF32(out, data.f); break;
    case kValDouble: WriteF64(out, data.d); break;
    case kValString: WriteText(out, strText); break;
    default: break;
    }
    WriteText(out, _get_strName());
    KoString* units = _get_punstrUnits();
    KoString* purpose = _get_pstrPurpose();
    KoValue* lower = _get_pvalLowerBound();
    KoValue* upper = _get_pvalUpperBound();
    // The presence byte tells the reader which optional parts follow. They must be written in the
    // order units, purpose, lower, upper, because ReadBody tests the bits in that order.
    std::uint8_t present = (units ? kHasUnits : 0) | (purpose ? kHasPurpose : 0) | (lower ? kHasLower : 0) |
                           (upper ? kHasUpper : 0);
    WriteU8(out, present);
    if (units) WriteText(out, units->str());
    if (purpose) WriteText(out, purpose->str());
    // Each bound is written as a full nested body one level down, which is why MaxDepthBelow
    // counts bounds as a level.
    if (lower) lower->WriteBody(out, depth + 1);
    if (upper) upper->WriteBody(out, depth + 1);
    WriteU16(out, static_cast<std::uint16_t>(nLockStatus));
    WriteU16(out, static_cast<std::uint16_t>(nSelector));
    WriteU8(out, static_cast<std::uint8_t>((bRelationEncoder ? kFlagRelationEncoder : 0) |
                                           (bCannotAssumeUndefined ? kFlagCannotAssumeUndefined : 0)));
    static const std::vector<Relation> kNone;
    // A value without attributes borrows a static empty list, so it writes a relation count of
    // zero.
    const std::vector<Relation>& relations = pAttributes ? pAttributes->relations : kNone;
    WriteU32(out, static_cast<std::uint32_t>(relations.size()));
    for (const Relation& r : relations) {
        WriteU16(out, static_cast<std::uint16_t>(r.code));
        WriteText(out, r.supplemental);
        WriteText(out, r.name);
        WriteText(out, r.target);
    }
    // The child count is written first, then each child's body is written recursively in slot
    // order.
    WriteU32(out, static_cast<std::uint32_t>(GetSubvalueCount()));
    for (const KoValue* c : Slots())
        if (c) c->WriteBody(out, depth + 1);
}

void KoValue::WriteTo(std::ostream& out) const {
    // Depth is checked before any byte is written, so a tree that is too deep throws and leaves
    // the stream untouched.
    if (MaxDepthBelow(bytestream::kMaxDepth) > bytestream::kMaxDepth)
        throw Exception(bytestream::kBadRecord, "value nested deeper than 255 levels cannot be written");
    bytestream::WriteU8(out, kValueMarker);
    bytestream::WriteU8(out, kValueVersion);
    WriteBody(out, 1);
}

void KoValue::ReadBody(std::istream& in, int depth) {
    using namespace bytestream;
    // The root body is read at depth 1 and each bound or child at depth + 1, the same counting
    // that WriteTo checks against.
    if (depth > kMaxDepth) throw Exception(kBadRecord, "value record nested deeper than 255 levels");
    short type = static_cast<short>(ReadU16(in));
    // The type is validated before it is stored, so nDataType never holds an unknown code even
    // when the read fails.
    if (!IsValidType(type)) throw Exception(kBadRecord, "value record has an unknown type code");
    nDataType = type;
    switch (type) {
    case kValChar: data.c = static_cast<char>(ReadU8(in)); break;
    case kValShort: data.s = static_cast<short>(ReadU16(in)); break;
    case kValLong: data.l = static_cast<long>(static_cast<std::int64_t>(ReadU64(in))); break;
    case kValFloat: data.f = ReadF32(in); break;
    case kValDouble: data.d = ReadF64(in); break;
    case kValString: strText = ReadText(in); break;
    default: break;
    }
    _set_szName(ReadText(in));
    std::uint8_t present = ReadU8(in);
    // Any bit outside the four known ones makes the record invalid, rather than being silently
    // ignored.
    if (present & ~(kHasUnits | kHasPurpose | kHasLower | kHasUpper))
        throw Exception(kBadRecord, "value record has unknown attribute bits");
    if (present & kHasUnits) {
        KoString* u = new KoString(ReadText(in));
        KORVANE_FAIL_IF_NIL(kSource, u);
        _set_punstrUnits(u);
    }
    if (present & kHasPurpose) {
        KoString* p = new KoString(ReadText(in));
        KORVANE_FAIL_IF_NIL(kSource, p);
        _set_pstrPurpose(p);
    }
    if (present & kHasLower) {
        // The bound is attached only after its whole body has been read, so a failed nested read
        // never leaves a half-read bound on this value.
        Ref<KoValue> b(NewValue());
        b->ReadBody(in, depth + 1);
        _set_pvalLowerBound(b.get());
    }
    if (present & kHasUpper) {
        Ref<KoValue> b(NewValue());
        b->ReadBody(in, depth + 1);
        _set_pvalUpperBound(b.get());
    }
    nLockStatus = static_cast<short>(ReadU16(in));
    nSelector = static_cast<short>(ReadU16(in));
    std::uint8_t flags = ReadU8(in);
    if (flags & ~(kFlagRelationEncoder | kFlagCannotAssumeUndefined))
        throw Exception(kBadRecord, "value record has unknown flag bits");
    bRelationEncoder = (flags & kFlagRelationEncoder) ? 1 : 0;
    bCannotAssumeUndefined = (flags & kFlagCannotAssumeUndefined) ? 1 : 0;
    // Counts are not trusted: each entry is read from the stream, which ends the loop with
    // Exception 402 when it runs dry, and nothing is reserved ahead.
    std::uint32_t nRelations = ReadU32(in);
    for (std::uint32_t i = 0; i < nRelations; ++i) {
        Relation r;
        r.code = static_cast<short>(ReadU16(in));
        r.supplemental = ReadText(in);
        r.name = ReadText(in);
        r.target = ReadText(in);
        MakeAttributes().relations.push_back(std::move(r));
    }
    std::uint32_t nSubs = ReadU32(in);
    // Only a collection may carry sub-values; a scalar with a non-zero count is rejected before
    // any child is read.
    if (nSubs > 0 && type != kValCollection) throw Exception(kBadRecord, "value record: sub-values under a scalar");
    for (std::uint32_t i = 0; i < nSubs; ++i) {
        Ref<KoValue> c(NewValue());
        c->ReadBody(in, depth + 1);
        // Each child is adopted only after its body has been read completely.
        Adopt(c.get());
    }
}

void KoValue::ReadFrom(std::istream& in) {
    std::uint8_t marker = bytestream::ReadU8(in);
    if (marker != kValueMarker) throw Exception(bytestream::kBadRecord, "not a value record");
    std::uint8_t version = bytestream::ReadU8(in);
    if (version != kValueVersion) throw Exception(bytestream::kBadVersion, "value record version not understood");
    // The record is read into a separate value and swapped in only at the end. Any exception from
    // the marker, version or body reads therefore leaves this value unchanged.
    Ref<KoValue> fresh(NewValue());
    fresh->ReadBody(in, 1);
    TextEdit edit(this);
    SwapContents(*fresh);
    // The name read into fresh is applied explicitly after SwapContents.
    _set_szName(fresh->_get_szName());
}

// Errors are not reported through the stream state: the Exception from WriteTo passes straight
// through this operator.
std::ostream& operator<<(std::ostream& out, const KoValue& value) {
    value.WriteTo(out);
    return out;
}

// A malformed record throws out of this operator rather than setting the stream's failbit.
std::istream& operator>>(std::istream& in, KoValue& value) {
    value.ReadFrom(in);
    return in;
}

} // namespace korvane
