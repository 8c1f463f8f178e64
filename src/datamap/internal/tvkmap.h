// The simulator data map: for each operation type of the process simulator, the class of the
// model that stands for it, which of that class's values correspond to which simulator variables
// (given as moniker prefixes), and which values are connections. Read from a small text file;
// the value names and monikers are handed to a simulator interface as automation arrays of
// strings. See docs/simulator-map.md for the text format, the error codes and the ownership rules.
#pragma once

#include <korvane/Createable.h>
#include <korvane/ErrorContainer.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoList.h>
#include <korvane/KoString.h>
#include "datamap/internal/OleAutomation.h"
#include <korvane/ParseableResource.h>

#include <cstddef>
#include <string>

namespace korvane {

// Error codes of the simulator map text. Tokeniser errors (280 to 284) pass through with their
// own codes.
enum SimulatorMapError : short {
    kTvkTextEnded = 215,            // the text ends inside a MapSet header or a variable line
    kTvkNameExpected = 251,         // a name field holds a number, a punctuation character or MapSet
    kTvkConnectionExpected = 252,   // the connection flag of a variable line is not a number
};

// How one simulator operation type maps onto a class of the model: the operation's moniker and
// type, the class name, and the class's values with their simulator moniker prefixes (two
// parallel lists in file order) and the values that are connections.
//
// The lists hold KoString objects, one counted reference each. AddVariableMapping stores copies
// of the texts it is given; the caller keeps its own strings.
class Torvek2KorvaneObjectMapping : public Createable {
public:
    // Characters that the buffer forms of the class name copy (a class name of the model holds
    // at most this many); the buffer must hold one more for the terminating zero.
    static constexpr std::size_t kClassNameWidth = 63;

    Torvek2KorvaneObjectMapping();
    // The three texts are copied; null gives an empty text.
    Torvek2KorvaneObjectMapping(KoString* opMoniker, KoString* opType, const char* className);
    Torvek2KorvaneObjectMapping(const Torvek2KorvaneObjectMapping&) = delete;
    Torvek2KorvaneObjectMapping& operator=(const Torvek2KorvaneObjectMapping&) = delete;
    ~Torvek2KorvaneObjectMapping() override;

    // Empties the operation moniker and type; the class name and the lists stay.
    void Clear();

    // Appends a copy of the value name to the value names and a copy of the moniker prefix to the
    // moniker prefixes; with a non-zero connection flag the value name is also appended to the
    // connection tags. Both strings must be given: a null one is reported as an assertion and
    // nothing is added, so the two lists stay parallel.
    void AddVariableMapping(KoString* valueName, KoString* preMoniker, char connection);

    KoString& _get_strTorvekOpMoniker() { return strTorvekOpMoniker; }
    KoString& _get_strTorvekOpType() { return strTorvekOpType; }
    const KoString& _get_strClassName() const { return strClassName; }
    CrList& _get_crlstConnectionTags() { return crlstConnectionTags; }
    // Read access to the value names and the moniker prefixes (KoString elements, file order).
    CrList& _get_crlstValueNames() { return crlstValueNames; }
    CrList& _get_crlstPreMonikers() { return crlstPreMonikers; }

    // The class name. When `out` is not null, at most kClassNameWidth characters and a
    // terminating zero are copied into it first. Returns the whole stored text.
    const char* _get_szClassName(char* out) const;
    // The same into a buffer of `size` bytes (cut to size - 1 characters; nothing for size 0).
    const char* _get_szClassName(char* out, std::size_t size) const;
    void _get_szClassName(std::string& out) const { out = strClassName.str(); }

    // Fill `out` with a new one-dimensional array of BSTR (VT_ARRAY | VT_BSTR) holding the value
    // names, or the moniker prefixes, in list order. The caller owns the array (VariantClear).
    // `out` is overwritten without being cleared; when the array cannot be made it is left
    // empty (VT_EMPTY).
    void GetVariantOfTags(VARIANT* out);
    void GetVariantOfMonikers(VARIANT* out);

