// The model text reader: the tokeniser and the grammar rules of the model text format.
#pragma once

#include <korvane/Scanner.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

class ClassBuilder;
class KoList;
class KoString;
class Model;
class Parameter;
class Token;

// Reads one model text into a model (docs/model-text.md). It owns everything the reading needs
// (the tokeniser, the token looked at last, the class being read and the inheritance pairs
// waiting to be linked) and lets go of it, the caller's text included, when it goes. It builds
// each class through the ClassBuilder the model gives it when it declares the class, and sets the
// class's other attributes, links the classes and adds the phases through the model's own
// operations (AddSummarizer, SetDefaultInstanceName, SetCreateDefaultInstance, SetDontSaveInCase,
// CreateInheritanceRelation, AddPhase).
//
// The grammar rules read from the tokeniser that Read set up and throw Exception (code, offending
// token or none at the end of the text, and a text saying what was expected) on a syntax error.
// Lists are read in loops: no rule recurses per entry.
class ModelTextReader {
public:
    explicit ModelTextReader(Model& model);
    ~ModelTextReader();
    ModelTextReader(const ModelTextReader&) = delete;
    ModelTextReader& operator=(const ModelTextReader&) = delete;

    // Hands `text` to the tokeniser with the format's settings and reads the class section and
    // the phase list. 0 for a null or empty text (nothing is read), else 1. Any exception is
    // reported as "Exception parsing .MDL file." and thrown on. The text must outlive the call.
    char Read(const KoString* text);

    // "Classes" {ClassDeclaration}, then links the recorded inheritance pairs (320 for a base
    // that no class declaration declared).
    void ClassSection();
    // ClassDeclaration while the next token is the keyword class.
    void ClassDeclarations();
    // "class" name [":" ClassAncestry] "{" ClassSpecification "}" ";"
    void ClassDeclaration();
    // "extends" name {"," "extends" name}; records (base, current class) pairs.
    void ClassAncestry();
    // [Attributes] [Reports] [Methods], in this order.
    void ClassSpecification();
    // "attributes:" {Attribute}, "reports:" {Report}, "methods:" {Method}.
    void AttributeList();
    void ReportList();
    void MethodList();
    // One optional clause each: the list when the next token is its keyword.
    void Attributes();
    void Reports();
    void Methods();
    // Param {"," Param}. Each parameter read is added to `into`: a CrList takes its own
    // reference; a plain list receives the parameter with one reference that the list's holder
    // gives back (Release). A null list reads the parameters and drops them. The second argument
    // has no effect. Returns 1.
    int param_list(KoList* into, int flag);
    // [TypeName {"*"}] ["var"] name. 1 with a new parameter stored through `into` (holding one
    // reference for the caller); 0 at the end of the list (next token ")" or none). The second
    // argument has no effect.
    int param(Parameter** into, int flag);
    // "Phases" {name ["," group]} ["*"]
    void PhaseList();

private:
    ClassBuilder& CurrentClass();

    Model& model;
    Scanner scanner;
    Token* ptokCurrent = nullptr;   // the token looked at last (the scanner's)
    // The class being read (cut to Model::kCurrentClassWidth) and where its steps go.
    std::string strCurrentClass;
    std::unique_ptr<ClassBuilder> pCurrentClass;
    // Inheritance pairs (base, derived) recorded while the classes are read, linked after the
    // last one; beside each, the line of the base name, for the error of an undeclared base.
    std::vector<std::pair<std::string, std::string>> lstPendingInheritance;
    std::vector<int> lstPendingInheritanceLines;
};

} // namespace korvane
