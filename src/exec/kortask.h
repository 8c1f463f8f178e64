// Tasks: one method of the class model running on one item of a case.
//
// This header holds the task object (identity, links to item, case, model and enclosing task,
// settings, life cycle, result hand-over, error state), the task-maker registry, the task's
// event queue and the execution loop (Execute, Step and the progress readers). Events and the
// typed collections that hold them are in korevent.h. The decisions behind the engine are
// written down in docs/tasks.md.
#pragma once

#include <korvane/Export.h>

#include <korvane/CooperativeMultitasker.h>
#include <korvane/ErrorContainer.h>
#include <korvane/KoList.h>
#include <korvane/KoQueue.h>
#include <korvane/KoString.h>
#include <korvane/Notifier.h>
#include <korvane/korevent.h>

#include <cstddef>
#include <memory>
#include <string>

namespace korvane {

class Case;
class KoDictionary;
class KoItem;
class KoValue;
class Model;
class KorTask;

// A task maker: makes a new task of one type (reference count still 0), or null.
using KorTaskMaker = KorTask* (*)();

// Capacity of the process-wide stack of running events.
constexpr long kEventStackCapacity = 1024;

// A task executes one method on one item. Plug-in libraries derive their task types from it.
// A task is reference-counted; it receives notifications from the notifiers it connects to (the
// tied item's, with mask 8, to learn that the item goes away) and carries an error text.
//
// Ownership: the task holds one reference to its case and one to every event it has queued. It
// holds none to its tied item (it watches the item's notifier instead), its model, its enclosing
// task or its definition parameters.
//
// Life cycle: made by a maker (CreateInstance) -> configured (item, case, model, names) ->
// optionally Load -> Initialize -> Execute / Step any number of times -> Uninitialize (the result
// is harvested) -> released. Initialize / Uninitialize pairs may nest.
class KORVANE_API KorTask : public Notifiable, public virtual ErrorContainer, public CooperativeMultitasker {
public:
    // Widths of the name fields, terminating zero not counted; longer texts are cut.
    static constexpr std::size_t kNameWidth = 63;
    static constexpr std::size_t kSpecifierWidth = 254;

    KorTask();
    // In this order: the case's scopes of the task are cleaned up (Case::CleanScope), the task
    // stops watching its tied item and forgets it, a task still active is uninitialized (the
    // base class's vUninitialize runs: a derived task's own part is gone by then), every queued
    // event is released (events that outlive the task forget it), the case is released.
    ~KorTask() override;
    KorTask(const KorTask&) = delete;
    KorTask& operator=(const KorTask&) = delete;

    // Tasks (of every type) take their memory through TaskMemory: a call makes and destroys one
    // task per specification it runs.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p, std::size_t size) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    // ---- virtual operations for plug-in task types (the defaults do nothing and return 0)
    // Clears the tied item when the item's notifier tells (bit 8) that it goes away.
    void ReceiveNotification(Notifier* from, unsigned long flags) override;
    virtual short Load(const char* path, short mode);
    virtual short Save(const char* path);
    virtual short vInitialize();
    virtual short vUninitialize();

    // ---- model, case and item
    Model* _get_pmdlThe() const { return pmdlThe; }
    void _set_pmdlThe(Model* model) { pmdlThe = model; }
    Case* _get_pcaseThis() const { return pcaseThis; }
    // Releases the current case, stores the new one and takes a reference to it.
    void _set_pcaseThis(Case* c);
    KoItem* _get_pitTied2() const { return pitTied2; }
    // Ties the task to `item`: stops watching the old item (when it is another one), stores the
    // new one, watches it (mask 8) and sets bItemSpecified to 1 for an item, 0 for null.
    void _set_pitTied2(KoItem* item);

    // ---- nesting
    // The task inside which this task runs (not owned); the case's scopes let a nested task see
    // the scopes of the tasks around it.
    KorTask* _get_ptskEnclosing() const { return ptskEnclosing; }
    void _set_ptskEnclosing(KorTask* task) { ptskEnclosing = task; }
    // The innermost running task (null when none); Execute sets and restores it.
    static KorTask* _get_ptskBottom() { return ptskBottom; }
    static void _set_ptskBottom(KorTask* task) { ptskBottom = task; }
    // Makes the next run the outermost one: the bottom task becomes null.
    void SetAsPrimaryTask() { ptskBottom = nullptr; }

