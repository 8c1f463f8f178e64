// The simulator data map and its object mappings; the hand-over as automation arrays. The text
// reader is in SimulatorMapText.cpp.
#include "datamap/internal/tvkmap.h"

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/ResourceManager.h>
#include "datamap/internal/W32String.h"

#include <cstring>
#include <limits>
#include <new>

namespace korvane {

namespace {

const char* const kSource = "tvkmap";

// The string behind a list element (elements are taken to be the address of their Createable
// part, as the counted collections take them); null for anything else.
KoString* AsString(void* element) {
    return element ? dynamic_cast<KoString*>(static_cast<Createable*>(element)) : nullptr;
}

Torvek2KorvaneObjectMapping* AsMapping(void* element) {
    return element ? dynamic_cast<Torvek2KorvaneObjectMapping*>(static_cast<Createable*>(element)) : nullptr;
}

// Copies at most size - 1 characters and a terminating zero.
void CopyCut(const KoString& text, char* out, std::size_t size) {
    if (!out || size == 0) return;
    std::size_t n = text.Length() < size - 1 ? text.Length() : size - 1;
    std::memcpy(out, text.GetBuffer(), n);
    out[n] = '\0';
}

// A new string holding a copy of `text`; running out of memory is reported and thrown.
Ref<KoString> NewString(const KoString& text, const char* expression) {
    Ref<KoString> s(new KoString(text));
    if (!s) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, expression);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Torvek2KorvaneObjectMapping

Torvek2KorvaneObjectMapping::Torvek2KorvaneObjectMapping() = default;

Torvek2KorvaneObjectMapping::Torvek2KorvaneObjectMapping(KoString* opMoniker, KoString* opType,
                                                         const char* className)
    : strTorvekOpMoniker(opMoniker ? *opMoniker : KoString()),
      strTorvekOpType(opType ? *opType : KoString()),
      strClassName(className) {}

Torvek2KorvaneObjectMapping::~Torvek2KorvaneObjectMapping() = default;

void Torvek2KorvaneObjectMapping::Clear() {
    strTorvekOpMoniker.Clear();
    strTorvekOpType.Clear();
}

void Torvek2KorvaneObjectMapping::AddVariableMapping(KoString* valueName, KoString* preMoniker, char connection) {
    Exceptions& ex = Exceptions::_get_gexeptnsThe();
    if (!valueName) ex.Assert(kSource, __LINE__, "pstrKorvaneValueName");
    if (!preMoniker) ex.Assert(kSource, __LINE__, "pstrTorvekPreMoniker");
    if (!valueName || !preMoniker) return;

    // Everything is allocated before anything is added, so the lists stay parallel.
    Ref<KoString> name = NewString(*valueName, "pstrValueName");
    Ref<KoString> pre = NewString(*preMoniker, "pstrPreMoniker");
    Ref<KoString> tag;
    if (connection) tag = NewString(*valueName, "pstrConnectionTag");
    crlstValueNames.Add(name.get());
    crlstPreMonikers.Add(pre.get());
    if (tag) crlstConnectionTags.Add(tag.get());
}

const char* Torvek2KorvaneObjectMapping::_get_szClassName(char* out) const {
    return _get_szClassName(out, kClassNameWidth + 1);
}

const char* Torvek2KorvaneObjectMapping::_get_szClassName(char* out, std::size_t size) const {
    CopyCut(strClassName, out, size);
    return strClassName.GetBuffer();
}

void Torvek2KorvaneObjectMapping::GetVariantOfTags(VARIANT* out) { GetVariantFromList(crlstValueNames, out); }

void Torvek2KorvaneObjectMapping::GetVariantOfMonikers(VARIANT* out) { GetVariantFromList(crlstPreMonikers, out); }

int Torvek2KorvaneObjectMapping::ExtractMappingInfoIntoBSTRSandVARIANTS(BSTR* moniker, VARIANT* monikers,
                                                                        VARIANT* tags) {
    Exceptions& ex = Exceptions::_get_gexeptnsThe();
    if (!moniker) ex.Assert(kSource, __LINE__, "pbstrMoniker != 0");
    if (!monikers) ex.Assert(kSource, __LINE__, "pvrntMonikers != 0");
    if (!tags) ex.Assert(kSource, __LINE__, "pvrntTags != 0");
    if (!moniker || !monikers || !tags) return 0;

    *moniker = nullptr;
    VariantInit(monikers);
    VariantInit(tags);
    BSTR text = nullptr;
    bool made = false;
    try {
        made = GetVariantFromList(crlstValueNames, tags) && GetVariantFromList(crlstPreMonikers, monikers) &&
               (text = W32String::ToBSTR(strTorvekOpMoniker.GetBuffer()));
    } catch (const std::bad_alloc&) {
        made = false;  // out of memory: the result says so, as for a null allocation
    }
    if (!made) {
        // Nothing half made reaches the caller.
        VariantClear(tags);
        VariantClear(monikers);
        return 0;
    }
    *moniker = text;
    return 1;
}

short Torvek2KorvaneObjectMapping::GetVariantFromList(CrList& list, VARIANT* out) {
    if (!out) {
        Exceptions::_get_gexeptnsThe().Assert(kSource, __LINE__, "pvrntOut != 0");
        return 0;
    }
    VariantInit(out);
    long count = list.Length();
    if (count < 0 || static_cast<unsigned long>(count) > std::numeric_limits<std::uint32_t>::max()) return 0;

    SAFEARRAYBOUND bounds{static_cast<std::uint32_t>(count), 0};
    SAFEARRAY* array = SafeArrayCreate(VT_BSTR, 1, &bounds);
    if (!array) return 0;
    out->vt = VT_ARRAY | VT_BSTR;
    out->parray = array;

    void* data = nullptr;
    if (SafeArrayAccessData(array, &data) != S_OK || !data) {
        SafeArrayUnaccessData(array);
        SafeArrayDestroy(array);
        VariantInit(out);
        return 0;
    }
    BSTR* elements = static_cast<BSTR*>(data);
    for (long i = 0; i < count; ++i) {
        KoString* text = AsString(list.RetrieveIDX(i));
        BSTR copy = nullptr;
        try {
            copy = W32String::ToBSTR(text ? text->GetBuffer() : "");
        } catch (const std::bad_alloc&) {
            copy = nullptr;  // handled as a copy that could not be made
        }
        if (!copy) {
            // The array frees the copies made so far.
            SafeArrayUnaccessData(array);
            SafeArrayDestroy(array);
            VariantInit(out);
            return 0;
        }
        elements[i] = copy;
    }
    SafeArrayUnaccessData(array);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// TorvekDataMap

TorvekDataMap::TorvekDataMap() : pdctTorvek2KorvaneMappings(new CrDictionary(kSizeHint)) {
    if (!pdctTorvek2KorvaneMappings)
        Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pdctTorvek2KorvaneMappings");
    SetResourceType("TorvekMappings");
}

TorvekDataMap::~TorvekDataMap() { TorvekDataMap::Clear(); }

void TorvekDataMap::Clear() {
    ClearText();
    if (pdctTorvek2KorvaneMappings) pdctTorvek2KorvaneMappings->RemoveAll();
}

Torvek2KorvaneObjectMapping* TorvekDataMap::RetrieveMapping(const char* opType) const {
    return opType ? AsMapping(pdctTorvek2KorvaneMappings->FindKeyString(opType)) : nullptr;
}

void TorvekDataMap::ForEach(KoAssocIterFn fn, void* arg) {
    if (fn) pdctTorvek2KorvaneMappings->ForEach(fn, arg);
}

short TorvekDataMap::StoreMapping(Torvek2KorvaneObjectMapping* mapping) {
    return pdctTorvek2KorvaneMappings->AddKeyString(mapping->_get_strTorvekOpType().GetBuffer(), mapping);
}

const Torvek2KorvaneObjectMapping* TorvekDataMap::FindByType(const KoString& opType) const {
    // Mappings are stored under their operation type and a type is stored once, so the entry
    // under the type is the first with it. Only when that does not hold (the host changed a
    // stored mapping's type, or stored one under another key) are the mappings walked in order.
    CrDictionary& dct = *pdctTorvek2KorvaneMappings;
    Torvek2KorvaneObjectMapping* hit = AsMapping(dct.FindKeyString(opType.GetBuffer()));
    if (hit && hit->_get_strTorvekOpType() == opType) return hit;
    long n = dct.Length();
    for (long i = 0; i < n; ++i) {
        Torvek2KorvaneObjectMapping* m = AsMapping(dct.RetrieveIDX(i));
        if (m && m->_get_strTorvekOpType() == opType) return m;
    }
    return nullptr;
}

const Torvek2KorvaneObjectMapping* TorvekDataMap::LookupClass(const KoString* opType) const {
    Exceptions& ex = Exceptions::_get_gexeptnsThe();
    if (!opType) {
        ex.Assert(kSource, __LINE__, "pstrOpType != 0");
        return nullptr;
    }
    const Torvek2KorvaneObjectMapping* m = FindByType(*opType);
    if (!m) {
        ex.Comment(kSource, __LINE__, "Unable to map: ");
        ex.Comment(kSource, __LINE__, opType->GetBuffer());
    }
    return m;
}

char TorvekDataMap::GetClassnameMapping(KoString* opType, char* out) {
    if (out) *out = '\0';
    const Torvek2KorvaneObjectMapping* m = LookupClass(opType);
    if (!m) return 0;
    if (out) m->_get_szClassName(out);
    return 1;
}

char TorvekDataMap::GetClassnameMapping(const KoString* opType, std::string& out) {
    out.clear();
    const Torvek2KorvaneObjectMapping* m = LookupClass(opType);
    if (!m) return 0;
    m->_get_szClassName(out);
    return 1;
}

short TorvekDataMap::ReadMapFile(const char* path) {
    SetError(0, 0, std::string());
    if (!path || !*path) {
        SetError(0, 0, "no simulator map file given");
        return 0;
    }
    ResourceManager& rm = ResourceManager::_get_grmThe();
    try {
        if (rm.ReadResource(path, 1, this)) return 1;
    } catch (const Exception&) {
        // ScanBuffer has kept the error; the host reading through this call gets no exception.
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, strError.GetBuffer());
        return 0;
    }
    if (strError.IsEmpty()) {
        KoString why;
        rm._get_strError(&why);
        SetError(0, 0, why.IsEmpty() ? std::string("the simulator map file could not be read: ") + path : why.str());
    }
    return 0;
}

void TorvekDataMap::SetError(short code, int line, const std::string& text) {
    nErrorCode = code;
    nErrorLine = line;
    _set_strError(text.c_str());
}

} // namespace korvane
