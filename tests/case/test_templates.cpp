// Input templates: applying and removing what a template file names, the file's layout, the
// fixed widths of its name and text, and files that yield nothing.
#include <korvane/Case.h>
#include <korvane/Koitem.h>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace korvane;

namespace {

// Builds a path under the test data folder's templates directory; KORVANE_TEST_DATA is joined by
// plain string concatenation, so it has to be something std::string can be built from.
std::string Fixture(const char* name) { return std::string(KORVANE_TEST_DATA) + "/templates/" + name; }

// A fresh item "P1" of class "Pump" with a double T of 20.5 and a string Mode of "auto"; later
// checks compare against exactly these starting values, for example T still being 20.5 after files
// that yield nothing.
Ref<KoItem> Pump() {
    Ref<KoItem> item(new KoItem("P1", "Pump"));
    item->InternVariable("T")->Set(20.5);
    item->InternVariable("Mode")->Set("auto");
    return item;
}

// Records each entry a template hands over: its name and text.
using Entries = std::vector<std::pair<std::string, std::string>>;
// Record is a bare function pointer with no room for user data, so the list it fills is reached
// through this global; Process points it at its own local list for one call only and sets it back
// to null afterwards.
Entries* gRecorded = nullptr;
// The callback ProcessInputTemplate calls for each entry: the first argument is taken as a
// dictionary association whose key is the template's name and whose value is a KoString with its
// text, and the second must be non-null, which is checked on every call.
void Record(void* entry, void* item) {
    auto* a = static_cast<KoDictionaryAssociation*>(entry);
    EXPECT_NE(item, nullptr);
    std::string key;
    a->GetKeyString(key);
    // The value is cast to KoString with no check; building the std::string copies the buffer's
    // characters, so the recorded pair does not depend on the association once the call returns.
    gRecorded->emplace_back(key, static_cast<KoString*>(a->GetValue())->GetBuffer());
}

// The entries of a template file with the given bytes (nothing when it yields none).
Entries Process(const korvane_test::TempFolder& dir, const std::string& bytes, short* result = nullptr) {
    Entries out;
    // Must be set before the call, because Record writes through gRecorded for every entry it is
    // handed.
    gRecorded = &out;
    Ref<KoItem> item = Pump();
    // Every call rewrites t.tpl in the same folder, so each row reads only its own bytes; the path
    // Write returns is the one opened.
    short r = item->ProcessInputTemplate(dir.Write("t.tpl", bytes).c_str(), Record);
    if (result) *result = r;
    // The result is tied to what came through: 1 when at least one entry was handed over, 0 when
    // none was; the first 40 bytes of the input label a failure.
    EXPECT_EQ(r, out.empty() ? 0 : 1) << bytes.substr(0, 40);
    // Cleared so that a later stray call of Record cannot write into the list this function is
    // about to return.
    gRecorded = nullptr;
    return out;
}

} // namespace

TEST(InputTemplate, ApplySetsTheNamedValueByItsOwnRules) {
    Ref<KoItem> item = Pump();
    // T starts as the double 20.5 and ends as the double 350.0, so the template's text is
    // converted to the variable's existing type and does not turn it into a string.
    EXPECT_EQ(item->ApplyInputTemplate(Fixture("set_t.tpl").c_str()), 1);
    KoValue* t = item->GetVariable("T");
    EXPECT_EQ(t->_get_nDataType(), kValDouble);   // converted, the type kept
    EXPECT_DOUBLE_EQ(t->GetAsDouble(), 350.0);

    // Several pairs: only the first is read.
    item->GetVariable("T")->Set(1.0);
    // T is set back to 1.0 first, so reading 350.0 afterwards shows this file set it again and did
    // not just leave the earlier value.
    EXPECT_EQ(item->ApplyInputTemplate(Fixture("two_pairs.tpl").c_str()), 1);
    EXPECT_DOUBLE_EQ(item->GetVariable("T")->GetAsDouble(), 350.0);
    EXPECT_STREQ(item->GetVariable("Mode")->FetchStringPointer(), "auto");
}

