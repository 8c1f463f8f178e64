// Typed values and value trees.
#pragma once

#include <korvane/Export.h>

#include <korvane/EdgeSpec.h>
#include <korvane/KoString.h>
#include <korvane/Navigable.h>
#include <korvane/SmallBlocks.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class Moniker;
namespace bytestream {
class Writer;
class Reader;
class Cursor;
}

// Value type codes.
enum ValueType : short {
    kValUndefined = 0,
    kValChar = 1,
    kValShort = 4,
    kValLong = 8,
    kValFloat = 16,
    kValDouble = 32,
    kValString = 64,
    kValCollection = static_cast<short>(0x8000),
};

// Text format argument of GetAsString: every format gives the plain text form described in
// docs/values.md; 6 is the one the library passes.
constexpr short kValFormatText = 6;
// Most characters GetDisplayString(char*, ...) writes, the terminating zero not counted.
constexpr std::size_t kValDisplayWidth = 511;

// Callbacks over sub-values: fn(subvalue, arg); a condition returns non-zero for a hit.
using KoValueIterFn = void (*)(void* subvalue, void* arg);
using KoValueCondFn = int (*)(void* subvalue, void* arg);

// A named node of a value tree: a typed scalar (char, short, long, float, double, string), an
// undefined value, or a collection of sub-values. It carries units, a purpose, a lock status, a
// selector (-1 unset), lower and upper bounds, two flags (relation encoder, undefined state may
// not be assumed) and a link to its parent. See docs/values.md for the text and stream forms.
//
// Ownership: a value holds one reference to each of its sub-values, to its units and purpose
// strings and to its bounds, and gives each back when it is removed or replaced and when the
// value is destroyed. A value added to a second parent keeps its first parent.
//
// Sub-values are ordered (positions from 0); names need not be unique, and a lookup by name
// takes the first sub-value of that name. Larger collections keep hashed indexes beside the list
// (by name, and by text once looked up by text), kept right under every change, so lookups and
// removals of known sub-values do not scan (docs/values.md). Adding a sub-value to a value that is not a collection
// makes it one (its scalar is dropped); setting a scalar on a collection drops its sub-values
// and its selector.
//
// Navigation: GetClass is 3 (kClassValue) and GetSubClass the type code. The containment
// relation (type 1) leads to the sub-values. Other relation codes lead to the relations
// recorded with AddPseudoRelation, whose target names are resolved by name in the containment
// of the navigation context (the nearest one set on the value or on one of its parents).
class KORVANE_API KoValue : public Navigable {
public:
    KoValue();
    explicit KoValue(const char* name);
    // Deep copy: type, data, name, units, purpose, lock status, selector, bounds, flags,
    // relations and copies of all sub-values. The copy has no parent and no navigation context.
    KoValue(const KoValue& o);
    // Replaces everything but the name, the parent and the navigation context by a deep copy.
    KoValue& operator=(const KoValue& o);
    ~KoValue() override;

    // Makes a deep copy; reports through FailIfNIL (source "kovalue") when memory runs out.
    static KoValue* MakeCopy(const KoValue& o);

    // Values come from a pool of equal blocks (docs/values.md); null when memory runs out.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p, std::size_t size) noexcept;

    // ---- type
    short _get_nDataType() const { return nDataType; }
    // Same as SetType.
    short _set_nDataType(short type) { return SetType(type); }
    // Changes the type, converting the data: numbers convert to one another (reals to integers
    // truncate and saturate), numbers to text and text to numbers (text that is no number gives
    // 0), anything to undefined clears the data; to a collection the scalar is dropped; from a
    // collection the sub-values are dropped and the scalar starts at 0 or "". Returns 1, or 0
    // (and changes nothing) for a code that is not a value type code.
    short SetType(short type);
    // 0: 1 when the value is undefined. Otherwise 1 when the type shares a bit with `mask`.
    short MatchType(short mask) const;
    static short IsValidType(short type);
    short IsCollection() const { return nDataType == kValCollection ? 1 : 0; }
    short IsNumeric() const;
    short IsUndefined() const { return nDataType == kValUndefined ? 1 : 0; }
    // Makes the value undefined: no data, no sub-values (a collection's selector goes back to
    // -1). Units, purpose, bounds stay.
    void SetUndefined();
    // Makes the value a collection. With `bKeepScalar` non-zero a scalar the value held becomes
    // its first sub-value (unnamed); otherwise it is dropped. A value that is a collection
    // already keeps its sub-values. Then the selector is set to `nSelector`. Returns 1.
    short PromoteToCollection(short bKeepScalar = 0, short nSelector = -1);

