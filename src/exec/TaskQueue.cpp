// The task's event queue.
#include <korvane/kortask.h>

#include <vector>

namespace korvane {

// This does nothing for a null event or when the task has no case or tied item; with tie set, the
// event also takes the task's case and item.
void KorTask::QueueEvent(KorEvent* evt, char tie) {
    if (!evt || !pcaseThis || !pitTied2) return;
    if (tie) {
        evt->_set_pcaseThis(pcaseThis);
        evt->_set_pitTied2(pitTied2);
    }
    evt->_set_ptskThis(this);
    queEvents.Append(evt);
    // This applies only to the first event queued while bFirstQueuing is 1: it becomes pevtLast
    // and the fail count, old queue size and last return are reset once.
    if (bFirstQueuing == 1) {
        bFirstQueuing = 0;
        pevtLast = evt;
        nFailCount = 0;
        OldQSize = 0;
        nLastEventReturn = 0;
    }
    lstQueuedEvents.Intern(evt);
}

void KorTask::Requeue(KorEvent* evt) {
    // Unlike QueueEvent, this has no null or tie checks and no first-queuing reset.
    evt->_set_ptskThis(this);
    queEvents.Append(evt);
    lstQueuedEvents.Intern(evt);   // held again when someone cleared the queue meanwhile
}

KorEvent* KorTask::GetEvent() {
    KorEvent* evt = queEvents.DetachTop();
    if (!evt) return nullptr;
    pevtLast = evt;
    // Only a flag of exactly 1 is passed on as 1; any other value gives 0.
    evt->_set_bInStepMode(bInStepMode == 1 ? 1 : 0);
    evt->_set_pevtTop(pevtTop);
    // pevtTop is always copied, even when null; pevtTopParent is copied only when set.
    if (pevtTopParent) evt->_set_pevtTopParent(pevtTopParent);
    return evt;
}

void KorTask::ClearQueue() {
    std::vector<KorEvent*> taken;
    taken.reserve(static_cast<std::size_t>(queEvents.Length()));
    while (KorEvent* evt = queEvents.DetachTop()) taken.push_back(evt);
    for (KorEvent* evt : taken) {
        if (!lstQueuedEvents.Contains(evt)) continue;   // queued twice: handled at its first entry
        evt->StopWorker();   // a parked worker must not outlive the task's hold on its event
        if (evt == pevtLast) pevtLast = nullptr;
        if (evt == pevtCurrent) pevtCurrent = nullptr;
        if (evt->_get_ptskThis() == this) evt->_set_ptskThis(nullptr);
        lstQueuedEvents.Remove(evt);
    }
}

void KorTask::ClearKorEvents() { queEvents.DetachAll(); }

// An empty queue counts as stuck: no event clears the flag.
short KorTask::QueueStuck() {
    short stuck = 1;
    queEvents.VisitAll([&stuck](KorEvent* evt) {
        if (evt->_get_nStatus() != kEventStuck) stuck = 0;
    });
    return stuck;
}

} // namespace korvane
