/*
 * Builds navigation steps and converts between them and their text form. ScanSteps reads a path
 * text into containment steps, with ReadName handling plain and quoted names. It collects the
 * steps in a local vector before handing them over. AppendNameText and AppendStepText write the
 * text that ScanSteps reads, quoting any name that is not plain.
 */
#include <korvane/EdgeSpec.h>

#include <cctype>
#include <cstdlib>

namespace korvane {

EdgeSpec::EdgeSpec(short code, short type, const char* name, long dx, const char* supplemental)
    : nRelationType(code), nType(type), strName(name ? name : ""),
      strSupplemental(supplemental ? supplemental : ""), nDX(dx) {}

// The Createable base is constructed fresh rather than copied from o, so a copy carries only the
// five step fields.
EdgeSpec::EdgeSpec(const EdgeSpec& o)
    : Createable(), nRelationType(o.nRelationType), nType(o.nType), strName(o.strName),
      strSupplemental(o.strSupplemental), nDX(o.nDX) {}

EdgeSpec& EdgeSpec::operator=(const EdgeSpec& o) {
    nRelationType = o.nRelationType;
    nType = o.nType;
    strName = o.strName;
    strSupplemental = o.strSupplemental;
    nDX = o.nDX;
    return *this;
}

EdgeSpec::~EdgeSpec() = default;

EdgeSpec EdgeSpec::ByName(const char* name, short code) { return EdgeSpec(code, kEdgeByName, name, 0); }

EdgeSpec EdgeSpec::ByPosition(long index, short code) { return EdgeSpec(code, kEdgeByPosition, nullptr, index); }

namespace {

bool IsPlainChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '-' || c == '(' || c == ')';
}

// Reads a name at `p` (plain or quoted). Returns false when there is none.
bool ReadName(const char*& p, std::string& name) {
    name.clear();
    if (*p == '"') {
        ++p;
        for (;;) {
            if (*p == '\0') return false;   // unterminated
            if (*p == '"') {
                // A doubled quote inside a quoted name stands for one quote, so "a""b" reads as
                // a"b.
                if (p[1] == '"') {
                    name += '"';
                    p += 2;
                    continue;
                }
                ++p;
                return true;
            }
            name += *p++;
        }
    }
    const char* start = p;
    while (IsPlainChar(*p)) ++p;
    // An empty run means the text is at a character that starts no name, such as a second '.' or
    // the end of the text.
    if (p == start) return false;
    name.assign(start, p);
    return true;
}

} // namespace

short EdgeSpec::ScanSteps(const char* text, std::vector<EdgeSpec>& out) {
    if (!text || !*text) return 1;
    std::vector<EdgeSpec> steps;
    const char* p = text;
    std::string name;
    // A leading position makes the first step positional, so "[2].x" gives position 2, then name
    // x.
    if (*p == '[') {
        // A path may start with a position.
    } else {
        if (!ReadName(p, name)) return 0;
        steps.push_back(ByName(name.c_str()));
    }
    while (*p) {
        if (*p == '.') {
            ++p;
            if (!ReadName(p, name)) return 0;
            steps.push_back(ByName(name.c_str()));
        } else if (*p == '[') {
            ++p;
            const char* start = p;
            while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
            // Nine digits at most keep the value below 10^9, so strtol's result fits a long even
            // where long is 32 bits.
            if (p == start || *p != ']' || p - start > 9) return 0;
            long index = std::strtol(start, nullptr, 10);
            ++p;
            steps.push_back(ByPosition(index));
        } else {
            return 0;
        }
    }
    // Steps are appended only after the whole text has parsed, so every failing return leaves out
    // unchanged.
    out.insert(out.end(), steps.begin(), steps.end());
    return 1;
}

void EdgeSpec::AppendNameText(std::string& out, const char* name) {
    std::string n = name ? name : "";
    // An empty name is not plain, so it is written as two quotes, which ReadName reads back as an
    // empty name.
    bool plain = !n.empty();
    for (char c : n)
        if (!IsPlainChar(c)) plain = false;
    if (plain) {
        out += n;
        return;
    }
    out += '"';
    for (char c : n) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void EdgeSpec::AppendStepText(std::string& out, const EdgeSpec& step, bool first) {
    if (step.IsByName()) {
        // Only name steps take a separator; a position step follows directly, so name a then
        // position 3 gives a[3].
        if (!first) out += '.';
        AppendNameText(out, step._get_szName());
    } else {
        out += '[';
        out += std::to_string(step._get_nDX());
        out += ']';
    }
}

} // namespace korvane
