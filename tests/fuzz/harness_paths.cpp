// Paths and queries. A path read from the text is written (BuildMonikerString), read again and
// written again: the same text, and the same number of steps. The text is also read as a query
// and, when it reads, run over a small case.
#include "FuzzTarget.h"

#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/Moniker.h>

using namespace korvane;

namespace {

const char* const kName = "paths";

// A case with two items whose values nest a little, and a relation between them.
Ref<Case> SmallCase() {
    using korvane_fuzz::Need;
    Ref<Case> c(Need(new Case));
    KoItem* p1 = Need(c->AddItem("P1", "Pump"));
    Need(p1->InternVariable("Flow"))->Set(12.5);
    KoValue* ports = Need(p1->InternVariable("Ports"));
    Need(ports->AddSubvalue(3L, "In"));
    Need(ports->AddSubvalue("x", "Out"));
    KoItem* s1 = Need(c->AddItem("S1", "Stream"));
    Need(s1->InternVariable("Name2"))->Set("P1");
    p1->AddRelatedNode(s1, kRelOutlets);
    return c;
}

void CountHit(void*, KorvaneMoniker* path, void* arg) {
    // Every hit's path must be writable and read back.
    std::string text;
    if (path->BuildMonikerString(text)) {
        Moniker back;
        if (!back.ScanPath(text)) korvane_fuzz::Finding(kName, "the path of a query hit does not read back", text);
    }
    ++*static_cast<long*>(arg);
}

void FuzzPaths(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return;  // the path readers take zero-ended texts

    Moniker m;
    if (m.ScanPath(text)) {
        std::string written;
        if (m.BuildMonikerString(written)) {
            korvane_fuzz::NoteResult(written);
            Moniker again;
            if (!again.ScanPath(written))
                korvane_fuzz::Finding(kName, std::string("the written path does not read back: ") +
                                                 again._get_szScanError(), written);
            korvane_fuzz::CheckSame(kName, "path round trip", written, again.BuildMonikerString());
            if (again.GetStepCount() != m.GetStepCount())
                korvane_fuzz::Finding(kName, "the path read back has another number of steps", written);
        }
        Ref<Case> c = SmallCase();
        m.FollowPath(c.get());
        m.FollowPath(c->FindByName("P1"));
    }

    QueryMoniker q;
    try {
        q.Scan(text);
    } catch (const Exception&) {
        return;
    }
    Ref<Case> c = SmallCase();
    long hits = 0;
    try {
        q.Query(c.get(), CountHit, &hits);
        q.FastQuery(c->FindByName("P1"), [](void*, void* arg) { ++*static_cast<long*>(arg); }, &hits, 1);
    } catch (const Exception&) {
        // a query that names neither item nor variable
    }
}

} // namespace

KORVANE_FUZZ_HARNESS("paths", FuzzPaths);
