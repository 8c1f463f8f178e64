// Item handles, value conversions, paths and errors shared by the package and the task type.
#include "PyCore.h"

#include <korvane/Exception.h>
#include <korvane/Moniker.h>
#include <korvane/kortask.h>

#include <cmath>
#include <limits>

namespace korvane::python {

namespace {

// Deepest nesting a Python object may have to become a value (the byte-stream limit).
constexpr int kMaxDepth = 255;

// Gives the C-level type name Python keeps for the object's type, so error texts can say, for
// example, "a dict key of type int".
const char* TypeName(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

// Gives the suffix that names what is being converted in error texts: "Feed.T" gives " (Feed.T)",
// and an empty text gives nothing.
std::string Where(const std::string& what) { return what.empty() ? std::string() : " (" + what + ")"; }

// Converts recursively, passing the same `what` down so an error deep inside still names the
// top-level path. The top object is at depth 0, so the check raises once a nesting reaches depth
// 256.
void Build(py::handle object, KoValue& out, const std::string& what, int depth) {
    if (depth > kMaxDepth) RaiseTypeError("a value nested deeper than 255 levels cannot become a value" + Where(what));
    // None is checked first, and bool before int: Python's bool is a subclass of int, so without
    // that order True would be stored as the long 1 rather than the short 1.
    if (object.is_none()) {
        out.SetUndefined();
    } else if (py::isinstance<py::bool_>(object)) {
        out.Set(static_cast<short>(object.cast<bool>() ? 1 : 0));
    } else if (py::isinstance<py::int_>(object)) {
        // PyLong_AsLongLongAndOverflow reports an integer beyond long long through `overflow`
        // instead of raising. The range check then also rejects values that fit long long but not
        // long, such as 3000000000 where long is 32 bits.
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(object.ptr(), &overflow);
        if (overflow || n < std::numeric_limits<long>::min() || n > std::numeric_limits<long>::max())
            RaiseTypeError("the integer " + py::str(object).cast<std::string>() + " is too large for a value" +
                           Where(what));
        out.Set(static_cast<long>(n));
    } else if (py::isinstance<py::float_>(object)) {
        out.Set(object.cast<double>());
    } else if (py::isinstance<py::str>(object)) {
        out.Set(object.cast<std::string>());
    } else if (py::isinstance<py::list>(object) || py::isinstance<py::tuple>(object)) {
        // Entries are appended in iteration order, so [1, "a"] becomes two unnamed entries at
        // positions 0 and 1, each built one level deeper.
        out.PromoteToCollection();
        out.DeleteAllSubvalues();
        for (py::handle entry : object) {
            KoValue* sub = out.AddEmptySubvalue();
            // A null from AddEmptySubvalue is turned into std::bad_alloc, which stops the
            // conversion.
            if (!sub) throw std::bad_alloc();
            Build(entry, *sub, what, depth + 1);
        }
    } else if (py::isinstance<py::dict>(object)) {
        out.PromoteToCollection();
        out.DeleteAllSubvalues();
        for (auto entry : py::reinterpret_borrow<py::dict>(object)) {
            // Keys must be non-empty str because ToPython treats an entry with an empty name as
            // unnamed, so such a key could not come back under its own name.
            if (!py::isinstance<py::str>(entry.first))
                RaiseTypeError(std::string("a dict key of type ") + TypeName(entry.first) +
                               " cannot name an entry of a value; keys must be str" + Where(what));
            const std::string name = entry.first.cast<std::string>();
            if (name.empty()) RaiseTypeError("an empty dict key cannot name an entry of a value" + Where(what));
            KoValue* sub = out.AddEmptySubvalue(name.c_str());
            if (!sub) throw std::bad_alloc();
            Build(entry.second, *sub, what, depth + 1);
        }
    } else {
        RaiseTypeError(std::string("a Python ") + TypeName(object) +
                       " cannot become a value (numbers, strings, lists, dicts and None can)" + Where(what));
    }
}

// Counts both string and char values as text for the type checks in Assign.
bool IsText(const KoValue& v) { return v._get_nDataType() == kValString || v._get_nDataType() == kValChar; }

} // namespace

// ---------------------------------------------------------------- item handles

ItemRef::ItemRef(KoItem* it, std::shared_ptr<CallState> state)
    : item(it), holder(it ? it->_get_pcaseThe() : nullptr), call(std::move(state)) {}

// A default-constructed or emptied handle raises korvane.Error 320 instead of dereferencing null.
KoItem& ItemRef::Item() const {
    if (!item) RaiseError(320, "the item handle holds no item");
    return *item;
}

// A host handle has no call state, so null is returned and Resolve follows the item's own
// variables. A handle kept after its method returned raises 2000, naming the item.
KorTask* ItemRef::Task() const {
    if (!call) return nullptr;
    if (!call->live || !call->task)
        RaiseError(2000, std::string("the method call that handed out item ") + Item()._get_szName() +
                             " has ended; the item can no longer be reached through it");
    return call->task;
}

// ---------------------------------------------------------------- errors

py::object ErrorClass() { return py::module_::import("korvane._korvane").attr("Error"); }

// Builds a korvane.Error instance from (number, text) and sets it as the pending exception under
// its own type. Throwing error_already_set lets pybind11 hand that exception back to Python.
void RaiseError(int number, const std::string& text) {
    py::object error = ErrorClass()(number, text);
    PyErr_SetObject(error.get_type().ptr(), error.ptr());
    throw py::error_already_set();
}

void RaiseKeyError(const std::string& text) {
    PyErr_SetString(PyExc_KeyError, text.c_str());
    throw py::error_already_set();
}

void RaiseTypeError(const std::string& text) {
    PyErr_SetString(PyExc_TypeError, text.c_str());
    throw py::error_already_set();
}

// ---------------------------------------------------------------- values

py::object ToPython(const KoValue* value) {
    if (!value) return py::none();
    switch (value->_get_nDataType()) {
    case kValUndefined: return py::none();
    // A char value comes back as a one-character str. A short, including a bool written from
    // Python, comes back as a plain int: True reads back as 1.
    case kValChar: return py::str(std::string(1, value->GetAsChar()));
    case kValShort:
    case kValLong: return py::int_(value->GetAsLong());
    case kValFloat:
    case kValDouble: return py::float_(value->GetAsDouble());
    case kValString: return py::str(value->FetchStringPointer());
    default: break;
    }
    // A collection.
    const long count = value->GetSubvalueCount();
    // The scan stops at the first named entry. Any name at all makes the whole collection a dict.
    bool named = false;
    for (long i = 0; i < count && !named; ++i) {
        const KoValue* sub = value->GetSubvalueByIndex(i);
        named = sub && *sub->_get_szName();
    }
    if (!named) {
        py::list out;
        for (long i = 0; i < count; ++i) out.append(ToPython(value->GetSubvalueByIndex(i)));
        return std::move(out);
    }
    py::dict out;
    for (long i = 0; i < count; ++i) {
        const KoValue* sub = value->GetSubvalueByIndex(i);
        if (!sub) continue;
        // An unnamed entry among named ones is keyed by its position: entries "", "x" give {0:
        // ..., "x": ...}. The contains check keeps the first of several entries that share one
        // name.
        py::object key = *sub->_get_szName() ? py::object(py::str(sub->_get_szName())) : py::object(py::int_(i));
        if (!out.contains(key)) out[key] = ToPython(sub);
    }
    return std::move(out);
}

void FromPython(py::handle object, KoValue& out, const std::string& what) { Build(object, out, what, 0); }

void Assign(KoValue& target, const KoValue& fresh, const std::string& path) {
    const short to = target._get_nDataType();
    const short from = fresh._get_nDataType();
    // The text/number checks apply only when both sides are scalars, so an undefined or collection
    // value on either side skips them. Only a string target rejects a number; a char target does
    // not.
    if (to != kValUndefined && to != kValCollection && from != kValUndefined && from != kValCollection) {
        if (target.IsNumeric() && IsText(fresh))
            RaiseTypeError(path + " holds a number; the text \"" + fresh.GetAsString() + "\" cannot be written to it");
        if (IsText(target) && fresh.IsNumeric() && to == kValString)
            RaiseTypeError(path + " holds a text; the number " + fresh.GetAsString() + " cannot be written to it");
    }
    if (target.IsNumeric() && fresh.IsNumeric()) {
        // An integer keeps the target's type; a real keeps a real target's type and makes an
        // integer target a double, so nothing is cut off.
        const bool realTarget = to == kValFloat || to == kValDouble;
        // The flag passed is 1 only for a float or double target. Writing 2.5 over a long passes
        // 0, and writing 3 over anything numeric passes 1.
        if (from == kValFloat || from == kValDouble) {
            target.Set(fresh.GetAsDouble(), realTarget ? 1 : 0);
        } else {
            target.Set(fresh.GetAsLong(), 1);
        }
        return;
    }
    // The target's units and purpose are held in Refs across the Set. They are put back only when
    // the fresh value brings none of its own.
    Ref<KoString> units(target._get_punstrUnits());
    Ref<KoString> purpose(target._get_pstrPurpose());
    target.Set(fresh);
    if (!fresh._get_punstrUnits()) target._set_punstrUnits(units.get());
    if (!fresh._get_pstrPurpose()) target._set_pstrPurpose(purpose.get());
}

// ---------------------------------------------------------------- paths

std::string QuoteName(const std::string& name) {
    // A name is plain only if it is non-empty and made of letters, digits, '_', '-', '(' or ')'.
    // Otherwise it is quoted, with each '"' doubled: Feed 1 becomes "Feed 1", a"b becomes "a""b",
    // and an empty name becomes "".
    bool plain = !name.empty();
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '(' || c == ')')) plain = false;
    if (plain) return name;
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void CheckPath(const std::string& path) {
    KorvaneMoniker moniker;
    // A path that does not scan raises korvane.Error with the moniker's syntax-error number and
    // the scanner's own reason.
    if (!moniker.ScanPath(path)) RaiseError(kMonikerSyntaxError, moniker._get_szScanError());
}

KoValue* Resolve(const ItemRef& ref, const std::string& path, bool create) {
    KoItem& item = ref.Item();
    // The path is checked before any lookup, so a syntax error raises before anything is made. It
    // is then scanned again only to ask whether it names an item.
    CheckPath(path);
    KorvaneMoniker moniker;
    moniker.ScanPath(path);
    if (KorTask* task = ref.Task()) {
        Case* c = task->_get_pcaseThis();
        if (!c) RaiseError(2000, "the running method has no case");
        // The tied item's paths go through the task's scopes as they are; another item's path
        // names that item, so it is looked up in its variables alone.
        std::string full = path;
        // For an item other than the tied one, the quoted name is prefixed: item P 2 with path
        // Flow becomes "P 2":Flow.
        if (!moniker.ItemSpecified() && &item != task->_get_pitTied2()) full = QuoteName(item._get_szName()) + ":" + path;
        try {
            return c->Fetch(full.c_str(), task, create ? 1 : 0, 0);
        } catch (const Exception& e) {
            // The library exception's number is kept. When the exception has its own text, that
            // text is reported as "no item ..."; otherwise what() is used.
            RaiseError(e._get_nException(), e._get_strText().empty() ? e.what() : "no item " + e._get_strText());
        }
    }
    Navigable* node = moniker.FollowPath(&item, create ? 1 : 0, 0);
    // A path that ends on something other than a value, such as an item, gives null, which callers
    // report as a missing value.
    if (!node || node->GetClass() != kClassValue) return nullptr;
    return dynamic_cast<KoValue*>(node);
}

} // namespace korvane::python
