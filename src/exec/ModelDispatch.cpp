// Method dispatch: running a method on an item along the item's class ancestry, one task per
// specification, with the caller's parameters bound to the item while each task runs; running a
// script or table file named directly; casting an item up and down its ancestry.
//
// The method walk is iterative with an explicit stack of classes, so a deep hierarchy needs no
// deep native stack. A class already on the path from the item's class is not entered again:
// cyclic inheritance ends the branch, while a class reached along several paths (a diamond) is
// still visited once per path.
#include <korvane/model.h>

#include <korvane/Case.h>
#include <korvane/DispatchRecord.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/KoList.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/Parameter.h>
#include <korvane/ParameterRegistry.h>
#include <korvane/TaskRun.h>
#include <korvane/kortask.h>

#include "exec/internal/DispatchCalls.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvane {

// The method walk's way to what the model keeps for it with the specification cache.
struct MethodWalkAccess {
    using Entry = Model::MethodWalkEntry;
    using Cursor = Model::MethodWalkCursor;
    static Entry& EntryFor(Model& model, Cursor& cursor, KoItem* cls) { return model.MethodWalkEntryFor(cursor, cls); }
    static const std::vector<KoItem*>& BasesOf(Model& model, Cursor& cursor, KoItem* cls) {
        return model.MethodWalkBases(model.MethodWalkEntryFor(cursor, cls), cls);
    }
    static const std::vector<KoItem*>& BasesOf(Model& model, Entry& entry, KoItem* cls) {
        return model.MethodWalkBases(entry, cls);
    }
    // Keeps the entries that walks hold valid until the outermost walk ends.
    class Walking {
    public:
        explicit Walking(Model& m) : model(m) { model.BeginMethodWalk(); }
        ~Walking() { model.EndMethodWalk(); }
        Walking(const Walking&) = delete;
        Walking& operator=(const Walking&) = delete;

    private:
        Model& model;
    };
};

namespace {

constexpr const char* kSource = "model";
constexpr const char* kParameterList = "ParameterList";
constexpr const char* kSpecializedClass = "SpecializedClass";
constexpr const char* kBaseClass = "BaseClass";
constexpr const char* kConstructor = "Constructor";
constexpr const char* kDestructor = "Destructor";
constexpr short kRunSucceeded = 2;

const char* Text(const char* s) { return s ? s : ""; }

// An Exception of the dispatch's own (306, 2000) with what it knows of where it happened, for the
// failure record. Callers that catch Exception see nothing else.
class DispatchError : public Exception {
public:
    DispatchError(short code, const std::string& text, DispatchFailure where)
        : Exception(code, text), failure(std::move(where)) {}
    DispatchFailure failure;
};

DispatchFailure Where(const char* item, const char* cls, const char* method, const char* specification) {
    DispatchFailure where;
    where.strItem = Text(item);
    where.strClass = Text(cls);
    where.strMethod = Text(method);
    where.strSpecification = Text(specification);
    return where;
}

// Watches an item for the time of a call: a task may delete the item it runs on, and then the
// call must not touch it again.
class ItemWatch : public Notifiable {
public:
    explicit ItemWatch(KoItem* item) : pit(item) {
        if (pit) ConnectNotifier(pit, kNotifyGoingAway);
    }
    ~ItemWatch() override { DisconnectAll(); }
    ItemWatch(const ItemWatch&) = delete;
    ItemWatch& operator=(const ItemWatch&) = delete;

