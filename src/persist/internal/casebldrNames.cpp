// The case builder's look-ups: the names of an item's variables (met once per variable, kept for
// the next item), the builder's own values for new variables, and the names of the items a load
// has added. See docs/case-text.md, "How the builder does its work per variable".
#include "persist/internal/casebldr.h"

#include <korvane/Case.h>
#include <korvane/Exceptions.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "base/internal/SharedTexts.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvane {

namespace {
const char* const kSource = "casebldr";
} // namespace

// ---------------------------------------------------------------- variables replaced in an item

bool CaseBuilder::NameSet::Has(std::string_view name, std::size_t hash) const {
    if (!many.empty()) return many.count(std::string(name)) != 0;
    if (!(bits & BitOf(hash))) return false;
    for (std::size_t i = 0; i < nFew; ++i)
        if (few[i].hash == hash && few[i].Name() == name) return true;
    return false;
}

void CaseBuilder::NameSet::Insert(std::string_view name, std::size_t hash) {
    if (!many.empty()) {
        many.emplace(name);
        return;
    }
    if (Has(name, hash)) return;
    InsertNew(name, hash);
}

void CaseBuilder::NameSet::InsertNew(std::string_view name, std::size_t hash) {
    if (!many.empty()) {
        many.emplace(name);
        return;
    }
    if (nFew < kFew) {
        bits |= BitOf(hash);
        if (nFew == few.size()) few.emplace_back();
        few[nFew].Assign(name, hash);
        ++nFew;
        return;
    }
    for (std::size_t i = 0; i < nFew; ++i) many.emplace(few[i].Name());
    many.emplace(name);
    nFew = 0;
}

void CaseBuilder::NameSet::Entry::Assign(std::string_view name, std::size_t h) {
    hash = h;
    if (name.size() <= kShort) {
        size = static_cast<unsigned char>(name.size());
        if (!name.empty()) std::memcpy(small, name.data(), name.size());
    } else {
        size = kShort + 1;
        large.assign(name.data(), name.size());
    }
}

void CaseBuilder::NameSet::Clear() {
    nFew = 0;
    bits = 0;
    if (!many.empty()) many.clear();
}

// ---------------------------------------------------------------- variable names

CaseBuilder::VariableName& CaseBuilder::NameOf(const char* name) {
    const std::string_view text(name);
    const std::size_t hash = SharedTexts::Hash(text);
    // A name has kNameWays places in a row; a name met anew takes a free one, else one of
    // them in turn.
    const std::size_t first = (hash ^ (hash >> 17)) & (kNameCache - 1);
    VariableName* free = nullptr;
    for (std::size_t k = 0; k < kNameWays; ++k) {
        VariableName& at = names[(first + k) & (kNameCache - 1)];
        if (!at.known) {
            if (!free) free = &at;
        } else if (at.hash == hash && at.text == text) {
            return at;
        }
    }
    // Called at item level only, where no value is open: the entry replaced is in no frame.
    VariableName& known = free ? *free : names[(first + (nNameVictim++ % kNameWays)) & (kNameCache - 1)];
    known.known = false;
    known.scratch.reset();
    known.text.assign(text.data(), text.size());
    const KoString* shared = SharedTexts::Acquire(text, hash);
    SharedTexts::Release(known.shared);
    known.shared = shared;
    known.hash = hash;
    known.relation = KoItem::IsRelationEncoder(name, nullptr, nullptr, nullptr) != 0;
    known.relationList = text == "Inlets" || text == "Outlets";
    known.itemOwn = text == "Name" || text == "ClassName";
    known.known = true;
    return known;
}

KoValue* CaseBuilder::Scratch(VariableName& name) {
    // A value that ended as a plain scalar differs from a new one only in its scalar and lock
    // status; any other was given to the item (or dropped with its item) and is not used again.
    Ref<KoValue>& value = name.scratch;
    if (value && value->_get_nRefCount() == 1 && value->IsPlainScalar() && value->_get_strName() == name.text) {
        value->SetUndefined();
        value->_set_nLockStatus(0);
        return value.get();
    }
    value = Ref<KoValue>(new KoValue());
    KORVANE_FAIL_IF_NIL(kSource, value.get());
    value->_set_szName(name.text.c_str());
    return value.get();
}

