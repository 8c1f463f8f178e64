// Method specifications: their storage in the meta-items' "Methods", the record that hands them
// out, the specification cache and the method lists.
#include <korvane/model.h>

#include "base/internal/ChangeGeneration.h"
#include "model/internal/ClassBuilder.h"
#include <korvane/Koitem.h>
#include <korvane/KoValue.h>
#include <korvane/ParameterRegistry.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane {

namespace {

constexpr const char* kMethods = "Methods";
constexpr const char* kMethodSpec = "MethodSpec";
constexpr const char* kMethodType = "MethodType";
constexpr const char* kOverrideType = "OverrideType";
constexpr const char* kStatus = "Status";
constexpr const char* kComment = "Comment";
constexpr const char* kParameterList = "ParameterList";
constexpr const char* kInheritance = "Inheritance";
constexpr short kToBases = static_cast<short>(kRelRelation | kRelInbound);   // 384

// Most characters a method list copies into a caller's buffer (which holds one more).
constexpr std::size_t kMethodListWidth = 131070;

// Method type keywords by code (index 0 unused).
const char* const kTypeKeywords[] = {nullptr, "script", "table",  "COM", "CORBA",    "Java",    "Perl", "Lisp",
                                     "Python", "Excel", "CTask", "VB",  "Function", "RuleSet", ".NET"};
constexpr short kLastMethodType = 14;

const char* TypeKeyword(int type) {
    return type >= 2 && type <= kLastMethodType ? kTypeKeywords[type] : kTypeKeywords[kMethodScript];
}

short TypeCode(const std::string& keyword) {
    for (short code = 1; code <= kLastMethodType; ++code)
        if (keyword == kTypeKeywords[code])
            return code;
    return kMethodNone;
}

const char* OverrideText(int overrideType) {
    if (overrideType == kOverridePrecedes)
        return MethodSpecification::kTextPrecedes;
    if (overrideType == kOverrideExtends)
        return MethodSpecification::kTextExtends;
    return MethodSpecification::kTextOverrides;
}

// The value of the method in the class's "Methods", or null.
KoValue* MethodValue(Model& model, const char* className, const char* methodName) {
    KoItem* mi = model.GetMetaItem(className);
    KoValue* methods = mi ? mi->GetVariable(kMethods) : nullptr;
    return methods ? methods->GetSubvalueByName(methodName) : nullptr;
}

void CopyField(char* field, std::size_t width, const std::string& text) {
    std::size_t n = text.size() < width ? text.size() : width;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void CopyOut(const std::string& text, char* out) {
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
}

void CopyOutCut(const std::string& text, char* out, std::size_t width) {
    if (out)
        CopyField(out, width, text);
}

void ClearRecord(MethodSpecification* record) {
    record->szMethodName[0] = '\0';
    record->szMethodSpec[0] = '\0';
    record->nOverrideType = kOverrideOverrides;
    record->bEnabled = 0;
}

// Appends "\r\n" after the name of every method of the meta-item, or "CLASS::METHOD\r\n" when
// `qualified`.
void AppendMethods(KoItem* metaItem, std::string& out, bool qualified) {
    KoValue* methods = metaItem ? metaItem->GetVariable(kMethods) : nullptr;
    if (!methods)
        return;
    for (long i = 0; i < methods->GetSubvalueCount(); ++i) {
        if (qualified) {
            out += metaItem->_get_szName();
            out += "::";
        }
        out += methods->GetSubvalueByIndex(i)->_get_szName();
        out += "\r\n";
    }
}

void AppendQualifiedMethods(void* metaItem, void* out) {
    AppendMethods(static_cast<KoItem*>(metaItem), *static_cast<std::string*>(out), true);
}

void AppendPlainMethods(void* metaItem, void* out) {
    AppendMethods(static_cast<KoItem*>(metaItem), *static_cast<std::string*>(out), false);
}

} // namespace

// ============================================================================ specifying

short Model::SpecifyMethod(const char* className, const char* methodName, const char* spec, int type,
                           int overrideType, int status, KoList* parameters, const char* comment) {
    if (!methodName || !className)
        return 0;
    // The list is kept as a handle of the registry, which keeps the list alive for as long as
    // this model holds its classes.
    MethodStep step;
    step.parameterHandle = parameters ? ParameterRegistry::Register(parameters, this, true) : 0;
    KoItem* mi = InternMetaItem(className);
    if (!mi)
        return 1;
    step.name = methodName;
    step.spec = spec;
    step.type = type;
    step.overrideType = overrideType;
    step.status = status;
    step.comment = comment;
    MetaItemBuilder(*mi).Method(step);
    return 1;
}

void MetaItemBuilder::Method(const MethodStep& step) {
    Step();
    KoValue* method = mi.AddVariable(kMethods, nullptr)->InternSubvalue(step.name);
    KoValue* vSpec = method->InternSubvalue(kMethodSpec);
    KoValue* vType = method->InternSubvalue(kMethodType);
    KoValue* vOverride = method->InternSubvalue(kOverrideType);
    KoValue* vStatus = method->InternSubvalue(kStatus);
    if (step.comment) {
        KoValue* vComment = method->InternSubvalue(kComment);
        vComment->SetType(kValString);
        vComment->SetFromString(step.comment, 0, 0);
    }
    if (step.parameterHandle)
        method->InternSubvalue(kParameterList)->Set(step.parameterHandle, 0);
    vSpec->Set(step.spec);
    // The fixed texts share one record each across the model (the same text, less memory).
    vType->SetSharedText(TypeKeyword(step.type));
    vOverride->SetSharedText(OverrideText(step.overrideType));
    vStatus->SetSharedText(step.status ? MethodSpecification::kTextEnabled : MethodSpecification::kTextDisabled);
}

short Model::SpecifyMethod(const char* className, MethodSpecification* record) {
    if (!record)
        return 0;
    return SpecifyMethod(className, record->szMethodName, record->szMethodSpec, record->nMethodType,
                         record->nOverrideType, record->bEnabled, record->plstParameterList, nullptr);
}

namespace {

// One answer of GetMethodSpecification as the value trees gave it, with what it set in the record
// (a record the trees do not fill keeps some of the caller's fields; the cache keeps that too).
struct SpecEntry {
    std::string strClass;
    std::string strMethod;
    short nFound = 0;
    bool bTypeSet = false;         // nMethodType was written
    bool bStatusSet = false;       // bEnabled was read from "Status" (else it stays 0)
    bool bParametersSet = false;   // the method has a "ParameterList" handle
    short nMethodType = kMethodNone;
    short nOverrideType = kOverrideOverrides;
    short bEnabled = 0;
    long nParameterHandle = 0;
    std::string strSpec;           // the specification text, resolved and cut to its width
};

} // namespace

struct Model::SpecificationCache {
    using Entry = SpecEntry;
    struct Key {
        std::string_view cls;
        std::string_view method;
        bool operator==(const Key& o) const { return cls == o.cls && method == o.method; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            const std::size_t h = std::hash<std::string_view>()(k.cls);
            return h ^ (std::hash<std::string_view>()(k.method) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
        }
    };
    std::unordered_map<Key, std::unique_ptr<Entry>, KeyHash> entries;
    // The direct bases of each class the method walk has stepped from. The relation that names
    // them is a variable of the meta-item, its names are resolved through the class store: both
    // move the ChangeGeneration count when they change.
    std::unordered_map<const KoItem*, std::vector<KoItem*>> bases;
    // The method walk's entries, by method name and class. A walk holds pointers to them, so
    // while walks are under way an emptying keeps the tables aside until the outermost walk ends.
    using WalkTable = std::unordered_map<const KoItem*, std::unique_ptr<MethodWalkEntry>>;
    std::unordered_map<std::string, std::unique_ptr<WalkTable>> walkTables;
    std::vector<std::unique_ptr<WalkTable>> retiredWalkTables;
    WalkTable* pLastWalkTable = nullptr;   // the table of the method strLastWalkMethod
    std::string strLastWalkMethod;
    long nWalks = 0;
    unsigned long nGeneration = 0;
    std::string strRoot;
    unsigned long nStamp = 1;   // counts the emptyings
    void Empty() {
        entries.clear();
        bases.clear();
        if (nWalks > 0)
            for (auto& t : walkTables)
                retiredWalkTables.push_back(std::move(t.second));
        walkTables.clear();
        pLastWalkTable = nullptr;
        ++nStamp;
    }
};

void Model::BeginMethodWalk() {
    GetSpecificationStamp();
    ++pSpecificationCache->nWalks;
}

void Model::EndMethodWalk() {
    SpecificationCache& cache = *pSpecificationCache;
    if (--cache.nWalks == 0)
        cache.retiredWalkTables.clear();
}

Model::MethodWalkEntry& Model::MethodWalkEntryFor(MethodWalkCursor& cursor, KoItem* metaItem) {
    const unsigned long stamp = GetSpecificationStamp();
    SpecificationCache& cache = *pSpecificationCache;
    if (!cursor.pTable || cursor.nStamp != stamp) {
        // Calls mostly repeat the method of the call before.
        if (!cache.pLastWalkTable || cache.strLastWalkMethod != cursor.szMethodName) {
            std::unique_ptr<SpecificationCache::WalkTable>& slot = cache.walkTables[cursor.szMethodName];
            if (!slot)
                slot = std::make_unique<SpecificationCache::WalkTable>();
            cache.pLastWalkTable = slot.get();
            cache.strLastWalkMethod = cursor.szMethodName;
        }
        cursor.pTable = cache.pLastWalkTable;
        cursor.nStamp = stamp;
    }
    auto& table = *static_cast<SpecificationCache::WalkTable*>(cursor.pTable);
    auto found = table.find(metaItem);
    if (found != table.end())
        return *found->second;

    // Read through GetMethodSpecification, which may empty the cache (the table then stays
    // aside until the walk ends, and the next look-up starts a fresh one).
    auto fresh = std::make_unique<MethodWalkEntry>();
    const char* cls = metaItem->_get_szName();
    GetMethodSpecification(cls, cursor.szMethodName, &fresh->rec);
    auto spec = cls ? pSpecificationCache->entries.find(SpecificationCache::Key{cls, cursor.szMethodName})
                    : pSpecificationCache->entries.end();
    if (spec != pSpecificationCache->entries.end() && spec->second->nFound && spec->second->bParametersSet) {
        fresh->bParameters = true;
        fresh->nParameterHandle = spec->second->nParameterHandle;
        fresh->rec.plstParameterList = nullptr;
    }
    MethodWalkEntry& e = *fresh;
    table.emplace(metaItem, std::move(fresh));
    return e;
}

const std::vector<KoItem*>& Model::MethodWalkBases(MethodWalkEntry& e, KoItem* metaItem) {
    if (!e.bBasesRead) {
        // Should reading change what the cache depends on, the next look-up reads them again.
        for (Navigable* n = metaItem->GetFirstRelatedNode(kToBases, kInheritance); n; n = metaItem->GetNextRelatedNode())
            if (KoItem* b = dynamic_cast<KoItem*>(n))
                e.bases.push_back(b);
        e.bBasesRead = true;
    }
    return e.bases;
}

void Model::DirectBasesOf(KoItem* metaItem, std::vector<Ref<KoItem>>& out) {
    out.clear();
    GetSpecificationStamp();   // empties the cache when it may no longer answer
    SpecificationCache& cache = *pSpecificationCache;
    auto found = cache.bases.find(metaItem);
    if (found == cache.bases.end()) {
        std::vector<KoItem*> read;
        for (Navigable* n = metaItem->GetFirstRelatedNode(kToBases, kInheritance); n; n = metaItem->GetNextRelatedNode())
            if (KoItem* b = dynamic_cast<KoItem*>(n))
                read.push_back(b);
        // Reading changes nothing that the cache depends on, but should it, the answer is not kept.
        if (cache.nGeneration != ChangeGeneration::Current()) {
            GetSpecificationStamp();
            out.assign(read.begin(), read.end());
            return;
        }
        found = cache.bases.emplace(metaItem, std::move(read)).first;
    }
    out.assign(found->second.begin(), found->second.end());
}

unsigned long Model::GetSpecificationStamp() {
    if (!pSpecificationCache)
        pSpecificationCache = std::make_shared<SpecificationCache>();
    SpecificationCache& cache = *pSpecificationCache;
    if (cache.nGeneration != ChangeGeneration::Current() || cache.strRoot != strRootDataPath.str()) {
        cache.Empty();
        cache.nGeneration = ChangeGeneration::Current();
        cache.strRoot = strRootDataPath.str();
    }
    return cache.nStamp;
}

namespace {

// Reads the specification from the value trees into the entry (the method walk's cache misses).
void ReadSpecification(SpecEntry& e, KoValue* method, const KoString& root) {
    KoValue* vType = method->GetSubvalueByName(kMethodType);
    e.bTypeSet = true;
    e.nMethodType = vType ? TypeCode(vType->GetAsString(kValFormatText)) : static_cast<short>(kMethodNone);

    KoValue* vSpec = method->GetSubvalueByName(kMethodSpec);
    if (!vSpec)
        return;   // not found; the record is cleared but keeps the type
    KoString spec(vSpec->GetAsString(kValFormatText));
    spec.MassagePathSeparators(0);
    if (spec.ContainsSubString(".\\"))
        spec.Substitute(".", root);
    e.strSpec.assign(spec.str(), 0, MethodSpecification::kMethodSpecWidth);

    KoValue* vOverride = method->GetSubvalueByName(kOverrideType);
    const std::string overrideText = vOverride ? vOverride->GetAsString(kValFormatText) : std::string();
    if (overrideText == MethodSpecification::kTextPrecedes)
        e.nOverrideType = kOverridePrecedes;
    else if (overrideText == MethodSpecification::kTextExtends)
        e.nOverrideType = kOverrideExtends;
    else
        e.nOverrideType = kOverrideOverrides;

    if (KoValue* vStatus = method->GetSubvalueByName(kStatus)) {
        e.bStatusSet = true;
        e.bEnabled = vStatus->GetAsString(kValFormatText) == MethodSpecification::kTextDisabled ? 0 : 1;
    }
    if (KoValue* vParams = method->GetSubvalueByName(kParameterList)) {
        e.bParametersSet = true;
        e.nParameterHandle = vParams->GetAsLong();
    }
    e.nFound = 1;
}

} // namespace

short Model::GetMethodSpecification(const char* className, const char* methodName, MethodSpecification* record) {
    if (!record)
        return 0;
    ClearRecord(record);
    if (!methodName)
        return 0;

    GetSpecificationStamp();   // empties the cache when it may no longer answer
    SpecificationCache& cache = *pSpecificationCache;
    // A null class name is not cached: it must not share an entry with a class named "".
    const char* cls = className ? className : "";
    auto found = className ? cache.entries.find(SpecificationCache::Key{cls, methodName}) : cache.entries.end();
    SpecificationCache::Entry* e = found == cache.entries.end() ? nullptr : found->second.get();
    SpecificationCache::Entry uncached;
    if (!e && !className) {
        // A null class name answers as the class named "" (uncached).
        e = &uncached;
        if (KoValue* method = MethodValue(*this, "", methodName))
            ReadSpecification(uncached, method, strRootDataPath);
    }
    if (!e) {
        auto fresh = std::make_unique<SpecificationCache::Entry>();
        fresh->strClass = cls;
        fresh->strMethod = methodName;

        if (KoValue* method = MethodValue(*this, className, methodName))
            ReadSpecification(*fresh, method, strRootDataPath);
        e = fresh.get();
        // Reading changes nothing that the cache depends on, but should it, the entry is not kept.
        if (cache.nGeneration == ChangeGeneration::Current()) {
            SpecificationCache::Key k{e->strClass, e->strMethod};
            cache.entries.emplace(k, std::move(fresh));
        } else {
            cache.Empty();
            cache.nGeneration = ChangeGeneration::Current();
            auto copy = std::make_unique<SpecificationCache::Entry>(*fresh);
            e = copy.get();
            cache.entries.emplace(SpecificationCache::Key{e->strClass, e->strMethod}, std::move(copy));
        }
    }

    if (e->bTypeSet) {
        CopyField(record->szMethodName, MethodSpecification::kMethodNameWidth, methodName);
        record->nMethodType = e->nMethodType;
    }
    if (!e->nFound) {
        ClearRecord(record);
        return 0;
    }
    std::memcpy(record->szMethodSpec, e->strSpec.c_str(), e->strSpec.size() + 1);
    record->nOverrideType = e->nOverrideType;
    if (e->bStatusSet)
        record->bEnabled = e->bEnabled;
    // Only a handle this model registered leads to a list; any other number finds nothing.
    if (e->bParametersSet)
        record->plstParameterList = ParameterRegistry::Find(e->nParameterHandle, this);
    return 1;
}

// ============================================================================ methods of one meta-item

KoValue* Model::MITGetMethod(KoItem* metaItem, const char* methodName) {
    KoValue* methods = metaItem ? metaItem->GetVariable(kMethods) : nullptr;
    return methods && methodName ? methods->GetSubvalueByName(methodName) : nullptr;
}

KoValue* Model::MITAddMethod(KoItem* metaItem, const char* methodName) {
    if (!metaItem || !methodName)
        return nullptr;
    KoValue* methods = metaItem->AddVariable(kMethods, nullptr);
    if (methods->GetSubvalueByName(methodName))
        return nullptr;
    return methods->AddEmptySubvalue(methodName);
}

short Model::MITDeleteMethod(KoItem* metaItem, const char* methodName) {
    if (!metaItem)
        return 0;
    if (!methodName)
        return 1;
    if (KoValue* methods = metaItem->GetVariable(kMethods))
        methods->DeleteNamedValue(methodName);
    return 1;
}

void Model::MITGetMethodList(KoItem* metaItem, std::string& out, short direction) {
    out.clear();
    Model* model = metaItem ? metaItem->_get_pmdlMetaData() : nullptr;
    KoItem* cls = model ? model->GetMetaItem(static_cast<const char*>(metaItem->_get_szName())) : nullptr;
    if (!cls)
        return;
    if (direction == 0) {
        AppendMethods(cls, out, false);
    } else if (direction < 0) {
        cls->ForEach(
            [](void* node, void* text) -> int {
                if (auto* base = dynamic_cast<KoItem*>(static_cast<Navigable*>(node)))
                    AppendQualifiedMethods(base, text);
                return 1;
            },
            &out, 1, kRelRelation | kRelInbound, kInheritance, nullptr, nullptr, nullptr);
    } else {
        MetaForEachDescendent(cls, AppendQualifiedMethods, &out, 0, 1);
    }
}

void Model::MITGetMethodList(KoItem* metaItem, char* out, short direction) {
    std::string text;
    MITGetMethodList(metaItem, text, direction);
    CopyOutCut(text, out, kMethodListWidth);
}

void Model::GetMethodList(KoItem* item, std::string& out) {
    out.clear();
    if (item)
        ForEachAncestor(item, AppendPlainMethods, &out, 1, 1);
}

void Model::GetMethodList(KoItem* item, char* out) {
    std::string text;
    GetMethodList(item, text);
    CopyOut(text, out);
}

// ============================================================================ fields of one method value

namespace {
void SetMethodText(KoValue* method, const char* name, const char* text) {
    if (method)
        method->InternSubvalue(name)->Set(text);
}

void GetMethodText(KoValue* method, const char* name, std::string& out) {
    out.clear();
    if (method)
        method->InternSubvalue(name)->GetAsString(out, kValFormatText);
}
} // namespace

void Model::METHSetType(KoValue* method, const char* text) { SetMethodText(method, kMethodType, text); }
void Model::METHGetType(KoValue* method, std::string& out) { GetMethodText(method, kMethodType, out); }
void Model::METHSetSpecification(KoValue* method, const char* text) { SetMethodText(method, kMethodSpec, text); }
void Model::METHGetSpecification(KoValue* method, std::string& out) { GetMethodText(method, kMethodSpec, out); }
void Model::METHSetOverrideType(KoValue* method, const char* text) { SetMethodText(method, kOverrideType, text); }
void Model::METHGetOverrideType(KoValue* method, std::string& out) { GetMethodText(method, kOverrideType, out); }
void Model::METHSetComment(KoValue* method, const char* text) { SetMethodText(method, kComment, text); }

void Model::METHGetComment(KoValue* method, std::string& out) {
    out.clear();
    KoValue* comment = method ? method->GetSubvalueByName(kComment) : nullptr;
    if (comment && comment->MatchType(kValString))
        comment->GetAsString(out, kValFormatText);
}

void Model::METHGetType(KoValue* method, char* out) {
    std::string text;
    METHGetType(method, text);
    CopyOut(text, out);
}

void Model::METHGetSpecification(KoValue* method, char* out) {
    std::string text;
    METHGetSpecification(method, text);
    CopyOut(text, out);
}

void Model::METHGetOverrideType(KoValue* method, char* out) {
    std::string text;
    METHGetOverrideType(method, text);
    CopyOut(text, out);
}

void Model::METHGetComment(KoValue* method, char* out) {
    std::string text;
    METHGetComment(method, text);
    CopyOut(text, out);
}

void Model::METHSetParamList(KoValue*, const char*) {}

void Model::METHGetParamList(KoValue*, char* out) {
    if (out)
        std::strcpy(out, "Not implemented in model");
}

} // namespace korvane
