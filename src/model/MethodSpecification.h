// The record through which the class model hands out and takes in the specification of one
// method of one class.
#pragma once

#include <korvane/Export.h>

#include <cstddef>

namespace korvane {

class KoList;

// Override behaviour of a method (and of a class report): how it combines with the same-named
// method of the ancestors.
enum OverrideBehaviour : short {
    kOverrideExtends = 1,     // the ancestors' method runs first, then this class's
    kOverridePrecedes = -1,   // this class's method runs first, then the ancestors'
    kOverrideOverrides = 0,   // only this class's method runs
};

// Method type codes. The keyword is what a method value's "MethodType" holds and what the model
// text uses; the task type is the maker name under which dispatch creates the task.
enum MethodType : short {
    kMethodNone = 0,       // a keyword that is none of the table
    kMethodScript = 1,     // "script"   -> "Script"
    kMethodTable = 2,      // "table"    -> "Table"
    kMethodCOM = 3,        // "COM"      -> no task
    kMethodCORBA = 4,      // "CORBA"    -> no task
    kMethodJava = 5,       // "Java"     -> "Java"
    kMethodPerl = 6,       // "Perl"     -> "Perl"
    kMethodLisp = 7,       // "Lisp"     -> "Lisp"
    kMethodPython = 8,     // "Python"   -> "Python"
    kMethodExcel = 9,      // "Excel"    -> "Excel"
    kMethodCTask = 10,     // "CTask"    -> "CTask"
    kMethodVB = 11,        // "VB"       -> "VB"
    kMethodFunction = 12,  // "Function" -> "Script"
    kMethodRuleSet = 13,   // "RuleSet"  -> "RuleSet"
    kMethodDotNet = 14,    // ".NET"     -> ".NET"
};

// One method specification, a plain record owned by whoever made it.
struct KORVANE_API MethodSpecification {
    static constexpr std::size_t kMethodNameWidth = 254;   // characters of szMethodName
    static constexpr std::size_t kMethodSpecWidth = 511;   // characters of szMethodSpec

    // Texts stored in "OverrideType" (methods and class reports) and "Status".
    static constexpr const char* kTextExtends = "EXTENDS BASE: Call ancestor, then this";
    static constexpr const char* kTextPrecedes = "PRECEDES BASE: Call this, then ancestor";
    static constexpr const char* kTextOverrides = "OVERRIDES BASE: Call this, not ancestor";
    static constexpr const char* kTextEnabled = "Enabled for instances of this class";
    static constexpr const char* kTextDisabled = "Disabled for instances of this class";

    // An empty record: no name, no specification, type 0, override 0, enabled, no parameters.
    MethodSpecification() : nMethodType(0), nOverrideType(0), bEnabled(1), plstParameterList(nullptr) {
        szMethodName[0] = '\0';
        szMethodSpec[0] = '\0';
    }

    char szMethodName[kMethodNameWidth + 1];
    // The specification text, a relative path made absolute against the model's root data path.
    char szMethodSpec[kMethodSpecWidth + 1];
    short nMethodType;
    short nOverrideType;
    short bEnabled;
    // The formal parameters (Parameter*), or null. Owned by whoever built the list, never by the
    // record.
    KoList* plstParameterList;
};

} // namespace korvane
