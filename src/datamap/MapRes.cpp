/*
 * Keeps data maps in memory: variable mappings grouped into named map sets, item mappings from
 * external class names to mapped names, and one reference-counted global instance. Each
 * VariableMapping and MapSet registers its address in its own live set while it exists, so an
 * integer handle from a host is checked with FromHandle before it is cast. A MapSet keeps its
 * mappings in a list plus two lookup dictionaries, by internal and by external name. Those
 * dictionaries change only in RefreshSymmetricalHashKeys, ClearHashKeys and DeleteDataMapping, so
 * a mapping added since the last rebuild cannot be looked up by name. LoadGlobalInstance replaces
 * the global instance and fills it through the resource manager.
 */
#include <korvane/MapRes.h>

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/ResourceManager.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

namespace korvane {

namespace {

const char* const kSource = "MapRes";

// Addresses of the objects of one class that are alive, so that a handle a host passes back is
// followed only when an object of that class lives there. The set is never destroyed, so objects
// that die during the library's unload can still take themselves out.
class LiveSet {
public:
    void Insert(const void* p) {
        std::lock_guard<std::mutex> lock(mutex);
        live.insert(p);
    }
    void Erase(const void* p) {
        std::lock_guard<std::mutex> lock(mutex);
        live.erase(p);
    }
    // A null handle is rejected before the lock is taken.
    bool Contains(const void* p) {
        if (!p)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        return live.count(p) != 0;
    }

private:
    std::mutex mutex;
    std::unordered_set<const void*> live;
};

// Mappings and map sets have separate live sets, so a mapping's address never passes as a map set
// handle, and the reverse.
LiveSet& LiveMapSets() {
    static LiveSet* set = new LiveSet;
    return *set;
}

LiveSet& LiveMappings() {
    static LiveSet* set = new LiveSet;
    return *set;
}

// The internal key of a mapping: its internal name, or its item-variable name when that is empty.
const char* InternalKey(const VariableMapping* m) {
    return m->szInternalName[0] ? m->szInternalName : m->szKorvaneName;
}

} // namespace

// ---------------------------------------------------------------------------- VariableMapping

VariableMapping::VariableMapping() {
    // Every text field starts empty and the direction starts as input; registration comes last,
    // once the object is fully set up.
    szInternalName[0] = '\0';
    szExternalName[0] = '\0';
    szKorvaneName[0] = '\0';
    szUnits[0] = '\0';
    szExternalUnits[0] = '\0';
    szDataType[0] = '\0';
    szPurpose[0] = '\0';
    szUpperBound[0] = '\0';
    szLowerBound[0] = '\0';
    szHardValue[0] = '\0';
    szDefaultValue[0] = '\0';
    szSpecialType[0] = '\0';
    cDirection = kInput;
    LiveMappings().Insert(this);
}

// Only the fields are copied by the assignment; the copy registers its own address, since the live
// set holds addresses and not objects.
VariableMapping::VariableMapping(const VariableMapping& o) : Createable() {
    *this = o;
    LiveMappings().Insert(this);
}

VariableMapping& VariableMapping::operator=(const VariableMapping& o) {
    if (this != &o) {
        // Whole arrays are copied, bytes after the terminator included; the self-assignment check
        // makes a = a a no-op.
        std::memcpy(szInternalName, o.szInternalName, sizeof szInternalName);
        std::memcpy(szExternalName, o.szExternalName, sizeof szExternalName);
        std::memcpy(szKorvaneName, o.szKorvaneName, sizeof szKorvaneName);
        std::memcpy(szUnits, o.szUnits, sizeof szUnits);
        std::memcpy(szExternalUnits, o.szExternalUnits, sizeof szExternalUnits);
        std::memcpy(szDataType, o.szDataType, sizeof szDataType);
        std::memcpy(szPurpose, o.szPurpose, sizeof szPurpose);
        std::memcpy(szUpperBound, o.szUpperBound, sizeof szUpperBound);
        std::memcpy(szLowerBound, o.szLowerBound, sizeof szLowerBound);
        std::memcpy(szHardValue, o.szHardValue, sizeof szHardValue);
        std::memcpy(szDefaultValue, o.szDefaultValue, sizeof szDefaultValue);
        std::memcpy(szSpecialType, o.szSpecialType, sizeof szSpecialType);
        cDirection = o.cDirection;
    }
    return *this;
}

VariableMapping::~VariableMapping() {
    LiveMappings().Erase(this);
}

// Copies at most width - 1 characters and always terminates: width 4 with "abcdef" gives "abc".
// Null text gives an empty field, and width 0 writes nothing. memmove allows text to overlap the
// field.
void VariableMapping::CopyField(char* field, std::size_t width, const char* text) {
    if (!field || width == 0)
        return;
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > width - 1)
        n = width - 1;
    if (n)
        std::memmove(field, text, n);
    field[n] = '\0';
}

