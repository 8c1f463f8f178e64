// The case text resource.
#include <korvane/CSLResource.h>

#include <korvane/Case.h>
#include <korvane/Exceptions.h>
#include <korvane/FileObject.h>
#include "persist/internal/Parsecsl.h"

#include <fstream>
#include <istream>
#include <string>
#include <ostream>

namespace korvane {

// The type name is set once here; the resource keeps no other state besides its defaults.
CSLResource::CSLResource() { SetResourceType("CSL Resource"); }

CSLResource::~CSLResource() = default;

DataResource* CSLResource::Clone(DataResource*) { return nullptr; }

void CSLResource::_set_pcaseThe(Case* pcase) { pcaseThe = pcase; }

short CSLResource::StreamIn(std::istream& in) {
    // The error fields are cleared first, so a read without error leaves "" and 0 rather than the
    // error of an earlier read.
    strError.Clear();
    nErrorCode = 0;
    nErrorLine = 0;
    strErrorToken.clear();
    // Without a case, 0 is returned before any parser is made, so the error fields stay empty.
    if (!pcaseThe)
        return 0;
    Ref<CSLParser> pcslThis(new CSLParser(pcaseThe.get()));
    KORVANE_FAIL_IF_NIL("CSLResource", pcslThis.get());
    // The resource's priority goes to the parser, so both read at the same priority.
    pcslThis->_set_nLoadPriority(nLoadPriority);
    pcslThis->SetStream(&in);
    short result = pcslThis->ReadCaseFile();
    // The parser's error details are copied only on failure; after a good read they stay cleared.
    if (!result) {
        pcslThis->_get_strError(&strError);
        nErrorCode = pcslThis->_get_nErrorCode();
        nErrorLine = pcslThis->_get_nErrorLine();
        strErrorToken = pcslThis->_get_strErrorToken();
    }
    // Any non-zero parser result becomes 1.
    return result ? 1 : 0;
}

short CSLResource::ReadFile(const char* path) {
    // ReadFile clears the error fields itself because it can fail before StreamIn runs; an open
    // failure then sets only the text, leaving code and line at 0.
    strError.Clear();
    nErrorCode = 0;
    nErrorLine = 0;
    strErrorToken.clear();
    std::string native = NativePath(path);
    std::string why;
    std::ifstream in;
    if (native.empty()) why = "no file name given";
    else if (!OpenRegularFile(native, in, &why)) why = "cannot read '" + native + "': " + why;
    // `why` is set only on failure; a folder, for example, gives "cannot read '<path>': " followed
    // by the opener's reason.
    if (!why.empty()) {
        strError = why.c_str();
        return 0;
    }
    return StreamIn(in);
}

short CSLResource::StreamOut(std::ostream& out) {
    Ref<CSLSpecifier> writer(new CSLSpecifier());
    KORVANE_FAIL_IF_NIL("CSLResource", writer.get());
    // Mode 0 is the normal layout, with BEGIN CASE and END CASE lines and indentation, whatever
    // this resource's own bBinaryMode holds.
    writer->_set_bBinaryMode(0);
    // Without a case nothing is written and the result is still 1.
    if (!pcaseThe)
        return 1;
    writer->WriteCase(&out, pcaseThe.get(), &lstItems);
    // The flush makes buffered write failures show in the stream state before it is tested.
    out.flush();
    return out ? 1 : 0;
}

} // namespace korvane
