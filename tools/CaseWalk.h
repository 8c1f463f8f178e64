// What the host reads off a case: the links between its items, the texts of its values, and a
// flat list of every value (for the changes a run made).
#pragma once

#include <string>
#include <vector>

namespace korvane {
class Case;
class KoItem;
class KoValue;
} // namespace korvane

namespace host {

// The items of a case in its order.
std::vector<korvane::KoItem*> ItemsOf(korvane::Case& c);

// One link between two items, from the relation-holding variables (Inlets, Outlets, references,
// ...); summary links (type 8) are left out. `type` is the low byte of the relation code and
// `from` the outbound end: the Outlets of A naming B and the Inlets of B naming A are one link
// A -> B of type 4.
struct Link {
    std::string from, to;
    short type;
    std::string name;   // the relation text of the outbound end ("Outlets", "Reference_Out", ...)
};
// Every link once, in the order of the items and their variables.
std::vector<Link> LinksOf(korvane::Case& c);

// The variables an item holds for itself, without "Name" and "ClassName".
std::vector<korvane::KoValue*> VariablesOf(korvane::KoItem& item);

// A value's text for people: the plain text of a scalar, "<undefined>" for an undefined value,
// "(list of N)" for a collection.
std::string ValueText(const korvane::KoValue& value);
// The units of a value ("" when none).
std::string UnitsOf(const korvane::KoValue& value);
// A name as a path writes it: plain when it is letters, digits, _ - ( ), else quoted.
std::string PathName(const std::string& name);

// One scalar (or empty collection) below the variables of a case: its path, text and units.
struct Leaf {
    std::string path, text, units;
};
// Every leaf of every item, in order (the item's Name and ClassName left out).
std::vector<Leaf> LeavesOf(korvane::Case& c);
// The leaves of one value, its path being `path`.
void LeavesOf(const korvane::KoValue& value, const std::string& path, std::vector<Leaf>& out);

// Lines of columns, padded so that the columns line up (two spaces between them); trailing
// spaces are dropped.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows);

} // namespace host
