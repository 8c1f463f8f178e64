/*
 * Exercises the data-map types in memory: VariableMapping with fixed-width text fields and a
 * direction, MapSet with an ordered list of mappings, a cursor, attributes, two function names and
 * two key dictionaries that only RefreshSymmetricalHashKeys fills, and Korvane2ExternalDataMap,
 * which stores map sets and class mappings by name. Static accessors on the map take a set's
 * address as a long handle and answer only for live sets. Reference counts are read after each
 * step to show who holds what: a set holds one per mapping, a map one per stored set, and the
 * global slot one for its instance. Tests that change the global instance clear it again before
 * they end.
 */
#include <korvane/MapRes.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using namespace korvane;

namespace {

// Turns a pointer into the long handle the static Retrieve functions take, using the object's
// address as the number.
long HandleOf(const void* p) {
    return static_cast<long>(reinterpret_cast<std::intptr_t>(p));
}

// The mapping comes back with no Ref around it; handed straight to AddDataMapping it has the set
// as its only holder, so deleting it from the set destroys it.
VariableMapping* NewMapping(const char* korName, const char* intName, const char* extName) {
    auto* m = new VariableMapping;
    VariableMapping::SetField(m->szKorvaneName, korName);
    VariableMapping::SetField(m->szInternalName, intName);
    VariableMapping::SetField(m->szExternalName, extName);
    return m;
}

} // namespace

TEST(VariableMapping, StartsEmptyAsInputAndCutsEveryFieldToItsWidth) {
    Ref<VariableMapping> m(new VariableMapping);
    // A new mapping starts with direction 1, the value DirectionText shows as "In", and with empty
    // text fields.
    EXPECT_EQ(m->cDirection, 1);
    EXPECT_STREQ(m->szKorvaneName, "");
    EXPECT_STREQ(m->szSpecialType, "");

    struct Field {
        char* field;
        std::size_t width;
    } fields[] = {
        {m->szInternalName, 255}, {m->szExternalName, 255}, {m->szKorvaneName, 255},
        {m->szUnits, 64},         {m->szExternalUnits, 64}, {m->szDataType, 30},
        {m->szPurpose, 64},       {m->szUpperBound, 64},    {m->szLowerBound, 64},
        {m->szHardValue, 64},     {m->szDefaultValue, 64},  {m->szSpecialType, 64},
    };
    const std::string longText(400, 'x');
    for (const Field& f : fields) {
        // A 400-character text leaves width minus one characters and the terminator in each field,
        // for example 254 in a 255-wide name and 29 in the 30-wide data type.
        VariableMapping::CopyField(f.field, f.width, longText.c_str());
        EXPECT_EQ(std::strlen(f.field), f.width - 1);
    }
    // The neighbouring fields were not overrun: the direction is intact.
    EXPECT_EQ(m->cDirection, 1);
    // A null source clears the field to an empty string rather than leaving the earlier text in
    // place.
    VariableMapping::SetField(m->szDataType, nullptr);
    EXPECT_STREQ(m->szDataType, "");
    VariableMapping::SetField(m->szDataType, "TY_REAL");
    EXPECT_STREQ(m->szDataType, "TY_REAL");
}

TEST(VariableMapping, DirectionTexts) {
    EXPECT_STREQ(VariableMapping::DirectionText(1), "In");
    EXPECT_STREQ(VariableMapping::DirectionText(0), "Out");
    EXPECT_STREQ(VariableMapping::DirectionText(2), "InOut");
    // Only 1 and 0 have their own texts; any other value, here 2 and -1, is shown as "InOut".
    EXPECT_STREQ(VariableMapping::DirectionText(-1), "InOut");
}

