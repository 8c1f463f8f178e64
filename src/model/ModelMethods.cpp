// Method specifications: their storage in the meta-items' "Methods", the record that hands them
// out, the method cache and the method lists.
#include "model.h"

#include "Koitem.h"
#include "KoValue.h"
#include "ParameterRegistry.h"

#include <cstring>
#include <string>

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

// Key of the method cache. The class name's length is part of it, so that no two pairs of class
// and method name share a key (class "AM" with method "B" and class "A" with method "MB" would
// otherwise both give "IAMMB").
std::string CacheKey(const char* className, const char* methodName) {
    std::string c = className ? className : "";
    std::string key = "I";
    key += std::to_string(c.size());
    key += ':';
    key += c;
    key += 'M';
    key += methodName ? methodName : "";
    return key;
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
    if (!methodName)
        return 0;
    KoItem* mi = InternMetaItem(className);
    if (!mi)
        return 0;
    KoValue* method = mi->AddVariable(kMethods, nullptr)->InternSubvalue(methodName);
    KoValue* vSpec = method->InternSubvalue(kMethodSpec);
    KoValue* vType = method->InternSubvalue(kMethodType);
    KoValue* vOverride = method->InternSubvalue(kOverrideType);
    KoValue* vStatus = method->InternSubvalue(kStatus);
    if (comment) {
        KoValue* vComment = method->InternSubvalue(kComment);
        vComment->SetType(kValString);
        vComment->SetFromString(comment, 0, 0);
    }
    if (parameters) {
        // The list is kept as a handle of the registry, which keeps the list alive for as long
        // as this model holds its classes.
        long handle = ParameterRegistry::Register(parameters, this, true);
        method->InternSubvalue(kParameterList)->Set(handle, 0);
    }
    vSpec->Set(spec);
    vType->Set(TypeKeyword(type));
    vOverride->Set(OverrideText(overrideType));
    vStatus->Set(status ? MethodSpecification::kTextEnabled : MethodSpecification::kTextDisabled);

    const std::string key = CacheKey(className, methodName);
    dctMethodCache.DestroyKeyString(key.c_str(), nullptr);
    dctMethodCache.AddKeyString(key.c_str(), method);
    return 1;
}

short Model::SpecifyMethod(const char* className, MethodSpecification* record) {
    if (!record)
        return 0;
    return SpecifyMethod(className, record->szMethodName, record->szMethodSpec, record->nMethodType,
                         record->nOverrideType, record->bEnabled, record->plstParameterList, nullptr);
}

short Model::GetMethodSpecification(const char* className, const char* methodName, MethodSpecification* record) {
    if (!record)
        return 0;
    ClearRecord(record);
    if (!methodName)
        return 0;

    // The cache keeps a reference to each method value; a value that has left its "Methods"
    // since (its parent is gone) is no longer the method and is looked up afresh.
    const std::string key = CacheKey(className, methodName);
    KoValue* method = static_cast<KoValue*>(dctMethodCache.FindKeyString(key.c_str()));
    if (method && !method->_get_pvalParent()) {
        dctMethodCache.DestroyKeyString(key.c_str(), nullptr);
        method = nullptr;
    }
    if (!method) {
        KoItem* mi = GetMetaItem(className);
        KoValue* methods = mi ? mi->GetVariable(kMethods) : nullptr;
        method = methods ? methods->GetSubvalueByName(methodName) : nullptr;
        if (!method)
            return 0;
    }

    CopyField(record->szMethodName, MethodSpecification::kMethodNameWidth, methodName);
    KoValue* vType = method->GetSubvalueByName(kMethodType);
    record->nMethodType = vType ? TypeCode(vType->GetAsString(kValFormatText)) : static_cast<short>(kMethodNone);

    KoValue* vSpec = method->GetSubvalueByName(kMethodSpec);
    if (!vSpec) {
        ClearRecord(record);
        return 0;
    }
    KoString spec(vSpec->GetAsString(kValFormatText));
    spec.MassagePathSeparators(0);
    if (spec.ContainsSubString(".\\"))
        spec.Substitute(".", strRootDataPath);
    CopyField(record->szMethodSpec, MethodSpecification::kMethodSpecWidth, spec.str());

    KoValue* vOverride = method->GetSubvalueByName(kOverrideType);
    const std::string overrideText = vOverride ? vOverride->GetAsString(kValFormatText) : std::string();
    if (overrideText == MethodSpecification::kTextPrecedes)
        record->nOverrideType = kOverridePrecedes;
    else if (overrideText == MethodSpecification::kTextExtends)
        record->nOverrideType = kOverrideExtends;
    else
        record->nOverrideType = kOverrideOverrides;

    if (KoValue* vStatus = method->GetSubvalueByName(kStatus))
        record->bEnabled = vStatus->GetAsString(kValFormatText) == MethodSpecification::kTextDisabled ? 0 : 1;

    // Only a handle this model registered leads to a list; any other number finds nothing.
    if (KoValue* vParams = method->GetSubvalueByName(kParameterList))
        record->plstParameterList = ParameterRegistry::Find(vParams->GetAsLong(), this);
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
    if (Model* model = metaItem->_get_pmdlMetaData())
        model->dctMethodCache.DestroyKeyString(CacheKey(metaItem->_get_szName(), methodName).c_str(), nullptr);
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
