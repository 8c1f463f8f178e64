/*
 * Stores a node's name and calls the virtual NameChanged hook with the previous name, but only
 * when the new text really differs.
 */
#include "NamedObject.h"

namespace korvane {

NamedObject::~NamedObject() = default;

const char* NamedObject::GetName(KoString* out) const {
    if (out) *out = strName;
    return strName.c_str();
}

void NamedObject::_set_szName(const char* name) {
    std::string old = std::move(strName);
    strName = name ? name : "";
    if (old != strName) NameChanged(old);
}

void NamedObject::NameChanged(const std::string&) {}

} // namespace korvane
