// A counted object with a name.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>
#include <korvane/KoString.h>

#include <string>

namespace korvane {

// Base of every node of the navigation graph: a name and the shared counted base. The name may be
// empty; it is never null.
class KORVANE_API NamedObject : public virtual Createable {
public:
    NamedObject() noexcept = default;
    explicit NamedObject(const char* name);
    NamedObject(const NamedObject& o);
    NamedObject& operator=(const NamedObject& o) { _set_szName(o._get_szName()); return *this; }
    ~NamedObject() override;

    // The name's text; valid until the name changes.
    const char* _get_szName() const { return _get_strName().c_str(); }
    const std::string& _get_strName() const { return pName ? pName->str() : kNoName; }
    // Copies the name into `out` (when not null) and returns its text.
    const char* GetName(KoString* out) const;
    // Sets the name (null means empty) and tells NameChanged about it.
    void _set_szName(const char* name);
    void _set_szName(const std::string& name) { _set_szName(name.c_str()); }
    short HasName() const { return pName ? 1 : 0; }
    // The same from a string SharedTexts handed out (one more holder of it; null: the empty
    // name), without looking the text up again.
    void ShareName(const KoString* shared);
    // The shared string of the name; null for the empty name.
    const KoString* SharedName() const { return pName; }

protected:
    // Called after the name has changed, with the name it had before.
    virtual void NameChanged(const std::string& oldName);

private:
    static const std::string kNoName;
    // Names repeat (every item of a case names its variables alike): a name is the shared string
    // of its text (SharedTexts), null for the empty name.
    const KoString* pName = nullptr;
};

} // namespace korvane