TEST(MapSet, KeyDictionariesFollowTheRebuildOnly) {
    Ref<MapSet> set(new MapSet);
    set->AddDataMapping(NewMapping("Feed.Temperature", "", "TIN"));
    set->AddDataMapping(NewMapping("Feed.Pressure", "P", ""));
    // first and second are borrowed pointers into the set's list; they stay valid while the set
    // holds those mappings.
    VariableMapping* first = set->GetMapping(0);
    VariableMapping* second = set->GetMapping(1);

    // Not before the rebuild.
    EXPECT_EQ(set->GetMappingKeyedOnInternalName("Feed.Temperature"), nullptr);
    set->RefreshSymmetricalHashKeys();
    // An empty internal name falls back to the item-variable name.
    EXPECT_EQ(set->GetMappingKeyedOnInternalName("Feed.Temperature"), first);
    EXPECT_EQ(set->GetMappingKeyedOnExternalName("TIN"), first);
    // A non-empty internal name is the key; the item-variable name is not.
    EXPECT_EQ(set->GetMappingKeyedOnInternalName("P"), second);
    EXPECT_EQ(set->GetMappingKeyedOnInternalName("Feed.Pressure"), nullptr);
    // An empty external name is not entered.
    EXPECT_EQ(set->GetMappingKeyedOnExternalName(""), nullptr);
    EXPECT_EQ(set->GetMappingKeyedOnInternalName(nullptr), nullptr);

    // Two mappings with one key: the first in list order is found.
    set->AddDataMapping(NewMapping("Other", "P", "TIN"));
    // After the third mapping takes both keys, the rebuild still finds second under "P" and first
    // under "TIN", both earlier in the list than the new mapping at index 2.
    set->RefreshSymmetricalHashKeys();
    EXPECT_EQ(set->GetMappingKeyedOnInternalName("P"), second);
    EXPECT_EQ(set->GetMappingKeyedOnExternalName("TIN"), first);

    // Only the dictionaries are emptied; the list still holds all three mappings.
    set->ClearHashKeys();
    EXPECT_EQ(set->GetMappingKeyedOnExternalName("TIN"), nullptr);
    EXPECT_EQ(set->GetMappingCount(), 3);
}

TEST(MapSet, DeletingAMappingTakesItOutOfTheKeysAndBalancesReferences) {
    Ref<MapSet> set(new MapSet);
    Ref<VariableMapping> kept(NewMapping("a", "", "A"));
    set->AddDataMapping(kept.get());
    set->AddDataMapping(NewMapping("b", "", "B"));
    set->AddDataMapping(NewMapping("c", "", "C"));
    // 2 is the test's Ref plus the set's own reference.
    EXPECT_EQ(kept->_get_nRefCount(), 2);
    set->RefreshSymmetricalHashKeys();

    // After the deletion b is used only as a number passed to FromHandle, which reports null for
    // it once the mapping is gone.
    VariableMapping* b = set->GetMapping(1);
    // Past the end and negative: nothing changes.
    EXPECT_EQ(set->DeleteDataMapping(3), 0);
    EXPECT_EQ(set->DeleteDataMapping(-1), 0);
    EXPECT_EQ(set->GetMappingCount(), 3);

    EXPECT_EQ(set->DeleteDataMapping(1), 1);
    EXPECT_EQ(VariableMapping::FromHandle(b), nullptr);   // destroyed
    // No rebuild happened, yet the deleted mapping is not handed out.
    EXPECT_EQ(set->GetMappingKeyedOnInternalName("b"), nullptr);
    EXPECT_EQ(set->GetMappingKeyedOnExternalName("B"), nullptr);
    EXPECT_NE(set->GetMappingKeyedOnExternalName("C"), nullptr);

    // A mapping whose name changed after the rebuild is still taken out of the keys.
    VariableMapping::SetField(set->GetMapping(1)->szExternalName, "renamed");
    VariableMapping* c = set->GetMapping(1);
    EXPECT_EQ(set->DeleteDataMapping(1), 1);
    EXPECT_EQ(VariableMapping::FromHandle(c), nullptr);
    EXPECT_EQ(set->GetMappingKeyedOnExternalName("C"), nullptr);

    // A mapping the caller holds survives its deletion from the set.
    EXPECT_EQ(set->DeleteDataMapping(0), 1);
    // The set released its reference; the test's Ref is now the only holder and keeps the mapping
    // alive.
    EXPECT_EQ(kept->_get_nRefCount(), 1);
    EXPECT_EQ(set->GetMappingCount(), 0);
    EXPECT_EQ(set->GetFirstMapping(), nullptr);
}

TEST(MapSet, CursorWalksInListOrder) {
    Ref<MapSet> set(new MapSet);
    for (const char* n : {"x", "y", "z"}) set->AddDataMapping(NewMapping(n, "", ""));
    // A null mapping is refused with 0 and not added, so the walk still sees exactly x, y and z.
    EXPECT_EQ(set->AddDataMapping(nullptr), 0);
    std::string seen;
    // GetFirstMapping resets a cursor kept inside the set and GetNextMapping advances it, so two
    // walks over one set at the same time would move the same cursor.
    for (VariableMapping* m = set->GetFirstMapping(); m; m = set->GetNextMapping()) seen += m->szKorvaneName;
    EXPECT_EQ(seen, "xyz");
    // Past the end the cursor keeps returning null.
    EXPECT_EQ(set->GetNextMapping(), nullptr);
    // GetMapping(i) gives the same object as indexing the underlying list directly.
    EXPECT_EQ(set->GetMapping(2), set->_get_plstMappings()->RetrieveIDX(2));
}

