/*
 * Keeps a name as a string shared through SharedTexts, or null for the empty name. Constructors
 * acquire or share it and the destructor releases it. Both setters swap in the new pointer first,
 * then call NameChanged with the old text, and release the old string only after that.
 */
#include <korvane/NamedObject.h>

#include "base/internal/SharedTexts.h"

#include <string_view>

namespace korvane {

const std::string NamedObject::kNoName;

namespace {
// Null and "" both give null, so the empty name never holds a shared string.
const KoString* NameOf(const char* name) {
    return name && *name ? SharedTexts::Acquire(std::string_view(name)) : nullptr;
}
} // namespace

NamedObject::NamedObject(const char* name) : pName(NameOf(name)) {}

NamedObject::NamedObject(const NamedObject& o) : Createable(), pName(o.pName ? SharedTexts::Share(o.pName) : nullptr) {}

NamedObject::~NamedObject() { SharedTexts::Release(pName); }

const char* NamedObject::GetName(KoString* out) const {
    if (out) *out = _get_strName();
    return _get_szName();
}

void NamedObject::_set_szName(const char* name) {
    if (_get_strName() == (name ? name : "")) return;
    const KoString* old = pName;
    pName = NameOf(name);
    // The release runs on scope exit, so the old text stays alive while NameChanged reads it and
    // is still released if NameChanged throws.
    struct GiveBack {
        const KoString* text;
        ~GiveBack() { SharedTexts::Release(text); }
    } giveBack{old};
    NameChanged(old ? old->str() : kNoName);
}

void NamedObject::ShareName(const KoString* shared) {
    if (shared == pName) return;
    const KoString* old = pName;
    pName = shared ? SharedTexts::Share(shared) : nullptr;
    struct GiveBack {
        const KoString* text;
        ~GiveBack() { SharedTexts::Release(text); }
    } giveBack{old};
    NameChanged(old ? old->str() : kNoName);
}

void NamedObject::NameChanged(const std::string&) {}

} // namespace korvane
