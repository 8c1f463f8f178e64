// Reference counting shared by nearly every object of the library.
#pragma once

#include <korvane/Export.h>

#include <atomic>
#include <cstddef>
#include <utility>

namespace korvane {

// Base of every reference-counted object. A new object has the count 0; each holder takes a
// reference with AddRef and gives it back with Release; the object destroys itself when Release
// brings the count to 0. Objects are allocated through the class-level operator new, which
// returns null instead of throwing when memory runs out. Objects up to 1 KiB come from the
// small-block pools (SmallBlocks.h), larger ones from the global operator new.
class KORVANE_API Createable {
public:
    Createable() noexcept : nRefCount(0) {}
    Createable(const Createable&) noexcept : nRefCount(0) {}
    Createable& operator=(const Createable&) noexcept { return *this; }
    virtual ~Createable();

    long AddRef() noexcept { return ++nRefCount; }
    // Gives back one reference; destroys the object when none is left. Returns the new count.
    long Release() noexcept;
    long _get_nRefCount() const noexcept { return nRefCount.load(); }

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p, std::size_t size) noexcept;
    // Placement forms for containers that construct in place.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

private:
    std::atomic<long> nRefCount;
};

// Holds one counted reference for its lifetime: takes it on construction or assignment and gives
// it back on destruction. `Ref<T> r(new T)` keeps a fresh object alive exactly as long as `r`.
template <class T>
class Ref {
public:
    Ref() noexcept : p(nullptr) {}
    Ref(T* obj) noexcept : p(obj) { if (p) p->AddRef(); }
    Ref(const Ref& o) noexcept : p(o.p) { if (p) p->AddRef(); }
    Ref(Ref&& o) noexcept : p(o.p) { o.p = nullptr; }
    ~Ref() { reset(); }
    Ref& operator=(const Ref& o) noexcept { Ref tmp(o); swap(tmp); return *this; }
    Ref& operator=(Ref&& o) noexcept { Ref tmp(std::move(o)); swap(tmp); return *this; }
    Ref& operator=(T* obj) noexcept { Ref tmp(obj); swap(tmp); return *this; }

    void reset() noexcept { T* old = p; p = nullptr; if (old) old->Release(); }
    // Hands the reference to the caller without releasing it.
    T* detach() noexcept { T* old = p; p = nullptr; return old; }
    void swap(Ref& o) noexcept { std::swap(p, o.p); }

    T* get() const noexcept { return p; }
    T* operator->() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    explicit operator bool() const noexcept { return p != nullptr; }

private:
    T* p;
};

} // namespace korvane