    // ---- maker registry
    // Registers a maker under the type name: 1 when added, 0 for a null name or maker, or when
    // the name is registered already (the first maker stays).
    static short RegisterMakerFunction(const char* name, KorTaskMaker maker);
    // A new task made by the maker registered under the name (reference count 0: the caller
    // takes its own reference), or null when nobody registered the name.
    static KorTask* CreateInstance(const char* name);
    // Removes the maker registered under the name: 1 when removed, 0 when there was none. The
    // plug-in loader takes back what a failing entry point registered.
    static short UnregisterMakerFunction(const char* name);
    // The maker registered under the name, or null.
    static KorTaskMaker FindMakerFunction(const char* name);
    // A count that moves whenever a maker is registered or unregistered: a maker found while the
    // count stays the same is still the one registered under its name.
    static unsigned long _get_nMakerGeneration();
    // The registered type names in registration order, one per line ended by CR LF; returns
    // their number.
    static long GetMakerNames(std::string& out);

    // ---- life cycle
    // Verifies the input map, counts the activation, resets the run state and, with a start
    // event, queues it (result 1); without one, lets the task queue its events (result of
    // vInitialize). A second Initialize without start event first empties the queue.
    short Initialize(KorEvent* start = nullptr);
    // Verifies the output map, takes the activation back (result of vUninitialize; 2 and a
    // comment when the task was not active) and harvests the result: when no result is set, the
    // tied item's variable "Result" becomes pvalReturn (the task takes a reference on it, which
    // it hands over to whoever takes the result) and the variable is deleted from the item.
    short Uninitialize();
    // The check of the method's variables against the model's data map around a run: input
    // (non-zero) or output (0). Always 1: verification never stops a method. See docs/tasks.md.
    short VerifyMap(short input);
    short VerifyInputMap() { return VerifyMap(1); }
    short VerifyOutputMap() { return VerifyMap(0); }
    static short _get_bVerifyInputMap() { return bVerifyInputMap; }
    static void _set_bVerifyInputMap(short on) { bVerifyInputMap = on; }
    static short _get_bVerifyOutputMap() { return bVerifyOutputMap; }
    static void _set_bVerifyOutputMap(short on) { bVerifyOutputMap = on; }

    // ---- event queue
    // Queues the event at the end (nothing without case, tied item or event): with `tie` the
    // event gets the task's case and item; its task becomes this task; the task takes one
    // reference on it the first time it is queued. The caller keeps its own references.
    void QueueEvent(KorEvent* evt, char tie);
    // Empties the queue and gives back the task's reference on each event taken off it (the
    // task forgets them; an event also still held elsewhere lives on).
    void ClearQueue();
    // Empties the queue; the task keeps its references (they go back when the task is destroyed).
    void ClearKorEvents();
    long GetQueueCount() const { return queEvents.Length(); }
    int IsQueueEmpty() const { return queEvents.IsEmpty(); }

    // ---- execution loop
    // Runs the queued events until the queue is empty, an event pauses (5), an event breaks the
    // run (201) or every queued event is blocked without progress (4). Returns the status of the
    // last event run; 1 without case, without tied item, with an empty queue or while a run of
    // this task is under way. Unless it returns 2 (or 5), the task's ID is appended to the error
    // text after a line break.
    short Execute();
    // Runs the next queued event only (with `into`, stepping into nested runs, see docs/tasks.md)
    // and returns its status; 2 with an empty queue.
    short Step(short into);
    // Resets the progress state; in step mode also empties the queue. Returns 1.
    short Reset();
    // Progress readers: from the bottom task when one runs, else from this task. All but
    // _get_QSize and _get_QFailsTillStuck read -1 outside step mode.
    long _get_QSize() const;
    long _get_OldQSize() const;
    long _get_nFailCount() const;
    long _get_Status() const;
    long _get_nLastEventReturn() const;
    long _get_QFailsTillStuck() const;

    // ---- step mode
    // With `own` non-zero sets this task's step mode; with `own` 0 sets the step flag handed to
    // events (bStepEvents) on the bottom task when another task is the bottom task, else on this
    // one. Switching off also zeroes this task's OldQSize and nFailCount.
    void _set_bInStepMode(short on, short own);
    short IsInStepMode() const { return bInStepMode ? 1 : 0; }

