/*
 * Implements KorEvent's lifetime, reporting, running and accessors. Reporting operations store a
 * milestone in nContext and a result code in nStatus, and return the code. Execute writes the
 * event's label into one static text shared by all events, then calls vExecute inside a diagnostic
 * context built from that text. Task-related calls forward to ptskThis and do nothing without a
 * task. Every event's memory goes through the TaskMemory shelf.
 */
#include <korvane/korevent.h>

#include "exec/internal/TaskMemory.h"

#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/Koitem.h>
#include <korvane/kortask.h>

#include <cstring>
#include <string>

namespace korvane {

namespace {
constexpr const char* kSource = "korevent";
} // namespace

KoString KorEvent::strEventContext;

KorEvent::KorEvent() = default;

KorEvent::~KorEvent() {
    if (pcaseThis) {
        Case* c = pcaseThis;
        pcaseThis = nullptr;
        c->Release();
    }
    if (pitTied2) {
        // Stops the item's notifier from calling back into an event that is being destroyed.
        DisconnectNotifier(pitTied2, kNotifyGoingAway);
        pitTied2 = nullptr;
    }
    // The dead marker goes into the event's own storage, where a stale pointer still finds it
    // (a text assigned to the file name would be freed with it at once).
    static_assert(std::char_traits<char>::length(kDeadFileName) <= kNameWidth, "the marker fits the field");
    // The static_assert keeps the marker within 63 characters, so with its terminating zero it
    // fits the 64-byte field.
    std::memcpy(szMethodName, kDeadFileName, std::char_traits<char>::length(kDeadFileName) + 1);
}

void KorEvent::ReceiveNotification(Notifier* from, unsigned long flags) {
    if (!from) {
        Exceptions::_get_gexeptnsThe().Assert(kSource, 792, "pnsFrom");
        return;
    }
    // Only a going-away notice from the tied item clears it; other notifiers and flags leave it
    // alone.
    if ((flags & kNotifyGoingAway) && pitTied2 && from == static_cast<Notifier*>(pitTied2)) pitTied2 = nullptr;
}

short KorEvent::Report(int context, short code) {
    // Passing -1 keeps the milestone already reached.
    if (context != -1) nContext = static_cast<short>(context);
    nStatus = code;
    return code;
}

short KorEvent::Finish(int context) { return Report(context, kEventFinished); }
short KorEvent::Fail(int context) { return Report(context, kEventFailed); }
short KorEvent::Break(int context) { return Report(context, kEventBreak); }
short KorEvent::Pause(int context) { return Report(context, kEventPaused); }

short KorEvent::Block(int context) {
    if (context != -1) nContext = static_cast<short>(context);
    // Example: the first Block(7) records 7 and returns 3; Block(-1) with no new milestone returns
    // 4; after PassMilestone(8), Block(-1) returns 3 again.
    if (nLastBlockedContext == nContext) return Report(-1, kEventStuck);
    nLastBlockedContext = nContext;
    return Report(-1, kEventBlocked);
}

short KorEvent::vExecute() { return kEventFailed; }

void KorEvent::WhoAmI(KoString* out) {
    if (out) *out = "KorEvent";
}

void KorEvent::GetDescription(char* out) {
    if (out) std::strcpy(out, "No Context");
}

void KorEvent::InitializeEvent() {}

short KorEvent::Execute() {
    // The ID prefix is used only when the event has a task and that task's ID is not empty.
    const bool named = ptskThis && !ptskThis->_get_strID().IsEmpty();
    KoString who;
    WhoAmI(&who);
    // Built in place: the text's storage is kept from one event to the next.
    if (named) {
        strEventContext = "(ID: ";
        strEventContext += ptskThis->_get_strID();
        strEventContext += ")";
        strEventContext += who;
    } else {
        strEventContext = who;
    }
    ExceptionContext context(strEventContext.str());
    return vExecute();
}

short KorEvent::ExecuteEvent() {
    // A parked worker is dealt with by the step-mode path even when the flag is 0.
    if (bInStepMode || bChildWaiting) return ExecuteStepped();
    return Execute();
}

void KorEvent::QueueEvent(KorEvent* other, short tie) {
    // Any nonzero tie is passed on as 1.
    if (ptskThis) ptskThis->QueueEvent(other, static_cast<char>(tie != 0));
}

void KorEvent::SetErrorCode(int code) {
    if (ptskThis) ptskThis->_set_nErrorCode(code);
}

void KorEvent::SetErrorMessage(const char* text) {
    if (ptskThis) ptskThis->_set_strError(text);
}

void KorEvent::SetErrorMessage(KoString& text) {
    if (ptskThis) ptskThis->_set_strError(text);
}

void KorEvent::_set_bInStepMode(short flag) {
    // A parked event keeps its step flag, so the step-mode path still handles it.
    if (!bChildWaiting) bInStepMode = flag;
}

void KorEvent::_set_pevtTop(KorEvent* top) {
    if (!bChildWaiting) pevtTop = top;
}

void KorEvent::_set_pitTied2(KoItem* item) {
    KoItem* old = pitTied2;
    // Comparing with the old item means setting the same item again neither disconnects nor
    // connects a second time.
    if (old && old != item) DisconnectNotifier(old, kNotifyGoingAway);
    pitTied2 = item;
    if (item && item != old) ConnectNotifier(item, kNotifyGoingAway);
}

void KorEvent::_set_pcaseThis(Case* c) {
    // The new case gets its reference before the old one is released, so setting the same case
    // again cannot drop its count to zero in between.
    if (c) c->AddRef();
    Case* old = pcaseThis;
    pcaseThis = c;
    if (old) old->Release();
}

char* KorEvent::_get_szMethodName(char* out) {
    if (out) std::strcpy(out, szMethodName);
    return szMethodName;
}

void KorEvent::_set_szMethodName(const char* name) {
    std::size_t n = name ? std::strlen(name) : 0;
    // Example: a 70-character name copies 63 characters, with the zero at index 63.
    if (n > kNameWidth) n = kNameWidth;
    if (n) std::memcpy(szMethodName, name, n);
    szMethodName[n] = '\0';
}

void KorEvent::_get_szFileName(char* out) const {
    if (out) std::strcpy(out, strFileName.GetBuffer());
}

void KorEvent::GetInputList(char* out) {
    if (out) out[0] = '\0';
}

void KorEvent::GetOutputList(char* out) {
    if (out) out[0] = '\0';
}

void* KorEvent::operator new(std::size_t size) noexcept { return TaskMemory::Allocate(size); }
// The sized delete gives the shelf the size used at allocation, so the block goes back to the same
// size class.
void KorEvent::operator delete(void* p, std::size_t size) noexcept { TaskMemory::Free(p, size); }

} // namespace korvane