    // ---- setting. The second argument `bKeepType`: 0 makes the value of the argument's type;
    // non-zero keeps a numeric value's type and converts the number to it.
    short Set(char c, short bKeepType = 0);
    short Set(short n, short bKeepType = 0);
    short Set(int n, short bKeepType = 0);           // as long
    short Set(long n, short bKeepType = 0);
    short Set(float x, short bKeepType = 0);
    short Set(double x, short bKeepType = 0);
    short Set(const char* text);                      // string; null gives ""
    short Set(const std::string& text);
    short Set(const KoString& text) { return Set(text.str()); }
    // Takes type, data, sub-values (copies), units and selector from `source`, and its purpose
    // when it has one. Name, parent, lock status, bounds, flags and relations stay. A value set
    // from itself or from one of its own sub-values is copied safely.
    short Set(const KoValue& source);
    short Set(const KoValue* source) { return source ? Set(*source) : 0; }
    // A flag as the short 0 or 1.
    short SetBool(char flag);
    // Sets the value from text. `nType` non-zero first gives the value that type. A numeric value
    // reads the text as its number (white space at the ends aside); a string takes the text as
    // it is; a char takes its first character; an undefined value becomes a long for an integer
    // text, a double for a real text and a string otherwise. Text that is not a number of a
    // numeric type: with `bForce` 0 the value is left unchanged and 0 returned; with `bForce`
    // non-zero the value becomes a string holding the text. A collection takes the text as a
    // string (its sub-values are dropped). Returns 1 when the value was set.
    short SetFromString(const char* text, short nType = 0, short bForce = 0);

    // ---- getting. Numbers convert between one another; a string holding a number (white space
    // at the ends aside) gives that number; anything else gives 0. `pbOk`, when not null,
    // receives 1 when the value could be read as a number of that kind, else 0.
    char GetAsChar(short* pbOk = nullptr) const;
    short GetAsShort(short* pbOk = nullptr) const;
    long GetAsLong(short* pbOk = nullptr) const;
    float GetAsFloat(short* pbOk = nullptr) const;
    double GetAsDouble(short* pbOk = nullptr) const;
    // Non-zero numbers, and the texts "1", "true", "yes" (any case), give 1.
    char GetAsBool() const;
    // The same readers under the names the case writers use.
    char FetchChar(short* pbOk = nullptr) const { return GetAsChar(pbOk); }
    short FetchShort(short* pbOk = nullptr) const { return GetAsShort(pbOk); }
    long FetchLong(short* pbOk = nullptr) const { return GetAsLong(pbOk); }
    float FetchFloat(short* pbOk = nullptr) const { return GetAsFloat(pbOk); }
    double FetchDouble(short* pbOk = nullptr) const { return GetAsDouble(pbOk); }
    // The text of a string value, valid until the value changes; "" for other types.
    const char* FetchStringPointer() const;

