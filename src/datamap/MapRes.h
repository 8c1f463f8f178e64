// Data maps: how the variables of items correspond to the variables of an external program.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoList.h>
#include <korvane/KoString.h>
#include <korvane/ParseableResource.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>

namespace korvane {

// One variable mapping: a variable path inside an item paired with an external name, units,
// a data type, a purpose, bounds, fixed and default values and a direction. The texts are public
// fixed-width buffers; each holds at most its width minus one characters. Write them through
// SetField, which cuts a longer text to the field.
class KORVANE_API VariableMapping : public Createable {
public:
    static constexpr std::size_t kNameWidth = 255;   // internal, external and item-variable names
    static constexpr std::size_t kTextWidth = 64;    // units, purpose, bounds, values, special type
    static constexpr std::size_t kTypeWidth = 30;    // data type

    // Direction codes. Any other value counts as both ways ("InOut").
    static constexpr char kOutput = 0;
    static constexpr char kInput = 1;

    VariableMapping();
    VariableMapping(const VariableMapping& o);
    VariableMapping& operator=(const VariableMapping& o);
    ~VariableMapping() override;

    // Copies `text` into `field`, cut to the field's width minus one; null gives "".
    template <std::size_t N>
    static void SetField(char (&field)[N], const char* text) {
        CopyField(field, N, text);
    }
    static void CopyField(char* field, std::size_t width, const char* text);

    // The direction as its text: "In" for 1, "Out" for 0, "InOut" for anything else.
    static const char* DirectionText(char direction);

    // The live mapping behind a handle that a host passes back (a pointer handed out as another
    // type or as a number), or null when no mapping lives at that address.
    static VariableMapping* FromHandle(const void* handle);

    char szInternalName[kNameWidth];
    char szExternalName[kNameWidth];
    char szKorvaneName[kNameWidth];
    char szUnits[kTextWidth];
    char szExternalUnits[kTextWidth];
    char szDataType[kTypeWidth];
    char szPurpose[kTextWidth];
    char szUpperBound[kTextWidth];
    char szLowerBound[kTextWidth];
    char szHardValue[kTextWidth];
    char szDefaultValue[kTextWidth];
    char szSpecialType[kTextWidth];
    char cDirection;
};

// The mappings of one kind of object (a class, or a class and a method), with two key
// dictionaries for lookups by internal and by external name, pre- and post-process function
// names, an object-type flag and free attributes.
//
// The set holds one reference to each mapping and to each attribute value. The key dictionaries
// hold none; they are rebuilt by RefreshSymmetricalHashKeys. A mapping added later is not found
// through them until the next rebuild; a deleted mapping is taken out of them at once, so a
// lookup never yields a destroyed mapping.
class KORVANE_API MapSet : public Createable {
public:
    static constexpr std::size_t kFunctionWidth = 255;

    MapSet();
    MapSet(const MapSet&) = delete;
    MapSet& operator=(const MapSet&) = delete;
    ~MapSet() override;

    // Appends the mapping and takes a reference to it. The key dictionaries are not updated.
    // Returns 1, or 0 for a null mapping.
    short AddDataMapping(VariableMapping* mapping);
    // Cursor over the mappings in list order; null at the end.
    VariableMapping* GetFirstMapping();
    VariableMapping* GetNextMapping();
    // The mapping at that position (from 0), or null.
    VariableMapping* GetMapping(short index);
    long GetMappingCount() const { return lstMappings.Length(); }
    // Removes the mapping at that position and gives back the set's reference (which destroys
    // it unless someone else holds one). Returns 1, or 0 when there is no mapping there.
    short DeleteDataMapping(short index);
    KoList* _get_plstMappings() { return &lstMappings; }

    // Copy the function name into `out` when that is not null (it must hold 255 bytes) and
    // return the set's own buffer.
    char* _get_szPreProcessFunction(char* out = nullptr);
    char* _get_szPostProcessFunction(char* out = nullptr);
    // Copy at most 254 characters; null gives "".
    void _set_szPreProcessFunction(const char* name);
    void _set_szPostProcessFunction(const char* name);
    char _get_cObjectType() const { return cObjectType; }
    void _set_cObjectType(char type) { cObjectType = type; }

    // Stores the value under the name; an attribute of that name is replaced. A null name is
    // ignored; a null value stores "". Memory exhaustion goes to Exceptions::FailIfNIL.
    void AddAttribute(const char* name, const char* value);
    // The value's text, or "" when the set has no attribute of that name (never null).
    char* FetchAttribute(const char* name);
    // Attribute name -> KoString value, in the order of adding.
    KoDictionary* _get_pdctAttributes() { return &dctAttributes; }

    // Empties both key dictionaries (the mappings stay).
    void ClearHashKeys();
    // Rebuilds both key dictionaries from the mappings, in list order. The internal key is the
    // internal name, or the item-variable name when that is empty; the external key the external
    // name. Empty keys are not entered. When two mappings share a key, the first one is found.
    void RefreshSymmetricalHashKeys();
    VariableMapping* GetMappingKeyedOnInternalName(const char* key);
    VariableMapping* GetMappingKeyedOnExternalName(const char* key);

