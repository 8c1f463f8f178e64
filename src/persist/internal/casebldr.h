// The case builder: the one object through which the case readers put what they read into a case.
#pragma once

#include <korvane/Createable.h>
#include <korvane/KoString.h>
#include "base/internal/SharedTexts.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvane {

class Case;
class KoItem;
class KoValue;

// Exception code of the builder: values nested deeper than kMaxOpenValues.
constexpr short kErrNestingTooDeep = 348;
// Exception code of the builder: a value text that the value's numeric type cannot hold (a number
// out of the type's range, or no number at all). The exception's token is the text.
constexpr short kErrValueText = 294;

// Builds items and their variables in a case from the events of a reader: an item starts, a value
// opens, is set, is closed, the case ends. Applies the layering rule of the load priority: every
// item remembers the priority of the load that first filled it (P, 0 for an item never loaded),
// and an existing variable is replaced (P < L), merged with (P = L) or left untouched (P > L) by a
// load of priority L. See docs/case-text.md.
//
// Two ways of building values: nested (BeginValue / SetValue / SetSelector / EndValue), which
// follows a value tree exactly, and flat (StartVariable, ValueName, SupplementValueName,
// UnitString, Purpose, AddValue), which builds a variable as a list of sub-values line by line.
//
// Ownership: the case is not a counted reference (it must outlive the builder). The builder holds
// a counted reference to the current item and to every open value, so nothing it still points at
// can go away under it (a duplicate entry of a relation list is removed while it is still open).
//
// Results: the int and short results are 1 when the call did its work or had nothing to do, 0
// when there is no current item or a required argument is missing; pointer results are null then.
class CaseBuilder : public Createable {
public:
    // Most values open at once; one more raises Exception kErrNestingTooDeep.
    static constexpr std::size_t kMaxOpenValues = 255;
    // Width of the pending texts (value name, units, purpose) of the flat way, the terminating
    // zero not counted. Longer texts are cut, never inside a UTF-8 sequence.
    static constexpr std::size_t kPendingWidth = 255;

    explicit CaseBuilder(Case* pcase);
    ~CaseBuilder() override;
    CaseBuilder(const CaseBuilder&) = delete;
    CaseBuilder& operator=(const CaseBuilder&) = delete;

    // ---- settings
    Case* _get_pcaseThis() const { return pcaseThis; }
    void _set_nCurrentLoadPriority(char priority) { nCurrentLoadPriority = priority; }
    char _get_nCurrentLoadPriority() const { return nCurrentLoadPriority; }
    // Non-zero: every finished item is re-classified by the case to its class name.
    void _set_bReclassifyItems(char flag) { bReclassifyItems = flag; }
    char _get_bReclassifyItems() const { return bReclassifyItems; }
    // Non-zero: from the first StartItem on, no one but this builder adds or removes items of
    // the case (a reader's load, which calls nothing else in between). A load into an empty case
    // then passes over the look-up of an item name the load has not met yet.
    // Setting it starts a new load.
    void _set_bSoleWriter(char flag);

    // ---- items
    // Finishes the previous item and makes the named item current: the case's item of that name
    // (re-initialised with the class name, its variables kept) or a new one. Null without a case
    // or a name.
    KoItem* StartItem(const char* name, const char* className);
    // Finishes the current item (once); the item stays current.
    void EndCase();
    // Gives up the item under construction: the case deletes it, and the builder lets it go.
    void AbortItem();
    // Re-classifies the current item (Case::ReClassifyItem).
    void ReClassifyItem(const char* className);