    // ---- text form: integers in decimal, a char as its character, floats and doubles in the
    // shortest text that reads back to the same number, strings as they are, undefined values and
    // collections as "". Every format gives this form.
    // Writes the whole text into `buffer`: the caller's buffer must hold it (GetTextLength() + 1
    // bytes). Returns 1.
    short GetAsString(char* buffer, short format = kValFormatText) const;
    // Writes at most size - 1 characters and the zero; returns 1 when the whole text fitted.
    short GetAsString(char* buffer, short format, std::size_t size) const;
    std::string GetAsString(short format = kValFormatText) const;
    void GetAsString(std::string& out, short format = kValFormatText) const;
    void GetAsString(KoString& out, short format = kValFormatText) const;
    std::size_t GetTextLength() const;
    // Display text: the text form followed by a space and the units when the value has units; an
    // undefined value gives "<undefined>"; a collection gives "{" and the display texts of its
    // sub-values (each "name=" first when it has a name) separated by ", " and "}". `format` is
    // reserved (null). The char* form writes at most 511 characters and the zero (the buffer
    // must hold 512 bytes) and returns 1 when the whole text fitted.
    short GetDisplayString(char* buffer, const char* format) const;
    std::string GetDisplayString() const;

    // ---- comparing. Numbers compare by value whatever their types; strings by text; a string
    // and a number by number when the string reads as one, else by text form. Undefined values
    // are equivalent only to undefined values and neither greater nor less than anything.
    // Collections are equivalent when they hold equivalent sub-values of equal names in the same
    // order. Units, purpose and the other attributes are not compared.
    short IsEquivalentTo(const KoValue& o) const;
    short IsEquivalentTo(const KoValue* o) const { return o ? IsEquivalentTo(*o) : 0; }
    short IsGreaterThan(const KoValue& o) const;
    short IsLessThan(const KoValue& o) const;
    short IsGreaterThan(const KoValue* o) const { return o ? IsGreaterThan(*o) : 0; }
    short IsLessThan(const KoValue* o) const { return o ? IsLessThan(*o) : 0; }
    // Matching against a plain number or text: a number matches a numeric value (or a string
    // that reads as that number) of equal value; a text matches a string of equal text, or a
    // numeric value when the text reads as an equal number. Null text matches nothing.
    short Match(const char* text) const;
    short Match(const std::string& text) const { return Match(text.c_str()); }
    short Match(short n) const { return Match(static_cast<double>(n)); }
    short Match(int n) const { return Match(static_cast<double>(n)); }
    short Match(long n) const;
    short Match(float x) const { return Match(static_cast<double>(x)); }
    short Match(double x) const;

    // ---- arithmetic
    // Adds `o` to this value: an undefined value takes a copy of `o`'s type and data; numbers
    // add, the result taking the wider of the two types (char < short < long < float < double);
    // strings append the other's text form; a collection on the right adds each of its
    // sub-values in turn; a collection on the left is not changed; a number plus a string that
    // does not read as a number is not changed.
    KoValue& operator+=(const KoValue& o);

    // ---- units, purpose, bounds (each a counted object the value holds one reference to)
    // The units, or null when the value has none.
    KoString* _get_punstrUnits() const { return pAttributes ? pAttributes->units : nullptr; }
    // Takes a reference to `units` and gives back the old one; null removes the units.
    void _set_punstrUnits(KoString* units);
    // The units' text ("" without units).
    const char* _get_szUnits() const;
    // Gives the value the units `text` (a new string; null or "" removes them). With
    // `bKeepExisting` non-zero a value that has units keeps them. With `bSubvalues` non-zero every
    // sub-value, at every depth, is given the same units. Returns 1.
    short AssignUnits(const char* text, short bKeepExisting = 0, short bSubvalues = 0);
    KoString* _get_pstrPurpose() const { return pAttributes ? pAttributes->purpose : nullptr; }
    void _set_pstrPurpose(KoString* purpose);
    const char* _get_szPurpose() const;
    void SetPurpose(const char* text);   // a new string; null removes the purpose
    KoValue* _get_pvalLowerBound() const { return pAttributes ? pAttributes->lower : nullptr; }
    KoValue* _get_pvalUpperBound() const { return pAttributes ? pAttributes->upper : nullptr; }
    // Take a reference to the bound and give back the old one; null removes the bound.
    void _set_pvalLowerBound(KoValue* bound);
    void _set_pvalUpperBound(KoValue* bound);

