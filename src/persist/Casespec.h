// The case writers: an abstract writer told the structure of a case event by event, the case text
// writer, the reduced case XML writer, and the walk that drives a writer over a whole case.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>
#include <korvane/KoList.h>
#include <korvane/KoString.h>

#include <iosfwd>
#include <string>
#include <unordered_set>
#include <vector>

namespace korvane {

class Case;
class KoItem;
class KoValue;

// Names of the items to write: an empty list means every item. Filled from a comma-separated
// text (Parse). Each entry is a counted KoString the list holds one reference to; a hashed set
// beside the list answers Holds without a scan.
class KORVANE_API CaseItemList {
public:
    CaseItemList() = default;
    CaseItemList(const CaseItemList&) = delete;
    CaseItemList& operator=(const CaseItemList&) = delete;

    // Replaces the entries: the text is split at each ","; every piece is normalised (white space
    // at both ends and one pair of enclosing double quotes removed, KoString::Filter(7)) and
    // added unless it is then empty. Pieces are kept whole. A null or empty text leaves the list
    // empty. A name given twice is held once.
    void Parse(const char* text);
    // Removes every entry, giving back the references.
    void Clear();
    bool IsEmpty() const { return lstNames.IsEmpty() != 0; }
    long Length() const { return lstNames.Length(); }
    // The entry at that position (from 0), or null.
    KoString* GetName(long index) const;
    // True when an entry equals `name` exactly.
    bool Holds(const char* name) const;
    // True when the list is empty or holds `name`: the item of that name is to be written.
    bool Admits(const char* name) const { return IsEmpty() || Holds(name); }
    // The entries in order: KoString objects.
    const KoList& _get_lstNames() const { return lstNames; }

private:
    CrList lstNames;
    std::unordered_set<std::string> setNames;
};

// The writer a case is written through (docs/case-writers.md). It is told, in this order:
// BeginCase; for each item BeginItem, its values, EndItem; EndCase. A value is BeginValue, then
// one SetValue (a scalar) or its sub-values followed by at most one SetSelector (a collection),
// then EndValue. SpecifyRelation may come inside an item.
//
// Calls out of order are reported as assertions (source "Casespec") and the writing goes on.
// The stream is not owned; without one (BeginCase with null) nothing is written.
class KORVANE_API CaseSpecifier : public Createable {
public:
    CaseSpecifier() = default;
    ~CaseSpecifier() override;
    CaseSpecifier(const CaseSpecifier&) = delete;
    CaseSpecifier& operator=(const CaseSpecifier&) = delete;

    // Compact mode of the text writer; 0 after construction.
    void _set_bBinaryMode(short flag) { bBinaryMode = flag; }
    short _get_bBinaryMode() const { return bBinaryMode; }
    // 0 outside items, 1 inside an item, one more for each open value.
    short _get_nIndentationLevel() const { return nIndentationLevel; }
    std::ostream* _get_posA() const { return posA; }

    virtual void BeginCase(std::ostream* out) = 0;
    virtual void EndCase() = 0;
    virtual void BeginItem(const char* name, const char* className) = 0;
    virtual void EndItem() = 0;
    // A null name opens an unnamed value (below item level only).
    virtual void BeginValue(const char* name) = 0;
    virtual void EndValue() = 0;
    virtual void SetSelector(unsigned short selector) = 0;
    virtual void SpecifyRelation(const char* target, const char* relationType, const char* supplemental) = 0;
    // The typed forms format the value and hand it to the four-argument form with its type
    // letter ("S", "D", "F", "L", "N", "C") and status 0; their own status is not used. Units
    // are a text or null (no units).
    virtual void SetValue(const char* text, const char* units = nullptr, char status = 0) = 0;
    virtual void SetValue(double x, const char* units = nullptr, char status = 0) = 0;
    virtual void SetValue(float x, const char* units = nullptr, char status = 0) = 0;
    virtual void SetValue(long n, const char* units = nullptr, char status = 0) = 0;
    virtual void SetValue(short n, const char* units = nullptr, char status = 0) = 0;
    virtual void SetValue(char c, const char* units = nullptr, char status = 0) = 0;
    // Type text, value text as it is to appear, units (or null), status character (0: none).
    virtual void SetValue(const char* type, const char* text, const char* units, char status) = 0;
    // An int is written as a long.
    void SetValue(int n, const char* units = nullptr, char status = 0) { SetValue(static_cast<long>(n), units, status); }

    // ---- the case walk
    // BeginCase(out); each item of the case in its order (only those `items` admits, when
    // given), written with WriteItem; EndCase(). A null case writes the case's frame only.
    void WriteCase(std::ostream* out, Case* pcase, const CaseItemList* items = nullptr);
    // BeginItem(name, class name); each variable in the order of the item's variables
    // dictionary, written with WriteValue; EndItem().
    void WriteItem(KoItem* item);
    // One value and everything below it: BeginValue (null for an empty name), the value's
    // setting by its type (collections: the sub-values in order, then the selector unless it is
    // -1), EndValue. An undefined value is written as the type "Undefined" with an empty text.
    // Nested values are walked without recursion.
    void WriteValue(KoValue* value, const char* name);