    // ---- nested values
    // Opens a value: at item level the named variable, deeper a named sub-value of the enclosing
    // value (updated in place) or, for a null name, a new unnamed entry (the first unnamed entry
    // opened inside an enclosing value replaces that value's former entries). A name opened a
    // second time inside one opening of the enclosing value is another entry of that name: the
    // enclosing value's second entry of the name (merged into), or a new one. Returns the value,
    // or null when it is skipped (keep mode, unnamed at item level, inside a skipped value) or
    // there is no current item. Throws Exception kErrNestingTooDeep when kMaxOpenValues values
    // are open already. The value returned is good until it is closed: a new variable of the item
    // is built in a value of the builder's own and given to the item when it closes (as its
    // scalar when it is a plain one, docs/case.md), and a variable the item kept as a scalar is
    // handed back to it then. Look the variable up in the item to keep it.
    KoValue* BeginValue(const char* name);
    // Closes the innermost open value. A value that this load created and that received nothing
    // (no setting, no entry, no selector) is left as an empty collection.
    int EndValue();
    // Sets type, text and units of the innermost open value. Type: "TY_CHAR" 1, "TY_INT" and
    // "TY_SHORT" 4, "TY_LONG" 8, "TY_FLOAT" 16, "TY_DOUBLE" 32, "TY_STRING" 64, any other text
    // starting with "T" 8; otherwise the first letter: "C" 1, "N" 4, "L" 8, "F" 16, "D" 32,
    // "S" 64; otherwise exactly "Undefined" 0 (the text is then ignored); anything else 8.
    // Empty or null units leave the value's units as they are. A text that a numeric type cannot
    // hold (out of its range, such as 40000 for a short or 1e309 for a double, or no number)
    // throws Exception kErrValueText with the text as its token; the value is left undefined.
    // An empty text gives the number 0.
    int SetValue(const char* type, const char* value, const char* units);
    int SetValue(const char* type, const char* value, KoString* units);
    int SetValue(const char* type, const char* value, std::nullptr_t) {
        return SetValue(type, value, static_cast<KoString*>(nullptr));
    }
    int SetValue(double x, const char* units);
    int SetValue(double x, KoString* units);
    int SetValue(double x, std::nullptr_t) { return SetValue(x, static_cast<KoString*>(nullptr)); }
    int SetValue(const char* text);
    int SetValueBool(char flag);
    // BeginValue(name), SetValue(type, text, nullptr) and EndValue() in one call, the way a reader
    // puts a variable that is a plain scalar (for a new variable of the item without a value
    // open: no value is handed out). Returns 0 when no item is current.
    int SetScalarVariable(const char* name, const char* type, const char* text);
    // The selector of the innermost open value (a value that is no collection becomes one).
    int SetSelector(unsigned short index);
    // The innermost open value, or null.
    KoValue* GetConstructedValue() const;

    // ---- flat variables
    // Makes a variable of the current item the target of the flat calls ("Summary" and
    // "Summarizer" get the suffix "_CSL"), empties the pending texts. Replace mode: the variable
    // is made anew holding the short 0; merge mode: the existing or a new variable; keep mode:
    // null, nothing created.
    KoValue* StartVariable(const char* name);
    // Pending name of the next AddValue; SupplementValueName appends to it.
    short ValueName(const char* text);
    short SupplementValueName(const char* text);
    // Units of the innermost open value, or else pending units for the next AddValue.
    short UnitString(const char* text);
    // Purpose of the innermost open value, or else the purpose of the following AddValue calls.
    short Purpose(const char* text);
    // Adds a sub-value holding the number to the flat target, named by `name` (which also
    // becomes the pending name) or else by the pending name; it takes the pending units (which
    // are then emptied) or else the target's units, and the pending purpose.
    KoValue* AddValue(double x, const char* name);
    KoValue* AddValue(long n, const char* name);
    KoValue* AddValue(int n, const char* name) { return AddValue(static_cast<long>(n), name); }

    // ---- relations
    // Append `target` to the current item's "Outlets" / "Inlets" list (whatever the priority).
    short AddOutlet(const char* target, const char* name);
    short AddInlet(const char* target, const char* name);
    // Records a relation of the type named by `relationType` (a relation text such as
    // "Outlets" or "Reference_Out") to `target`: on the flat target or open value when there is
    // one, else on the current item, unless the item's list of such relations holds the target
    // already. 0 for a text that names no relation.
    int SpecifyRelation(const char* target, const char* relationType, const char* supplemental);