    // ---- status
    // Lock status: a number the value keeps for its holders (1: set by the library, not to be
    // edited by a person). It does not keep the value from being set.
    short _get_nLockStatus() const { return nLockStatus; }
    void _set_nLockStatus(short status) { nLockStatus = status; }
    // Selector: the position of the selected sub-value, -1 when none is selected.
    short _get_nSelector() const { return nSelector; }
    // Stores the selector. With `bPromote` non-zero a value that is not a collection becomes an
    // (empty) collection first, so a selector read before any entry of a list keeps the list.
    // The selector is not checked against the number of sub-values. Returns 1.
    short _set_nSelector(short selector, short bPromote = 0);
    // The selected sub-value; the value itself when it has no selector or the selector is
    // beyond its sub-values.
    KoValue* GetSelection();
    char _get_bRelationEncoder() const { return bRelationEncoder; }
    void _set_bRelationEncoder(char flag) { bRelationEncoder = flag ? 1 : 0; }
    char _get_bCannotAssumeUndefinedState() const { return bCannotAssumeUndefined; }
    void _set_bCannotAssumeUndefinedState(char flag) { bCannotAssumeUndefined = flag ? 1 : 0; }
    char _get_bCannotAssumeUndefined() const { return bCannotAssumeUndefined; }
    void _set_bCannotAssumeUndefined(char flag) { bCannotAssumeUndefined = flag ? 1 : 0; }
    // Model data: a value of a class model (a meta-item's variable, or anything below one). Only
    // changes of model data move the change count that the model's caches watch
    // (ChangeGeneration.h), so that the data of a case can change freely without emptying them.
    // Marking marks the value, its bounds and every value below it; sub-values added later to a
    // marked value are marked as they come. A mark stays with the value.
    char _get_bModelData() const { return bModelData; }
    void MarkModelData();

    // ---- place in the tree
    KoValue* _get_pvalParent() const { return Parent(); }
    // Position among the parent's sub-values (from 0), or -1 without a parent.
    long GetPosition() const;
    // Depth below the root value (0 for a value without parent).
    long GetDepth() const;
    KoValue* GetRootValue();
    // Path from the root value: the root's name, then ".NAME" for each named level (in quotes
    // when the name is not plain) or "[INDEX]" for an unnamed level or one that an earlier
    // sibling of the same name would hide. GetSubvalue(path without its first name) on the root
    // leads back here.
    std::string GetPath() const;
    void GetPath(KoString* out) const;
    // Navigation context: the node whose containment resolves relation targets (a case). Not a
    // counted reference. Null here means: ask the parent.
    Navigable* _get_pnvgContext() const;
    void _set_pnvgContext(Navigable* context);

    // ---- sub-values
    long GetSubvalueCount() const { return pList ? static_cast<long>(pList->slots.size() - pList->nHoles) : 0; }
    // By position (from 0) or by name (the first of that name); null when absent.
    KoValue* GetSubvalueByIndex(long index) const;
    KoValue* GetSubvalueByName(const char* name) const;
    // The first sub-value whose text is `text`: a string's characters up to its first zero
    // character, the text form (GetAsString) of any other value, so undefined values and
    // collections have the text "". Null when none has it, or for a null text.
    KoValue* FindSubvalueByText(const char* text) const;
    // By a path below this value: the steps of the moniker after its variable step (this value
    // itself when it has none), or a text sub-path as EdgeSpec::ScanSteps reads it ("a.b[2]";
    // every step below this value). Null when a step finds nothing.
    KoValue* GetSubvalue(const Moniker* path) const;
    KoValue* GetSubvalue(const char* subPath) const;
    KoValue* GetSubvalue(const std::vector<EdgeSpec>& steps, std::size_t first = 0) const;

