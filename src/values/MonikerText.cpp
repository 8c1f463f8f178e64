// Path text: reading, writing, and following a path from a node.
#include <korvane/Exception.h>
#include <korvane/KoString.h>
#include <korvane/KoValue.h>
#include <korvane/Moniker.h>
#include <korvane/NamePattern.h>
#include <korvane/Navigable.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace korvane {

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// * and ? count as name characters only in query texts, so an unquoted plain path name stops
// before them.
bool IsPlainNameChar(char c, bool wildcards) {
    return IsAsciiAlnum(c) || c == '_' || c == '-' || c == '(' || c == ')' || (wildcards && (c == '*' || c == '?'));
}

// Reads a path text. On failure `error` holds the reason and the character position (from 1).
class PathScanner {
public:
    PathScanner(const char* begin, const char* end, bool wildcards)
        : p(begin), start(begin), stop(end), bWildcards(wildcards) {}

    bool Scan(std::vector<EdgeSpec>& steps, short& indirect, std::string& error);

private:
    bool AtEnd() const { return p >= stop; }
    char Peek() const { return AtEnd() ? '\0' : *p; }
    bool StartsName() const { return !AtEnd() && (*p == '"' || IsPlainNameChar(*p, bWildcards)); }
    bool Fail(const std::string& reason, const char* at);
    bool ReadName(std::string& name);
    bool ReadIndex(long& index);

    const char* p;
    const char* start;
    const char* stop;
    bool bWildcards;
    std::string strError;
};

// Positions count from 1 within the trimmed text. A failure at start + 4 reads "at character 5".
bool PathScanner::Fail(const std::string& reason, const char* at) {
    strError = reason + " at character " + std::to_string(static_cast<long>(at - start) + 1);
    return false;
}