// Any value other than kInput or kOutput is written as "InOut".
const char* VariableMapping::DirectionText(char direction) {
    if (direction == kInput)
        return "In";
    if (direction == kOutput)
        return "Out";
    return "InOut";
}

// Returns null for null or for any address not registered by a live mapping; only a registered
// address is cast.
VariableMapping* VariableMapping::FromHandle(const void* handle) {
    return LiveMappings().Contains(handle) ? static_cast<VariableMapping*>(const_cast<void*>(handle)) : nullptr;
}

// ---------------------------------------------------------------------------- MapSet

MapSet::MapSet()
    : dctByInternalName(256), dctByExternalName(256), cObjectType(0), dctAttributes(256) {
    szPreProcessFunction[0] = '\0';
    szPostProcessFunction[0] = '\0';
    LiveMapSets().Insert(this);
}

MapSet::~MapSet() {
    // Unregistered before it is emptied, so FromHandle no longer returns a set that is being taken
    // apart.
    LiveMapSets().Erase(this);
    Clear();
}

void MapSet::Clear() {
    // The key dictionaries go before the list, the order DeleteDataMapping also keeps, so they
    // never point at a mapping the list has let go.
    ClearHashKeys();
    lstMappings.RemoveAll();
    dctAttributes.RemoveAll();
}

// Returns 0 for null. The name dictionaries are not updated here; RefreshSymmetricalHashKeys must
// run before the mapping can be found by name.
short MapSet::AddDataMapping(VariableMapping* mapping) {
    if (!mapping)
        return 0;
    return lstMappings.Add(mapping);
}

// Both this and GetNextMapping move the list's single position, so GetNextMapping continues from
// whichever of the two ran last.
VariableMapping* MapSet::GetFirstMapping() {
    lstMappings.GotoTop();
    return static_cast<VariableMapping*>(lstMappings.Retrieve());
}

VariableMapping* MapSet::GetNextMapping() {
    if (!lstMappings.Next())
        return nullptr;
    return static_cast<VariableMapping*>(lstMappings.Retrieve());
}

// A negative index gives null without reaching the list.
VariableMapping* MapSet::GetMapping(short index) {
    if (index < 0)
        return nullptr;
    return static_cast<VariableMapping*>(lstMappings.RetrieveIDX(index));
}

// An entry is detached only while the dictionary still points at this mapping under its recorded
// key, so another mapping stored under the same name is left in place.
void MapSet::DropKeysOf(VariableMapping* mapping) {
    // Each dictionary entry was recorded with the key it was entered under, which stays right
    // when a field changed after the last rebuild.
    auto drop = [mapping](KoDictionary& keys, std::unordered_map<const VariableMapping*, std::string>& keyOf) {
        auto it = keyOf.find(mapping);
        if (it == keyOf.end())
            return;
        if (keys.FindKeyString(it->second.c_str()) == mapping)
            keys.DetachKeyString(it->second.c_str());
        keyOf.erase(it);
    };
    drop(dctByInternalName, keyByInternalName);
    drop(dctByExternalName, keyByExternalName);
}

// Returns 0 for a negative index or an index with no mapping.
short MapSet::DeleteDataMapping(short index) {
    if (index < 0)
        return 0;
    auto* mapping = static_cast<VariableMapping*>(lstMappings.DetachIDX(index));
    if (!mapping)
        return 0;
    // DetachIDX handed the set's reference over; the keys must go before the mapping can die.
    if (!lstMappings.FindBucket(mapping))
        DropKeysOf(mapping);
    mapping->Release();
    return 1;
}

// out must have room for the whole name and its terminator; the return value is the set's own
// buffer.
char* MapSet::_get_szPreProcessFunction(char* out) {
    if (out)
        std::memcpy(out, szPreProcessFunction, std::strlen(szPreProcessFunction) + 1);
    return szPreProcessFunction;
}

char* MapSet::_get_szPostProcessFunction(char* out) {
    if (out)
        std::memcpy(out, szPostProcessFunction, std::strlen(szPostProcessFunction) + 1);
    return szPostProcessFunction;
}

void MapSet::_set_szPreProcessFunction(const char* name) {
    VariableMapping::SetField(szPreProcessFunction, name);
}

void MapSet::_set_szPostProcessFunction(const char* name) {
    VariableMapping::SetField(szPostProcessFunction, name);
}