    // Adds a sub-value at the end and returns it. A non-null `name` names it. With `bReplace`
    // non-zero and a name given, the first sub-value of that name is removed first.
    // The value form takes a reference to `value` (a null name keeps the value's own name); it
    // refuses (null result) a null value, the value itself, and a value that holds this one.
    KoValue* AddSubvalue(KoValue* value, const char* name = nullptr, short bReplace = 0);
    KoValue* AddSubvalue(const char* text, const char* name = nullptr, short bReplace = 0);
    KoValue* AddSubvalue(double x, const char* name = nullptr, short bReplace = 0);
    KoValue* AddSubvalue(float x, const char* name = nullptr, short bReplace = 0);
    KoValue* AddSubvalue(long n, const char* name = nullptr, short bReplace = 0);
    KoValue* AddSubvalue(int n, const char* name = nullptr, short bReplace = 0);   // as long
    KoValue* AddSubvalue(short n, const char* name = nullptr, short bReplace = 0);
    // An undefined sub-value.
    KoValue* AddEmptySubvalue(const char* name = nullptr);
    // The first sub-value named `name`, or a new undefined one of that name added at the end.
    KoValue* InternSubvalue(const char* name);
    // The sub-value a path leads to, made where missing: a by-name step interns, a by-position
    // step takes the existing sub-value or, at exactly the next free position, adds one. Null
    // when a position beyond that is asked for.
    KoValue* InternSubvalue(const Moniker* path);
    KoValue* InternSubvalueByPath(const char* subPath);
    KoValue* InternSubvalue(const std::vector<EdgeSpec>& steps, std::size_t first = 0);

    // Removing gives back this value's reference to the sub-value. Each returns 1 when one was
    // removed, else 0.
    short DeleteValue(KoValue* subvalue);
    short DeleteNamedValue(const char* name);   // the first of that name
    short DeleteSubvalueByIndex(long index);
    // The sub-value a path leads to (removed from its own parent).
    short DeleteSubvalue(const Moniker* path);
    short DeleteSubvalue(const char* subPath);
    void DeleteAllSubvalues();

    // Walks. Each visits the sub-values held when it starts, in order, whatever the callback
    // does to this value's sub-values meanwhile (entries it removes that are still to come are
    // visited all the same, entries it adds are not). The walk runs over the list itself and
    // takes a copy of the entries still to come only when the callback changes them.
    void ForEach(KoValueIterFn fn, void* arg);
    using Navigable::ForEach;
    KoValue* FirstSubvalueThat(KoValueCondFn cond, void* arg);
    // Cursor over the sub-values (one per value, shared with the containment relation walk).
    // Removing sub-values during the walk keeps the cursor on the entries that follow.
    KoValue* GetFirstSubvalue();
    KoValue* GetNextSubvalue();

    // ---- relations other than containment
    // Records a relation to the node named `targetName` under the edge's code and supplemental
    // name (by name: the entry named like the edge replaces an earlier one of that name; for
    // type 8 a target is listed once). Type 1 is refused (0). Returns 1.
    short AddPseudoRelation(const char* targetName, EdgeSpec* edge);
    // Number of recorded relations (all codes).
    long GetPseudoRelationCount() const { return pAttributes ? static_cast<long>(pAttributes->relations.size()) : 0; }

    // ---- navigation (Navigable)
    short AddRelation(Navigable* target, EdgeSpec* edge) override;
    short RemoveRelation(Navigable* target, EdgeSpec* edge) override;
    short RemoveRelation(EdgeSpec* edge) override;
    Navigable* TraverseRelation(EdgeSpec* edge) override;
    short GetRelatedNodeCount(short code, const char* supplemental) override;
    Navigable* GetFirstRelatedNode(short code, const char* supplemental) override;
    Navigable* GetNextRelatedNode() override;
    short GetClass() override { return kClassValue; }
    long GetSubClass() override { return nDataType; }
    Navigable* CreateInstance() override;
    Navigable* GetRoot() override { return GetRootValue(); }
    Navigable* TraverseStep(void* node, EdgeSpec* edge) override;
    Navigable* CreateNode(void* node, EdgeSpec* edge) override;

