// Events: the units of work that a task runs and their result codes.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>
#include <korvane/KoString.h>
#include <korvane/Notifier.h>
#include <korvane/TypedCollections.h>

#include <cstddef>
#include <string>
#include <utility>

namespace korvane {

class Case;
class KoItem;
class KorTask;

// What an event reports for one run, and what the execution loop does with it.
enum KorEventResult : short {
    kEventFailed = 1,        // dropped
    kEventFinished = 2,      // dropped; the progress counters are updated
    kEventBlocked = 3,       // cannot go on yet, but passed a milestone since its last block: requeued
    kEventStuck = 4,         // cannot go on yet and no milestone passed since its last block: requeued
    kEventPaused = 5,        // requeued, and the run ends
    kEventBreak = 201,       // dropped, and the run ends
};

// ---- events

// One unit of work of a task. Plug-in libraries derive their event types from it, override
// vExecute (and WhoAmI, to name themselves) and queue events on a task; the task's execution loop
// takes them from the front of the queue one at a time and runs them. vExecute reports its
// outcome through one of the reporting operations (Finish, Fail, Break, Block, Pause), which also
// keep the code in nStatus.
//
// Ownership: an event holds one reference to its case. It holds none to its item (it watches the
// item's notifier instead and forgets the item when the item goes away), to its task or to the
// events it is linked with.
class KORVANE_API KorEvent : public Notifiable {
public:
    // Width of the method name, terminating zero not counted; a longer name is cut.
    static constexpr std::size_t kNameWidth = 63;
    // The marker a destroyed event carries in its method name field (seen only through a stale
    // pointer: the event's own storage keeps it until the memory is used again).
    static constexpr const char* kDeadFileName = "Dead KorEvent. BAAAD FOOOD! FoobieQuark!!  Warfle!!";

    KorEvent();
    // Releases the case, stops watching the item and forgets it, writes the dead marker.
    ~KorEvent() override;
    KorEvent(const KorEvent&) = delete;
    KorEvent& operator=(const KorEvent&) = delete;

    // Events (of every type) take their memory through TaskMemory, as tasks do.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p, std::size_t size) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    // Clears the item when the item's notifier tells (bit 8) that it goes away. The notifier must
    // not be null (reported, source "korevent").
    void ReceiveNotification(Notifier* from, unsigned long flags) override;

protected:
    // ---- reporting operations: each keeps `context` (when not -1) as the milestone reached,
    // sets nStatus and returns the code.
    virtual short Finish(int context);   // 2
    virtual short Fail(int context);     // 1
    virtual short Break(int context);    // 201
    // 3 when a milestone was passed since the last block report, else 4.
    virtual short Block(int context);
    virtual short Pause(int context);    // 5

public:
    // ---- operations for plug-in event types
    // The body. The base event fails (1).
    virtual short vExecute();
    // Assigns the event's type name ("KorEvent" for the base).
    virtual void WhoAmI(KoString* out);
    // Copies a description into the buffer ("No Context" for the base).
    virtual void GetDescription(char* out);
    // A hook for derived events; the base does nothing.
    virtual void InitializeEvent();

    // ---- running
    // Runs the body on the calling thread inside a diagnostic context naming the task's ID and
    // the event's type, as "(ID: T1)KorEvent"; the same text becomes the event context text.
    short Execute();
    // Runs the event as its step flag says: with the flag 0 through Execute on the calling
    // thread; with the flag 1 through the step-mode path (see docs/tasks.md).
    short ExecuteEvent();
    // The text built by the last Execute of any event in the process (the innermost run).
    static const char* _get_szEventContext() { return strEventContext.GetBuffer(); }

    // ---- working with the task
    // Queues `other` on this event's task; nothing when the event has no task.
    void QueueEvent(KorEvent* other, short tie);
    // When the event has a task: stores the code as the task's error code.
    void SetErrorCode(int code);
    // When the event has a task: sets the task's error text.
    void SetErrorMessage(const char* text);
    void SetErrorMessage(KoString& text);