    void ReceiveNotification(Notifier* from, unsigned long flags) override {
        if ((flags & kNotifyGoingAway) && pit && from == static_cast<Notifier*>(pit)) pit = nullptr;
    }
    // The item, or null once it has gone away.
    KoItem* Item() const { return pit; }

private:
    KoItem* pit;
};

// Keeps an item variable as it was when the keeper was made and puts it back (the same value
// object, or no variable) when Restore runs or the keeper goes; unless the item has gone away.
class VariableKeeper {
public:
    VariableKeeper(const ItemWatch& watch, const char* name)
        : rWatch(watch), szName(name), valOld(watch.Item() ? watch.Item()->GetVariable(name) : nullptr) {}
    // The variable is known to hold `current` now.
    VariableKeeper(const ItemWatch& watch, KoValue* current) : rWatch(watch), szName(kParameterList), valOld(current) {}
    ~VariableKeeper() { Restore(); }
    VariableKeeper(const VariableKeeper&) = delete;
    VariableKeeper& operator=(const VariableKeeper&) = delete;

    KoValue* Old() const { return valOld.get(); }
    // The variable is known to hold `current` now: when that is the old value, nothing is left
    // to put back.
    void KnownToHold(KoValue* current) {
        if (current == valOld.get()) bRestored = true;
    }
    void Restore() {
        if (bRestored) return;
        bRestored = true;
        KoItem* item = rWatch.Item();
        if (!item) return;
        if (item->GetVariable(szName) == valOld.get()) return;
        item->DeleteVariable(szName);
        if (valOld) item->AddVariable(szName, valOld.get());
    }

private:
    const ItemWatch& rWatch;
    const char* szName;   // one of this file's constant names
    Ref<KoValue> valOld;
    bool bRestored = false;
};

// The task type that runs a method of this type code; null for COM, CORBA and unknown codes.
const char* TaskTypeName(short methodType) {
    switch (methodType) {
    case kMethodScript:
    case kMethodFunction: return "Script";
    case kMethodTable: return "Table";
    case kMethodJava: return "Java";
    case kMethodPerl: return "Perl";
    case kMethodLisp: return "Lisp";
    case kMethodPython: return "Python";
    case kMethodExcel: return "Excel";
    case kMethodCTask: return "CTask";
    case kMethodVB: return "VB";
    case kMethodRuleSet: return "RuleSet";
    case kMethodDotNet: return ".NET";
    default: return nullptr;
    }
}

// A new task of the type that runs methods of this type code (reference count 0), or null. The
// maker of each type code is kept while the registry of makers stays as it was.
KorTask* MakeTaskOfType(short methodType) {
    const char* type = TaskTypeName(methodType);
    if (!type) return nullptr;
    struct Known {
        unsigned long nGeneration = 0;
        KorTaskMaker maker = nullptr;
    };
    static Known known[kMethodDotNet + 1];
    Known& k = known[methodType];
    const unsigned long generation = KorTask::_get_nMakerGeneration();
    if (k.nGeneration != generation) {
        k.maker = KorTask::FindMakerFunction(type);
        k.nGeneration = generation;
    }
    return k.maker ? k.maker() : nullptr;
}

// The task type of a method name that names a file directly: "Script" when the name holds
// "PST" or "PSC" in any letter case, "Table" for "PTT" or "PTB", else null.
const char* DirectTaskTypeName(const char* methodName) {
    std::string upper(Text(methodName));
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper.find("PST") != std::string::npos || upper.find("PSC") != std::string::npos) return "Script";
    if (upper.find("PTT") != std::string::npos || upper.find("PTB") != std::string::npos) return "Table";
    return nullptr;
}

std::vector<Parameter*> ParametersOf(KoList* list) {
    std::vector<Parameter*> out;
    if (list)
        list->ForEach([](void* e, void* arg) { static_cast<std::vector<Parameter*>*>(arg)->push_back(static_cast<Parameter*>(e)); },
                      &out);
    return out;
}

// ---------------------------------------------------------------------------- method walk

struct WalkRecord {
    const char* szMethodName;
    Model* pmdl;
    const ItemWatch* pWatch;
    MethodWalkAccess::Cursor cursor{szMethodName};
    short result = 0;
    short bEnabledSeen = 0;
    short bQuery = 0;
    // The item's variables of the call: what "ParameterList" holds while no task runs (the
    // call installs it and every task's run puts it back).
    KoValue* pvalParameterList = nullptr;
    // The item's specialisation link, read once and again only after a specification has run
    // (nothing else in the walk changes the item's variables).
    long nRuns = 0;
    long nLinkReadAt = -1;   // nRuns when the link was read; -1: not read yet
    KoValue* pvalSpecialized = nullptr;
    KoValue* pvalBase = nullptr;
    // Where an Exception left the run of a specification, for the failure record; noted while
    // the walk still holds the class and its specification.
    DispatchFailure failedAt{};
};

