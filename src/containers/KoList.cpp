/*
 * Out-of-line members of the plain and counted lists, with membership tested through CountOf.
 */
#include <korvane/KoList.h>

namespace korvane {

KoList::~KoList() = default;

short KoList::Intern(void* element) {
    if (!element || CountOf(element))
        return 0;
    return Add(element);
}

void* KoList::FindBucket(void* element) const { return element && CountOf(element) ? element : nullptr; }

CrList::~CrList() = default;

// An untyped element is taken to be the address of its Createable part.
Createable* CrList::UntypedRef(void* element) const { return static_cast<Createable*>(element); }

} // namespace korvane
