/*
 * Stores one error text for the deriving object; a null text stores an empty one, and the getter
 * can also copy it out.
 */
#include <korvane/ErrorContainer.h>

namespace korvane {

void ErrorContainer::_set_strError(const char* text) { strError = text ? text : ""; }

void ErrorContainer::_set_strError(const KoString& text) { strError = text; }

const char* ErrorContainer::_get_strError(KoString* out) const {
    if (out) *out = strError;
    return strError.GetBuffer();
}

} // namespace korvane