struct WalkFrame {
    Ref<KoItem> cls;
    // The class's specification as the walk read it on entering (valid until the walk ends) and
    // its formal parameters as they were then.
    const MethodSpecification* rec = nullptr;
    KoList* plstFormal = nullptr;
    unsigned long nStamp = 0;   // the model's specification stamp when rec was read
    bool bRunAfter = false;
    std::vector<Ref<KoItem>> next;
    std::size_t nNext = 0;

    // As a new frame for `c` (whose reference it takes over), keeping the storage of `next`.
    void Start(Ref<KoItem>&& c) {
        cls = std::move(c);
        rec = nullptr;
        plstFormal = nullptr;
        nStamp = 0;
        bRunAfter = false;
        next.clear();
        nNext = 0;
    }
    // Lets go of the classes it holds.
    void Finish() {
        cls.reset();
        next.clear();
    }
};

// The classes the walk continues at after `cls`: the class the item's specialisation link names
// when the link applies to `cls`, otherwise the direct bases in link order.
// `entry` is the class's entry as read on entering it, while no specification has run since (else
// null: it is looked up again).
void NextClasses(WalkRecord& walk, KoItem* item, KoItem* cls, MethodWalkAccess::Entry* entry, std::vector<Ref<KoItem>>& out) {
    out.clear();
    if (walk.nLinkReadAt != walk.nRuns) {
        walk.pvalSpecialized = item->GetVariable(kSpecializedClass);
        walk.pvalBase = walk.pvalSpecialized ? item->GetVariable(kBaseClass) : nullptr;
        walk.nLinkReadAt = walk.nRuns;
    }
    KoValue* specialized = walk.pvalSpecialized;
    KoValue* base = walk.pvalBase;
    Model& model = *walk.pmdl;
    if (specialized && base && specialized->GetAsString() == cls->_get_szName()) {
        const std::string baseName = base->GetAsString();
        if (KoItem* to = model.GetMetaItem(baseName.c_str())) out.emplace_back(to);
        return;
    }
    const std::vector<KoItem*>& bases = entry ? MethodWalkAccess::BasesOf(model, *entry, cls)
                                              : MethodWalkAccess::BasesOf(model, walk.cursor, cls);
    out.assign(bases.begin(), bases.end());
}

// The classes on the path from the item's class to the class being entered. A path is short:
// searched in a vector, with a hashed set beside it once the path is long (deep hierarchies).
class PathSet {
public:
    bool Contains(KoItem* cls) const {
        if (set) return set->count(cls) != 0;
        return std::find(path.begin(), path.end(), cls) != path.end();
    }
    void Insert(KoItem* cls) {
        path.push_back(cls);
        if (set)
            set->insert(cls);
        else if (path.size() > kHashFrom)
            set = std::make_unique<std::unordered_multiset<KoItem*>>(path.begin(), path.end());
    }
    void Clear() {
        path.clear();
        set.reset();
    }
    void Erase(KoItem* cls) {
        // Classes leave the path in the reverse order of entering it.
        auto it = std::find(path.rbegin(), path.rend(), cls);
        if (it == path.rend()) return;
        path.erase(std::next(it).base());
        if (set) {
            auto s = set->find(cls);
            if (s != set->end()) set->erase(s);
        }
    }

private:
    static constexpr std::size_t kHashFrom = 16;
    std::vector<KoItem*> path;
    std::unique_ptr<std::unordered_multiset<KoItem*>> set;
};