TEST(MapSet, AttributesAndFunctionNames) {
    Ref<MapSet> set(new MapSet);
    // A missing attribute, and also a null name, gives a non-null empty string, so the result can
    // be used without a null check.
    ASSERT_NE(set->FetchAttribute("absent"), nullptr);
    EXPECT_STREQ(set->FetchAttribute("absent"), "");
    EXPECT_STREQ(set->FetchAttribute(nullptr), "");

    set->AddAttribute("Owner", "plant");
    set->AddAttribute("Owner", "site");   // replaces
    set->AddAttribute("Empty", nullptr);
    EXPECT_STREQ(set->FetchAttribute("Owner"), "site");
    EXPECT_STREQ(set->FetchAttribute("Empty"), "");
    // Two entries: Owner once, as the second add replaced the first, and Empty, whose null value
    // was stored as an empty text.
    EXPECT_EQ(set->_get_pdctAttributes()->Length(), 2);

    EXPECT_STREQ(set->_get_szPreProcessFunction(), "");
    set->_set_szPreProcessFunction("Before");
    set->_set_szPostProcessFunction(std::string(300, 'f').c_str());
    // The buffer starts with other text so the checks show the getter overwrites it; the
    // 300-character post-process name comes back 254 characters long, both as the return value and
    // in out, which fits the 255 characters of out.
    char out[255] = "garbage";
    EXPECT_STREQ(set->_get_szPreProcessFunction(out), "Before");
    EXPECT_STREQ(out, "Before");
    EXPECT_EQ(std::strlen(set->_get_szPostProcessFunction(out)), 254u);
    EXPECT_EQ(std::strlen(out), 254u);
    // The object type of a new set is 0.
    EXPECT_EQ(set->_get_cObjectType(), 0);
    set->_set_cObjectType(3);
    EXPECT_EQ(set->_get_cObjectType(), 3);
}

TEST(DataMap, MapSetsByNameAndByTwoParts) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    EXPECT_STREQ(map->GetResourceType(), "Korvane2ExternalDataMap");
    Ref<MapSet> design(new MapSet);
    // Stored under the single key "Column:Design", the set is found both by that key and by the
    // two-part lookup "Column" and "Design".
    EXPECT_EQ(map->StoreMapSet("Column:Design", design.get()), 1);
    EXPECT_EQ(map->RetrieveMapSet("Column", "Design"), design.get());
    EXPECT_EQ(map->RetrieveMapSet("Column:Design"), design.get());
    EXPECT_EQ(map->RetrieveMapSet("Column", "Sizing"), nullptr);
    EXPECT_EQ(map->RetrieveMapSet(nullptr), nullptr);
    // 2 is the test's Ref plus the map's reference.
    EXPECT_EQ(design->_get_nRefCount(), 2);

    // A set stored under a taken name replaces the older one, whose reference goes back.
    Ref<MapSet> newer(new MapSet);
    EXPECT_EQ(map->StoreMapSet("Column:Design", newer.get()), 1);
    EXPECT_EQ(map->RetrieveMapSet("Column:Design"), newer.get());
    // The replaced set's count drops to 1 and the map still has one entry, so the newer set took
    // the older one's place.
    EXPECT_EQ(design->_get_nRefCount(), 1);
    EXPECT_EQ(map->_get_crdDataMappings().Length(), 1);
    // Storing the set under the name it already has keeps it alive.
    EXPECT_EQ(map->StoreMapSet("Column:Design", newer.get()), 1);
    // Storing the set under its own name again leaves the count at 2: the map neither takes a
    // second reference nor drops its only one.
    EXPECT_EQ(newer->_get_nRefCount(), 2);

    EXPECT_EQ(map->RemoveMapSet("Column:Design"), 1);
    // A second removal of the same name finds nothing and returns 0.
    EXPECT_EQ(map->RemoveMapSet("Column:Design"), 0);
    EXPECT_EQ(newer->_get_nRefCount(), 1);
}

TEST(DataMap, ClassMappingsAndClear) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    map->AddItemMapping("Pump", "KoPump");
    map->AddItemMapping("Pump", "KoPump2");   // replaces
    EXPECT_STREQ(map->RetrieveItemMapping("Pump"), "KoPump2");
    EXPECT_EQ(map->RetrieveItemMapping("Valve"), nullptr);
    Ref<MapSet> set(new MapSet);
    map->StoreMapSet("Feed", set.get());

    // Clear empties the class mappings and the map sets together and releases each stored set,
    // leaving the test's Ref as the only holder.
    map->Clear();
    EXPECT_EQ(map->RetrieveItemMapping("Pump"), nullptr);
    EXPECT_EQ(map->RetrieveMapSet("Feed"), nullptr);
    EXPECT_EQ(set->_get_nRefCount(), 1);
}