    // ---- number texts of the typed forms
    // "%lf" / "%f" text (six decimals) when it reads back to the same number, else the shortest
    // text that does (so 1e-09 is not written as 0.000000). Independent of the locale.
    static std::string FormatDouble(double x);
    static std::string FormatFloat(float x);

protected:
    // Writes the text to the stream, when there is one.
    void Put(const std::string& text);
    void Put(const char* text);
    // One scalar value of the walk.
    void WriteScalar(KoValue* value, const char* units);

    std::ostream* posA = nullptr;
    short nIndentationLevel = 0;
    short bBinaryMode = 0;

private:
    // Writes nIndentationLevel spaces (nothing in the text writer's compact mode).
    virtual void Indent() = 0;
};

// Writes the case text language that the case text reader reads (docs/case-writers.md):
//
//   BEGIN CASE ----...
//   Item "P1" Class Pump
//   {
//    V "Flow"
//    {
//     S D 1.500000 Units "kg/h"
//    }
//   }
//   (empty line)
//   END CASE ----...
//
// Names, texts and units are written in double quotes with a double quote inside doubled; a
// class name that is not a plain word is quoted too. Relations are not written by this writer
// (relation-holding variables are written as their value lists). Compact mode (non-zero
// _set_bBinaryMode) writes items as I<name>C<class>{...} without indentation; the reader does
// not read that form.
class KORVANE_API CSLSpecifier : public CaseSpecifier {
public:
    CSLSpecifier() = default;
    ~CSLSpecifier() override;

    void BeginCase(std::ostream* out) override;
    void EndCase() override;
    void BeginItem(const char* name, const char* className) override;
    void EndItem() override;
    void BeginValue(const char* name) override;
    void EndValue() override;
    void SetSelector(unsigned short selector) override;
    // Writes nothing.
    void SpecifyRelation(const char* target, const char* relationType, const char* supplemental) override;
    void SetValue(const char* text, const char* units = nullptr, char status = 0) override;
    void SetValue(double x, const char* units = nullptr, char status = 0) override;
    void SetValue(float x, const char* units = nullptr, char status = 0) override;
    void SetValue(long n, const char* units = nullptr, char status = 0) override;
    void SetValue(short n, const char* units = nullptr, char status = 0) override;
    void SetValue(char c, const char* units = nullptr, char status = 0) override;
    // "S TYPE TEXT" and " Units \"UNITS\"" when units are given; the text is written as it is
    // (an empty text as ""); the status is not written.
    void SetValue(const char* type, const char* text, const char* units, char status) override;
    using CaseSpecifier::SetValue;

    // Appends `text` in double quotes, a double quote inside doubled.
    static void AppendQuoted(std::string& out, const char* text);

private:
    void Indent() override;
    void AppendIndent(std::string& out) const;
};

// Writes a case XML document in its reduced form (docs/case-writers.md): the document frame,
// Item elements, Value elements with Name, Type, Val, Status and Units attributes, Selector
// elements and, through SpecifyRelation, Relation elements. Every attribute value and text is
// escaped, so an XML reader gives back what was written. The open-tag state lives in the writer.
class KORVANE_API XMLSpecifier : public CaseSpecifier {
public:
    XMLSpecifier() = default;
    ~XMLSpecifier() override;

    void BeginCase(std::ostream* out) override;
    void EndCase() override;
    void BeginItem(const char* name, const char* className) override;
    void EndItem() override;
    void BeginValue(const char* name) override;
    // Throws std::logic_error when no value is open.
    void EndValue() override;
    // A selector of a collection that has no sub-values completes its start tag as a collection
    // first.
    void SetSelector(unsigned short selector) override;
    // Nothing for the target "<empty>" (or none).
    void SpecifyRelation(const char* target, const char* relationType, const char* supplemental) override;
    void SetValue(const char* text, const char* units = nullptr, char status = 0) override;
    void SetValue(double x, const char* units = nullptr, char status = 0) override;
    void SetValue(float x, const char* units = nullptr, char status = 0) override;
    void SetValue(long n, const char* units = nullptr, char status = 0) override;
    void SetValue(short n, const char* units = nullptr, char status = 0) override;
    void SetValue(char c, const char* units = nullptr, char status = 0) override;
    void SetValue(const char* type, const char* text, const char* units, char status) override;
    using CaseSpecifier::SetValue;

    // Number of values open (the has-children flags held).
    std::size_t GetOpenValueCount() const { return stkHasChildren.size(); }
    bool _get_bOpenTag() const { return bOpenTag; }

    // Appends `text` escaped for an attribute value or element text: & < > " ' as entity
    // references, tab and line ends as character references; control characters XML cannot
    // carry are left out, and a byte that is not part of valid UTF-8 is written as the Latin-1
    // character of that code.
    static void AppendEscaped(std::string& out, const char* text);

private:
    void Indent() override;
    void AppendIndent(std::string& out) const;
    // Completes the start tag of the innermost value as a collection, if it is still open.
    void CloseOpenTag(std::string& out);

    // The attributes that follow the type in the open start tag: ` Named="1"` for a value really
    // named "UnNamed" (the name alone stands for an unnamed entry).
    const char* TypeSuffix() const { return bOpenTagNamedUnNamed ? " Named=\"1\"" : ""; }

    bool bOpenTag = false;
    bool bOpenTagNamedUnNamed = false;
    std::vector<char> stkHasChildren;
};

} // namespace korvane