// The frames and the path of one walk. A walk borrows the workspace of its depth on its thread
// (a task's run may start a walk of its own) and gives it back emptied but with its storage, so
// that a call allocates nothing for its walk once calls as deep have run on the thread before.
struct WalkSpace {
    std::vector<WalkFrame> frames;   // the stack is frames[0..nFrames)
    std::size_t nFrames = 0;
    PathSet onPath;

    bool Empty() const { return nFrames == 0; }
    WalkFrame& Top() { return frames[nFrames - 1]; }
    WalkFrame& Push(Ref<KoItem>&& cls) {
        if (nFrames == frames.size()) frames.emplace_back();
        WalkFrame& frame = frames[nFrames++];
        frame.Start(std::move(cls));
        return frame;
    }
    void Pop() { frames[--nFrames].Finish(); }
};

class BorrowedWalkSpace {
public:
    BorrowedWalkSpace() {
        if (tlsDepth == tlsSpaces.size()) tlsSpaces.push_back(std::make_unique<WalkSpace>());
        space = tlsSpaces[tlsDepth++].get();
    }
    ~BorrowedWalkSpace() {
        while (!space->Empty()) space->Pop();
        space->onPath.Clear();
        --tlsDepth;
    }
    BorrowedWalkSpace(const BorrowedWalkSpace&) = delete;
    BorrowedWalkSpace& operator=(const BorrowedWalkSpace&) = delete;
    WalkSpace& operator*() const { return *space; }

private:
    WalkSpace* space;
    static thread_local std::vector<std::unique_ptr<WalkSpace>> tlsSpaces;
    static thread_local std::size_t tlsDepth;
};
thread_local std::vector<std::unique_ptr<WalkSpace>> BorrowedWalkSpace::tlsSpaces;
thread_local std::size_t BorrowedWalkSpace::tlsDepth = 0;

short RunTask(Model& model, KoItem* item, const MethodSpecification& record, KoList* formal, KoItem* metaItem,
              const ItemWatch& watch, KoValue* parameterList, unsigned long stamp);

void RunSpecification(WalkRecord& walk, WalkFrame& frame) {
    if (walk.bQuery) {
        walk.result = 1;
        return;
    }
    KoItem* item = walk.pWatch->Item();
    if (!item) return;
    ++walk.nRuns;
    try {
        if (RunTask(*walk.pmdl, item, *frame.rec, frame.plstFormal, frame.cls.get(), *walk.pWatch,
                    walk.pvalParameterList, frame.nStamp) != 0)
            walk.result = 1;
    } catch (const Exception& e) {
        // The dispatch's own errors say where they happened; for any other, the walk's place.
        const DispatchError* own = dynamic_cast<const DispatchError*>(&e);
        walk.failedAt = own ? own->failure : DispatchFailure();
        DispatchFailure& at = walk.failedAt;
        if (at.strItem.empty() && walk.pWatch->Item()) at.strItem = walk.pWatch->Item()->_get_szName();
        if (at.strClass.empty()) at.strClass = frame.cls->_get_szName();
        if (at.strMethod.empty()) at.strMethod = walk.szMethodName;
        if (!own) at.strSpecification = frame.rec->szMethodSpec;
        throw;
    }
}