    // Hands the whole mapping over: a new BSTR with the operation moniker through `moniker`, the
    // moniker prefixes through `monikers` and the value names through `tags`. The caller owns the
    // BSTR (SysFreeString) and both arrays (VariantClear). All three pointers must be given: a
    // null one is reported as an assertion and nothing is made. Returns 1 when everything was
    // made; 0 otherwise, with the outputs left empty (null BSTR, VT_EMPTY).
    int ExtractMappingInfoIntoBSTRSandVARIANTS(BSTR* moniker, VARIANT* monikers, VARIANT* tags);

    // The conversion used by the calls above: `out` becomes a VT_ARRAY | VT_BSTR variant holding
    // a BSTR copy of each string of the list, in list order (an element that is not a string
    // becomes an empty BSTR). Returns 1 when the array was made; 0, with `out` empty, when the
    // array or one of its strings could not be made. Keeps no shared state.
    static short GetVariantFromList(CrList& list, VARIANT* out);

private:
    KoString strTorvekOpMoniker;
    KoString strTorvekOpType;
    KoString strClassName;
    CrList crlstValueNames;
    CrList crlstPreMonikers;
    CrList crlstConnectionTags;
};

// The simulator data map: operation type -> Torvek2KorvaneObjectMapping. Read as a resource
// (resource type "TorvekMappings") from its text through StreamIn or ReadMapFile.
//
// The dictionary holds one counted reference to each mapping. An operation type is held once:
// a second MapSet section with a type already held (in the same text or an earlier read) is read
// and checked but not stored, with a comment; the first mapping stays.
//
// Errors: a syntax error throws Exception with its code and the offending token out of
// ScanBuffer (and so out of StreamIn); a text cut short inside a header or a variable line makes
// ScanBuffer return 0. Either way the mappings read before stay, and the error's text, code and
// line are kept (_get_strError, _get_nErrorCode, _get_nErrorLine) until the next read.
class TorvekDataMap : public ParseableResource, public ErrorContainer {
public:
    static constexpr long kSizeHint = 256;

    TorvekDataMap();
    TorvekDataMap(const TorvekDataMap&) = delete;
    TorvekDataMap& operator=(const TorvekDataMap&) = delete;
    ~TorvekDataMap() override;

    // The mappings, keyed by operation type (values are Torvek2KorvaneObjectMapping*). The
    // dictionary is a counting one: entries removed through it give back their reference.
    KoDictionary* _get_pdctTorvek2KorvaneMappings() const { return pdctTorvek2KorvaneMappings.get(); }
    // The mapping stored under the operation type, or null.
    Torvek2KorvaneObjectMapping* RetrieveMapping(const char* opType) const;
    // fn(mapping, arg, association) for each mapping, in the order they were read.
    void ForEach(KoAssocIterFn fn, void* arg);

    // The class of the first mapping whose operation type equals `opType` exactly. On success the
    // class name goes into `out` (when not null; at most kClassNameWidth characters and a zero)
    // and 1 is returned. Otherwise `out` becomes empty, the comments "Unable to map: " and the
    // operation type are logged, and 0 is returned.
    char GetClassnameMapping(KoString* opType, char* out);
    char GetClassnameMapping(const KoString* opType, std::string& out);

    // Reads the text file at `path` (a host path or a stored path with backslashes) through the
    // resource manager. 1 on success; 0 when the file is missing or unreadable, the text is empty
    // or cut short, or has a syntax error (then reported as a comment). The error text says why.
    short ReadMapFile(const char* path);

    // The code and line of the last read's error (0 when it succeeded or the failure was not in
    // the text, such as a missing file).
    short _get_nErrorCode() const { return nErrorCode; }
    int _get_nErrorLine() const { return nErrorLine; }

private:
    friend class TorvekMapReader;

    char ScanBuffer() override;
    // Empties the text and destroys every mapping.
    virtual void Clear();

    // Stores the mapping under its operation type; 0 (no reference taken) when the type is held.
    short StoreMapping(Torvek2KorvaneObjectMapping* mapping);
    const Torvek2KorvaneObjectMapping* FindByType(const KoString& opType) const;
    // FindByType with the reports of GetClassnameMapping for a null or unmapped type.
    const Torvek2KorvaneObjectMapping* LookupClass(const KoString* opType) const;
    void SetError(short code, int line, const std::string& text);

    Ref<CrDictionary> pdctTorvek2KorvaneMappings;
    short nErrorCode = 0;
    int nErrorLine = 0;
};

} // namespace korvane