    // ---- byte-stream form (docs/values.md). Reading replaces everything but the parent and the
    // navigation context, and changes nothing when the record is bad: Exception 402 for a bad
    // marker, a record cut short, an unknown type code or nesting deeper than 255 levels, 401 for
    // an unknown version. Writing a tree nested deeper than 255 levels throws 402 and writes
    // nothing of the record.
    // ---- for holders that keep plain scalars in a form of their own (an item's variables)
    // True when the value has nothing but its name, type, data and lock status: a scalar or
    // undefined, without units, purpose, bounds, relations, sub-values, selector, flags, holders
    // or navigation context, and not in a walk or a text change.
    bool IsPlainScalar() const noexcept;
    // The characters of a string value, zero characters included; empty for other types. Valid
    // until the value changes.
    std::string_view TextView() const noexcept;
    // A plain scalar apart from any value: a type code that is no collection, and its number or
    // text.
    struct Plain {
        short type = kValUndefined;
        union Number {
            char c;
            short s;
            long l;
            float f;
            double d;
        };
        Number n{};
        std::string_view text;   // a string's characters
    };
    // When the next record of `in` is a value record of a plain scalar that lies whole in what
    // the stream has read ahead: takes it, gives its scalar and lock status (the name in the
    // record is passed over; `out.text` is valid until the next read) and returns true.
    // Otherwise takes nothing and returns false, and ReadFrom reads the record.
    static bool ReadPlainScalar(bytestream::Reader& in, Plain& out, short& lock);
    // When the value is a plain scalar (IsPlainScalar): gives its scalar and lock status
    // (`out.text` valid until the value changes) and returns true.
    bool AsPlain(Plain& out, short& lock) const noexcept;

    void WriteTo(std::ostream& out) const;
    void ReadFrom(std::istream& in);
    // The same through a writer or reader that a larger record (a case's items) shares among its
    // values, so that the stream is called per buffer rather than per value.
    void WriteTo(bytestream::Writer& out) const;
    void ReadFrom(bytestream::Reader& in);

protected:
    void NameChanged(const std::string& oldName) override;

private:
    struct Relation {
        short code;
        std::string supplemental;
        std::string name;
        std::string target;
    };
    class KeyIndex;   // hashed key -> slots of the sub-value list, first slot first
    struct List;        // a collection's list and its bookkeeping (below)
    // One slot of a collection's list that holds this value (a value may be held by several
    // collections, or twice by one).
    // Slots are numbered in 32 bits: Adopt refuses a list that would reach 2^32 slots.
    struct Holding {
        KoValue* holder;
        std::uint32_t slot;
    };
    // A holding seen through references, whether it is the first (kept inline) or one of the
    // attributes' further holdings.
    struct HoldingRef {
        KoValue*& holder;
        std::uint32_t& slot;
    };
    struct Walk;      // a ForEach or FirstSubvalueThat in progress over this value's list
    class TextEdit;   // brackets a change of this value's text for its holders' text indexes

