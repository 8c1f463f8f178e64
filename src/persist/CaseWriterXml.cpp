// The reduced case XML writer (XMLSpecifier).
#include <korvane/Casespec.h>

#include <korvane/Exceptions.h>
#include "text/internal/XmlText.h"

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

namespace korvane {

namespace {

// Source name under which every order assertion of this writer is reported.
constexpr const char* kSource = "Casespec";

} // namespace

XMLSpecifier::~XMLSpecifier() = default;

void XMLSpecifier::AppendEscaped(std::string& out, const char* text) { AppendXmlEscaped(out, text); }

// One space per level, so an Item element stands at column 0, its values at 1 space and each
// nested value one space further; a level of 0 or below appends nothing.
void XMLSpecifier::AppendIndent(std::string& out) const {
    if (nIndentationLevel > 0)
        out.append(static_cast<std::size_t>(nIndentationLevel), ' ');
}

// The spaces are built with AppendIndent and handed to Put, so nothing is written when the writer
// has no stream.
void XMLSpecifier::Indent() {
    std::string spaces;
    AppendIndent(spaces);
    Put(spaces);
}

// After BeginValue the start tag is left open so the next call decides its form; a sub-value,
// selector or relation arriving first makes the value a collection. Setting the innermost
// has-children flag makes EndValue write a separate closing tag instead of "/>".
void XMLSpecifier::CloseOpenTag(std::string& out) {
    if (!bOpenTag)
        return;
    out += " Type=\"COLLECTION\"";
    out += TypeSuffix();
    out += ">\n";
    if (!stkHasChildren.empty())
        stkHasChildren.back() = 1;
    bOpenTag = false;
}

// All writer state is reset here, so one writer can write several cases in turn; a null stream is
// reported by the assertion, and Put then writes nothing.
void XMLSpecifier::BeginCase(std::ostream* out) {
    posA = out;
    KORVANE_ASSERT(kSource, posA);
    nIndentationLevel = 0;
    bOpenTag = false;
    stkHasChildren.clear();
    Put("<?xml version = \"1.0\"?><Document version = \"1.0\">\n"
        "<DocName>Case</DocName>\n"
        "<Flowsheet>\n"
        "<FshtName>Main</FshtName>\n");
}

// Every item must be closed before the frame is closed.
void XMLSpecifier::EndCase() {
    KORVANE_ASSERT(kSource, nIndentationLevel == 0);
    Put("</Flowsheet>\n</Document>\n");
}

// Items stand only at level 0; name and class pass through AppendXmlAttribute, and the level
// becomes 1 for the item's values.
void XMLSpecifier::BeginItem(const char* name, const char* className) {
    KORVANE_ASSERT(kSource, nIndentationLevel == 0);
    std::string text = "<Item ";
    AppendXmlAttribute(text, "Name", name);
    text += ' ';
    AppendXmlAttribute(text, "Class", className);
    text += ">\n";
    Put(text);
    ++nIndentationLevel;
}

void XMLSpecifier::EndItem() {
    KORVANE_ASSERT(kSource, nIndentationLevel == 1);
    Put("</Item>\n");
    --nIndentationLevel;
}

// An unnamed value is accepted only below item level (level above 1). The start tag is written
// without ">" and stays open until a scalar, a sub-value, a selector, a relation or EndValue
// completes it.
void XMLSpecifier::BeginValue(const char* name) {
    KORVANE_ASSERT(kSource, nIndentationLevel > 0);
    if (!name)
        KORVANE_ASSERT(kSource, nIndentationLevel > 1);
    std::string text;
    CloseOpenTag(text);
    AppendIndent(text);
    text += "<Value ";
    AppendXmlAttribute(text, "Name", name ? name : "UnNamed");
    Put(text);
    ++nIndentationLevel;
    bOpenTag = true;
    // Only a real name "UnNamed" sets this; a null name writes the same Name text without it, and
    // the extra Named attribute lets a reader tell the two apart.
    bOpenTagNamedUnNamed = name && std::strcmp(name, "UnNamed") == 0;
    // Each open value gets its own has-children flag, 0 until a child completes its start tag.
    stkHasChildren.push_back(0);
}

void XMLSpecifier::EndValue() {
    KORVANE_ASSERT(kSource, nIndentationLevel > 1);
    if (stkHasChildren.empty())
        throw std::logic_error("XMLSpecifier::EndValue: no value is open");
    // The level drops before AppendIndent, so a closing tag lines up with its start tag.
    --nIndentationLevel;
    char hasChildren = stkHasChildren.back();
    stkHasChildren.pop_back();
    std::string text;
    if (hasChildren) {
        AppendIndent(text);
        text += "</Value>\n";
    } else {
        // A value named "UnNamed" says so even without entries (an empty list).
        if (bOpenTag && bOpenTagNamedUnNamed) {
            text += " Type=\"COLLECTION\"";
            text += TypeSuffix();
        }
        text += "/>\n";
        // Cleared so the next sibling is not taken as still open.
        bOpenTag = false;
    }
    Put(text);
}

void XMLSpecifier::SetSelector(unsigned short selector) {
    std::string text;
    CloseOpenTag(text);
    AppendIndent(text);
    text += "<Selector>";
    text += std::to_string(selector);
    text += "</Selector>\n";
    Put(text);
}

// Supplemental is added only when it is a non-empty text.
void XMLSpecifier::SpecifyRelation(const char* target, const char* relationType, const char* supplemental) {
    if (!target || std::strcmp(target, "<empty>") == 0)
        return;
    std::string text;
    CloseOpenTag(text);
    AppendIndent(text);
    text += "<Relation ";
    AppendXmlAttribute(text, "RelType", relationType);
    text += ' ';
    AppendXmlAttribute(text, "Target", target);
    if (supplemental && *supplemental) {
        text += ' ';
        AppendXmlAttribute(text, "Supplemental", supplemental);
    }
    text += "/>\n";
    Put(text);
}

// When the start tag is still open, Type comes first; then Val, Status only for a non-zero status,
// and Units only when given. The tag is not finished here: EndValue adds "/>", so a scalar is one
// empty element.
void XMLSpecifier::SetValue(const char* type, const char* text, const char* units, char status) {
    KORVANE_ASSERT(kSource, nIndentationLevel > 1);
    std::string out;
    if (bOpenTag) {
        bOpenTag = false;
        out += ' ';
        AppendXmlAttribute(out, "Type", type);
        out += TypeSuffix();
    }
    out += ' ';
    AppendXmlAttribute(out, "Val", text);
    out += ' ';
    if (status) {
        // The status character becomes a one-character text.
        const char one[2] = {status, 0};
        AppendXmlAttribute(out, "Status", one);
        out += ' ';
    }
    if (units)
        AppendXmlAttribute(out, "Units", units);
    Put(out);
}

// Example: the text "a" in quotes, starting with a double quote, is written as ""a"", which the
// reader turns back into "a" in quotes; a null text is written as an empty one.
void XMLSpecifier::SetValue(const char* text, const char* units, char) {
    // The case reader drops one pair of enclosing double quotes from a string's text, so a
    // string that starts with one is written inside an extra pair.
    if (text && *text == '"') {
        std::string wrapped = std::string("\"") + text + '"';
        SetValue("S", wrapped.c_str(), units, 0);
        return;
    }
    SetValue("S", text ? text : "", units, 0);
}

// Each typed form passes status 0, whatever status it was given.
void XMLSpecifier::SetValue(double x, const char* units, char) { SetValue("D", FormatDouble(x).c_str(), units, 0); }

void XMLSpecifier::SetValue(float x, const char* units, char) { SetValue("F", FormatFloat(x).c_str(), units, 0); }

void XMLSpecifier::SetValue(long n, const char* units, char) { SetValue("L", std::to_string(n).c_str(), units, 0); }

void XMLSpecifier::SetValue(short n, const char* units, char) { SetValue("N", std::to_string(n).c_str(), units, 0); }

// A char of 0 gives an empty text.
void XMLSpecifier::SetValue(char c, const char* units, char) {
    const char one[2] = {c, 0};
    SetValue("C", one, units, 0);
}

} // namespace korvane
