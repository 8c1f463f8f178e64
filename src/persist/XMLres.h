// The XML case and model resource: saves a case, or the class model of a case, as an XML document
// and loads a case from such a document.
#pragma once

#include <korvane/Export.h>

#include <korvane/Casespec.h>
#include <korvane/Createable.h>
#include <korvane/DataResource.h>
#include <korvane/KoString.h>

#include <cstddef>
#include <functional>
#include <iosfwd>

namespace korvane {

class Case;

// A resource of type "XML Resource" (docs/xml-resource.md).
//
// Writing: the case document is
//
//   <?xml version = "1.0"?><Document version = "1.0">
//   <DocName>Case</DocName>
//   <Flowsheet>
//   <FshtName>Main</FshtName>
//   <Item Name="P1" Class="Pump">
//      <Relation RelType="Inlets" Target="F1"/>
//      <Value Name="Flow" Type="D" Val="1.5" Units="kg/h" LowerBound="0 |kg/h|" />
//      <Value Name="Ports" Type="COLLECTION" Selector="0">
//         <Value Type="S" Val="A" />
//      </Value>
//   </Item>
//   </Flowsheet>
//   </Document>
//
// one Item element per item (temporary items only with bSaveAllTypesOfItems, only the items of
// the item list when it is not empty), its relations as Relation elements and its variables as
// Value elements. The model document has the same shape with the DocName "Korvane Model" and one
// Item per meta-item of the case's model. Every attribute value is escaped, so what is written
// reads back unchanged.
//
// Reading: BuildCaseFromFile parses the document with XMLReader and drives a CaseBuilder from
// the element callbacks. Failures (a file that cannot be read, malformed XML, values nested
// deeper than CaseBuilder::kMaxOpenValues, an end tag that closes no value) give 0 and an error
// text (_get_strError); items built before the failure stay in the case.
//
// Ownership: the resource holds one reference to its case and one to each name of its item list.
// One load or save at a time per resource; loads of different resources do not share state.
class KORVANE_API XMLResource : public DataResource {
public:
    static constexpr const char* kResourceType = "XML Resource";

    XMLResource();
    explicit XMLResource(Case* pcase);
    ~XMLResource() override;
    XMLResource(const XMLResource&) = delete;
    XMLResource& operator=(const XMLResource&) = delete;

    // ---- DataResource
    // Not supported: null, nothing copied.
    DataResource* Clone(DataResource* dest) override;
    // Reads nothing: 0. Cases are read with BuildCaseFromFile / BuildCaseFromText.
    short StreamIn(std::istream& in) override;
    // Writes the case document. 1; 0 (nothing written) without a case or when the resource type
    // was changed, and 0 when the stream reports a failed write.
    short StreamOut(std::ostream& out) override;

    // ---- writing
    // Writes the model document of the case's model (every meta-item, temporary ones included,
    // whatever the item list). 1; 0 (nothing written) without a case or without a model, and 0
    // when the stream reports a failed write.
    short StreamOutModel(std::ostream& out);
    // Write the document to the file `path` (stored or native form); a non-zero `flag` writes it
    // gzip-compressed. The file is replaced only once the whole document is written. 1 on
    // success; 0 when nothing could be written (see StreamOut, StreamOutModel) or the file could
    // not be written, an existing file then left as it was.
    short SaveCaseToFile(const char* path, short flag);
    short SaveModelToFile(const char* path, short flag);

    // ---- reading
    // Reads a case document from the file `file` (stored or native form; gzip-compressed or
    // plain, whatever `flag`) into the resource's case. With an `itemName`, everything the
    // document holds goes into that one item (made with `className` when the case lacks it), and
    // the document's own Item elements are passed over. Items of the summary classes
    // (IsSummaryClass) are not read. 1 when the whole document was read; 0 otherwise, with the
    // error text, code and line kept (below). Items built before a failure stay in the case.
    short BuildCaseFromFile(const char* file, short flag, const char* itemName, const char* className);
    // The same for a document held in memory.
    short BuildCaseFromText(const char* text, std::size_t length, const char* itemName, const char* className);

    // The error of the last load: "" and 0 after a load without error. The text names the file,
    // the place or the item, and what is wrong. The code is that of the Exception that ended the
    // load (348 for values nested too deep), 0 for a document that could not be read; the line
    // is that of a malformed document (0 when unknown).
    const KoString& _get_strError() const { return strError; }
    const char* _get_strError(KoString* out) const;
    short _get_nErrorCode() const { return nErrorCode; }
    int _get_nErrorLine() const { return nErrorLine; }

    // ---- settings
    // Releases the present case, stores the new one and takes a reference to it.
    void _set_pcaseThe(Case* pcase);
    Case* _get_pcaseThe() const { return pcaseThe.get(); }
    // Load priority; its low byte is the builder's priority. 100 after construction.
    void _set_nLoadPriority(short priority) { nLoadPriority = priority; }
    short _get_nLoadPriority() const { return nLoadPriority; }
    // Non-zero: temporary items are written too. 0 after construction.
    void _set_bSaveAllTypesOfItems(short flag) { bSaveAllTypesOfItems = flag; }
    short _get_bSaveAllTypesOfItems() const { return bSaveAllTypesOfItems; }
    short _get_bSaveAlItems() const { return bSaveAllTypesOfItems; }
    // Rebuilds the item list from a comma-separated text (CaseItemList::Parse); an empty or null
    // text means every item.
    void _set_szItemList(const char* text) { ParseItemList(text); }
    void ParseItemList(const char* text) { lstItems.Parse(text); }
    const CaseItemList& _get_lstItems() const { return lstItems; }

    // 1 when items of the class are passed over by the reader: the 21 summary classes
    // "summarizedByCase", "summarizedByStreams", ... (docs/xml-resource.md).
    static short IsSummaryClass(const char* className);

private:
    struct Load;
    // Whether there is a document to write: a case (and, for the model document, its model).
    bool CanWriteDocument(bool model) const;
    short WriteDocument(std::ostream& out, bool model);
    short SaveToFile(const char* path, short flag, bool model);
    short BuildCase(const char* where, const char* itemName, const char* className,
                    const std::function<short(Load&)>& read);
    void ClearError();

    Ref<Case> pcaseThe;
    short nLoadPriority = 100;
    short bSaveAllTypesOfItems = 0;
    CaseItemList lstItems;
    KoString strError;
    short nErrorCode = 0;
    int nErrorLine = 0;
};

} // namespace korvane
