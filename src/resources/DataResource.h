// Objects that the resource manager can stream in from and out to a file.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>
#include <korvane/KoString.h>

#include <iosfwd>

namespace korvane {

// Base of everything that the resource manager reads or writes: cases, models, block diagrams,
// the case resources and the data maps. Each resource carries a type text ("Model",
// "KorvaneCase", "XML Resource", ...) set by its constructor.
//
// The virtual operations, in slot order: Clone, StreamIn, StreamOut. The defaults clone
// nothing, read nothing and write nothing, and report that with their results.
class KORVANE_API DataResource : public virtual Createable {
public:
    DataResource() = default;
    ~DataResource() override;

    // Copies this resource into `dest` (or a new one when `dest` is null) and returns the copy;
    // null when the resource cannot be cloned (the default).
    virtual DataResource* Clone(DataResource* dest);
    // Reads the resource from `in`. Returns 1 on success, 0 on failure (the default reads
    // nothing and returns 0). Malformed input may also throw Exception.
    virtual short StreamIn(std::istream& in);
    // Writes the resource to `out`. Returns 1 on success, 0 when nothing could be written (the
    // default writes nothing and returns 0).
    virtual short StreamOut(std::ostream& out);

    void SetResourceType(const char* type);
    const KoString& _get_strResourceType() const { return strResourceType; }
    const char* GetResourceType() const { return strResourceType.GetBuffer(); }
    // Non-zero when the type text equals `type` exactly.
    bool IsResourceType(const char* type) const { return strResourceType == type; }

private:
    KoString strResourceType;
};

} // namespace korvane
