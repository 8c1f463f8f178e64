// The parts the case writers share: the item list filter, the case walk and the number texts.
#include <korvane/Casespec.h>

#include <korvane/Case.h>
#include <korvane/Exceptions.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "text/internal/NumberText.h"

#include <cstring>
#include <ostream>

namespace korvane {

// ============================================================================ item list

void CaseItemList::Parse(const char* text) {
    // Clearing first means a null or empty text leaves an empty list, which the case walk treats
    // as no filter.
    Clear();
    if (!text)
        return;
    const char* p = text;
    // The text is cut at each comma; `a, "b",,a` gives the pieces "a", ` "b"`, "" and "a". The
    // empty piece is skipped, ` "b"` is trimmed and unquoted to b, and the repeated a is refused
    // by setNames. The list is a, b in first-seen order.
    for (;;) {
        const char* end = std::strchr(p, ',');
        std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (length != 0) {
            Ref<KoString> name(new KoString(p, length));
            KORVANE_FAIL_IF_NIL("Casespec", name.get());
            name->Filter(kFilterTrimLeft | kFilterTrimRight | kFilterUnquote);
            // setNames answers the duplicate check and Holds, while lstNames keeps the order; a
            // name that is empty after trimming and unquoting is dropped.
            if (!name->IsEmpty() && setNames.insert(name->str()).second)
                lstNames.Add(name.get());
        }
        if (!end)
            break;
        // This steps past the comma; a trailing comma leaves an empty last piece, which is
        // skipped.
        p = end + 1;
    }
}

void CaseItemList::Clear() {
    lstNames.RemoveAll();
    setNames.clear();
}

KoString* CaseItemList::GetName(long index) const {
    return static_cast<KoString*>(const_cast<CrList&>(lstNames).RetrieveIDX(index));
}

bool CaseItemList::Holds(const char* name) const {
    // A null name is never held.
    return name && setNames.count(name) != 0;
}

// ============================================================================ number texts

std::string CaseSpecifier::FormatDouble(double x) { return FixedOrRoundTripText(x); }
std::string CaseSpecifier::FormatFloat(float x) { return FixedOrRoundTripText(x); }

// ============================================================================ writer base

CaseSpecifier::~CaseSpecifier() = default;

void CaseSpecifier::Put(const std::string& text) {
    // Put writes nothing before BeginCase has set the stream, and it skips empty texts.
    if (posA && !text.empty())
        posA->write(text.data(), static_cast<std::streamsize>(text.size()));
}

void CaseSpecifier::Put(const char* text) {
    if (posA && text && *text)
        posA->write(text, static_cast<std::streamsize>(std::strlen(text)));
}

// ============================================================================ the case walk

namespace {

// ItemWalk carries the writer and the filter through the untyped argument of the container walk.
struct ItemWalk {
    CaseSpecifier* writer;
    const CaseItemList* items;
};

void WriteOneItem(void* association, void* arg) {
    auto* walk = static_cast<ItemWalk*>(arg);
    auto* item = static_cast<KoItem*>(static_cast<KoDictionaryAssociation*>(association)->GetValue());
    if (!item)
        return;
    // When a filter is set, items it does not admit are left out.
    if (walk->items && !walk->items->Admits(item->_get_szName()))
        return;
    walk->writer->WriteItem(item);
}


} // namespace

void CaseSpecifier::WriteCase(std::ostream* out, Case* pcase, const CaseItemList* items) {
    // BeginCase and EndCase run even without a case, so the output still opens and closes.
    BeginCase(out);
    if (pcase) {
        // An empty list is passed as null, so every item is written.
        ItemWalk walk{this, items && !items->IsEmpty() ? items : nullptr};
        pcase->ForEachInternalContainer(WriteOneItem, &walk);
    }
    EndCase();
}

void CaseSpecifier::WriteItem(KoItem* item) {
    if (!item)
        return;
    BeginItem(item->_get_szName(), item->_get_szClassName());
    item->ForEachVariable([this](KoValue* v, const char* key) {
        // A variable is written under its own name; one without a name under its key.
        if (v) WriteValue(v, *v->_get_szName() ? v->_get_szName() : key);
    });
    EndItem();
}

void CaseSpecifier::WriteScalar(KoValue* value, const char* units) {
    switch (value->_get_nDataType()) {
    // An undefined value is written with the type "Undefined" and an empty text.
    case kValUndefined: SetValue("Undefined", "", units, 0); break;
    case kValChar: SetValue(value->FetchChar(nullptr), units, 0); break;
    case kValShort: SetValue(value->FetchShort(nullptr), units, 0); break;
    case kValFloat: SetValue(value->FetchFloat(nullptr), units, 0); break;
    case kValDouble: SetValue(value->FetchDouble(nullptr), units, 0); break;
    case kValString: SetValue(value->FetchStringPointer(), units, 0); break;
    // Any data type not named above is written as a long.
    default: SetValue(value->FetchLong(nullptr), units, 0); break;
    }
}

void CaseSpecifier::WriteValue(KoValue* value, const char* name) {
    if (!value)
        return;
    // The collections open, each with the position of its next sub-value.
    struct Open {
        KoValue* value;
        long next;
    };
    // An explicit stack of open collections replaces recursion, so deep nesting does not deepen
    // the call stack.
    std::vector<Open> open;
    auto begin = [&](KoValue* v, const char* nm) {
        // An empty name is passed as null, which the text writer writes as UnNamed.
        BeginValue(nm && *nm ? nm : nullptr);
        if (v->_get_nDataType() == kValCollection) {
            open.push_back({v, 0});
            return;
        }
        // Units are passed only when present and non-empty.
        const char* units = v->_get_punstrUnits() && *v->_get_szUnits() ? v->_get_szUnits() : nullptr;
        // A scalar is closed at once; only a collection stays open on the stack.
        WriteScalar(v, units);
        EndValue();
    };
    begin(value, name);
    while (!open.empty()) {
        KoValue* collection = open.back().value;
        long position = open.back().next;
        // For a collection with two sub-values, `next` goes 0, 1 and then 2, where it is popped. A
        // null sub-value still advances the position.
        if (position < collection->GetSubvalueCount()) {
            ++open.back().next;
            if (KoValue* sub = collection->GetSubvalueByIndex(position))
                begin(sub, sub->_get_szName());
            continue;
        }
        open.pop_back();
        short selector = collection->_get_nSelector();
        // A selector of -1 means none; any other is written after all sub-values, before the
        // collection's closing.
        if (selector != -1)
            SetSelector(static_cast<unsigned short>(selector));
        EndValue();
    }
}

} // namespace korvane
