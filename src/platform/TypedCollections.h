// Typed wrappers over the untyped collections, for holders that keep objects of one class: a
// task's queue of pending events, the list of every event it has queued, the stack of running
// events.
#pragma once

#include "Createable.h"
#include "KoList.h"
#include "KoQueue.h"
#include "KoStack.h"

namespace korvane {

// First-in first-out queue of T pointers over a KoQueue. Holds no references; membership is
// hashed. An element may be held more than once.
template <class T>
class TTreeQueue : public Createable {
public:
    long Length() const { return q.Length(); }
    short IsEmpty() const { return q.IsEmpty(); }
    short Contains(const T* element) const { return q.Find(ToVoid(element)) ? 1 : 0; }
    // Adds at the back; 0 for null.
    short Append(T* element) { return q.Add(static_cast<void*>(element)); }
    // Removes and returns the front element, or null when empty.
    T* DetachTop() { return static_cast<T*>(q.DetachTop()); }
    T* Top() { return static_cast<T*>(q.Top()); }
    // The element at that position from the front (0 is the front), or null.
    T* At(long index) { return static_cast<T*>(q.RetrieveIDX(index)); }
    // Empties the queue; nothing is released.
    void DetachAll() { q.DetachAll(); }
    // Calls fn(T*) for each entry, front to back. Entries the callback removes and has not
    // reached yet are skipped; entries it adds are not visited.
    template <class Fn>
    void VisitAll(Fn&& fn) {
        q.ForEach([](void* e, void* arg) { (*static_cast<Fn*>(arg))(static_cast<T*>(e)); }, &fn);
    }

private:
    static void* ToVoid(const T* element) { return static_cast<void*>(const_cast<T*>(element)); }
    KoQueue q;
};

// List of distinct T pointers with one counted reference each (T derives from Createable).
template <class T>
class TList : public Createable {
public:
    long Length() const { return lst.Length(); }
    short Contains(const T* element) const {
        return lst.FindBucket(static_cast<void*>(const_cast<T*>(element))) ? 1 : 0;
    }
    // Adds the element when it is not held yet and takes a reference: 1 when added, 0 when it
    // was held already or is null.
    short Intern(T* element) { return lst.Intern(element); }
    // Removes the element and gives its reference back: 1 when it was held.
    short Remove(T* element) { return lst.Destroy(static_cast<void*>(element), nullptr); }
    // Removes every element and gives the references back.
    void RemoveAll() { lst.RemoveAll(); }
    // Calls fn(T*) for each element in the order they were added.
    template <class Fn>
    void VisitAll(Fn&& fn) {
        lst.ForEach([](void* e, void* arg) { (*static_cast<Fn*>(arg))(static_cast<T*>(e)); }, &fn);
    }

private:
    CrList lst;
};

// Stack of at most N T pointers; holds no references.
template <class T, long N>
class TStack : public Createable {
public:
    TStack() : stk(N) {}
    static constexpr long Capacity() { return N; }
    // 1 when pushed, 0 when the stack is full (or the element is null).
    short Push(T* element) { return stk.Push(static_cast<void*>(element)); }
    // Removes and returns the top entry, or null when empty.
    T* Pop() { return static_cast<T*>(stk.Pop()); }
    T* Top() const { return static_cast<T*>(stk.Top()); }
    long Size() const { return stk.Size(); }
    // The entry `depth` places below the top (0 is the top), or null past the bottom.
    T* Peek(long depth) const { return static_cast<T*>(stk.Peek(depth)); }

private:
    KoStack stk;
};

} // namespace korvane