    // ---- inspection
    KoItem* _get_pitCurrent() const { return pitCurrent.get(); }
    KoValue* _get_pvalCurrent() const { return pvalCurrent.get(); }
    short _get_nIndentationLevel() const { return nIndentationLevel; }
    // Number of open values (skipped ones included).
    std::size_t GetOpenValueCount() const { return stkValues.size(); }
    const char* _get_szPendingValueName() const { return szPendingValueName; }
    const char* _get_szPendingUnits() const { return szPendingUnits; }
    const char* _get_szPendingPurpose() const { return szPendingPurpose; }

private:
    // Adds a number to the current value, with the pending name, units and purpose.
    template <class Number>
    KoValue* AddNumber(Number x, const char* name);
    enum class Mode { Replace, Merge, Keep };
    // The entries of one name in an open value, in list order.
    using EntriesByName = std::unordered_map<std::string, std::vector<Ref<KoValue>>>;
    struct VariableName;
    // How often each name was opened inside one opening of a value.
    using NameCounts = std::unordered_map<std::string, std::size_t>;
    // One open value.
    struct Frame {
        Ref<KoValue> value;        // null: skipped
        bool fresh = false;        // created by this load when opened
        bool settle = false;       // a variable no one but this load has seen: see EndValue
        // A new variable built in the builder's own value and given to the item at its end
        // (DropOpenValues gives it over as it is when it never ends).
        bool scratch = false;
        // A variable the item kept as a scalar, made anew in replace mode: the item's scalar
        // stays where it is while the new one is built, and goes when it is given (see
        // StoreScratch and FinishItem).
        bool replacing = false;
        // The variable's name, for a new variable (scratch): the entry stays while the frame is
        // open, since names are looked up at item level only, with no value open.
        VariableName* name = nullptr;
        bool filled = false;       // received a setting, an entry or a selector
        bool listCleared = false;  // its former unnamed entries were dropped
        // Made when a name is first opened inside this opening of the value (most values open
        // none).
        std::unique_ptr<NameCounts> namesOpened;
        // The value's named entries, gathered when a name is opened a second time.
        std::unique_ptr<EntriesByName> entries;
    };

    // What the builder knows of a variable name, found once per variable: its hash (the one
    // SharedTexts files it under), whether it names a relation holder, and a value named so
    // for new variables (see Scratch). Kept for the names met last, by hash.
    struct VariableName {
        VariableName() = default;
        VariableName(const VariableName&) = delete;
        VariableName& operator=(const VariableName&) = delete;
        ~VariableName() { SharedTexts::Release(shared); }
        std::string text;
        const KoString* shared = nullptr;   // the text as SharedTexts keeps it, held here
        std::size_t hash = 0;
        bool known = false;
        bool relation = false;     // KoItem::IsRelationEncoder
        bool relationList = false; // "Inlets" or "Outlets"
        bool itemOwn = false;      // "Name" or "ClassName", which every item holds from its start
        Ref<KoValue> scratch;      // see Scratch
    };
    static constexpr std::size_t kNameCache = 64;   // a power of two
    static constexpr std::size_t kNameWays = 4;

    Mode CurrentMode() const;
    void FinishItem();
    // True when the case surely holds no item whose name has the hash `hash` (SharedTexts::Hash),
    // so that the look-up of the name among the case's items is passed over.
    bool SurelyNewItem(std::size_t hash);
    // Notes the item this load added under the name of that hash.
    void NoteNewItem(const char* name, std::size_t hash, KoItem* item);

    void ClearOpenValues();
    // Empties the stack of open values; a new variable still open goes to the item as it is.
    void DropOpenValues();
    // What the builder knows of the variable name `name` (not null).
    VariableName& NameOf(const char* name);
    // The builder's own value for a new variable of that name: named so, otherwise as new. A
    // value kept per name, so that most new variables need no renaming.
    KoValue* Scratch(VariableName& name);
    // How BeginValue opens a variable of the item: New, a new one the item will keep as a scalar
    // (built in the builder's own value); Replacing, a scalar of the item made anew (likewise);
    // Other, through the item. `listed`: the name may be in setReplaced already.
    struct Route {
        enum Way { New, Replacing, Other } way = Other;
        bool keepsScalar = false;
        bool listed = true;
    };
    Route RouteOf(VariableName& var, const char* name);
    // Notes `name` among the variables this item's load has made. `listed`: it may be noted
    // already.
    void NoteReplaced(const VariableName& name, bool listed) {
        if (listed) setReplaced.Insert(name.text, name.hash);
        else setReplaced.InsertNew(name.text, name.hash);
    }
    // Opens the new variable `name` in the builder's own value (see Scratch). `listed`: the
    // name may be in setReplaced already.
    KoValue* OpenScratch(Frame& frame, VariableName& name, bool replacing, bool listed);
    // Gives the item the new variable built in the builder's own value: its scalar when it is a
    // plain one, else the value itself. A replacing frame's former variable goes first.
    void StoreScratch(Frame& frame);
    // The value on top of the stack (null when empty or skipped); marks it filled.
    KoValue* TopForSetting();
    // Opens the entry `name` of the value of `parent`: the first time in this opening the value's
    // entry of that name (or a new one), the n-th time its n-th entry of that name (or a new one).
    // Sets `fresh` when the entry is new.
    KoValue* OpenNamedEntry(Frame& parent, const char* name, bool& fresh);
    // Variable `name` of the current item made anew, empty; remembered as replaced.
    KoValue* ReplaceVariable(const std::string& name, std::size_t hash);
    // True when the variable was already made anew since the item started.
    bool WasReplaced(std::string_view name, std::size_t hash) const { return setReplaced.Has(name, hash); }
    short AddRelationEntry(const char* listName, const char* target, const char* name);
    static void CopyPending(char* dest, const char* text, std::size_t offset);