    // A string value's characters, in a record of their own so that values of other types pay
    // nothing for them, or, up to 6 characters, in the scalar itself (KoValueInternal.h). An
    // empty text has neither.
    struct Text;
    union Scalar {
        char c;
        short s;
        long l;
        float f;
        double d;
        Text* text;   // a string's text: its record, or a short text in place (tagged); null for ""
    };
    // A text made ready for a value; its record is freed unless a value takes it.
    class TextHold {
    public:
        TextHold() noexcept { bits.text = nullptr; }
        TextHold(TextHold&& o) noexcept : bits(o.bits) { o.bits.text = nullptr; }
        TextHold& operator=(TextHold&&) = delete;
        ~TextHold() { FreeText(bits); }
        Scalar Release() noexcept {
            Scalar b = bits;
            bits.text = nullptr;
            return b;
        }
        Scalar bits;
    };
    // `chars`, then `more` (throws std::bad_alloc for a record when memory runs out).
    static TextHold MakeText(const char* chars, std::size_t size, const char* more = nullptr, std::size_t nMore = 0);
    static TextHold MakeText(const std::string& s) { return MakeText(s.data(), s.size()); }
    static bool IsShortText(const Scalar& s) noexcept;
    static bool IsSharedText(const Scalar& s) noexcept;
    static Text* RecordOf(const Scalar& s) noexcept;   // the record of a text that has one
    // Frees the record of a string's scalar (none for a short text, a shared one or ""); leaves "".
    static void FreeText(Scalar& s) noexcept;
    // Texts that many values of a model hold alike (its fixed keywords and sentences) share one
    // record each, kept for the life of the process: the scalar of `text`, a short text or a
    // shared record. Only for a small, fixed set of texts: the records are never freed.
    static Scalar SharedText(const char* text);
    // Set(text) through SharedText: the model's class builder sets its fixed texts so.
    void SetSharedText(const char* text);
    friend class MetaItemBuilder;
    // The text of a string value (the whole text, zero characters included).
    const char* TextChars() const noexcept;
    std::size_t TextSize() const noexcept;
    std::string TextString() const { return std::string(TextChars(), TextSize()); }
    // Set(text) for `size` characters (zero characters included).
    void SetText(const char* chars, std::size_t size);
    // Makes the value a string holding `text` (its scalar cleared first; cannot fail).
    void TakeText(TextHold text) noexcept;
    // Type and scalar of `o`, the text copied (may throw before anything changes).
    void CopyScalar(const KoValue& o);

    void ClearScalar() noexcept;
    void DropSubvalues() noexcept;
    void CopyFrom(const KoValue& o, bool withName);
    void Adopt(KoValue* child);
    KoValue* AddOwned(KoValue* fresh, const char* name, short bReplace);
    long IndexOf(const KoValue* child) const;
    bool Holds(const KoValue* v) const;
    // The sub-value list: slots, of which removed ones are left empty (null) until Compact.
    void RemoveSlot(std::size_t slot);
    void Compact();
    void Settle() const;                          // compacts when there are empty slots
    std::size_t PositionOfSlot(std::size_t slot) const;
    long SlotByName(const char* name) const;
    long SlotByText(const char* text) const;
    template <class KeyOf, class Matches>
    long SlotByKey(std::unique_ptr<KeyIndex> List::*which, const char* key, KeyOf keyOf, Matches matches) const;
    void FileSlot(std::size_t slot) noexcept;     // enters a new slot into the indexes
    // The key under which holders' text indexes file this value, and the test that matches it.
    std::string IndexText() const;
    bool HasText(const char* text) const;
    // Holdings of this value.
    void AddHolding(KoValue* holder, std::uint32_t slot);
    // Drops one holding. The parent stays, but for `holder` itself with `bLeaveParent` set, which
    // leaves the value without a parent.
    void DropHolding(const KoValue* holder, std::size_t slot, bool bLeaveParent) noexcept;
    // Moves one holding; a parent that is `holder` becomes `toHolder`.
    void MoveHolding(const KoValue* holder, std::size_t from, KoValue* toHolder, std::size_t to) noexcept;
    // The parent is kept as the first holder, which it nearly always is; only a parent that is
    // not (none while the value is held, or a later holder) is written in the attributes, which
    // exist then, since they list the later holdings.
    KoValue* Parent() const noexcept {
        return pAttributes && pAttributes->bParentApart ? pAttributes->parent : pFirstHolder;
    }
    void SetParent(KoValue* parent) noexcept;
    long FirstSlotIn(const KoValue* holder) const;
    template <class F> void EachHolding(F f);
    void RefileText() noexcept;
    // Walks in progress over this value's list.
    void Unlist(Walk* walk) noexcept;
    void DetachWalks() noexcept;
    Navigable* ResolveTarget(const std::string& name);
    bool RelationMatches(const Relation& r, short code, const char* supplemental) const;
    void SwapContents(KoValue& o);
    void WriteBody(bytestream::Writer& out, int depth) const;
    // Sets this value from a body already checked whole; `fresh`: nothing to clear first.
    void ReadBody(bytestream::Cursor& in, bool fresh);