TEST(InputTemplate, RemoveDeletesTheNamedVariableOnce) {
    Ref<KoItem> item = Pump();
    Ref<KoValue> t(item->GetVariable("T"));
    // Two references: this Ref and the item's own; the count of 1 after the removal shows the item
    // released exactly its own, and this Ref keeps the value alive for that check.
    ASSERT_EQ(t->_get_nRefCount(), 2);
    const long before = item->ValCount();

    EXPECT_EQ(item->RemoveVarsInInputTemplate(Fixture("set_t.tpl").c_str()), 1);
    EXPECT_EQ(item->GetVariable("T"), nullptr);
    EXPECT_EQ(item->ValCount(), before - 1);
    EXPECT_EQ(t->_get_nRefCount(), 1);   // the item's reference was given back

    // Removing a name that is already gone still returns 1 and changes nothing: the result reports
    // that the file yielded an entry, not that a variable was found.
    EXPECT_EQ(item->RemoveVarsInInputTemplate(Fixture("set_t.tpl").c_str()), 1);
    EXPECT_EQ(item->ValCount(), before - 1);
}

TEST(InputTemplate, ApplyFollowsPathsAndPassesOverWhatItCannotSet) {
    korvane_test::TempFolder dir;
    Ref<Case> c(Case::MakerFunction());
    KoItem* p1 = c->AddItem("P1", "Pump");
    KoItem* p2 = c->AddItem("P2", "Pump");
    // Gives Comp a subvalue "x" of 0.5, so the path "Comp.x" reaches something below a variable.
    p1->InternVariable("Comp")->AddSubvalue(0.5, "x");
    // T is stored as a long on both items, so a text with no number can be shown to leave the long
    // 10 in place.
    p1->InternVariable("T")->Set(10L);
    p2->InternVariable("T")->Set(10L);

    struct Row {
        const char* file;
        const char* path;   // checked afterwards, from P1
        const char* expected;
    } rows[] = {
        {"Name: Comp.x\nText: 0.75\n", "Comp.x", "0.75"},   // below a variable
        {"Name: P2:T\nText: 12\n", "P2:T", "12"},            // another item of the case
        {"Name: T\nText: warm\n", "T", "10"},                // no number: the long stays
        {"Name: Missing\nText: 1\n", "T", "10"},             // reaches nothing
        {"Name: Name\nText: Other\n", "Name", "P1"},         // locked identity variable
        {"Name: ClassName\nText: Valve\n", "ClassName", "Pump"},
    };
    for (const Row& row : rows) {
        // Every row returns 1, including those that set nothing: a template whose name is
        // unreachable, locked or has no usable number still counts as read.
        EXPECT_EQ(p1->ApplyInputTemplate(dir.Write("t.tpl", row.file).c_str()), 1) << row.file;
        // Each result is read back from P1 through FollowPath, which also follows "P2:T" into the
        // sibling item; the cast gives null if the path does not end on a value, and the ASSERT
        // stops there.
        KoValue* v = dynamic_cast<KoValue*>(p1->FollowPath(row.path, 0, 0));
        ASSERT_NE(v, nullptr) << row.path;
        EXPECT_EQ(v->GetAsString(), row.expected) << row.file;
    }
    EXPECT_EQ(p1->GetVariable("Missing"), nullptr);   // nothing is created
    EXPECT_STREQ(p1->_get_szName(), "P1");

    // Removing: the name is a variable name, never a path; identity variables stay.
    const long before = p1->ValCount();
    // These files carry only a Name line; removal needs no text, and each call returns 1 even
    // though none of them removes anything.
    for (const char* file : {"Name: Comp.x\n", "Name: P2:T\n", "Name: Name\n", "Name: ClassName\n"})
        EXPECT_EQ(p1->RemoveVarsInInputTemplate(dir.Write("t.tpl", file).c_str()), 1) << file;
    EXPECT_EQ(p1->ValCount(), before);
    // P2's T survives, so during removal "P2:T" did not reach the other item, unlike during the
    // apply loop above.
    EXPECT_NE(p2->GetVariable("T"), nullptr);
}

