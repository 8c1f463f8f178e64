#include "case/internal/ItemRecord.h"

#include "base/internal/ByteStream.h"
#include <korvane/Exception.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "base/internal/SharedTexts.h"

#include <cstring>
#include <string>

namespace korvane {
namespace item_record {

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kVersion = 1;

void Text(bytestream::Writer& out, const char* s) { out.Text(s, std::strlen(s)); }

} // namespace

void Write(bytestream::Writer& out, KoItem& item) {
    out.U8(kMarker);
    out.U8(kVersion);
    Text(out, item._get_szClassName());
    Text(out, item.NamedObject::_get_szName());
    out.U32(static_cast<std::uint32_t>(item.ValCount()));
    item.ForEachVariable([&out](KoValue* v, const char* key) {
        Text(out, key);
        v->WriteTo(out);
    });
}

RecordNames::~RecordNames() {
    for (const KoString* s : names) SharedTexts::Release(s);
}

const KoString* RecordNames::At(std::size_t i, const std::string& text) {
    if (i < names.size() && names[i] && names[i]->str() == text) return names[i];
    // Only names the item's shared-name forms take are kept.
    if (i >= kPlaces || text.empty() || text.find('\0') != std::string::npos) return nullptr;
    if (i >= names.size()) names.resize(i + 1, nullptr);
    const KoString* fresh = SharedTexts::Acquire(text);
    SharedTexts::Release(names[i]);
    names[i] = fresh;
    return fresh;
}

namespace {

void ReadRecord(bytestream::Reader& in, KoItem& item, bool fresh, RecordNames* names) {
    using bytestream::kBadRecord;
    if (in.U8() != kMarker) throw Exception(kBadRecord);
    const std::uint8_t version = in.U8();
    std::string text;
    if (version == 1) {
        in.Text(text);
    } else if (version == 0) {
        in.U32();
        in.U32();
        text = "UnknownClass";
    } else {
        throw Exception(bytestream::kBadVersion);
    }
    // A fresh item has its names and their variables as these calls would leave them.
    if (!fresh || text != item._get_szClassName()) item._set_szClassName(text.c_str());
    in.Text(text);
    if (!fresh || text != item.NamedObject::_get_strName()) item._set_szName(text.c_str());
    // The count is not trusted: each variable must actually be in the stream.
    const std::uint32_t count = in.U32();
    for (std::uint32_t i = 0; i < count; ++i) {
        in.Text(text);
        const KoString* shared = names ? names->At(i, text) : nullptr;
        // A plain scalar's record goes straight into the item's slot, where the item keeps
        // the variable as a scalar (as a value read from the record would be kept).
        KoValue::Plain plain;
        short lock = 0;
        if ((shared ? item.KeepsScalarByShared(shared) : item.KeepsScalar(text.c_str())) &&
            KoValue::ReadPlainScalar(in, plain, lock)) {
            if (shared)
                item.SetVariableByShared(shared, plain, lock);
            else
                item.SetVariable(text.c_str(), plain, lock);
            continue;
        }
        bool made = false;
        KoValue* v = item.InternVariable(text.c_str(), &made);
        v->ReadFrom(in);
        if (v->_get_strName() != text) v->_set_szName(text.c_str());
        // A variable this record made, and no one else has seen, is kept as its scalar when it
        // is one.
        if (made) item.SettleVariable(v);
    }
}

} // namespace

void Read(bytestream::Reader& in, KoItem& item, bool fresh) { ReadRecord(in, item, fresh, nullptr); }

void Read(bytestream::Reader& in, KoItem& item, bool fresh, RecordNames& names) { ReadRecord(in, item, fresh, &names); }

} // namespace item_record
} // namespace korvane