// Enters the class: reads its specification and, by its override behaviour, runs it now, later
// (after the bases) or alone. Its frame stays on the stack when the walk goes on to the bases.
void EnterClass(WalkRecord& walk, Ref<KoItem>&& held, WalkSpace& space) {
    KoItem* item = walk.pWatch->Item();
    if (!item) return;
    // A run below starts any walk of its own in another workspace: the frame stays in place,
    // and holds the class.
    KoItem* cls = held.get();
    WalkFrame& frame = space.Push(std::move(held));
    MethodWalkAccess::Entry& entry = MethodWalkAccess::EntryFor(*walk.pmdl, walk.cursor, cls);
    const long runsAtEntry = walk.nRuns;
    frame.rec = &entry.rec;
    // Only a handle this model registered leads to a list; any other number finds nothing.
    frame.plstFormal = entry.bParameters ? ParameterRegistry::Find(entry.nParameterHandle, walk.pmdl) : entry.rec.plstParameterList;
    frame.nStamp = walk.cursor.nStamp;
    const MethodSpecification& rec = entry.rec;
    if (rec.szMethodSpec[0] != '\0') {
        if (rec.bEnabled) {
            walk.bEnabledSeen = 1;
        } else if (!walk.bEnabledSeen) {
            space.Pop();
            return;
        }
        const bool first = rec.nOverrideType == kOverridePrecedes || std::strcmp(walk.szMethodName, kDestructor) == 0;
        const bool after = !first && (rec.nOverrideType == kOverrideExtends ||
                                      std::strcmp(walk.szMethodName, kConstructor) == 0);
        if (first) {
            RunSpecification(walk, frame);
        } else if (after) {
            frame.bRunAfter = true;
        } else {
            RunSpecification(walk, frame);
            space.Pop();
            return;
        }
        item = walk.pWatch->Item();
        if (!item) {
            space.Pop();
            return;
        }
    }
    NextClasses(walk, item, cls, walk.nRuns == runsAtEntry ? &entry : nullptr, frame.next);
    space.onPath.Insert(cls);
}

void Walk(WalkRecord& walk, KoItem* start) {
    MethodWalkAccess::Walking walking(*walk.pmdl);
    BorrowedWalkSpace borrowed;
    WalkSpace& space = *borrowed;
    EnterClass(walk, Ref<KoItem>(start), space);
    while (!space.Empty()) {
        WalkFrame& top = space.Top();
        if (top.nNext < top.next.size()) {
            // Each base is taken once: its reference moves on to the frame that enters it.
            Ref<KoItem> next = std::move(top.next[top.nNext++]);
            if (space.onPath.Contains(next.get())) {
                std::string text = "Inheritance cycle: class ";
                text += next->_get_szName();
                text += " is its own ancestor; dispatch of ";
                text += walk.szMethodName;
                text += " does not enter it again";
                Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, text.c_str());
                continue;
            }
            EnterClass(walk, std::move(next), space);
            continue;
        }
        // The frame leaves the stack after its own run (nothing is pushed meanwhile).
        WalkFrame& done = space.Top();
        space.onPath.Erase(done.cls.get());
        if (done.bRunAfter && walk.pWatch->Item()) RunSpecification(walk, done);
        space.Pop();
    }
}

// ---------------------------------------------------------------------------- parameter binding

// Binds the actual parameters as item variables and undoes the binding (in reverse order, so a
// name bound twice gets its first old value back), whatever way the task's run ends.
class ParameterBinding {
public:
    explicit ParameterBinding(const ItemWatch& watch) : rWatch(watch) {}
    ~ParameterBinding() { Undo(); }
    ParameterBinding(const ParameterBinding&) = delete;
    ParameterBinding& operator=(const ParameterBinding&) = delete;

    void Bind(KoList* actual, KoList* formal) {
        KoItem* item = rWatch.Item();
        if (!item || !actual) return;
        const std::vector<Parameter*> actuals = ParametersOf(actual);
        const std::vector<Parameter*> formals = ParametersOf(formal);
        for (std::size_t i = 0; i < actuals.size(); ++i) {
            Parameter* passed = actuals[i];
            if (!passed) continue;
            Parameter* declared = i < formals.size() && formals[i] ? formals[i] : passed;
            KoValue* literal = passed->_get_pvalLiteral();
            std::string name = declared->_get_szName();
            if (name.empty() && literal) name = literal->_get_szName();
            if (name.empty()) continue;

            // A parameter passed without a value is bound as an undefined value.
            KoValue* pvalB = literal ? new KoValue(*literal) : new KoValue;
            if (!pvalB) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 666, "pvalB");
            Ref<KoValue> copy(pvalB);
            lstBound.push_back({name, Ref<KoValue>(item->GetVariable(name.c_str()))});
            item->AddVariable(name.c_str(), copy.get());
        }
    }

    void Undo() {
        KoItem* item = rWatch.Item();
        for (auto it = lstBound.rbegin(); it != lstBound.rend(); ++it) {
            if (!item) break;
            item->DeleteVariable(it->first.c_str());
            if (it->second) item->AddVariable(it->first.c_str(), it->second.get());
        }
        lstBound.clear();
    }

