#include <korvane/kortask.h>

#include "case/internal/TaskLinks.h"
#include "exec/internal/TaskMemory.h"

#include <korvane/Case.h>
#include <korvane/Exceptions.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>

#include <cstring>

namespace korvane {

short KorTask::nInstanceCount = 0;
KorTask* KorTask::ptskBottom = nullptr;
short KorTask::bVerifyInputMap = 1;
short KorTask::bVerifyOutputMap = 1;
TStack<KorEvent, kEventStackCapacity> KorTask::stkEvents;

namespace {

constexpr const char* kSource = "kortask";

// The task-maker registry: type name -> maker. Made on first use and at the latest when the
// library is loaded (below), so plug-ins may register from their own load-time code; the library
// holds its one reference until it is unloaded.
KoDictionary& TaskMakers() {
    static Ref<KoDictionary> makers = [] {
        KoDictionary* d = new KoDictionary(256);
        if (!d) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "dctTaskMakers");
        return Ref<KoDictionary>(d);
    }();
    return *makers;
}

unsigned long gMakerGeneration = 1;

struct TaskMakersAtLoad {
    TaskMakersAtLoad() { TaskMakers(); }
} gTaskMakersAtLoad;

// The case's scopes read a task's enclosing task and item through these (the case layer does not
// include the engine); told before any task can exist.
struct TaskLinksAtLoad {
    TaskLinksAtLoad() {
        TaskLinks links;
        links.enclosing = [](const KorTask* task) { return task->_get_ptskEnclosing(); };
        links.tiedItem = [](const KorTask* task) { return task->_get_pitTied2(); };
        InstallTaskLinks(links);
    }
} gTaskLinksAtLoad;

// Copies at most `width` characters of `text` (null as "") into `field` and terminates it.
void CopyField(char* field, const char* text, std::size_t width) {
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > width) n = width;
    if (n) std::memcpy(field, text, n);
    field[n] = '\0';
}

} // namespace

KorTask::TaskExtras& KorTask::Extras() {
    if (!pExtras) pExtras = std::make_unique<TaskExtras>();
    return *pExtras;
}

KoTree* KorTask::_get_treeChangedValues() { return &Extras().treeChangedValues; }

KorTask::KorTask() {
    szMethodName[0] = '\0';
    szClassName[0] = '\0';
    szMethodSpecifier[0] = '\0';
    ++nInstanceCount;
}

KorTask::~KorTask() {
    // First of all: a worker parked in a stepped event of this task runs its body to the end
    // (its nested runs broken off) while the task is still whole (StepMode.cpp).
    lstQueuedEvents.VisitAll([](KorEvent* e) { e->StopWorker(); });
    if (pcaseThis) pcaseThis->CleanScope(this);
    if (pitTied2) {
        DisconnectNotifier(pitTied2, kNotifyGoingAway);
        pitTied2 = nullptr;
    }
    if (bIsActive) Uninitialize();
    // Events that outlive the task (someone else holds them) must not point back at it.
    lstQueuedEvents.VisitAll([this](KorEvent* e) {
        if (e->_get_ptskThis() == this) e->_set_ptskThis(nullptr);
    });
    queEvents.DetachAll();
    lstQueuedEvents.RemoveAll();
    if (ptskBottom == this) ptskBottom = nullptr;
    if (pcaseThis) {
        Case* c = pcaseThis;
        pcaseThis = nullptr;
        c->Release();
    }
    --nInstanceCount;
}

void KorTask::ReceiveNotification(Notifier* from, unsigned long flags) {
    if (from && (flags & kNotifyGoingAway) && pitTied2 && from == static_cast<Notifier*>(pitTied2))
        pitTied2 = nullptr;
}

short KorTask::RegisterMakerFunction(const char* name, KorTaskMaker maker) {
    if (!name || !maker) return 0;
    ++gMakerGeneration;
    return TaskMakers().AddKeyString(name, reinterpret_cast<void*>(maker));
}

short KorTask::UnregisterMakerFunction(const char* name) {
    if (!name) return 0;
    ++gMakerGeneration;
    return TaskMakers().DestroyKeyString(name, nullptr);
}