// A plain run or a quoted text; the caller has checked StartsName().
bool PathScanner::ReadName(std::string& name) {
    // Inside quotes a doubled quote yields one, so "a""b" reads as a"b. An empty quoted name fails
    // here, while a plain run is never empty because the caller saw a name character.
    name.clear();
    const char* begin = p;
    if (*p == '"') {
        ++p;
        for (;;) {
            if (AtEnd()) return Fail("unbalanced double quote", begin);
            if (*p == '"') {
                // Checks stop before looking one character ahead, so a closing quote at the very
                // end is not read past the text.
                if (p + 1 < stop && p[1] == '"') {
                    name += '"';
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            name += *p++;
        }
        if (name.empty()) return Fail("empty name", begin);
        return true;
    }
    while (!AtEnd() && IsPlainNameChar(*p, bWildcards)) ++p;
    name.assign(begin, p);
    return true;
}

// "[" digits "]"; the caller has checked the bracket.
bool PathScanner::ReadIndex(long& index) {
    // Cases: "[" at the end fails as unbalanced at the bracket, "[x" as position expected, and
    // "[12" at the end as unbalanced at the bracket. "[12]" gives 12.
    const char* open = p++;
    const char* digits = p;
    while (!AtEnd() && *p >= '0' && *p <= '9') ++p;
    if (p == digits) {
        if (AtEnd()) return Fail("unbalanced '['", open);
        return Fail("position expected after '['", p);
    }
    // Nine digits at most keep the value at or below 999999999, so the accumulation below cannot
    // overflow a 32-bit long.
    if (p - digits > 9) return Fail("position too large", digits);
    if (AtEnd() || *p != ']') return Fail(AtEnd() ? "unbalanced '['" : "']' expected", AtEnd() ? open : p);
    index = 0;
    for (const char* d = digits; d < p; ++d) index = index * 10 + (*d - '0');
    ++p;
    return true;
}

bool PathScanner::Scan(std::vector<EdgeSpec>& steps, short& indirect, std::string& error) {
    steps.clear();
    indirect = 0;
    // The lambda lets every early Fail return pass through the one cleanup below, which empties
    // the steps and the indirection flag.
    bool ok = [&]() -> bool {
        if (AtEnd()) return Fail("empty path", p);
        std::string name;
        // Item part: ["$"] NAME ":".
        const char* itemStart = p;
        bool dollar = Peek() == '$';
        if (dollar) ++p;
        bool haveItem = false;
        if (StartsName()) {
            const char* nameStart = p;
            if (!ReadName(name)) return false;
            // A name without a following ':' is not an item part. For "Flow.x", "Flow" is read
            // here and then rescanned as the variable after p is rewound.
            if (Peek() == ':') {
                ++p;
                if (dollar && bWildcards && HasNamePatternWildcards(name.c_str()))
                    return Fail("wildcards in an indirect item part", nameStart);
                haveItem = true;
            }
        }
        // "$Flow" without a colon is rejected instead of being taken as a variable.
        if (dollar && !haveItem) return Fail("'$' must begin an item part that ends with ':'", itemStart);
        if (haveItem) {
            steps.push_back(EdgeSpec::ByName(name.c_str()));
            indirect = dollar ? 1 : 0;
        } else {
            p = itemStart;
            steps.push_back(EdgeSpec::ByName(""));
        }
        // Variable: NAME or [INDEX]; nothing after an item part names the item itself.
        if (AtEnd()) {
            if (!haveItem) return Fail("empty path", p);
            // "A:" yields the two steps "A" and "". The empty variable step is what FollowPath and
            // BuildMonikerString treat as naming the item itself.
            steps.push_back(EdgeSpec::ByName(""));
            return true;
        }
        if (Peek() == '[') {
            long index = 0;
            if (!ReadIndex(index)) return false;
            steps.push_back(EdgeSpec::ByPosition(index));
        } else if (StartsName()) {
            if (!ReadName(name)) return false;
            steps.push_back(EdgeSpec::ByName(name.c_str()));
        } else {
            return Fail(haveItem ? "variable name expected after ':'" : "name expected", p);
        }
        // Deeper steps.
        while (!AtEnd()) {
            // The limit counts the item and variable steps, so a text stops being accepted at its
            // 4097th step.
            if (static_cast<long>(steps.size()) >= kMonikerMaxSteps)
                return Fail("path longer than " + std::to_string(kMonikerMaxSteps) + " steps", p);
            char c = *p;
            if (c == '.') {
                ++p;
                if (!StartsName()) return Fail("name expected after '.'", p);
                if (!ReadName(name)) return false;
                steps.push_back(EdgeSpec::ByName(name.c_str()));
            } else if (c == '[') {
                long index = 0;
                if (!ReadIndex(index)) return false;
                steps.push_back(EdgeSpec::ByPosition(index));
            } else if (c == ':') {
                return Fail("':' may only end the item part", p);
            } else if (c == ']') {
                return Fail("unbalanced ']'", p);
            } else if (c == '"') {
                return Fail("'.' expected before a quoted name", p);
            } else {
                // Example: for "a..b" the second '.' is not a name start, so the scan fails at 431
                // with "name expected after '.' at character 3".
                return Fail(std::string("unexpected character '") + c + "'", p);
            }
        }
        return true;
    }();
    if (!ok) {
        steps.clear();
        indirect = 0;
        error = strError;
    }
    return ok;
}

// The start of a text for messages: at most 80 characters.
std::string Excerpt(const char* begin, const char* end) {
    // Longer texts keep 77 characters plus "...", which is exactly 80.
    std::size_t n = static_cast<std::size_t>(end - begin);
    if (n <= 80) return std::string(begin, n);
    return std::string(begin, 77) + "...";
}

void AppendName(std::string& out, const std::string& name, bool wildcards) {
    // An empty name is written as two quotes, which the scanner rejects as an empty name.
    // BuildMonikerString reports 0 for that case.
    bool plain = !name.empty();
    for (char c : name)
        if (!IsPlainNameChar(c, wildcards)) plain = false;
    if (plain) {
        out += name;
        return;
    }
    out += '"';
    for (char c : name) {
        // Quotes are doubled to mirror ReadName, so a name such as a"b survives a round trip.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

short Moniker::ScanBuffer(const char* text, short flags) {
    // A null text scans as "" and fails as an empty path. Scanning goes into locals, so the path
    // keeps its steps until the scan result is known.
    const char* begin = text ? text : "";
    const char* end = begin + std::strlen(begin);
    while (begin < end && IsAsciiSpace(*begin)) ++begin;
    while (end > begin && IsAsciiSpace(end[-1])) --end;
    std::vector<EdgeSpec> scanned;
    short indirect = 0;
    std::string error;
    PathScanner scanner(begin, end, bAllowWildcards);
    if (scanner.Scan(scanned, indirect, error)) {
        SetSteps(std::move(scanned), indirect);
        strScanError.clear();
        return 1;
    }
    Clear();
    // Example message: bad path "a..b": name expected after '.' at character 3.
    strScanError = std::string(bAllowWildcards ? "bad query \"" : "bad path \"") + Excerpt(begin, end) + "\": " + error;
    if (flags & kMonikerScanThrow) throw Exception(kMonikerSyntaxError, strScanError);
    return 0;
}

short Moniker::BuildMonikerString(std::string& out) const {
    out.clear();
    // ok stays 1 only while each step can be written in a form that reads back into the same step.
    if (steps.empty()) return 0;
    bool ok = true;
    const EdgeSpec& item = steps[0];
    bool hasItem = item.IsByName() && item._get_szName()[0] != '\0';
    // An item step by position, or along a relation other than containment, has no text form.
    if (!item.IsByName() || item.GetRelationType() != kRelContains) ok = false;
    if (hasItem) {
        if (bItemIndirection) out += '$';
        AppendName(out, item._get_szName(), bAllowWildcards);
        out += ':';
    }
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const EdgeSpec& s = steps[i];
        if (s.GetRelationType() != kRelContains) ok = false;
        if (s.IsByName()) {
            std::string name = s._get_szName();
            if (name.empty()) {
                // Only the variable of an item-only path may be empty: "ITEM:".
                if (i == 1 && hasItem && steps.size() == 2) continue;
                ok = false;
            }
            // The variable gets no leading dot: [ "", Flow, x, [2] ] is written as "Flow.x[2]",
            // and a position variable as "[1]".
            if (i > 1) out += '.';
            AppendName(out, name, bAllowWildcards);
        } else {
            // A negative position is still written, for example "[-1]", but the scanner accepts
            // only digits, so ok drops to 0.
            if (s._get_nDX() < 0) ok = false;
            out += '[';
            out += std::to_string(s._get_nDX());
            out += ']';
        }
    }
    // A path without its variable step reads back with one ("ITEM:" gives an empty variable).
    if (steps.size() < 2) ok = false;
    return ok ? 1 : 0;
}

std::string Moniker::BuildMonikerString() const {
    std::string out;
    BuildMonikerString(out);
    return out;
}

short Moniker::BuildMonikerString(KoString* out) const {
    std::string text;
    short ok = BuildMonikerString(text);
    if (out) out->Copy(text.c_str());
    return ok;
}

short Moniker::BuildMonikerString(char* buffer, std::size_t size) const {
    std::string text;
    short ok = BuildMonikerString(text);
    // A null or zero-size buffer returns 0 before anything is written.
    if (!buffer || size == 0) return 0;
    // With size 5 and the text "Flow.x", four characters and the zero are written, and 0 is
    // returned because the text was cut.
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return ok && n == text.size() ? 1 : 0;
}

// The item name becomes the variable of a path with an empty item step. The indirection flag is
// not carried over.
void Moniker::GetItemPartPath(Moniker& out) const {
    std::vector<EdgeSpec> part;
    part.push_back(EdgeSpec::ByName(""));
    part.push_back(EdgeSpec::ByName(_get_szItemName()));
    out.SetSteps(std::move(part), 0);
}

namespace {
// Process-wide, and atomic so that installing a resolver and reading it can happen on different
// threads.
std::atomic<Moniker::ItemHolderFn> gItemHolderResolver{nullptr};
}

Moniker::ItemHolderFn Moniker::SetItemHolderResolver(ItemHolderFn fn) { return gItemHolderResolver.exchange(fn); }

// Tried in order: start itself when it is a case, the installed resolver, start's root when it is
// a case, then a value's navigation context.
Navigable* Moniker::ItemHolder(Navigable* start) {
    if (!start) return nullptr;
    if (start->GetClass() == kClassCase) return start;
    if (ItemHolderFn resolve = gItemHolderResolver.load()) {
        if (Navigable* holder = resolve(start)) return holder;
    }
    Navigable* root = start->GetRoot();
    if (root && root->GetClass() == kClassCase) return root;
    if (KoValue* value = dynamic_cast<KoValue*>(start)) {
        Navigable* context = value->_get_pnvgContext();
        if (context && context->GetClass() == kClassCase) return context;
    }
    return nullptr;
}

Navigable* Moniker::ResolveItem(Navigable* start, short create) const {
    if (!start || !ItemSpecified()) return nullptr;
    std::string itemName = _get_szItemName();
    // For an indirect item part, the item name is one containment step from start, and the text of
    // that value's selection (or of the value itself) is used as the name. An empty text resolves
    // nothing.
    if (bItemIndirection) {
        EdgeSpec step = EdgeSpec::ByName(itemName.c_str());
        KoValue* value = dynamic_cast<KoValue*>(start->TraverseRelation(&step));
        if (!value) return nullptr;
        KoValue* selected = value->GetSelection();
        itemName = (selected ? selected : value)->GetAsString(kValFormatText);
        if (itemName.empty()) return nullptr;
    }
    Navigable* holder = ItemHolder(start);
    // With no case to search, the item part can only name start itself.
    if (!holder) return itemName == start->_get_szName() ? start : nullptr;
    EdgeSpec step = EdgeSpec::ByName(itemName.c_str());
    Navigable* item = holder->TraverseRelation(&step);
    // create makes only the missing item under its case. The steps below the item are created in
    // FollowPath.
    if (!item && create) item = holder->CreateNode(nullptr, &step);
    return item;
}

Navigable* Moniker::FollowPath(Navigable* start, short create, short) const {
    // A failed scan leaves the path empty through Clear, so this test is what makes such a path
    // lead nowhere.
    if (!start || steps.size() < 2) return nullptr;
    Navigable* node = start;
    if (ItemSpecified()) {
        node = ResolveItem(start, create);
        if (!node) return nullptr;
        // "ITEM:" leads to the item itself.
        if (steps.size() == 2 && steps[1].IsByName() && steps[1]._get_szName()[0] == '\0') return node;
    } else if (steps[1].IsByName() && steps[1]._get_szName()[0] == '\0') {
        return nullptr;   // neither item nor variable
    }
    // The loop starts at the variable step. For "A:Flow[2]", item A is resolved, then Flow is
    // found under it, then position 2 under Flow.
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EdgeSpec step(steps[i]);
        Navigable* next = node->TraverseRelation(&step);
        // With create set, each missing level is made before descending further, so a whole
        // missing chain below the start or item can be built in one call.
        if (!next && create) next = node->CreateNode(nullptr, &step);
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

} // namespace korvane