private:
    const ItemWatch& rWatch;
    std::vector<std::pair<std::string, Ref<KoValue>>> lstBound;
};

// The call's own handle for the caller's list, dropped when the call ends. The owner is the
// call itself, so a nested call passing the same list gets a handle of its own.
class CallParameters {
public:
    CallParameters(KoList* list, const void* call)
        : nHandle(list ? ParameterRegistry::Register(list, call, false) : 0) {}
    ~CallParameters() {
        if (nHandle) ParameterRegistry::Drop(nHandle);
    }
    CallParameters(const CallParameters&) = delete;
    CallParameters& operator=(const CallParameters&) = delete;
    long Handle() const { return nHandle; }

private:
    long nHandle;
};

// Destroys a task that has not been handed out yet (its count is still the maker's 0).
class TaskUntilHandedOut {
public:
    explicit TaskUntilHandedOut(KorTask* task) : ptsk(task) {}
    ~TaskUntilHandedOut() {
        if (ptsk) {
            Ref<KorTask> last(ptsk);
        }
    }
    TaskUntilHandedOut(const TaskUntilHandedOut&) = delete;
    TaskUntilHandedOut& operator=(const TaskUntilHandedOut&) = delete;
    KorTask* HandOut() {
        KorTask* task = ptsk;
        ptsk = nullptr;
        return task;
    }

private:
    KorTask* ptsk;
};

// A new task for the specification, loaded and named (reference count 0). Throws Exception 306
// when there is no task type or maker, or the task does not load.
KorTask* MakeTask(const char* className, const char* methodName, const MethodSpecification& record, KoList* formal) {
    KorTask* made = MakeTaskOfType(record.nMethodType);
    if (!made)
        throw DispatchError(306, std::string("Error: no task created for ") + Text(className) + "::" + Text(methodName) +
                                     " --> " + record.szMethodSpec,
                            Where(nullptr, className, methodName, record.szMethodSpec));
    // Until it is handed out, a failure destroys the task (it holds no reference yet).
    TaskUntilHandedOut guard(made);

    made->_set_plstDefinitionParameters(formal);
    if (made->Load(record.szMethodSpec, 0) == 0) {
        Exceptions& diagnostics = Exceptions::_get_gexeptnsThe();
        diagnostics.Comment(kSource, 857, "Error loading file in Model::InstantiateTask() --");
        diagnostics.Comment(kSource, 858, Text(className));
        diagnostics.Comment(kSource, 859, Text(methodName));
        diagnostics.Comment(kSource, 861, record.szMethodSpec);
        throw DispatchError(306, std::string("Error loading ") + record.szMethodSpec + ", which implements " +
                                     Text(className) + "::" + Text(methodName),
                            Where(nullptr, className, methodName, record.szMethodSpec));
    }
    made->_set_szClassName(className);
    made->_set_szMethodName(methodName);
    // Handed out as the maker made it: the caller takes the first reference.
    return guard.HandOut();
}