// A null name is ignored and a null value is stored as an empty string; an earlier value under the
// same name is destroyed first, so each name holds one value.
void MapSet::AddAttribute(const char* name, const char* value) {
    if (!name)
        return;
    KoString* pstrNew = new KoString(value ? value : "");
    if (!pstrNew)
        Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pstrNew");
    Ref<KoString> hold(pstrNew);
    dctAttributes.DestroyKeyString(name, nullptr);
    dctAttributes.AddKeyString(name, pstrNew);
}

char* MapSet::FetchAttribute(const char* name) {
    // Never returns null: a null or unknown name gives a shared static empty buffer.
    static char szNone[1] = {'\0'};
    auto* value = name ? static_cast<KoString*>(dctAttributes.FindKeyString(name)) : nullptr;
    if (!value)
        return szNone;
    return &value->str()[0];
}

// The dictionaries and the recorded keys are emptied together, so DropKeysOf cannot act on a
// record left from an earlier rebuild.
void MapSet::ClearHashKeys() {
    dctByInternalName.DetachAll();
    dctByExternalName.DetachAll();
    keyByInternalName.clear();
    keyByExternalName.clear();
}

// Rebuilds both dictionaries from the list. A mapping with an empty internal name and the
// item-variable name "Temp" is entered under "Temp"; an empty key is skipped. A key is recorded
// only when AddKeyString succeeds, so the records match what the dictionaries hold.
void MapSet::RefreshSymmetricalHashKeys() {
    ClearHashKeys();
    long n = lstMappings.Length();
    for (long i = 0; i < n; ++i) {
        auto* m = static_cast<VariableMapping*>(lstMappings.RetrieveIDX(i));
        if (!m)
            continue;
        const char* internalKey = InternalKey(m);
        if (*internalKey && dctByInternalName.AddKeyString(internalKey, static_cast<void*>(m)))
            keyByInternalName.emplace(m, internalKey);
        if (m->szExternalName[0] && dctByExternalName.AddKeyString(m->szExternalName, static_cast<void*>(m)))
            keyByExternalName.emplace(m, m->szExternalName);
    }
}

// A null key gives null, as does a key entered since the last rebuild.
VariableMapping* MapSet::GetMappingKeyedOnInternalName(const char* key) {
    return key ? static_cast<VariableMapping*>(dctByInternalName.FindKeyString(key)) : nullptr;
}

VariableMapping* MapSet::GetMappingKeyedOnExternalName(const char* key) {
    return key ? static_cast<VariableMapping*>(dctByExternalName.FindKeyString(key)) : nullptr;
}

MapSet* MapSet::FromHandle(const void* handle) {
    return LiveMapSets().Contains(handle) ? static_cast<MapSet*>(const_cast<void*>(handle)) : nullptr;
}

// ---------------------------------------------------------------------------- data map

Korvane2ExternalDataMap* Korvane2ExternalDataMap::pdatamapGlobalInstance = nullptr;
// The path of the last successful LoadGlobalInstance; a failed load leaves the earlier path.
char Korvane2ExternalDataMap::szGlobalInstance[Korvane2ExternalDataMap::kGlobalPathWidth] = "";

namespace {
// Gives back the library's reference to the global instance when the library is unloaded.
struct GlobalInstanceKeeper {
    // Runs at static destruction and gives back the reference SetGlobalInstance took.
    ~GlobalInstanceKeeper() { Korvane2ExternalDataMap::SetGlobalInstance(nullptr); }
} gGlobalInstanceKeeper;
} // namespace

Korvane2ExternalDataMap::Korvane2ExternalDataMap() : crdDataMappings(256), crdItemMappings(256) {
    SetResourceType("Korvane2ExternalDataMap");
}

Korvane2ExternalDataMap::~Korvane2ExternalDataMap() {
    // Not the virtual Clear: a derived class is gone by now.
    crdDataMappings.RemoveAll();
    crdItemMappings.RemoveAll();
}

void Korvane2ExternalDataMap::Clear() {
    crdDataMappings.RemoveAll();
    crdItemMappings.RemoveAll();
}

MapSet* Korvane2ExternalDataMap::RetrieveMapSet(const char* name) {
    return name ? static_cast<MapSet*>(crdDataMappings.FindKeyString(name)) : nullptr;
}

// Builds "first:second" with a null part taken as empty: ("A", "B") looks up "A:B", and (null,
// "B") looks up ":B".
MapSet* Korvane2ExternalDataMap::RetrieveMapSet(const char* first, const char* second) {
    std::string key = first ? first : "";
    key += ':';
    key += second ? second : "";
    return RetrieveMapSet(key.c_str());
}