    // ---- accessors
    short _get_nStatus() const { return nStatus; }
    void _set_nStatus(short status) { nStatus = status; }
    short _get_nType() const { return nType; }
    void _set_nType(short type) { nType = type; }
    short _get_nContext() const { return nContext; }
    short _get_nLastBlockedContext() const { return nLastBlockedContext; }
    short _get_bInStepMode() const { return bInStepMode; }
    // Ignored while the event is parked (bChildWaiting 1).
    void _set_bInStepMode(short flag);
    short _get_bChildWaiting() const { return bChildWaiting; }
    KoItem* _get_pitTied2() const { return pitTied2; }
    // Ties the event to the item: stops watching the old item (when it is another one), stores
    // the new one and watches it (mask 8).
    void _set_pitTied2(KoItem* item);
    Case* _get_pcaseThis() const { return pcaseThis; }
    // Releases the current case, stores the new one and takes a reference to it.
    void _set_pcaseThis(Case* c);
    KorTask* _get_ptskThis() const { return ptskThis; }
    void _set_ptskThis(KorTask* task) { ptskThis = task; }
    KorTask* _get_ptskEnclosing() const { return ptskEnclosing; }
    void _set_ptskEnclosing(KorTask* task) { ptskEnclosing = task; }
    KorEvent* _get_pevtTop() const { return pevtTop; }
    // Ignored while the event is parked.
    void _set_pevtTop(KorEvent* top);
    void _set_pevtTopParent(KorEvent* parent) { pevtTopParent = parent; }
    // pevtTopParent, or the event itself when it has none.
    KorEvent* GetTopParentEvent() { return pevtTopParent ? pevtTopParent : this; }
    // Copy into `out` when not null (64 bytes); return the event's own buffer.
    char* _get_szMethodName(char* out = nullptr);
    // Copies at most 63 characters.
    void _set_szMethodName(const char* name);
    // Copies the file name into `out` (it must hold it); the std::string form has no limit.
    void _get_szFileName(char* out) const;
    void _get_szFileName(std::string& out) const { out = strFileName.str(); }
    void _set_szFileName(const char* name) { strFileName = name; }
    // Write an empty text into the buffer.
    void GetInputList(char* out);
    void GetOutputList(char* out);
    // The pause events of a stepped run (SyncEvent*), set while the top event's worker exists.
    // They are for reading: the engine pauses through the events the top event owns, whatever
    // these handles are set to.
    void* _get_hevtPause0() const { return hevtPause0; }
    void _set_hevtPause0(void* handle) { hevtPause0 = handle; }
    void* _get_hevtPause1() const { return hevtPause1; }
    void _set_hevtPause1(void* handle) { hevtPause1 = handle; }

    // ---- step mode (StepMode.cpp; docs/tasks.md, "Step mode with worker threads")
    // The exit code of this event's last worker thread that ended: the body's result, or 5000
    // plus the number of an integer or Exception the body threw, cut to 16 bits and
    // sign-extended (-1 for anything else thrown); 0 before the first.
    int _get_nWorkerExitCode() const { return nWorkerExitCode; }
    // Ends a parked worker without stepping on: every nested run that would pause for this
    // event's worker is broken off (201) and the body runs to its end on the worker while the
    // calling thread waits; its result is dropped (an exception it throws is reported as a
    // comment). 1 when a parked worker was ended, else 0. A task does this for its parked events
    // before it lets them go (ClearQueue, destruction); a host that runs a stepped event outside
    // any task does it before it gives up the event.
    short StopWorker();

protected:
    // Records the milestone reached (low 16 bits).
    void PassMilestone(int milestone) { nContext = static_cast<short>(milestone); }

    short nStatus = 0;
    short nType = 0;
    short nContext = 0;
    short nLastBlockedContext = -1;
    short bInStepMode = 0;
    short bChildWaiting = 0;
    KoString strFileName;
    KoItem* pitTied2 = nullptr;
    Case* pcaseThis = nullptr;
    KorTask* ptskThis = nullptr;
    KorTask* ptskEnclosing = nullptr;
    KorEvent* pevtTop = nullptr;
    KorEvent* pevtTopParent = nullptr;
    char szMethodName[kNameWidth + 1] = {};
    void* hevtPause0 = nullptr;
    void* hevtPause1 = nullptr;
    // The worker thread (StepMode.cpp): set while a worker exists, from its start until it has
    // ended and been joined.
    struct StepWorker;
    StepWorker* hthrdChild = nullptr;

private:
    friend class KorTask;   // the pause before each event of a nested run, the call stack
    struct PauseEvents;
    // Keeps `context` as the milestone (unless -1), sets nStatus to `code` and returns it.
    short Report(int context, short code);
    // The step-mode path of ExecuteEvent (StepMode.cpp).
    short ExecuteStepped();
    // Step mode internals (StepMode.cpp).
    short StartWorker();
    short WaitForWorker();
    short ResumeWorker(int mode);
    short EndWorker();
    void Park();
    void DropPauseEvents();
    int RunOnWorker(const std::string& outerContext);
    // Called by a nested task on its top event before each of its events: signals the first
    // pause event and waits for the second. 0 when the run is to be broken off.
    short WaitAtPause();
    // 1 when the event is parked or was on the event stack of a parked run when it paused.
    static short IsInParkedRun(const KorEvent* evt);

    PauseEvents* pPauses = nullptr;   // owned by a top event while its worker exists
    int nWorkerExitCode = 0;

    static KoString strEventContext;
};

} // namespace korvane
