// Relation entries are found by the related item's name in long relation lists too, after the
// entries themselves have been edited.
#include <korvane/Koitem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace korvane;

namespace {

std::vector<std::string> EntryTexts(KoValue* holder) {
    std::vector<std::string> out;
    for (long i = 0; i < holder->GetSubvalueCount(); ++i) out.push_back(holder->GetSubvalueByIndex(i)->GetAsString());
    return out;
}

} // namespace

TEST(ItemRelationLookup, LongListsFindTheFirstEntryNamingTheItem) {
    Ref<KoItem> unit(new KoItem("U1", "Unit"));
    EdgeSpec out(4, kEdgeByPosition, nullptr);
    EdgeSpec summary(8, kEdgeByPosition, nullptr);
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        std::string name = "S" + std::to_string(i % 20);   // each target twice
        unit->AddPseudoRelation(name.c_str(), &out);
        unit->AddPseudoRelation(name.c_str(), &summary);   // a summary lists it once
        expected.push_back(name);
    }
    KoValue* outlets = unit->GetVariable("Outlets");
    KoValue* listed = unit->GetVariable("Summary");
    ASSERT_NE(outlets, nullptr);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GetSubvalueCount(), 20);
    EXPECT_EQ(outlets->FindSubvalueByText("S3"), outlets->GetSubvalueByIndex(3));

    // A host edits entries in place: the one that now reads "S7" comes first.
    outlets->GetSubvalueByIndex(1)->Set("S7");
    expected[1] = "S7";
    outlets->GetSubvalueByIndex(2)->Set(42L);   // a number names the item "42"
    expected[2] = "42";
    Ref<KoItem> s7(new KoItem("S7", "Stream")), n42(new KoItem("42", "Stream")), s1(new KoItem("S1", "Stream"));
    EXPECT_EQ(unit->RemoveRelation(s7.get(), &out), 1);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(unit->RemoveRelation(n42.get(), &out), 1);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(unit->RemoveRelation(s1.get(), &out), 1);   // only the second S1 is left
    expected.erase(expected.begin() + 19);
    EXPECT_EQ(unit->RemoveRelation(s1.get(), &out), 0);
    EXPECT_EQ(EntryTexts(outlets), expected);

    // A summary entry edited to name another item is found under that name: adding the item
    // replaces the entry instead of listing the item twice.
    listed->GetSubvalueByIndex(0)->Set("S20");
    unit->AddPseudoRelation("S20", &summary);
    std::vector<std::string> texts = EntryTexts(listed);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "S20"), 1);
    EXPECT_EQ(texts.back(), "S20");
    EXPECT_EQ(texts.size(), 20u);
}
