// The case text writer (CSLSpecifier): the layout the case text reader reads back.
#include <korvane/Casespec.h>

#include <korvane/Exceptions.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace korvane {

namespace {

constexpr const char* kSource = "Casespec";

// True when the case text reader reads `text` back as one word of that same text: a letter, "_"
// or a byte from 0x80 first, then those, digits, "/" and "-".
bool IsPlainWord(const char* text) {
    auto start = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; };
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    if (!p || !start(*p))
        return false;
    for (++p; *p; ++p)
        if (!start(*p) && !(*p >= '0' && *p <= '9') && *p != '/' && *p != '-')
            return false;
    return true;
}

// The text of a char: as it is when it reads back as one token of that character (a letter or a
// digit), otherwise quoted; a zero char has the empty text.
std::string CharText(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    std::string text;
    if (u == 0) {
        text = "\"\"";
    } else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
        text = c;
    } else {
        const char one[2] = {c, 0};
        CSLSpecifier::AppendQuoted(text, one);
    }
    return text;
}

} // namespace

CSLSpecifier::~CSLSpecifier() = default;

void CSLSpecifier::AppendQuoted(std::string& out, const char* text) {
    out += '"';
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"')
            out += '"';
        out += *p;
    }
    out += '"';
}

void CSLSpecifier::AppendIndent(std::string& out) const {
    if (!bBinaryMode && nIndentationLevel > 0)
        out.append(static_cast<std::size_t>(nIndentationLevel), ' ');
}

void CSLSpecifier::Indent() {
    std::string spaces;
    AppendIndent(spaces);
    Put(spaces);
}

void CSLSpecifier::BeginCase(std::ostream* out) {
    posA = out;
    KORVANE_ASSERT(kSource, posA);
    nIndentationLevel = 0;
    if (!bBinaryMode)
        Put("BEGIN CASE " + std::string(46, '-') + "\n");
}

void CSLSpecifier::EndCase() {
    KORVANE_ASSERT(kSource, nIndentationLevel == 0);
    if (!bBinaryMode)
        Put("END CASE " + std::string(48, '-') + "\n");
}

void CSLSpecifier::BeginItem(const char* name, const char* className) {
    KORVANE_ASSERT(kSource, nIndentationLevel == 0);
    std::string line;
    if (bBinaryMode) {
        line = "I<";
        line += name ? name : "";
        line += ">C<";
        line += className ? className : "";
        line += ">{";
    } else {
        line = "Item ";
        AppendQuoted(line, name);
        line += " Class ";
        if (IsPlainWord(className))
            line += className;
        else
            AppendQuoted(line, className);
        line += "\n{\n";
    }
    Put(line);
    ++nIndentationLevel;
}

void CSLSpecifier::EndItem() {
    KORVANE_ASSERT(kSource, nIndentationLevel == 1);
    Put(bBinaryMode ? "}" : "}\n\n");
    --nIndentationLevel;
}

void CSLSpecifier::BeginValue(const char* name) {
    KORVANE_ASSERT(kSource, nIndentationLevel > 0);
    if (!name)
        KORVANE_ASSERT(kSource, nIndentationLevel > 1);
    std::string text;
    AppendIndent(text);
    text += "V ";
    if (name)
        AppendQuoted(text, name);
    else
        text += "UnNamed";
    text += '\n';
    AppendIndent(text);
    text += "{\n";
    Put(text);
    ++nIndentationLevel;
}

void CSLSpecifier::EndValue() {
    KORVANE_ASSERT(kSource, nIndentationLevel > 1);
    --nIndentationLevel;
    std::string text;
    AppendIndent(text);
    text += "}\n";
    Put(text);
}

void CSLSpecifier::SetSelector(unsigned short selector) {
    std::string text;
    AppendIndent(text);
    text += "L ";
    text += std::to_string(selector);
    text += '\n';
    Put(text);
}

void CSLSpecifier::SpecifyRelation(const char*, const char*, const char*) {}

void CSLSpecifier::SetValue(const char* type, const char* text, const char* units, char) {
    KORVANE_ASSERT(kSource, nIndentationLevel > 1);
    std::string line;
    AppendIndent(line);
    line += "S ";
    line += type ? type : "";
    line += ' ';
    // An empty text is written as an empty quoted text, so that the units after it stay units.
    if (text && *text)
        line += text;
    else
        line += "\"\"";
    if (units) {
        line += " Units ";
        AppendQuoted(line, units);
    }
    line += '\n';
    Put(line);
}

void CSLSpecifier::SetValue(const char* text, const char* units, char) {
    std::string quoted;
    AppendQuoted(quoted, text);
    SetValue("S", quoted.c_str(), units, 0);
}

void CSLSpecifier::SetValue(double x, const char* units, char) { SetValue("D", FormatDouble(x).c_str(), units, 0); }

void CSLSpecifier::SetValue(float x, const char* units, char) { SetValue("F", FormatFloat(x).c_str(), units, 0); }

void CSLSpecifier::SetValue(long n, const char* units, char) { SetValue("L", std::to_string(n).c_str(), units, 0); }

void CSLSpecifier::SetValue(short n, const char* units, char) { SetValue("N", std::to_string(n).c_str(), units, 0); }

void CSLSpecifier::SetValue(char c, const char* units, char) { SetValue("C", CharText(c).c_str(), units, 0); }

} // namespace korvane
