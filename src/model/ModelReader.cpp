// The model's entry to the model text reader (ModelTextReader.h): reading a stream, and the
// grammar rules as members of the model.
#include <korvane/model.h>

#include "model/internal/ClassRecipe.h"
#include "model/internal/ModelTextReader.h"
#include <korvane/Exception.h>

#include <istream>

namespace korvane {

short Model::StreamIn(std::istream& in) {
    ClearModel();
    KoString text;
    text.ReadIStream(in);
    // A stream that broke off would leave a cut text, whose errors would mislead.
    if (in.bad())
        throw Exception(kScanReadError, "the input stream reported a read error");
    return ScanBuffer(&text);
}

char Model::ScanBuffer(KoString* text) {
    // The reader lets go of the text, and of all it kept while reading, however the read ends.
    // The recipes read give back the room grown ahead of their steps (a model of thousands of
    // classes would keep it), also those of a read that failed: its classes stay in the model.
    struct Fit {
        Model& m;
        ~Fit() {
            if (!m.pRecipes)
                return;
            try {
                for (auto& named : m.pRecipes->byName)
                    named.second.Fit();
            } catch (...) {
                // Giving room back is a request only; the recipes are whole either way.
            }
        }
    } fit{*this};
    ModelTextReader reader(*this);
    return reader.Read(text);
}

// Each rule runs on a reader without a text (see model.h).
void Model::ClassSection() { ModelTextReader(*this).ClassSection(); }
void Model::ClassDeclarations() { ModelTextReader(*this).ClassDeclarations(); }
void Model::ClassDeclaration() { ModelTextReader(*this).ClassDeclaration(); }
void Model::ClassAncestry() { ModelTextReader(*this).ClassAncestry(); }
void Model::ClassSpecification() { ModelTextReader(*this).ClassSpecification(); }
void Model::AttributeList() { ModelTextReader(*this).AttributeList(); }
void Model::ReportList() { ModelTextReader(*this).ReportList(); }
void Model::MethodList() { ModelTextReader(*this).MethodList(); }
void Model::Attributes() { ModelTextReader(*this).Attributes(); }
void Model::Reports() { ModelTextReader(*this).Reports(); }
void Model::Methods() { ModelTextReader(*this).Methods(); }
int Model::param_list(KoList* into, int flag) { return ModelTextReader(*this).param_list(into, flag); }
int Model::param(Parameter** into, int flag) { return ModelTextReader(*this).param(into, flag); }
void Model::PhaseList() { ModelTextReader(*this).PhaseList(); }

} // namespace korvane