CaseBuilder::Route CaseBuilder::RouteOf(VariableName& var, const char* name) {
    // A new variable of the kind the item keeps as a scalar (not a relation holder) is built in
    // the builder's own value and given to the item at its end: most are plain scalars, which
    // then never become values of their own. So is a variable the item keeps as a scalar that
    // this load makes anew. ("Inlets" and "Outlets" are relation holders too.)
    // Whether the item has the variable, and would keep it as a scalar: known without asking
    // the item for a new item's new variable (see bNamesKnown).
    if (bNamesKnown && pitCurrent->ValCount() >= static_cast<long>(ItemVariables::kMaxSlots)) bNamesKnown = false;
    Route route;
    int has = -1;   // not asked yet
    if (bNamesKnown && !var.itemOwn && !WasReplaced(var.text, var.hash)) {
        has = 0;
        route.listed = false;
        route.keepsScalar = true;
    } else {
        route.keepsScalar = pitCurrent->KeepsScalar(name);
    }
    if (!var.relation && route.keepsScalar) {
        if (has < 0) has = pitCurrent->HasVariable(name) ? 1 : 0;
        if (!has) route.way = Route::New;
        else if (!WasReplaced(var.text, var.hash) && CurrentMode() == Mode::Replace) route.way = Route::Replacing;
    }
    return route;
}

// ---------------------------------------------------------------- item names

void CaseBuilder::_set_bSoleWriter(char flag) {
    bSoleWriter = flag;
    nItemFilter = ItemFilter::Unknown;
    std::vector<std::uint64_t>().swap(vecItemNameBits);
}

bool CaseBuilder::SurelyNewItem(std::size_t hash) {
    if (!bSoleWriter) return false;
    if (nItemFilter == ItemFilter::Unknown) {
        // Only a load into an empty case that no one listens to: the case then holds the items
        // this load added, and no one else adds or removes one behind the builder's back but
        // the case itself (summary items), which changes the count.
        if (pcaseThis->GetItemCount() == 0 && pcaseThis->ListenerCount() == 0) {
            nItemFilter = ItemFilter::On;
            vecItemNameBits.assign(kItemFilterWords, 0);
            nItemsExpected = 0;
        } else {
            nItemFilter = ItemFilter::Off;
        }
    }
    if (nItemFilter != ItemFilter::On) return false;
    if (pcaseThis->GetItemCount() != nItemsExpected || pcaseThis->ListenerCount() != 0) {
        nItemFilter = ItemFilter::Off;
        std::vector<std::uint64_t>().swap(vecItemNameBits);
        return false;
    }
    return (vecItemNameBits[(hash >> 6) % kItemFilterWords] & (std::uint64_t(1) << (hash & 63))) == 0;
}

void CaseBuilder::NoteNewItem(const char* name, std::size_t hash, KoItem* item) {
    if (nItemFilter != ItemFilter::On) return;
    const long count = pcaseThis->GetItemCount();
    if (count != nItemsExpected && count != nItemsExpected + 1) {
        nItemFilter = ItemFilter::Off;
        std::vector<std::uint64_t>().swap(vecItemNameBits);
        return;
    }
    nItemsExpected = count;
    vecItemNameBits[(hash >> 6) % kItemFilterWords] |= std::uint64_t(1) << (hash & 63);
    // An item whose name was taken is held under another one.
    if (item && std::strcmp(item->_get_szName(), name) != 0) {
        const std::size_t held = SharedTexts::Hash(item->_get_szName());
        vecItemNameBits[(held >> 6) % kItemFilterWords] |= std::uint64_t(1) << (held & 63);
    }
}

} // namespace korvane
