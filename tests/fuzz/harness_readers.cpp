// Readers without a writer: block diagrams, the simulator map, input templates and the tokeniser.
// Each reads the input and then walks what it read through the calls hosts use, so that what the
// reader built is checked by the sanitizers too.
#include "FuzzTarget.h"

#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/KoString.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "datamap/internal/OleAutomation.h"
#include <korvane/Scanner.h>
#include <korvane/Token.h>
#include <korvane/blockdiag.h>
#include "datamap/internal/tvkmap.h"

#include <sstream>

using namespace korvane;

namespace {

std::string Text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// ---------------------------------------------------------------- block diagrams

short Visit(KorBlock* block, void* arg) {
    ++*static_cast<long*>(arg);
    for (long i = 0; block->GetOutletName(i); ++i) block->GetDownstreamBlockAt(i);
    return 1;
}

void FuzzBlockDiagram(const std::uint8_t* data, std::size_t size) {
    Ref<BlockDiagram> bd(new BlockDiagram);
    if (!bd) return;
    std::istringstream in(Text(data, size));
    try {
        bd->StreamIn(in);
    } catch (const Exception&) {
        // what was read before the error stays: walk it all the same
    }
    long visited = 0;
    KorBlock::ForEachReachable(bd->GetStartBlock(), Visit, &visited);
    KoDictionary& diagrams = const_cast<KoDictionary&>(bd->_get_dctDiagrams());
    for (long i = 0; i < diagrams.Length(); ++i) {
        auto* d = static_cast<BlockDiagramDescriptor*>(diagrams.RetrieveDAIDX(i)->GetValue());
        KorBlock::ForEachReachable(d->pblkStart, Visit, &visited);
    }
}

// ---------------------------------------------------------------- simulator map

void VisitMapping(void* mapping, void*, void*) {
    auto* m = static_cast<Torvek2KorvaneObjectMapping*>(mapping);
    BSTR moniker = nullptr;
    VARIANT monikers, tags;
    if (m->ExtractMappingInfoIntoBSTRSandVARIANTS(&moniker, &monikers, &tags)) {
        SysFreeString(moniker);
        VariantClear(&monikers);
        VariantClear(&tags);
    }
    char name[Torvek2KorvaneObjectMapping::kClassNameWidth + 1];
    m->_get_szClassName(name);
}

void FuzzSimulatorMap(const std::uint8_t* data, std::size_t size) {
    Ref<TorvekDataMap> map(new TorvekDataMap);
    if (!map) return;
    std::istringstream in(Text(data, size));
    try {
        map->StreamIn(in);
    } catch (const Exception&) {
        // the mappings read before the error stay
    }
    map->ForEach(VisitMapping, nullptr);
    KoString type("Pump");
    std::string cls;
    map->GetClassnameMapping(&type, cls);
}

// ---------------------------------------------------------------- input templates

void FuzzInputTemplate(const std::uint8_t* data, std::size_t size) {
    const std::string path = korvane_fuzz::WriteScratch("input.tpl", Text(data, size));
    Ref<Case> c(new Case);
    if (!c) return;
    using korvane_fuzz::Need;
    KoItem* p1 = Need(c->AddItem("P1", "Pump"));
    KoItem* p2 = Need(c->AddItem("P2", "Pump"));
    Need(p1->InternVariable("T"))->Set(10.0);
    KoValue* comp = Need(p1->InternVariable("Comp"));
    Need(comp->AddSubvalue(1L, "x"));
    Need(comp->AddSubvalue("a", "y"));
    Need(p2->InternVariable("T"))->Set(20.0);
    p1->ApplyInputTemplate(path.c_str());
    p1->RemoveVarsInInputTemplate(path.c_str());
}

// ---------------------------------------------------------------- tokeniser

// The first byte sets the scanner: bit 0 comments ignored, bit 1 string literals, bit 2 extra word
// characters, bit 3 a small token limit, bit 4 lines taken whole now and then. The rest is the text.
void FuzzTokeniser(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::uint8_t flags = data[0];
    Scanner s(reinterpret_cast<const char*>(data) + 1, size - 1);
    s._set_bIgnoreComments(flags & 1);
    s._set_bRecognizeStringLiterals(flags & 2);
    if (flags & 4) {
        s.AugmentStringSpec("-.:");
        s.AugmentStringStartSpec("[$");
    }
    if (flags & 8) s._set_nMaxTokenLength(16);
    int lastLine = 0;
    long n = 0;
    try {
        for (;;) {
            if ((flags & 16) && (n % 3) == 2) {
                std::unique_ptr<Token> rest(s.Catenate2EOL());
            }
            s.PeekNextTokenPtr();
            std::unique_ptr<Token> t = s.TakeToken();
            if (!t) break;
            if (t->_get_nLine() < lastLine)
                korvane_fuzz::Finding("tokeniser", "a token's line is before the line of the token before it");
            lastLine = t->_get_nLine();
            short ok = 0;
            t->FetchChar(&ok);
            t->FetchShort(&ok);
            t->FetchLong(&ok);
            t->FetchFloat(&ok);
            t->FetchDouble(&ok);
            std::string text;
            t->FetchAsString(text);
            t->MatchToken(kTokIdClass);
            ++n;
        }
    } catch (const Exception& e) {
        const short code = e._get_nException();
        if (code < 280 || code > 284)
            korvane_fuzz::Finding("tokeniser", "the tokeniser raised error " + std::to_string(code) +
                                                   " (not one of 280-284): " + e._get_strText());
    }
}

} // namespace

KORVANE_FUZZ_HARNESS("block_diagram", FuzzBlockDiagram);
KORVANE_FUZZ_HARNESS("simulator_map", FuzzSimulatorMap);
KORVANE_FUZZ_HARNESS("input_template", FuzzInputTemplate);
KORVANE_FUZZ_HARNESS("tokeniser", FuzzTokeniser);