// Runs the specification `record` (formal parameters `formal`) of the class `metaItem` on the
// item, with `watch` watching the item and `parameterList` the item's "ParameterList" variable as
// it is now. The task is made from `record` itself while the model's specification stamp is
// still `stamp`; otherwise (or with stamp 0) the specification is read again. 2, or throws as
// Model::ExecuteTask does.
short RunTask(Model& model, KoItem* item, const MethodSpecification& record, KoList* formal, KoItem* metaItem,
              const ItemWatch& watch, KoValue* parameterList, unsigned long stamp) {
    const std::string itemName = item->_get_szName();
    VariableKeeper keepParameterList(watch, parameterList);
    TaskRun run(stamp != 0 && stamp == model.GetSpecificationStamp()
                    ? MakeTask(metaItem->_get_szName(), record.szMethodName, record, formal)
                    : model.InstantiateTask(metaItem->_get_szName(), record.szMethodName));

    ParameterBinding binding(watch);
    if (KoValue* handle = parameterList) {
        KoList* actual = ParameterRegistry::Find(handle->GetAsLong());
        if (actual && !actual->IsEmpty()) binding.Bind(actual, formal);
    }

    // The method name is the record's already (MakeTask named the task).
    run.Tie(item, &model, record.szMethodSpec);
    // A method invoked from inside a stepped event is stepped too: its task pauses before each of
    // its events, which is what step mode asks of anything that runs a nested task inside an
    // event's body.
    run.StepLikeRunningEvent();
    const short result = run.Run();
    // The task's own account of a failure goes with the dispatch error (the task goes now).
    std::string taskError = result != kRunSucceeded ? std::string(run.Task()._get_strError(nullptr)) : std::string();
    model._set_pvalReturn(run.Result());

    binding.Undo();
    keepParameterList.Restore();
    run.Release();
    if (result != kRunSucceeded) {
        std::string text = "Error executing ";
        text += itemName;
        text += "::";
        text += record.szMethodName;
        text += " -> ";
        text += record.szMethodSpec;
        if (!taskError.empty()) text += "\r\n" + taskError;
        DispatchFailure where = Where(itemName.c_str(), metaItem->_get_szName(), record.szMethodName, record.szMethodSpec);
        where.strTaskError = std::move(taskError);
        throw DispatchError(2000, text, std::move(where));
    }
    return kRunSucceeded;
}

} // namespace

// ============================================================================ return value

KoValue* Model::_get_pvalReturn() { return pvalReturn.get(); }

void Model::_set_pvalReturn(KoValue* value) { pvalReturn = value; }

// ============================================================================ invoking

short Model::InvokeMethod(KoItem* item, const char* methodName, const char* className, KoList* parameters) {
    (void)className;   // supplied by the casting operations; the walk does not consult it
    // A top-level call starts the failure record afresh, whatever becomes of it.
    const DispatchCall recording;
    pvalReturn.reset();
    if (!item || !methodName) return 0;
    KoItem* cls = GetMetaItem(item);
    if (!cls) return 0;

    ExceptionContext context({"Method call: (", Text(item->_get_szClassName()), "::", methodName, ")"});
    ItemWatch watch(item);
    WalkRecord walk{methodName, this, &watch};

    // The item's "ParameterList" of an enclosing call (or set by the host) is kept aside and
    // comes back when this call ends; this call's tasks see only this call's parameters.
    CallParameters call(parameters, &walk);
    VariableKeeper keepParameterList(watch, kParameterList);
    if (keepParameterList.Old()) item->DeleteVariable(kParameterList);
    if (parameters) {
        KoValue* handle = new KoValue;
        if (!handle) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "handle");
        Ref<KoValue> hold(handle);
        handle->Set(call.Handle(), 0);
        item->AddVariable(kParameterList, handle);
        walk.pvalParameterList = handle;
    }

    try {
        Walk(walk, cls);
    } catch (const Exception& e) {
        Exceptions::_get_gexeptnsThe().Message("Exception in Model::InvokeMethod");
        Exceptions::_get_gexeptnsThe().Message(e._get_strText().c_str());
        // What the messages say, as data; an Exception from outside any specification's run is
        // placed at the item's class.
        DispatchFailure failure = std::move(walk.failedAt);
        if (failure.strClass.empty()) {
            KoItem* still = watch.Item();
            failure = Where(still ? still->_get_szName() : nullptr, still ? still->_get_szClassName() : nullptr, methodName, nullptr);
        }
        failure.nNumber = e._get_nException();
        failure.strText = e._get_strText();
        recording.Record(std::move(failure));
        return 0;
    } catch (...) {
        return 0;
    }
    if (walk.result != 0 || !watch.Item()) {
        // Every task's run has put "ParameterList" back as this call installed it.
        keepParameterList.KnownToHold(walk.pvalParameterList);
        return walk.result;
    }

    // Nothing ran: a name that names a script or table file is loaded and run directly.
    const char* type = DirectTaskTypeName(methodName);
    if (!type) return 0;
    KorTask* made = KorTask::CreateInstance(type);
    if (!made) return 0;
    TaskRun run(made);
    run.Tie(item, this, methodName);
    run.Task()._set_szMethodName("DirectExec");
    std::string path;
    SubstituteAbsolutePathForRelativePath(methodName, path);
    short result = 0;
    if (run.Task().Load(path.c_str(), 0) != 0) {
        // Reported as the walk reports: 1 for a run that ended with 2, else 0.
        result = run.Run() == kRunSucceeded ? 1 : 0;
        pvalReturn = run.Result();
    }
    return result;
}

