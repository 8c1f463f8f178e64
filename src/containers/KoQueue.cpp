/*
 * Tree membership goes through CountOf; the queue reads and removes its front at the first live
 * slot of seq, npos meaning empty.
 */
#include <korvane/KoQueue.h>

namespace korvane {

KoTree::~KoTree() = default;

void* KoTree::Find(void* element) const { return element && CountOf(element) ? element : nullptr; }

KoQueue::~KoQueue() = default;

void* KoQueue::DetachTop() {
    std::size_t slot = seq.FirstLive();
    if (slot == detail::SlotSequence::npos)
        return nullptr;
    // The element is held in s before MaybeCompact runs.
    detail::Slot s = RemoveSlot(slot);
    MaybeCompact();
    return s.element;
}

void* KoQueue::Top() {
    std::size_t slot = seq.FirstLive();
    return slot == detail::SlotSequence::npos ? nullptr : seq.At(slot).element;
}

} // namespace korvane
