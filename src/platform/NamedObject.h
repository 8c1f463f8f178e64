// A counted object with a name.
#pragma once

#include "Createable.h"
#include "KoString.h"

#include <string>

namespace korvane {

// Base of every node of the navigation graph: a name and the shared counted base. The name may be
// empty; it is never null.
class NamedObject : public virtual Createable {
public:
    NamedObject() = default;
    explicit NamedObject(const char* name) : strName(name ? name : "") {}
    NamedObject(const NamedObject& o) : Createable(), strName(o.strName) {}
    NamedObject& operator=(const NamedObject& o) { _set_szName(o.strName.c_str()); return *this; }
    ~NamedObject() override;

    // The name's text; valid until the name changes.
    const char* _get_szName() const { return strName.c_str(); }
    const std::string& _get_strName() const { return strName; }
    // Copies the name into `out` (when not null) and returns its text.
    const char* GetName(KoString* out) const;
    // Sets the name (null means empty) and tells NameChanged about it.
    void _set_szName(const char* name);
    void _set_szName(const std::string& name) { _set_szName(name.c_str()); }
    short HasName() const { return strName.empty() ? 0 : 1; }

protected:
    // Called after the name has changed, with the name it had before.
    virtual void NameChanged(const std::string& oldName);

private:
    std::string strName;
};

} // namespace korvane
