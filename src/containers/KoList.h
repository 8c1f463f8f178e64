// Ordered lists of untyped pointers, plain and counted.
#pragma once

#include <korvane/Export.h>

#include <korvane/KoCollection.h>

#include <type_traits>

namespace korvane {

// Ordered list: Add appends, Intern appends only when the element is not held yet (O(1) on
// average through the membership set kept beside the list), ForEach walks front to back.
class KORVANE_API KoList : public KoFlatCollection {
public:
    KoList() = default;
    ~KoList() override;

    // Appends the element unless the list already holds it: 1 when appended, 0 when it was held
    // already (nothing changes) or the element is null.
    short Intern(void* element);
    // Non-null (the element itself) when the list holds the element, else null.
    void* FindBucket(void* element) const;
};

// A list that holds one counted reference to each element: taken on Add and Intern, given back
// on every removal (Destroy, DestroyAll, DetachAll, RemoveAll, destruction). Detach and DetachIDX
// hand the reference over to the caller together with the element.
//
// Elements should be added through the typed overloads (any class derived from Createable); an
// element that arrives untyped (through a KoCollection or KoList pointer) is taken to be the
// address of its Createable part.
class KORVANE_API CrList : public KoList {
public:
    CrList() = default;
    ~CrList() override;

    short Add(void* element) override { return KoList::Add(element); }
    template <class T, class = std::enable_if_t<std::is_base_of<Createable, T>::value>>
    short Add(T* object) { return Append(static_cast<void*>(object), static_cast<Createable*>(object)); }

    short Intern(void* element) { return KoList::Intern(element); }
    template <class T, class = std::enable_if_t<std::is_base_of<Createable, T>::value>>
    short Intern(T* object) {
        if (!object || CountOf(static_cast<void*>(object)))
            return 0;
        return Append(static_cast<void*>(object), static_cast<Createable*>(object));
    }

    // Removes every entry and gives back the references.
    void RemoveAll() { DetachAll(); }

protected:
    Createable* UntypedRef(void* element) const override;
    bool IsCounting() const override { return true; }
};

} // namespace korvane
