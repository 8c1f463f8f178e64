// Keeps one error text for the object that derives from it.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>
#include <korvane/KoString.h>

namespace korvane {

class KORVANE_API ErrorContainer : public virtual Createable {
public:
    void _set_strError(const char* text);
    void _set_strError(const KoString& text);
    // Copies the error text into `out` (when not null) and returns it.
    const char* _get_strError(KoString* out) const;

protected:
    KoString strError;
};

} // namespace korvane