    // The live map set behind a handle that a host passes back (a pointer handed out as another
    // type or as a number), or null when no map set lives at that address.
    static MapSet* FromHandle(const void* handle);

private:
    void Clear();
    void DropKeysOf(VariableMapping* mapping);

    CrList lstMappings;
    KoDictionary dctByInternalName;
    KoDictionary dctByExternalName;
    // Beside each key dictionary: the key each mapping was entered under, so that a deleted
    // mapping is taken out by that key (in constant time), even when its names changed since.
    std::unordered_map<const VariableMapping*, std::string> keyByInternalName;
    std::unordered_map<const VariableMapping*, std::string> keyByExternalName;
    char szPreProcessFunction[kFunctionWidth];
    char szPostProcessFunction[kFunctionWidth];
    char cObjectType;
    CrDictionary dctAttributes;
};

// A data map: map sets keyed by name ("Class::Method.Input", "Column:Design", ...) and class
// mappings from an external class name to a class name of the model. The model owns one, read
// from the map file beside the model; one data map can be made the process-wide global instance.
class KORVANE_API Korvane2ExternalDataMap : public ParseableResource {
public:
    static constexpr std::size_t kGlobalPathWidth = 512;

    Korvane2ExternalDataMap();
    Korvane2ExternalDataMap(const Korvane2ExternalDataMap&) = delete;
    Korvane2ExternalDataMap& operator=(const Korvane2ExternalDataMap&) = delete;
    ~Korvane2ExternalDataMap() override;

    // Removes every map set and every class mapping, giving back their references.
    virtual void Clear();

    // The set stored under the name, or null.
    MapSet* RetrieveMapSet(const char* name);
    // The set stored under first + ":" + second, or null.
    MapSet* RetrieveMapSet(const char* first, const char* second);
    // Stores the set under the name, taking a reference; a set stored under that name before is
    // removed first (its reference given back). Returns 1, or 0 for a null name or set.
    short StoreMapSet(const char* name, MapSet* set);
    // Removes the set stored under the name and gives back its reference. 1 when one was removed.
    short RemoveMapSet(const char* name);

    // Class mappings. A mapping added under an external name that has one replaces it.
    void AddItemMapping(const char* externalName, const char* mappedName);
    // The mapped class name, or null.
    char* RetrieveItemMapping(const char* externalName);

    CrDictionary& _get_crdDataMappings() { return crdDataMappings; }
    CrDictionary& _get_crdItemMappings() { return crdItemMappings; }

    // Handle accessors: the map set is passed as a number (its address). A number at which no
    // map set lives gives null, null, null and 0 respectively.
    static KoList* RetrieveDataMapping(long mapSet);
    static const char* RetrievePreprocFunction(long mapSet);
    static const char* RetrievePostprocFunction(long mapSet);
    static char RetrieveObjectType(long mapSet);

    // Map files (XML), see docs/mapfiles.md. BuildMapFromFile reads the file `path` (stored or
    // native form; gzip or plain) into this data map and follows its "MapSetReference" elements,
    // each file at most once per read and at most kMaxReferenceDepth levels deep. Returns 1 when
    // every file was read; 0 when one could not be read, was malformed, or a reference went too
    // deep; what was read up to then stays.
    short BuildMapFromFile(const char* path, short compressed);
    // Writes the data map as an XML map file (replacing the file only once it is complete);
    // nothing is written for a null or empty path or when the file cannot be written.
    void SaveMapToFile(const char* path);
    // The document SaveMapToFile writes.
    std::string MapFileText();
    static constexpr int kMaxReferenceDepth = 16;
    // The path a "MapSetReference" href names: a path with a drive letter or from the root as it
    // stands, anything else relative to the running program's folder; "" for a null or empty href.
    static std::string ResolveMapSetReference(const char* href);

    // The global instance. The library holds one reference to it for as long as it is global
    // and gives it back when another instance takes its place or the library is unloaded.
    static void SetGlobalInstance(Korvane2ExternalDataMap* dataMap);
    static Korvane2ExternalDataMap* GetGlobalInstance();
    // The path the global instance was loaded from ("" until a load succeeds).
    static char* _get_szGlobalInstance();
    // Replaces the global instance by a new data map read from `path` (the line-oriented text
    // format, through the resource manager). 1 on success; 0 on failure, in which case the new,
    // possibly partly filled instance stays global and the recorded path is unchanged.
    static short LoadGlobalInstance(const char* path);

private:
    // Reads the resource's text in the line-oriented map format.
    char ScanBuffer() override;

    CrDictionary crdDataMappings;
    CrDictionary crdItemMappings;

    static Korvane2ExternalDataMap* pdatamapGlobalInstance;
    static char szGlobalInstance[kGlobalPathWidth];
};

} // namespace korvane
