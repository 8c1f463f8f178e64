// Handles for parameter lists that the data keeps as numbers.
#pragma once

#include <korvane/Export.h>

namespace korvane {

class KoList;

// Lists of parameters are kept in value trees as numbers: a method's formal parameters in its
// "ParameterList" sub-value, the actual parameters of a running call in the item's variable of
// that name. Such a number is never an address: it is a handle that this process-wide registry
// hands out, and only a handle it knows leads to a list. A number from anywhere else (read from a
// file, written by a host, left over from a list that is gone) finds nothing.
//
// Every entry belongs to an owner (any address the caller chooses, for instance a model; null is
// an owner too), so that an owner can find only its own lists and drop them all at once.
// Handles are never reused within a process.
class KORVANE_API ParameterRegistry {
public:
    // Registers the list for the owner and returns its handle (never 0); 0 for a null list. A list
    // registered again for the same owner gets the handle it has. With `hold` the registry keeps
    // the list alive: it takes one reference (KoList is counted) and gives it back when the entry
    // is dropped. Without `hold` the caller must drop the entry before the list goes away.
    static long Register(KoList* list, const void* owner = nullptr, bool hold = true);
    // The list behind the handle, or null when the registry does not know the handle.
    static KoList* Find(long handle);
    // The same, and only when the handle was registered for this owner.
    static KoList* Find(long handle, const void* owner);
    // Drops the entry (giving back the held reference). 1 when the handle was known.
    static short Drop(long handle);
    // Drops every entry of the owner; returns how many were dropped.
    static long DropOwner(const void* owner);
    // The number of entries (all owners).
    static long Count();
};

} // namespace korvane
