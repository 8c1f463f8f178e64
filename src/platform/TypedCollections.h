// Typed wrappers over the untyped collections, for holders that keep objects of one class: the
// list of every event queued on a task, its queue of pending events, the stack of running events.
// They hold plain pointers and own nothing: whoever adds an object keeps track of its references.
#pragma once

#include "KoList.h"
#include "KoQueue.h"
#include "KoStack.h"

namespace korvane {

namespace detail {
template <class T>
struct TypedVisit {
    void (*fn)(T* element, void* arg);
    void* arg;
    static void Call(void* element, void* self) {
        TypedVisit* v = static_cast<TypedVisit*>(self);
        v->fn(static_cast<T*>(element), v->arg);
    }
};
} // namespace detail

// An ordered list of T*: Add appends, Intern appends only when the object is not held yet.
template <class T>
class TList : public Createable {
public:
    long Length() const { return list.Length(); }
    short Add(T* element) { return list.Add(static_cast<void*>(element)); }
    // 1 when appended, 0 when the object was held already (or is null).
    short Intern(T* element) { return list.Intern(static_cast<void*>(element)); }
    T* FindBucket(T* element) const { return static_cast<T*>(list.FindBucket(static_cast<void*>(element))); }
    T* RetrieveIDX(long index) { return static_cast<T*>(list.RetrieveIDX(index)); }
    // Calls fn(element, arg) front to back (same safety as KoCollection::ForEach).
    void ForEach(void (*fn)(T* element, void* arg), void* arg) {
        if (!fn) return;
        detail::TypedVisit<T> v{fn, arg};
        list.ForEach(&detail::TypedVisit<T>::Call, &v);
    }
    T* Detach(T* element) { return static_cast<T*>(list.Detach(static_cast<void*>(element))); }
    void DetachAll() { list.DetachAll(); }
    KoList& GetList() { return list; }

private:
    KoList list;
};

// A first-in first-out queue of T*: Add at the back, DetachTop from the front; Find tests
// membership in O(1) on average.
template <class T>
class TTreeQueue : public Createable {
public:
    long Length() const { return queue.Length(); }
    short Add(T* element) { return queue.Add(static_cast<void*>(element)); }
    T* Find(T* element) const { return static_cast<T*>(queue.Find(static_cast<void*>(element))); }
    T* DetachTop() { return static_cast<T*>(queue.DetachTop()); }
    T* Top() { return static_cast<T*>(queue.Top()); }
    T* RetrieveIDX(long index) { return static_cast<T*>(queue.RetrieveIDX(index)); }
    void ForEach(void (*fn)(T* element, void* arg), void* arg) {
        if (!fn) return;
        detail::TypedVisit<T> v{fn, arg};
        queue.ForEach(&detail::TypedVisit<T>::Call, &v);
    }
    void DetachAll() { queue.DetachAll(); }
    KoQueue& GetQueue() { return queue; }

private:
    KoQueue queue;
};

// A stack of at most N objects of T; walks go from the top (position 0) down.
template <class T, long N>
class TStack {
public:
    short Push(T* element) { return stack.Push(static_cast<void*>(element)); }
    T* Pop() { return static_cast<T*>(stack.Pop()); }
    T* Top() const { return static_cast<T*>(stack.Top()); }
    T* Peek(long depth) const { return static_cast<T*>(stack.Peek(depth)); }
    long Size() const { return stack.Size(); }
    static constexpr long Capacity() { return N; }
    void ForEach(void (*fn)(T* element, void* arg), void* arg) {
        if (!fn) return;
        detail::TypedVisit<T> v{fn, arg};
        stack.ForEach(&detail::TypedVisit<T>::Call, &v);
    }
    void DetachAll() { stack.DetachAll(); }

private:
    KoStack stack{N};
};

} // namespace korvane