    // A value keeps the common case inline (type, scalar, name, where it is held) and moves
    // what most values never have into side records made on first use: a string's text longer
    // than 6 characters, the list of a collection, and the rarer attributes. docs/values.md
    // gives the sizes.
    using SlotList = std::vector<KoValue*, SmallBlockAllocator<KoValue*>>;
    struct List {
        SlotList slots;                         // by slot, each holding one reference; null: removed
        std::uint32_t nHoles = 0;               // null slots (fewer than 2^32, as the slots)
        bool bCursorHole = false;               // the current entry was removed
        std::unique_ptr<KeyIndex> nameIndex;    // built by the first name lookup of a larger list
        std::unique_ptr<KeyIndex> textIndex;    // built by the first text lookup of a larger list
        Walk* pWalks = nullptr;                 // innermost walk in progress over `slots`
        long nCursor = -1;                      // slot of the cursor's current sub-value
        List();
        ~List();
        static void* operator new(std::size_t size) { return SmallBlocks::AllocateObject(size); }
        static void operator delete(void* p, std::size_t size) noexcept { SmallBlocks::FreeObject(p, size); }
    };
    struct Attributes {
        KoString* units = nullptr;
        KoString* purpose = nullptr;
        KoValue* lower = nullptr;
        KoValue* upper = nullptr;
        Navigable* context = nullptr;
        std::vector<Holding> moreHoldings;      // holdings after the first
        std::vector<Relation> relations;
        long nRelationCursor = -1;
        short nRelationCode = 0;
        bool bParentApart = false;              // the parent is `parent`, not the first holder
        KoValue* parent = nullptr;
        std::string strRelationSupplemental;
        static void* operator new(std::size_t size) { return SmallBlocks::AllocateObject(size); }
        static void operator delete(void* p, std::size_t size) noexcept { SmallBlocks::FreeObject(p, size); }
    };
    static const SlotList kNoSlots;
    // The slots (empty for a value without a list), and the list made where missing.
    const SlotList& Slots() const { return pList ? pList->slots : kNoSlots; }
    List& MakeList();
    Attributes& MakeAttributes();
    // Takes a reference to `fresh` into an attribute (making the record when needed) and gives
    // back the one it held; a fresh object is freed, not lost, when the record cannot be made.
    template <class T> void SetAttribute(T* Attributes::*field, T* fresh);
    std::size_t Holes() const { return pList ? pList->nHoles : 0; }

    // Laid out without padding: the small fields fill the bytes the base class leaves after its
    // own, up to the scalar (docs/values.md gives the sizes).
    short nDataType = kValUndefined;
    short nLockStatus = 0;
    short nSelector = -1;
    char bRelationEncoder = 0;
    char bCannotAssumeUndefined = 0;
    char bModelData = 0;
    // Open TextEdit brackets: they nest only as the setters call one another on the same value,
    // a few levels deep at most.
    unsigned char nTextEdits = 0;
    std::uint32_t nFirstSlot = 0;               // slot of the first holding
    Scalar data;
    KoValue* pFirstHolder = nullptr;            // where this value is held (first; the others in
                                                // the attributes); mostly its parent too (Parent)
    std::unique_ptr<List> pList;
    std::unique_ptr<Attributes> pAttributes;
};

// Byte-stream operators: WriteTo and ReadFrom.
KORVANE_API std::ostream& operator<<(std::ostream& out, const KoValue& value);
KORVANE_API std::istream& operator>>(std::istream& in, KoValue& value);

} // namespace korvane