TEST(InputTemplate, FileLayout) {
    korvane_test::TempFolder dir;
    // 127 and 107 are the widths the rows check: a longer name is cut to 127 characters and a
    // longer text to 107.
    const std::string name127(127, 'n');
    const std::string text107(107, 't');
    struct Row {
        const char* what;
        std::string bytes;
        Entries expected;
    } rows[] = {
        {"plain", "Name: T\nText: 350\n", {{"T", "350"}}},
        {"text cut at white space", "Name: T\nText: 350 degrees\n", {{"T", "350"}}},
        {"name cut at white space", "Name: T Mode\nText: 1\n", {{"T", "1"}}},
        {"CR LF lines", "Name: T\r\nText: 350\r\n", {{"T", "350"}}},
        {"no line end at the end", "Name: T\nText: 350", {{"T", "350"}}},
        {"no space after the colon", "Name:T\nText:350\n", {{"T", "350"}}},
        {"no second line", "Name: T\n", {{"T", ""}}},
        {"second line without Text", "Name: T\nValue: 350\n", {{"T", ""}}},
        {"empty text", "Name: T\nText: \n", {{"T", ""}}},
        {"name at its width", "Name: " + name127 + "\nText: 1\n", {{name127, "1"}}},
        {"name cut to 127", "Name: " + name127 + "XYZ\nText: 1\n", {{name127, "1"}}},
        {"text cut to 107", "Name: T\nText: " + text107 + "XYZ\n", {{"T", text107}}},
        // Only the first 511 characters of a line count; the rest of that line is skipped, never
        // read as the next line.
        {"long first line", "Name: T" + std::string(600, ' ') + "Text: 999\nText: 350\n", {{"T", "350"}}},
        {"long second line", "Name: T\nText: 350" + std::string(600, ' ') + "tail\nName: X\n", {{"T", "350"}}},
        {"text beyond 511 characters", "Name: T\n" + std::string(511, ' ') + "Text: 1\n", {{"T", ""}}},
        {"empty file", "", {}},
        {"empty first line", "\nName: T\nText: 1\n", {}},
        {"first line without Name", "Text: 1\nName: T\n", {}},
        {"Name with nothing after it", "Name:   \nText: 1\n", {}},
        {"name in lower case", "name: T\nText: 1\n", {}},
        {"white space before Name", " Name: T\nText: 1\n", {}},
        {"name beyond 511 characters", std::string(520, ' ') + "Name: T\n", {}},
        {"a zero byte ends the line's text", std::string("Name: T\0U\nText: 1\n", 18), {{"T", "1"}}},
    };
    // The zero-byte row builds its string with an explicit length of 18 so the bytes after the \0
    // are kept; without the length the constructor would stop at the zero and the row would be the
    // same as a plain file.
    for (const Row& row : rows) {
        EXPECT_EQ(Process(dir, row.bytes), row.expected) << row.what;
    }
}

TEST(InputTemplate, FilesThatYieldNothing) {
    korvane_test::TempFolder dir;
    Ref<KoItem> item = Pump();
    const long before = item->ValCount();
    EXPECT_EQ(item->ApplyInputTemplate(dir.Path("missing.tpl").c_str()), 0);
    EXPECT_EQ(item->RemoveVarsInInputTemplate(dir.Path("missing.tpl").c_str()), 0);
    EXPECT_EQ(item->ApplyInputTemplate(dir.Dir().string().c_str()), 0);   // a folder
    EXPECT_EQ(item->ApplyInputTemplate("/dev/zero"), 0);                  // a device: no line ever ends
    EXPECT_EQ(item->ApplyInputTemplate(nullptr), 0);
    // A null callback gives 0 even for a readable fixture, so no entry is handed over anywhere.
    EXPECT_EQ(item->ProcessInputTemplate(Fixture("set_t.tpl").c_str(), nullptr), 0);
    // The first line lacks the "Name:" prefix, so, like the "first line without Name" layout row,
    // the file yields nothing and removal reports 0.
    EXPECT_EQ(item->RemoveVarsInInputTemplate(dir.Write("bad.tpl", "T\n350\n").c_str()), 0);
    // Count and T unchanged: none of these failed calls created, removed or set anything.
    EXPECT_EQ(item->ValCount(), before);
    EXPECT_DOUBLE_EQ(item->GetVariable("T")->GetAsDouble(), 20.5);
}

TEST(InputTemplate, StoredPathFormOpensTheFile) {
    korvane_test::TempFolder dir;
    std::string stored = dir.Write("t.tpl", "Name: T\nText: 7\n");
    // Every slash in the written path becomes a backslash; the apply below still opens the file
    // and sets T to 7.0, so paths stored with backslash separators are accepted here.
    for (char& ch : stored)
        if (ch == '/') ch = '\\';
    Ref<KoItem> item = Pump();
    EXPECT_EQ(item->ApplyInputTemplate(stored.c_str()), 1);
    EXPECT_DOUBLE_EQ(item->GetVariable("T")->GetAsDouble(), 7.0);
}