// Returns 0 for a null name or set without touching the dictionary; otherwise an entry with that
// name is destroyed before the set is added.
short Korvane2ExternalDataMap::StoreMapSet(const char* name, MapSet* set) {
    if (!name || !set)
        return 0;
    Ref<MapSet> hold(set);   // the set may be held only by the entry it replaces
    crdDataMappings.DestroyKeyString(name, nullptr);
    return crdDataMappings.AddKeyString(name, set);
}

short Korvane2ExternalDataMap::RemoveMapSet(const char* name) {
    return name ? crdDataMappings.DestroyKeyString(name, nullptr) : 0;
}

// A null external name is ignored and a null mapped name becomes an empty string; an existing
// entry for the name is replaced.
void Korvane2ExternalDataMap::AddItemMapping(const char* externalName, const char* mappedName) {
    if (!externalName)
        return;
    KoString* pstrNew = new KoString(mappedName ? mappedName : "");
    if (!pstrNew)
        Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pstrNew");
    Ref<KoString> hold(pstrNew);
    crdItemMappings.DestroyKeyString(externalName, nullptr);
    crdItemMappings.AddKeyString(externalName, pstrNew);
}

// Unlike FetchAttribute, an unknown or null name gives null.
char* Korvane2ExternalDataMap::RetrieveItemMapping(const char* externalName) {
    auto* mapped = externalName ? static_cast<KoString*>(crdItemMappings.FindKeyString(externalName)) : nullptr;
    return mapped ? &mapped->str()[0] : nullptr;
}

namespace {
// The handle is turned back into an address through intptr_t and then checked against the live map
// sets.
MapSet* SetOfHandle(long handle) {
    return MapSet::FromHandle(reinterpret_cast<const void*>(static_cast<std::intptr_t>(handle)));
}
} // namespace

// This and the next three Retrieve methods give null, or 0 for the object type, when the handle is
// not a live map set.
KoList* Korvane2ExternalDataMap::RetrieveDataMapping(long mapSet) {
    MapSet* set = SetOfHandle(mapSet);
    return set ? set->_get_plstMappings() : nullptr;
}

const char* Korvane2ExternalDataMap::RetrievePreprocFunction(long mapSet) {
    MapSet* set = SetOfHandle(mapSet);
    return set ? set->_get_szPreProcessFunction() : nullptr;
}

const char* Korvane2ExternalDataMap::RetrievePostprocFunction(long mapSet) {
    MapSet* set = SetOfHandle(mapSet);
    return set ? set->_get_szPostProcessFunction() : nullptr;
}

char Korvane2ExternalDataMap::RetrieveObjectType(long mapSet) {
    MapSet* set = SetOfHandle(mapSet);
    return set ? set->_get_cObjectType() : 0;
}

// ---------------------------------------------------------------------------- global instance

void Korvane2ExternalDataMap::SetGlobalInstance(Korvane2ExternalDataMap* dataMap) {
    // Setting the current instance again returns early, so its count is not raised twice. The new
    // instance gains its reference before the old one is released.
    if (dataMap == pdatamapGlobalInstance)
        return;
    if (dataMap)
        dataMap->AddRef();
    Korvane2ExternalDataMap* old = pdatamapGlobalInstance;
    pdatamapGlobalInstance = dataMap;
    if (old)
        old->Release();
}

Korvane2ExternalDataMap* Korvane2ExternalDataMap::GetGlobalInstance() {
    return pdatamapGlobalInstance;
}

char* Korvane2ExternalDataMap::_get_szGlobalInstance() {
    return szGlobalInstance;
}

// Any earlier global instance is released first, and the new empty map becomes global before the
// read, so a failed read leaves an empty global map and returns 0. Only Exception is caught here;
// any other exception leaves this method.
short Korvane2ExternalDataMap::LoadGlobalInstance(const char* path) {
    SetGlobalInstance(nullptr);
    auto* pdatamapNew = new Korvane2ExternalDataMap;
    if (!pdatamapNew)
        Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pdatamapGlobalInstance");
    SetGlobalInstance(pdatamapNew);

    DataResource* read = nullptr;
    try {
        read = ResourceManager::_get_grmThe().ReadResource(path, 1, pdatamapNew);
    } catch (const Exception& e) {
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, e.what());
        read = nullptr;
    }
    if (!read)
        return 0;
    // The path is recorded only once the read has succeeded.
    VariableMapping::SetField(szGlobalInstance, path);
    return 1;
}

} // namespace korvane
