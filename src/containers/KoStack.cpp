/*
 * A bounded stack kept as a vector stored bottom first, though every walk and index runs from the
 * top. EraseAt is the one path that removes a single entry, and it keeps the cursor and every
 * ForEach or FirstThat position registered in walkers in step; DestroyAll resets them all.
 * Snapshot and AddCopied exchange entries top first.
 */
#include <korvane/KoStack.h>

#include <algorithm>

namespace korvane {

namespace {
// Registers a walk's position with the stack for the walk's lifetime.
class WalkerGuard {
public:
    // The destructor searches from the end because the innermost walk registered last;
    // std::next(it).base() is the forward iterator to that same element.
    WalkerGuard(std::vector<std::size_t*>& w, std::size_t* pos) : walkers(w), p(pos) { walkers.push_back(p); }
    ~WalkerGuard() {
        auto it = std::find(walkers.rbegin(), walkers.rend(), p);
        if (it != walkers.rend())
            walkers.erase(std::next(it).base());
    }
    WalkerGuard(const WalkerGuard&) = delete;
    WalkerGuard& operator=(const WalkerGuard&) = delete;

private:
    std::vector<std::size_t*>& walkers;
    std::size_t* p;
};
} // namespace

// A capacity of zero or less becomes 0, so such a stack refuses every push.
KoStack::KoStack(long capacity) : nCapacity(capacity > 0 ? capacity : 0) {}

KoStack::~KoStack() = default;

short KoStack::Push(void* element) {
    if (!element || static_cast<long>(items.size()) >= nCapacity)
        return 0;
    items.push_back(element);
    return 1;
}

void* KoStack::Pop() {
    if (items.empty())
        return nullptr;
    void* e = items.back();
    // Removing through EraseAt keeps the cursor and any running walk in step.
    EraseAt(items.size() - 1);
    return e;
}

void* KoStack::Top() const { return items.empty() ? nullptr : items.back(); }

void* KoStack::Peek(long depth) const {
    if (depth < 0 || depth >= static_cast<long>(items.size()))
        return nullptr;
    // Depth counts down from the back: with 5 items, depth 0 reads items[4] and depth 4 reads
    // items[0].
    return items[items.size() - 1 - static_cast<std::size_t>(depth)];
}

// In a walk, pos 4 visits items[3]; removing items[1] lowers pos to 3, which still names that
// entry, so the walk goes on to the old items[2]. Removing the visited entry leaves pos alone, and
// the next step lands on the entry below.
void KoStack::EraseAt(std::size_t i) {
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    if (nCursor != npos) {
        if (i < nCursor)
            --nCursor;
        else if (i == nCursor)
            bHole = true;   // the following Next moves to the entry below
    }
    // A walk stands one above the entry it visits; entries below that shift with the removal.
    for (std::size_t* p : walkers)
        if (*p > 0 && i < *p - 1)
            --*p;
}

void KoStack::ForEach(KoIterFn fn, void* arg) {
    if (!fn)
        return;
    std::size_t pos = items.size();
    WalkerGuard guard(walkers, &pos);
    while (pos > 0 && pos <= items.size()) {
        fn(items[pos - 1], arg);
        // DestroyAll sets pos to 0 while fn runs; skipping the decrement then keeps pos from
        // wrapping around.
        if (pos > 0)
            --pos;
    }
}

void* KoStack::FirstThat(KoCondFn cond, void* arg) {
    if (!cond)
        return nullptr;
    std::size_t pos = items.size();
    WalkerGuard guard(walkers, &pos);
    while (pos > 0 && pos <= items.size()) {
        void* e = items[pos - 1];
        if (cond(e, arg))
            return e;
        if (pos > 0)
            --pos;
    }
    return nullptr;
}

void* KoStack::Detach(void* element) {
    for (std::size_t i = items.size(); i-- > 0;) {
        if (items[i] == element) {
            EraseAt(i);
            return element;
        }
    }
    return nullptr;
}

short KoStack::Destroy(void* element, KoDestroyFn fn) {
    if (!element || !Detach(element))
        return 0;
    if (fn)
        fn(element);
    return 1;
}

void KoStack::DestroyAll(KoDestroyFn fn) {
    // The stack is emptied and the cursor and walks are reset before fn runs, so callbacks see an
    // empty stack; fn is called top first.
    std::vector<void*> taken(items.rbegin(), items.rend());
    items.clear();
    nCursor = npos;
    bHole = false;
    for (std::size_t* p : walkers)
        *p = 0;
    if (fn)
        for (void* e : taken)
            fn(e);
}

void KoStack::DetachAll() { DestroyAll(nullptr); }

void KoStack::GotoTop() {
    nCursor = items.empty() ? npos : items.size() - 1;
    bHole = false;
}

short KoStack::Next() {
    if (nCursor == npos)
        return 0;
    if (nCursor == 0) {
        nCursor = npos;
        bHole = false;
        return 0;
    }
    --nCursor;
    bHole = false;
    return 1;
}

void* KoStack::Retrieve() {
    if (nCursor == npos || bHole || nCursor >= items.size())
        return nullptr;
    return items[nCursor];
}

void KoStack::Snapshot(std::vector<Entry>& out) {
    out.reserve(items.size());
    for (std::size_t i = items.size(); i-- > 0;)
        out.push_back(Entry{items[i], nullptr, nullptr});
}

short KoStack::AddCopied(const Entry& entry) {
    // Entries arrive top first: each goes below the ones before it.
    if (!entry.element || static_cast<long>(items.size()) >= nCapacity)
        return 0;
    // Inserting each entry at the bottom rebuilds the order: A then B gives B below A.
    items.insert(items.begin(), entry.element);
    return 1;
}

} // namespace korvane
