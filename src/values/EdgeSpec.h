// One step of navigation: which relation to follow and which related node to take.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>

#include <string>
#include <vector>

namespace korvane {

// Relation codes: the low byte is the relation type; the bit 0x100 marks the inbound end (the
// relation seen from its other node).
enum RelationCode : short {
    kRelContains = 1,      // containment: a case's items, an item's variables, a value's sub-values
    kRelCreation = 2,
    kRelOutlets = 4,
    kRelSummary = 8,
    kRelReports = 16,
    kRelReference = 32,    // one kind per supplemental name
    kRelOwns = 64,
    kRelRelation = 128,    // one kind per supplemental name ("Inheritance" for classes)
    kRelInbound = 0x100,
};

// Addressing modes of a step (EdgeSpec::_get_nType).
enum EdgeAddressing : short {
    kEdgeByPosition = 0,   // the step takes the related node at _get_nDX (from 0)
    kEdgeByName = 1,       // the step takes the related node named _get_szName
};

// A step: relation code, addressing mode, the name or position it addresses, and the
// supplemental name that distinguishes relation kinds of types 32 and 128. Counted, so that
// paths can hold their steps; it may also live on the stack.
class KORVANE_API EdgeSpec : public Createable {
public:
    EdgeSpec() = default;
    // A step along `code`; by name when `nType` is kEdgeByName, else by position `nDX`.
    EdgeSpec(short code, short nType, const char* name, long nDX = 0, const char* supplemental = nullptr);
    EdgeSpec(const EdgeSpec& o);
    EdgeSpec& operator=(const EdgeSpec& o);
    ~EdgeSpec() override;

    // Containment step to the node named `name`.
    static EdgeSpec ByName(const char* name, short code = kRelContains);
    // Containment step to the node at position `index` (from 0).
    static EdgeSpec ByPosition(long index, short code = kRelContains);

    // The relation type: the low byte of the code.
    short GetRelationType() const { return static_cast<short>(nRelationType & 0xFF); }
    // The whole code, direction bits included.
    short _get_nRelationType() const { return nRelationType; }
    void _set_nRelationType(short code) { nRelationType = code; }
    short IsInbound() const { return (nRelationType & kRelInbound) ? 1 : 0; }
    // The code of the same relation seen from the other end (the inbound bit toggled).
    static short InverseCode(short code) { return static_cast<short>(code ^ kRelInbound); }

    // Addressing mode: kEdgeByName (1) or any other value (by position).
    short _get_nType() const { return nType; }
    void _set_nType(short type) { nType = type; }
    short IsByName() const { return nType == kEdgeByName ? 1 : 0; }

    const char* _get_szName() const { return strName.c_str(); }
    void _set_szName(const char* name) { strName = name ? name : ""; }
    const char* _get_szSupplemental() const { return strSupplemental.c_str(); }
    void _set_szSupplemental(const char* text) { strSupplemental = text ? text : ""; }
    long _get_nDX() const { return nDX; }
    void _set_nDX(long index) { nDX = index; }

    // ---- relative step text
    // Step text:  NAME {"." NAME | "[" INDEX "]"}  where NAME is a run of letters, digits and the
    // characters _ - ( ) or a double-quoted text (a doubled quote inside stands for one quote),
    // and INDEX a decimal number from 0. Each step is a containment step, by name or by position.
    // Appends the steps to `out`; returns 1, or 0 (and appends nothing) for text that is not of
    // this form. An empty text gives no steps and returns 1.
    static short ScanSteps(const char* text, std::vector<EdgeSpec>& out);
    // Writes the text of a name step as ScanSteps reads it: the name as it is when it is a plain
    // name, else in double quotes.
    static void AppendNameText(std::string& out, const char* name);
    // ".NAME" or "[INDEX]" for a step after the first (only "NAME" when `first`).
    static void AppendStepText(std::string& out, const EdgeSpec& step, bool first);

private:
    short nRelationType = kRelContains;
    short nType = kEdgeByName;
    std::string strName;
    std::string strSupplemental;
    long nDX = 0;
};

} // namespace korvane
