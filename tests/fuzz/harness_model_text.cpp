// Model text: read, written, read again and written again must give the same text; the model
// document written in XML from what was read must be well-formed.
#include "FuzzTarget.h"

#include <korvane/Case.h>
#include <korvane/Exception.h>
#include <korvane/XMLres.h>
#include <korvane/model.h>

#include <sstream>

using namespace korvane;

namespace {

const char* const kName = "model_text";

// Reads `text` into a fresh model; null when the reader refused it.
Ref<Model> Read(const std::string& text) {
    Ref<Model> m(new Model);
    if (!m) return m;
    std::istringstream in(text);
    try {
        if (!m->StreamIn(in)) return Ref<Model>();
    } catch (const Exception&) {
        return Ref<Model>();
    }
    return m;
}

std::string Write(Model& m) {
    std::ostringstream out;
    m.StreamOut(out);
    return korvane_fuzz::Written(out, out.str());
}

void FuzzModelText(const std::uint8_t* data, std::size_t size) {
    Ref<Model> first = Read(std::string(reinterpret_cast<const char*>(data), size));
    if (!first) return;
    const std::string written = Write(*first);
    korvane_fuzz::NoteResult(written);

    // The model document: whatever the names hold, an XML reader must take it.
    {
        Ref<Case> c(new Case);
        if (c) {
            c->_set_pmdlThis(first.get());
            Ref<XMLResource> r(new XMLResource(c.get()));
            std::ostringstream doc;
            if (r && r->StreamOutModel(doc)) {
                Ref<Case> scratch(new Case);
                Ref<XMLResource> reader(new XMLResource(scratch.get()));
                const std::string text = doc.str();
                if (reader && !reader->BuildCaseFromText(text.data(), text.size(), nullptr, nullptr))
                    korvane_fuzz::Finding(kName, "the model document written is no well-formed XML: " +
                                                     std::string(reader->_get_strError().str()),
                                          text);
            }
            c->_set_pmdlThis(nullptr);
        }
    }

#if KNOWN_ISSUE_MODEL_TEXT_ROUND_TRIP
    return;
#endif
    Ref<Model> second;
    {
        Ref<Model> m(korvane_fuzz::Need(new Model));
        std::istringstream in(written);
        try {
            m->StreamIn(in);
        } catch (const Exception& e) {
            korvane_fuzz::Finding(kName, "the written model text does not read back: error " +
                                             std::to_string(e._get_nException()) + " " + e._get_strText(),
                                  written);
        }
        second = m;
    }
    korvane_fuzz::CheckSame(kName, "model text round trip", written, Write(*second));
}

} // namespace

KORVANE_FUZZ_HARNESS("model_text", FuzzModelText);
