// Cases. case_text: case text read through the case builder, written, read into a fresh case and
// written again: the same text. xml_case: a case XML document likewise, through the XML case
// document writer; the reduced XML form of the same case must read back too.
#include "FuzzTarget.h"

#include <korvane/CSLResource.h>
#include <korvane/Case.h>
#include <korvane/Casespec.h>
#include <korvane/Exception.h>
#include <korvane/KoDictionary.h>
#include <korvane/Koitem.h>
#include <korvane/XMLres.h>

#include <sstream>

using namespace korvane;

namespace {

// Reads case text into a fresh case; null when the reader reported an error.
Ref<Case> ReadText(const std::string& text) {
    Ref<Case> c(new Case);
    Ref<CSLResource> r(new CSLResource);
    if (!c || !r) return Ref<Case>();
    r->_set_pcaseThe(c.get());
    std::istringstream in(text);
    if (!r->StreamIn(in)) return Ref<Case>();
    return c;
}

std::string WriteText(Case* c) {
    Ref<CSLResource> r(korvane_fuzz::Need(new CSLResource));
    r->_set_pcaseThe(c);
    std::ostringstream out;
    r->StreamOut(out);
    return korvane_fuzz::Written(out, out.str());
}

Ref<Case> ReadXml(const std::string& text, std::string* error = nullptr) {
    Ref<Case> c(new Case);
    Ref<XMLResource> r(new XMLResource(c.get()));
    if (!c || !r) return Ref<Case>();
    if (!r->BuildCaseFromText(text.data(), text.size(), nullptr, nullptr)) {
        if (error) *error = r->_get_strError().str();
        return Ref<Case>();
    }
    return c;
}

std::string WriteXml(Case* c) {
    Ref<XMLResource> r(korvane_fuzz::Need(new XMLResource(c)));
    std::ostringstream out;
    r->StreamOut(out);
    return korvane_fuzz::Written(out, out.str());
}

// True when a Value element of the document is a string with units, which the XML case reader
// reads without its units (KNOWN_ISSUE_XML_STRING_UNITS).
[[maybe_unused]] bool HasStringWithUnits(const std::string& doc) {
    for (std::size_t at = doc.find("<Value "); at != std::string::npos; at = doc.find("<Value ", at + 1)) {
        const std::string tag = doc.substr(at, doc.find('>', at) - at);
        if (tag.find(" Type=\"S\"") != std::string::npos && tag.find(" Units=\"") != std::string::npos) return true;
    }
    return false;
}

// True when an item's class name holds a byte above 0x7F (KNOWN_ISSUE_CLASS_NAME_NON_ASCII).
[[maybe_unused]] bool ClassNameNonAscii(Case* c) {
    KoDictionary* items = c->_get_pdctItems();
    for (long i = 0; i < items->Length(); ++i) {
        auto* item = static_cast<KoItem*>(items->RetrieveDAIDX(i)->GetValue());
        for (const char* p = item->_get_szClassName(); *p; ++p)
            if (static_cast<unsigned char>(*p) >= 0x80) return true;
    }
    return false;
}

std::string WriteReduced(Case* c) {
    XMLSpecifier w;
    std::ostringstream out;
    w.WriteCase(&out, c);
    return korvane_fuzz::Written(out, out.str());
}

// The reduced XML form of the case must read back; the XML reader drops what the form does not
// carry for it (units of strings, say) once, so the form written from what was read back must
// then read back to itself.
void CheckReducedXml(const char* harness, Case* c) {
#if KNOWN_ISSUE_CLASS_NAME_NON_ASCII
    if (ClassNameNonAscii(c)) return;
#endif
#if !KNOWN_ISSUE_REDUCED_XML_ROUND_TRIP
    std::string error;
    const std::string first = WriteReduced(c);
    Ref<Case> back = ReadXml(first, &error);
    if (!back) korvane_fuzz::Finding(harness, "the reduced XML form does not read back: " + error, first);
    const std::string second = WriteReduced(back.get());
#if KNOWN_ISSUE_XML_STRING_UNITS
    if (HasStringWithUnits(second)) return;
#endif
    Ref<Case> again = ReadXml(second, &error);
    if (!again) korvane_fuzz::Finding(harness, "the reduced XML form does not read back: " + error, second);
    korvane_fuzz::CheckSame(harness, "reduced XML round trip", second, WriteReduced(again.get()));
#else
    (void)harness;
    (void)c;
#endif
}

void FuzzCaseText(const std::uint8_t* data, std::size_t size) {
    Ref<Case> c = ReadText(std::string(reinterpret_cast<const char*>(data), size));
    if (!c) return;
    const std::string written = WriteText(c.get());
    korvane_fuzz::NoteResult(written);
    CheckReducedXml("case_text", c.get());
#if KNOWN_ISSUE_CASE_TEXT_ROUND_TRIP
    return;
#endif
    // The reader moves the variables Name, Family and Type into Translation_Data and gives Inlets
    // and Outlets the selector 0 (docs/case-writers.md), so the text written after one more read
    // may differ from the first once; from then on it must stay the same.
    std::string previous = written;
    for (int round = 0; round < 2; ++round) {
        Ref<Case> again = ReadText(previous);
        if (!again) korvane_fuzz::Finding("case_text", "the written case text does not read back", previous);
        std::string next = WriteText(again.get());
        if (round == 1) korvane_fuzz::CheckSame("case_text", "case text round trip", previous, next);
        previous = next;
    }
}

void FuzzXmlCase(const std::uint8_t* data, std::size_t size) {
    Ref<Case> c = ReadXml(std::string(reinterpret_cast<const char*>(data), size));
    if (!c) return;
    const std::string written = WriteXml(c.get());
    korvane_fuzz::NoteResult(written);
    CheckReducedXml("xml_case", c.get());
#if KNOWN_ISSUE_XML_CASE_ROUND_TRIP
    return;
#endif
#if KNOWN_ISSUE_XML_STRING_UNITS
    if (HasStringWithUnits(written)) return;
#endif
#if KNOWN_ISSUE_CLASS_NAME_NON_ASCII
    if (ClassNameNonAscii(c.get())) return;
#endif
    std::string error;
    Ref<Case> again = ReadXml(written, &error);
    if (!again) korvane_fuzz::Finding("xml_case", "the written case document does not read back: " + error, written);
    korvane_fuzz::CheckSame("xml_case", "case document round trip", written, WriteXml(again.get()));
}

} // namespace

KORVANE_FUZZ_HARNESS("case_text", FuzzCaseText);
KORVANE_FUZZ_HARNESS("xml_case", FuzzXmlCase);