KorTaskMaker KorTask::FindMakerFunction(const char* name) {
    if (!name) return nullptr;
    return reinterpret_cast<KorTaskMaker>(TaskMakers().FindKeyString(name));
}

unsigned long KorTask::_get_nMakerGeneration() { return gMakerGeneration; }

long KorTask::GetMakerNames(std::string& out) { return TaskMakers().StringKeyList(out); }

KorTask* KorTask::CreateInstance(const char* name) {
    KorTaskMaker maker = FindMakerFunction(name);
    return maker ? maker() : nullptr;
}

short KorTask::Initialize(KorEvent* start) {
    VerifyMap(1);
    ++bIsActive;
    if (bInStepMode) {
        nLastEventReturn = kEventFinished;
        pevtLast = nullptr;
        nFailCount = 0;
        OldQSize = 0;
        ClearKorEvents();
    }
    if (bWasInitialized == 1 && !start) ClearKorEvents();
    if (pExtras) pExtras->treeChangedValues.DetachAll();
    bExecuting = 0;
    pvalReturn = nullptr;   // a previous result belongs to whoever took it
    short result;
    if (start) {
        QueueEvent(start, 1);
        result = 1;
    } else {
        result = vInitialize();
    }
    bWasInitialized = 1;
    return result;
}

short KorTask::Uninitialize() {
    VerifyMap(0);
    short result;
    if (bIsActive >= 1) {
        --bIsActive;
        result = vUninitialize();
    } else {
        result = 2;
        Exceptions::_get_gexeptnsThe().Comment(kSource, 788, "bIsActive not > 0 in emtask: too many uninits?");
    }
    if (!pvalReturn && pitTied2) {
        if (KoValue* harvested = pitTied2->GetVariable("Result")) {
            harvested->AddRef();
            pvalReturn = harvested;
            pitTied2->DeleteVariable("Result");
        }
    }
    return result;
}

short KorTask::Load(const char*, short) { return 0; }
short KorTask::Save(const char*) { return 0; }
short KorTask::vInitialize() { return 0; }
short KorTask::vUninitialize() { return 0; }

void KorTask::_set_pcaseThis(Case* c) {
    if (c) c->AddRef();
    Case* old = pcaseThis;
    pcaseThis = c;
    if (old) old->Release();
}

void KorTask::_set_pitTied2(KoItem* item) {
    KoItem* old = pitTied2;
    if (old && old != item) DisconnectNotifier(old, kNotifyGoingAway);
    pitTied2 = item;
    if (item && item != old) ConnectNotifier(item, kNotifyGoingAway);
    bItemSpecified = pitTied2 ? 1 : 0;
}

KoString& KorTask::_get_strID(KoString* out) {
    if (out) *out = strID;
    return strID;
}

const char* KorTask::_get_strID_As_sz(char* out) {
    if (out) std::strcpy(out, strID.GetBuffer());
    return strID.GetBuffer();
}

void KorTask::_set_strID(KoString* id) {
    if (id)
        strID = *id;
    else
        strID.Clear();
}

void KorTask::_set_strID(const char* id) {
    if (id)
        strID = id;
    else
        strID.Clear();
}

char* KorTask::_get_szMethodName(char* out) {
    if (out) std::strcpy(out, szMethodName);
    return szMethodName;
}

char* KorTask::_get_szClassName(char* out) {
    if (out) std::strcpy(out, szClassName);
    return szClassName;
}

void KorTask::_set_szMethodName(const char* name) { CopyField(szMethodName, name, kNameWidth); }
void KorTask::_set_szClassName(const char* name) { CopyField(szClassName, name, kNameWidth); }
void KorTask::_set_szMethodSpecifier(const char* text) { CopyField(szMethodSpecifier, text, kSpecifierWidth); }

void* KorTask::operator new(std::size_t size) noexcept { return TaskMemory::Allocate(size); }
void KorTask::operator delete(void* p, std::size_t size) noexcept { TaskMemory::Free(p, size); }

} // namespace korvane