    Ref<KoItem> pitCurrent;
    Ref<KoValue> pvalCurrent;
    Case* pcaseThis;
    short nIndentationLevel = 0;
    char nCurrentLoadPriority = 64;
    char bReclassifyItems = 0;
    bool bItemFinished = true;
    char bSoleWriter = 0;
    std::vector<Frame> stkValues;
    // Emptied name counts of closed values, for the next ones.
    static constexpr std::size_t kSpareCounts = 8;
    std::vector<std::unique_ptr<NameCounts>> vecSpareCounts;
    // A set of names that allocates nothing for the few of one item: their hashes compared along
    // a list up to kFew names, a hashed set beyond (so that an item of many variables stays
    // linear). The caller gives each name's hash (SharedTexts::Hash), found once per variable.
    class NameSet {
    public:
        bool Has(std::string_view name, std::size_t hash) const;
        void Insert(std::string_view name, std::size_t hash);
        // For a name the set does not hold.
        void InsertNew(std::string_view name, std::size_t hash);
        void Clear();

    private:
        static constexpr std::size_t kFew = 16;
        // A name of up to kShort bytes is kept in the entry itself.
        static constexpr std::size_t kShort = 22;
        struct Entry {
            std::size_t hash = 0;
            unsigned char size = 0;   // kShort + 1: the name is in `large`
            char small[kShort];
            std::string large;
            std::string_view Name() const {
                return size <= kShort ? std::string_view(small, size) : std::string_view(large);
            }
            void Assign(std::string_view name, std::size_t h);
        };
        std::vector<Entry> few;     // the first nFew in use; their storage is kept from item to item
        std::size_t nFew = 0;
        // One bit per hash of the few (a clear bit: not among them).
        std::uint64_t bits = 0;
        static std::uint64_t BitOf(std::size_t hash) { return std::uint64_t(1) << ((hash ^ (hash >> 29)) & 63); }
        std::unordered_set<std::string> many;
    };

    VariableName names[kNameCache];
    std::size_t nNameVictim = 0;

    // True while the builder knows every variable the current item has: an item this load made,
    // which then held "Name" and "ClassName" as scalars and nothing else (no dictionary), whose
    // variables have since come from this builder's BeginValue alone (and so are in setReplaced),
    // fewer than the slots hold. Any other way of adding a variable ends it. While it holds, a
    // name that is neither of the two nor in setReplaced is new to the item, which keeps it as a
    // scalar.
    bool bNamesKnown = false;
    std::size_t nLastItemVariables = 0;   // the variables of the item finished last: room for the next

    // The names of the items this load added, as one bit of each name's hash, when the load
    // began with an empty case (see SurelyNewItem): a clear bit means no such item.
    enum class ItemFilter { Unknown, On, Off };
    static constexpr std::size_t kItemFilterWords = std::size_t(1) << 15;   // 2^21 bits, 256 KiB
    ItemFilter nItemFilter = ItemFilter::Unknown;
    long nItemsExpected = 0;
    std::vector<std::uint64_t> vecItemNameBits;

    // Variables made anew (replace mode) since the current item started: they are merged into,
    // not replaced again, when the same block names them a second time.
    NameSet setReplaced;

    char szPendingValueName[kPendingWidth + 1] = {};
    char szPendingUnits[kPendingWidth + 1] = {};
    char szPendingPurpose[kPendingWidth + 1] = {};
};

} // namespace korvane
