// The case text resource: reads a case from, and writes a case to, a byte stream in the case text
// language.
#pragma once

#include <korvane/Export.h>

#include <korvane/Casespec.h>
#include <korvane/Createable.h>
#include <korvane/DataResource.h>
#include <korvane/KoString.h>

#include <iosfwd>
#include <string>

namespace korvane {

class Case;

// A resource of type "CSL Resource" (docs/case-writers.md). Reading hands the stream to a
// CSLParser that fills the case; writing runs the case walk with a CSLSpecifier in normal mode,
// limited to the items of the item list when it is not empty.
//
// Ownership: the resource holds one reference to its case and one to each name of its item list.
class KORVANE_API CSLResource : public DataResource {
public:
    CSLResource();
    ~CSLResource() override;
    CSLResource(const CSLResource&) = delete;
    CSLResource& operator=(const CSLResource&) = delete;

    // Not supported: null, nothing copied.
    DataResource* Clone(DataResource* dest) override;
    // Reads the stream as a whole case file into the case (CSLParser::ReadCaseFile): the items,
    // then nothing but white space and one closing line starting with END; a byte order mark at
    // the start is skipped. 1 when it was read without error; 0 without a case (nothing is read)
    // or after an error, whose text, code, line and token are then kept (below). Items read
    // before an error stay in the case.
    short StreamIn(std::istream& in) override;
    // Reads the case file `path` (stored or native form) as StreamIn reads a stream. Only a
    // regular file is opened (a folder, a pipe or a device is refused before it could block).
    // 0 with code 0, line 0 and a text naming the file and the reason when it cannot be read.
    short ReadFile(const char* path);
    // Writes the case (nothing without one). 1, or 0 when the stream reports a failed write.
    short StreamOut(std::ostream& out) override;

    // Releases the present case, stores the new one and takes a reference to it.
    void _set_pcaseThe(Case* pcase);
    Case* _get_pcaseThe() const { return pcaseThe.get(); }
    // Priority handed to the reader (64 after construction).
    void _set_nLoadPriority(char priority) { nLoadPriority = priority; }
    char _get_nLoadPriority() const { return nLoadPriority; }
    // Kept for the callers' sake: the text is always read and written in its normal form.
    void _set_bBinaryMode(short flag) { bBinaryMode = flag; }
    short _get_bBinaryMode() const { return bBinaryMode; }
    // Rebuilds the item list from a comma-separated text (CaseItemList::Parse); an empty or null
    // text means every item.
    void _set_szItemList(const char* text) { ParseItemList(text); }
    void ParseItemList(const char* text) { lstItems.Parse(text); }
    const CaseItemList& _get_lstItems() const { return lstItems; }

    // The error of the last StreamIn: the reader's error text, code and line ("" and 0 after a
    // read without error).
    const KoString& _get_strError() const { return strError; }
    short _get_nErrorCode() const { return nErrorCode; }
    int _get_nErrorLine() const { return nErrorLine; }
    // The text of the token the error names, "" when it names none.
    const std::string& _get_strErrorToken() const { return strErrorToken; }

private:
    Ref<Case> pcaseThe;
    CaseItemList lstItems;
    short bBinaryMode = 0;
    char nLoadPriority = 64;
    KoString strError;
    short nErrorCode = 0;
    int nErrorLine = 0;
    std::string strErrorToken;
};

} // namespace korvane
