// Tasks: one method of the class model running on one item of a case.
//
// This header holds the task's identity, its links to item, case, model and enclosing task, and
// its plain settings. The maker registry, the life cycle (Initialize, Uninitialize), the result
// hand-over, the event queue and the execution loop come with the task-core work.
#pragma once

#include "CooperativeMultitasker.h"
#include "ErrorContainer.h"
#include "KoString.h"
#include "Notifier.h"

#include <cstddef>

namespace korvane {

class Case;
class KoItem;
class KoList;
class KoValue;
class KorEvent;
class Model;

// A task executes one method on one item. Plug-in libraries derive their task types from it.
// A task is reference-counted; it receives notifications from the notifiers it connects to (the
// tied item's, with mask 8, to learn that the item goes away) and carries an error text.
//
// Ownership: the task holds one reference to its case. It holds none to its tied item (it watches
// the item's notifier instead), its model, its enclosing task or its definition parameters.
class KorTask : public Notifiable, public virtual ErrorContainer, public CooperativeMultitasker {
public:
    // Widths of the name fields, terminating zero not counted; longer texts are cut.
    static constexpr std::size_t kNameWidth = 63;
    static constexpr std::size_t kSpecifierWidth = 254;

    KorTask();
    // In this order: the case's scopes of the task are cleaned up (Case::CleanScope), the task
    // stops watching its tied item, the case is released.
    ~KorTask() override;
    KorTask(const KorTask&) = delete;
    KorTask& operator=(const KorTask&) = delete;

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

    // Number of live tasks.
    static short _get_nInstanceCount() { return nInstanceCount; }

protected:
    short bWasInitialized = 0;
    short bIsActive = 0;
    short nErrorCode = 0;
    short bItemSpecified = 0;
    short nBlockedInARow = 0;
    short bRecalculateChangesImmediately = 1;
    KoItem* pitTied2 = nullptr;
    char szMethodName[kNameWidth + 1] = {};
    char szClassName[kNameWidth + 1] = {};
    char szMethodSpecifier[kSpecifierWidth + 1] = {};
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
    short nTransaction = 0;
    short bChangePropagationEnabled = 1;
    Case* pcaseThis = nullptr;
    long bInStepMode = 0;
    long bStepEvents = 0;
    long bExecuting = 0;
    long bFirstQueuing = 1;

    static short nInstanceCount;
};

} // namespace korvane
