// Keeps one error text for the object that derives from it.
#pragma once

#include "Createable.h"
#include "KoString.h"

namespace korvane {

class ErrorContainer : public virtual Createable {
public:
    void _set_strError(const char* text);
    void _set_strError(const KoString& text);
    // Copies the error text into `out` (when not null) and returns it.
    const char* _get_strError(KoString* out) const;

protected:
    KoString strError;
};

} // namespace korvane