    // ---- reserved resource cache (no cache behind it)
    Createable* FetchFromCache(long) { return nullptr; }
    void AddToCache(long, Createable*) {}
    void ClearResourceCache() {}

    // ---- watches, call stack and queue listing (Inspection.cpp). Texts are one entry per line,
    // each line ended by CR LF. The char* forms write the whole text: the buffer must hold it.
    // An empty (or null) path removes all watches; any other path is appended (the same path
    // may be watched twice).
    void SetWatch(const char* path);
    // -1 removes all watches; any other index changes nothing.
    void ClearWatch(short index);
    // One line per watch while the task has a tied item: the path, ": " and the display text of
    // the value it leads to (at most 511 characters), "<empty>" when it leads nowhere, "Not a
    // Value" when it leads to something other than a value. 1 when the text is not empty.
    short GetWatches(char* out);
    short GetWatches(std::string& out);
    // The IDs of the running tasks from the innermost (the bottom task) out along the enclosing
    // tasks up to this task, then this task's ID.
    void GetCallStack(char* out);
    void GetCallStack(std::string& out);
    // 1 when the event is being executed at any depth: on the event stack, or inside a stepped
    // run that is paused.
    static short EventIsInCallStack(KorEvent* evt);
    // The type names (WhoAmI) of the queued events, front first, of the bottom task when one
    // runs, else of this task.
    void get_QueueContents(char* out);
    void get_QueueContents(std::string& out);
    // The last event taken from the queue by the bottom task when one runs, else by this task.
    KorEvent* _get_pevtLast() const;

    // The process-wide stack of running events, outermost at the bottom.
    static TStack<KorEvent, kEventStackCapacity>& _get_stkEvents() { return stkEvents; }

    // ---- identity and names
    // Assigns strID to `out` when not null; returns strID.
    KoString& _get_strID(KoString* out = nullptr);
    // Copies strID into `out` when not null (it must hold it); returns strID's text.
    const char* _get_strID_As_sz(char* out = nullptr);
    // A null argument clears strID.
    void _set_strID(KoString* id);
    void _set_strID(const char* id);
    // Copy into `out` when not null (64 bytes); return the task's own buffer.
    char* _get_szMethodName(char* out = nullptr);
    char* _get_szClassName(char* out = nullptr);
    // Copy at most 63 characters.
    void _set_szMethodName(const char* name);
    void _set_szClassName(const char* name);
    char* _get_szMethodSpecifier() { return szMethodSpecifier; }
    // Copies at most 254 characters.
    void _set_szMethodSpecifier(const char* text);

    // ---- result and errors
    KoValue* _get_pvalReturn() const { return pvalReturn; }
    void _set_pvalReturn(KoValue* value) { pvalReturn = value; }
    // Keeps the low 16 bits; read back sign-extended.
    void _set_nErrorCode(int code) { nErrorCode = static_cast<short>(code); }
    int _get_nErrorCode() const { return nErrorCode; }
    void _set_strErrorMessage(const char* text) { _set_strError(text); }
    void _set_strErrorMessage(KoString& text) { _set_strError(text); }

    // ---- plain settings
    short _get_bIsActive() const { return bIsActive; }
    void _set_bIsActive(short n) { bIsActive = n; }
    short _get_bItemSpecified() const { return bItemSpecified; }
    void _set_bItemSpecified(short flag) { bItemSpecified = flag; }
    short _get_bRecalculateChangesImmediately() const { return bRecalculateChangesImmediately; }
    void _set_bRecalculateChangesImmediately(short flag) { bRecalculateChangesImmediately = flag; }
    short _get_bChangePropagationEnabled() const { return bChangePropagationEnabled; }
    void _set_bChangePropagationEnabled(short flag) { bChangePropagationEnabled = flag; }
    KoList* _get_plstDefinitionParameters() const { return plstDefinitionParameters; }
    void _set_plstDefinitionParameters(KoList* list) { plstDefinitionParameters = list; }
    long _get_lEventReturnValue() const { return lEventReturnValue; }
    void _set_lEventReturnValue(long value) { lEventReturnValue = value; }
    KorEvent* _get_pevtCurrent() const { return pevtCurrent; }
    void _set_pevtCurrent(KorEvent* e) { pevtCurrent = e; }
    KorEvent* _get_pevtTop() const { return pevtTop; }
    void _set_pevtTop(KorEvent* e) { pevtTop = e; }
    KorEvent* _get_pevtTopParent() const { return pevtTopParent; }
    void _set_pevtTopParent(KorEvent* e) { pevtTopParent = e; }
    short _get_nTransaction() const { return nTransaction; }
    short _get_bInStepMode() const { return static_cast<short>(bInStepMode & 0xFFFF); }
    // Made on first use with the task's other rarely used parts (see TaskExtras).
    KoTree* _get_treeChangedValues();