short Model::QueryMethod(KoItem* item, const char* methodName, const char* className) {
    (void)className;
    if (!item || !methodName) return 0;
    KoItem* cls = GetMetaItem(item);
    if (!cls) return 0;
    ItemWatch watch(item);
    WalkRecord walk{methodName, this, &watch};
    walk.bQuery = 1;
    Walk(walk, cls);
    return walk.result;
}

// ============================================================================ one specification

short Model::ExecuteTask(KoItem* item, MethodSpecification* record, KoItem* metaItem) {
    if (!metaItem && item) metaItem = GetMetaItem(item);
    if (!metaItem || !item) {
        std::string text = "Model::ExecuteTask: cannot get meta-item for item ";
        text += item ? item->_get_szName() : "";
        text += " (class ";
        text += item ? item->_get_szClassName() : "";
        text += ")";
        throw DispatchError(306, text,
                            Where(item ? item->_get_szName() : nullptr, item ? item->_get_szClassName() : nullptr,
                                  record ? record->szMethodName : nullptr, record ? record->szMethodSpec : nullptr));
    }
    if (!record)
        throw DispatchError(306, std::string("Error: no method specification in model for ") + metaItem->_get_szName() + "::",
                            Where(item->_get_szName(), metaItem->_get_szName(), nullptr, nullptr));

    ItemWatch watch(item);
    return RunTask(*this, item, *record, record->plstParameterList, metaItem, watch, item->GetVariable(kParameterList), 0);
}

KorTask* Model::InstantiateTask(const char* className, const char* methodName) {
    MethodSpecification record;
    if (!GetMethodSpecification(className, methodName, &record))
        throw DispatchError(306, std::string("Error: no method specification in model for ") + Text(className) + "::" +
                                     Text(methodName),
                            Where(nullptr, className, methodName, nullptr));
    return MakeTask(className, methodName, record, record.plstParameterList);
}

KorTask* Model::InstantiateTask(const char* className, MethodSpecification* record) {
    return InstantiateTask(className, record ? record->szMethodName : nullptr);
}

// ============================================================================ casting

short Model::PerformUpcast(KoItem* item, const char* newClass) {
    if (!item || !newClass) return 0;
    if (!IsAncestor(item, newClass, 0)) return 0;
    InvokeMethod(item, kDestructor, newClass, nullptr);
    if (Case* c = item->_get_pcaseThe()) c->ReClassifyItem(item, newClass);
    return 0;
}

short Model::PerformDowncast(KoItem* item, const char* newClass) {
    if (!item || !newClass) return 0;
    if (!IsDescendent(item, newClass, 0)) return 0;
    const std::string oldClassName = item->_get_szClassName();
    if (Case* c = item->_get_pcaseThe()) c->ReClassifyItem(item, newClass);
    InvokeMethod(item, kConstructor, oldClassName.c_str(), nullptr);
    return 0;
}

} // namespace korvane
