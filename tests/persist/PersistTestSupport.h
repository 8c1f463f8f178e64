// Helpers of the persistence tests: reading a case text, the texts of a list's entries.
#pragma once

#include <korvane/Case.h>
#include <korvane/Casespec.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "persist/internal/Parsecsl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace persist_test {

using namespace korvane;

// What one CSLReport gave.
struct ReadResult {
    short result = 0;
    short code = 0;
    int line = 0;
    std::string error;
};

inline ReadResult ReadCaseText(Case* c, const std::string& text, char priority = 64) {
    Ref<CSLParser> parser(new CSLParser(c));
    std::istringstream in(text);
    parser->SetStream(&in);
    parser->_set_nLoadPriority(priority);
    ReadResult r;
    r.result = parser->CSLReport();
    r.code = parser->_get_nErrorCode();
    r.line = parser->_get_nErrorLine();
    r.error = parser->_get_strError(nullptr);
    return r;
}

inline std::string Fixture(const char* name) {
    std::ifstream in(std::string(KORVANE_TEST_DATA) + "/persist/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text forms of a value's sub-values, in order.
inline std::vector<std::string> Texts(const KoValue* v) {
    std::vector<std::string> out;
    if (!v) return out;
    for (long i = 0; i < v->GetSubvalueCount(); ++i) out.push_back(v->GetSubvalueByIndex(i)->GetAsString());
    return out;
}

inline KoValue* Var(Case& c, const char* item, const char* variable) {
    KoItem* it = c.FindByName(item);
    return it ? it->GetVariable(variable) : nullptr;
}

// Drives a writer through the example both writer layouts are checked against: P1 of class Pump
// with two relations (one to "<empty>", not written), a double Flow in kg/h and a two-entry string
// list Inlets with selector 0.
inline void DriveExample(CaseSpecifier& w, std::ostream& out) {
    w.BeginCase(&out);
    w.BeginItem("P1", "Pump");
    w.SpecifyRelation("F1", "Inlets", nullptr);
    w.SpecifyRelation("<empty>", "Inlets", nullptr);
    w.SpecifyRelation("V7", "Reference_Out", "Pipe");
    w.BeginValue("Flow");
    w.SetValue(1.5, "kg/h");
    w.EndValue();
    w.BeginValue("Inlets");
    w.BeginValue(nullptr);
    w.SetValue("F1");
    w.EndValue();
    w.BeginValue(nullptr);
    w.SetValue("F2");
    w.EndValue();
    w.SetSelector(0);
    w.EndValue();
    w.EndItem();
    w.EndCase();
}

} // namespace persist_test