TEST(DataMap, HandleAccessorsFollowOnlyLiveMapSets) {
    auto* set = new MapSet;
    // Made with a bare new and a single AddRef, so the test controls the set's lifetime by hand
    // and Release below destroys it.
    set->AddRef();
    set->_set_szPreProcessFunction("pre");
    set->_set_szPostProcessFunction("post");
    set->_set_cObjectType(1);
    set->AddDataMapping(new VariableMapping);
    const long h = HandleOf(set);

    // The static accessors take only the handle and hand back the set's mapping list, its two
    // function names and its object type.
    EXPECT_EQ(Korvane2ExternalDataMap::RetrieveDataMapping(h), set->_get_plstMappings());
    EXPECT_STREQ(Korvane2ExternalDataMap::RetrievePreprocFunction(h), "pre");
    EXPECT_STREQ(Korvane2ExternalDataMap::RetrievePostprocFunction(h), "post");
    EXPECT_EQ(Korvane2ExternalDataMap::RetrieveObjectType(h), 1);

    // Numbers at which no map set lives: zero, an arbitrary number, another object, a dead set.
    Ref<VariableMapping> notASet(new VariableMapping);
    // Drops the only reference, so h now names a destroyed set.
    set->Release();
    // For each number that names no live map set, every accessor gives null or 0, so a caller has
    // to check the result before using it.
    for (long bad : {0L, 12345L, HandleOf(notASet.get()), h}) {
        EXPECT_EQ(Korvane2ExternalDataMap::RetrieveDataMapping(bad), nullptr) << bad;
        EXPECT_EQ(Korvane2ExternalDataMap::RetrievePreprocFunction(bad), nullptr) << bad;
        EXPECT_EQ(Korvane2ExternalDataMap::RetrievePostprocFunction(bad), nullptr) << bad;
        EXPECT_EQ(Korvane2ExternalDataMap::RetrieveObjectType(bad), 0) << bad;
    }
}

TEST(DataMapGlobalInstance, HoldsOneReferenceToWhatIsGlobal) {
    Ref<Korvane2ExternalDataMap> a(new Korvane2ExternalDataMap);
    Ref<Korvane2ExternalDataMap> b(new Korvane2ExternalDataMap);
    // The global slot takes one reference; setting the same instance again adds none, switching
    // releases the old instance and takes the new, and null releases it and empties the slot.
    Korvane2ExternalDataMap::SetGlobalInstance(a.get());
    EXPECT_EQ(Korvane2ExternalDataMap::GetGlobalInstance(), a.get());
    EXPECT_EQ(a->_get_nRefCount(), 2);
    Korvane2ExternalDataMap::SetGlobalInstance(a.get());   // again: no second reference
    EXPECT_EQ(a->_get_nRefCount(), 2);
    Korvane2ExternalDataMap::SetGlobalInstance(b.get());
    EXPECT_EQ(a->_get_nRefCount(), 1);
    EXPECT_EQ(b->_get_nRefCount(), 2);
    Korvane2ExternalDataMap::SetGlobalInstance(nullptr);
    EXPECT_EQ(b->_get_nRefCount(), 1);
    EXPECT_EQ(Korvane2ExternalDataMap::GetGlobalInstance(), nullptr);
}

TEST(DataMapGlobalInstance, LoadingAMissingFileFailsAndKeepsThePath) {
    korvane_test::TempFolder dir;
    // Holds the diagnostics the failed load writes, so they do not reach the test output.
    korvane_test::DiagnosticCapture quiet;
    Ref<Korvane2ExternalDataMap> old(new Korvane2ExternalDataMap);
    Korvane2ExternalDataMap::SetGlobalInstance(old.get());
    const std::string before = Korvane2ExternalDataMap::_get_szGlobalInstance();

    // The load fails with 0, and the stored global path is still the one from before the call.
    EXPECT_EQ(Korvane2ExternalDataMap::LoadGlobalInstance(dir.Path("absent.map").c_str()), 0);
    EXPECT_EQ(Korvane2ExternalDataMap::_get_szGlobalInstance(), before);
    // The old instance was given back; a new, empty one is global.
    EXPECT_EQ(old->_get_nRefCount(), 1);
    Korvane2ExternalDataMap* now = Korvane2ExternalDataMap::GetGlobalInstance();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old.get());
    EXPECT_EQ(now->_get_crdDataMappings().Length(), 0);
    // Only the global slot holds the new, empty instance.
    EXPECT_EQ(now->_get_nRefCount(), 1);
    // Clears the global instance so later tests start without one.
    Korvane2ExternalDataMap::SetGlobalInstance(nullptr);
}
