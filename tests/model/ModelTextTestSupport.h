// Helpers of the model text tests: reading a text into a model, writing a model to a text,
// catching the reader's error, and reading a method specification.
#pragma once

#include <korvane/Exception.h>
#include <korvane/Koitem.h>
#include <korvane/KoList.h>
#include <korvane/KoValue.h>
#include <korvane/Parameter.h>
#include <korvane/model.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace model_text_test {

using namespace korvane;

inline short ReadText(Model& m, const std::string& text) {
    std::istringstream in(text);
    return m.StreamIn(in);
}

inline std::string WriteText(Model& m) {
    std::ostringstream out;
    EXPECT_EQ(m.StreamOut(out), 1);
    return out.str();
}

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string Fixture(const char* name) { return FileText(std::string(KORVANE_TEST_DATA) + "/model/" + name); }

// What a failed read threw.
struct ReadError {
    bool thrown = false;
    short code = 0;
    bool hasToken = false;
    std::string token;
    int line = 0;
    std::string text;
};

inline ReadError ReadFailure(Model& m, const std::string& text) {
    ReadError r;
    try {
        ReadText(m, text);
    } catch (const Exception& e) {
        r.thrown = true;
        r.code = e._get_nException();
        r.hasToken = e.HasToken();
        r.token = e._get_strToken();
        r.line = e._get_nLine();
        r.text = e._get_strText();
    }
    return r;
}

// The method's specification as the model hands it out; `found` is the result.
struct Method {
    short found = 0;
    MethodSpecification spec;
    std::string comment;
};

inline Method GetMethod(Model& m, const char* cls, const char* name) {
    Method r;
    r.found = m.GetMethodSpecification(cls, name, &r.spec);
    Model::METHGetComment(Model::MITGetMethod(m.GetMetaItem(cls), name), r.comment);
    return r;
}

inline const Parameter* ParameterAt(const MethodSpecification& spec, long i) {
    return spec.plstParameterList ? static_cast<const Parameter*>(spec.plstParameterList->RetrieveIDX(i)) : nullptr;
}

inline std::string Bases(Model& m, const char* cls) {
    std::string out;
    m.GetBaseClassList(m.GetMetaItem(cls), 0, out);
    return out;
}

inline std::string Phases(Model& m) {
    std::string out;
    m.GetPhaseList(out);
    return out;
}

inline std::string Classes(Model& m) {
    std::string out;
    m.GetClassList(out);
    return out;
}

// The value of a report of the class, by kind word and description.
inline KoValue* Report(Model& m, const char* cls, const char* kind, const char* description) {
    KoItem* mi = m.GetMetaItem(cls);
    KoValue* reports = mi ? mi->GetVariable("Reports") : nullptr;
    KoValue* k = reports ? reports->GetSubvalueByName(kind) : nullptr;
    return k ? k->GetSubvalueByName(description) : nullptr;
}

inline std::string Sub(KoValue* v, const char* name) {
    KoValue* s = v ? v->GetSubvalueByName(name) : nullptr;
    return s ? s->GetAsString() : std::string("<absent>");
}

} // namespace model_text_test
