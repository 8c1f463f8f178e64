// Input templates: a small file naming one value of an item and the text to give it.
#include <korvane/Koitem.h>

#include <korvane/Exceptions.h>
#include <korvane/FileObject.h>
#include <korvane/KoDictionary.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

namespace korvane {

namespace {

const char* const kSource = "Koitem";

// A line is read up to this many characters; the rest of a longer line is skipped up to its end.
constexpr std::size_t kLineWidth = 511;

// Reads one line into `line` (zero-terminated, at most kLineWidth characters) and skips what is
// left of it. False at the end of the input.
bool ReadLine(std::istream& in, char (&line)[kLineWidth + 1]) {
    line[0] = '\0';
    if (!in.getline(line, sizeof line)) {
        if (in.eof() && in.gcount() == 0) return false;   // nothing left
        if (!in.eof() && !in.bad()) {
            // The line was longer than the buffer: what fitted stays, the rest goes.
            in.clear();
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
    }
    return true;
}

KoString* EntryText(void* entry) {
    return static_cast<KoString*>(static_cast<KoDictionaryAssociation*>(entry)->GetValue());
}

const char* EntryName(void* entry) {
    return static_cast<KoDictionaryAssociation*>(entry)->_get_pstrKey()->GetBuffer();
}

// Apply: the name is followed as a path from the item; a value reached is set from the text.
void ApplyEntry(void* entry, void* item) {
    KoItem* pit = static_cast<KoItem*>(item);
    KoValue* value = dynamic_cast<KoValue*>(pit->FollowPath(EntryName(entry), 0, 0));
    if (!value || value->_get_nLockStatus() == 1) return;
    value->SetFromString(EntryText(entry)->GetBuffer(), 0, 0);
}

// Remove: the name is a variable name of the item.
void RemoveEntry(void* entry, void* item) {
    KoItem* pit = static_cast<KoItem*>(item);
    const char* name = EntryName(entry);
    KoValue* value = pit->GetVariable(name);
    if (!value || value->_get_nLockStatus() == 1) return;
    pit->DeleteVariable(name);
}

} // namespace

short KoItem::ProcessInputTemplate(const char* fileName, void (*callback)(void* entry, void* item)) {
    if (!fileName || !callback) return 0;
    // Only a regular file: a device or a pipe could block the open or never end a line.
    const std::string path = NativePath(fileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return 0;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) return 0;

    char line[kLineWidth + 1];
    char szName[128] = "";
    char szText[108] = "";
    if (!ReadLine(in, line) || std::sscanf(line, "Name: %127s", szName) != 1 || !szName[0]) return 0;
    if (ReadLine(in, line) && std::sscanf(line, "Text: %107s", szText) != 1) szText[0] = '\0';
    in.close();

    // The entry table lives for this call only and holds one reference to each text.
    CrDictionary table(256);
    KoString* pstrA = new KoString(szText);
    KORVANE_FAIL_IF_NIL(kSource, pstrA);
    Ref<KoString> hold(pstrA);
    table.AddKeyString(szName, pstrA);

    struct Call {
        void (*fn)(void*, void*);
        KoItem* item;
    } call{callback, this};
    table.ForEachInternalContainer(
        [](void* association, void* arg) {
            Call* c = static_cast<Call*>(arg);
            c->fn(association, c->item);
        },
        &call);
    return 1;
}

short KoItem::ApplyInputTemplate(const char* fileName) { return ProcessInputTemplate(fileName, ApplyEntry); }

short KoItem::RemoveVarsInInputTemplate(const char* fileName) {
    return ProcessInputTemplate(fileName, RemoveEntry);
}

} // namespace korvane
