// Byte streams. value_stream: a value record read, written, read again and written again gives
// the same bytes. case_stream: the first byte chooses a case record (even) or an item record
// (odd) for the rest; the same round trip. A bad record must raise Exception 401 or 402.
#include "FuzzTarget.h"

#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>

#include <sstream>

using namespace korvane;

namespace {

// Only codes 401 and 402 are accepted from a reader's Exception. Any other code becomes a finding
// carrying the exception's text, so a reader that fails with the wrong error is reported even
// though nothing crashed.
void CheckCode(const char* harness, const Exception& e) {
    const short code = e._get_nException();
    if (code != 401 && code != 402)
        korvane_fuzz::Finding(harness, "a bad record raised error " + std::to_string(code) + " (not 401 or 402): " +
                                           e._get_strText());
}

// Writes the object with its stream insertion operator. Both the stream and its text go to
// korvane_fuzz::Written, and its result is what the caller receives.
template <class T>
std::string Bytes(T& object) {
    std::ostringstream out;
    out << object;
    return korvane_fuzz::Written(out, out.str());
}

// A Case is written through StreamOut instead of operator<<, and overload resolution picks this
// non-template for a Case argument.
std::string Bytes(Case& c) {
    std::ostringstream out;
    c.StreamOut(out);
    return korvane_fuzz::Written(out, out.str());
}

void FuzzValueStream(const std::uint8_t* data, std::size_t size) {
    Ref<KoValue> v(new KoValue);
    if (!v) return;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        in >> *v;
    } catch (const Exception& e) {
        CheckCode("value_stream", e);
        return;
    }
    // The value just read is also converted to a string, and the result is discarded, so that
    // conversion runs on every record that parses.
    v->GetAsString();
    const std::string written = Bytes(*v);
    korvane_fuzz::NoteResult(written);
    Ref<KoValue> again(korvane_fuzz::Need(new KoValue));
    std::istringstream back(written);
    try {
        back >> *again;
    } catch (const Exception& e) {
        korvane_fuzz::Finding("value_stream", "the written value record does not read back: " + e._get_strText(),
                              written);
    }
    korvane_fuzz::CheckSame("value_stream", "value record round trip", written, Bytes(*again));
}

void FuzzCaseStream(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, so there is nothing to run.
    if (size == 0) return;
    // The lowest bit of the first byte picks the record kind: 0x02 reads a case record, 0x03 an
    // item record. The remaining size - 1 bytes, possibly none, are the record.
    const bool item = data[0] & 1;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Ref<Case> c(new Case);
    if (!c) return;
    std::string written;
    try {
        std::istringstream in(bytes);
        if (item) {
            // The item is added to the case under fixed name and class before its record is
            // streamed into it.
            KoItem* it = korvane_fuzz::Need(c->AddItem("Fuzz", "Fuzzed"));
            in >> *it;
            written = Bytes(*it);
        } else {
            c->StreamIn(in);
            written = Bytes(*c);
        }
    } catch (const Exception& e) {
        CheckCode("case_stream", e);
        return;
    }
    korvane_fuzz::NoteResult(written);
#if KNOWN_ISSUE_CASE_STREAM_ROUND_TRIP
    // When KNOWN_ISSUE_CASE_STREAM_ROUND_TRIP is nonzero, the run ends once the first write is
    // noted, and the read-back below is not checked.
    return;
#endif
    // The read-back starts from a fresh case, and the item path adds the same "Fuzz" item, so the
    // second read begins in the same state as the first.
    Ref<Case> again(korvane_fuzz::Need(new Case));
    std::string second;
    try {
        std::istringstream in(written);
        if (item) {
            KoItem* it = korvane_fuzz::Need(again->AddItem("Fuzz", "Fuzzed"));
            in >> *it;
            second = Bytes(*it);
        } else {
            again->StreamIn(in);
            second = Bytes(*again);
        }
    } catch (const Exception& e) {
        korvane_fuzz::Finding("case_stream", "the written record does not read back: " + e._get_strText(), written);
    }
    korvane_fuzz::CheckSame("case_stream", item ? "item record round trip" : "case record round trip", written,
                            second);
}

} // namespace

// Registers both functions under the names by which harnesses are looked up and selected.
KORVANE_FUZZ_HARNESS("value_stream", FuzzValueStream);
KORVANE_FUZZ_HARNESS("case_stream", FuzzCaseStream);