    // Number of live tasks.
    static short _get_nInstanceCount() { return nInstanceCount; }

protected:
    // ---- queue operations for derived tasks
    // Takes the front event (null when none), records it as pevtLast and hands it the task's
    // step flag and step-mode links.
    KorEvent* GetEvent();
    short AlreadyQueued(KorEvent* evt) const { return queEvents.Contains(evt); }
    // 1 when every queued event's last report is 4 (also for an empty queue).
    short QueueStuck();
    void DumpQueue() {}
    // Thread procedure for hosts: runs Execute on the task and returns its result (1 for a null
    // task). Nothing thrown leaves it: an integer n or an Exception numbered n gives 5000 + n
    // (cut to 16 bits), anything else 1.
    static long ExecuteTask(void* task);

    short bWasInitialized = 0;
    short bIsActive = 0;
    short nErrorCode = 0;
    short bItemSpecified = 0;
    short nBlockedInARow = 0;
    short bRecalculateChangesImmediately = 1;
    KoItem* pitTied2 = nullptr;
    // Texts up to their terminating zero; the bytes after it are not kept cleared.
    char szMethodName[kNameWidth + 1];
    char szClassName[kNameWidth + 1];
    char szMethodSpecifier[kSpecifierWidth + 1];
    KorTask* ptskEnclosing = nullptr;
    KoList* plstDefinitionParameters = nullptr;
    KoValue* pvalReturn = nullptr;
    Model* pmdlThe = nullptr;
    KoString strID;
    long OldQSize = 0;
    long nFailCount = 0;
    short nLastEventReturn = 0;
    short Status = 0;
    KorEvent* pevtLast = nullptr;
    KorEvent* pevtTop = nullptr;
    KorEvent* pevtTopParent = nullptr;
    KorEvent* pevtCurrent = nullptr;
    long QFailsTillStuck = 5;
    long lEventReturnValue = 0;
    TTreeQueue<KorEvent> queEvents;
    TList<KorEvent> lstQueuedEvents;
    short nTransaction = 0;
    short bChangePropagationEnabled = 1;
    Case* pcaseThis = nullptr;
    long bInStepMode = 0;
    long bStepEvents = 0;
    long bExecuting = 0;
    long bFirstQueuing = 1;

    static short nInstanceCount;
    static KorTask* ptskBottom;
    static short bVerifyInputMap;
    static short bVerifyOutputMap;
    static TStack<KorEvent, kEventStackCapacity> stkEvents;

private:
    // The parts few tasks use (the watch list, the tree of changed values), made on first use so
    // that the task every method call makes stays small and quick to make and destroy.
    struct TaskExtras;
    TaskExtras& Extras();
    std::unique_ptr<TaskExtras> pExtras;

    // Runs one event taken from the queue (the caller keeps it alive): records it on the event
    // stack while it runs and hands it the task's step flag. An integer thrown by the body gives
    // 1; anything else thrown passes on (the stack entry is removed first).
    short RunEvent(KorEvent* evt);
    // Puts an event back at the end of the queue.
    void Requeue(KorEvent* evt);
    // The pause before each event of a nested run in step mode (StepMode.cpp): 0 when the stepped
    // run this task is nested in was abandoned and the run is to be broken off, else 1.
    short PauseBeforeEvent();
};

struct KORVANE_API KorTask::TaskExtras {
    CrList lstWatches;           // watched paths (KoString*, one reference each)
    KoTree treeChangedValues;
};

} // namespace korvane
