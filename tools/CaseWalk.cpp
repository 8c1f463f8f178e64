/*
 * Walks a case's items, variables, relations and value trees into flat lists for the case
 * commands. ItemsOf and VariablesOf read the case's item dictionary and each item's variable
 * dictionary in index order. LinksOf decodes relation variables into directed, deduplicated links,
 * and LeavesOf flattens every variable into path, value and units rows. FormatTable lays such rows
 * out as aligned text columns.
 */
#include "CaseWalk.h"

#include <korvane/Case.h>
#include <korvane/KoDictionary.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>
#include <unordered_map>

namespace host {

using korvane::KoItem;
using korvane::KoValue;

// Returns items in dictionary index order and skips empty slots. A case without an item dictionary
// gives an empty list.
std::vector<KoItem*> ItemsOf(korvane::Case& c) {
    std::vector<KoItem*> out;
    korvane::KoDictionary* items = c._get_pdctItems();
    if (!items) return out;
    for (long i = 0; i < items->Length(); ++i)
        if (auto* a = items->RetrieveDAIDX(i)) out.push_back(static_cast<KoItem*>(a->GetValue()));
    return out;
}

std::vector<KoValue*> VariablesOf(KoItem& item) {
    std::vector<KoValue*> out;
    korvane::KoDictionary* vars = item._get_pdctVariables();
    if (!vars) return out;
    for (long i = 0; i < vars->Length(); ++i) {
        auto* a = vars->RetrieveDAIDX(i);
        if (!a || !a->GetValue()) continue;
        std::string key;
        a->GetKeyString(key);
        // Name and ClassName are skipped, so counts and queries see only the item's own variables.
        if (key == "Name" || key == "ClassName") continue;
        out.push_back(static_cast<KoValue*>(a->GetValue()));
    }
    return out;
}

// Collects the relation variables of every item, each entry naming another item. An inbound
// relation (bit 0x100 of the code) is turned round, so the Inlets of B naming A and the Outlets of
// A naming B both yield A -> B, and the set keeps only the first.
std::vector<Link> LinksOf(korvane::Case& c) {
    std::vector<Link> out;
    std::set<std::tuple<std::string, std::string, short>> seen;
    for (KoItem* item : ItemsOf(c)) {
        korvane::KoDictionary* vars = item->_get_pdctVariables();
        if (!vars) continue;
        for (long i = 0; i < vars->Length(); ++i) {
            auto* a = vars->RetrieveDAIDX(i);
            if (!a || !a->GetValue()) continue;
            std::string key;
            a->GetKeyString(key);
            short code = 0;
            char supplemental[256] = {};
            char relation[64] = {};
            if (!KoItem::IsRelationEncoder(key.c_str(), &code, supplemental, relation)) continue;
            // The low byte of the code is the relation type; types 8 and 1 are left out of the
            // links.
            short type = static_cast<short>(code & 0xFF);
            if (type == 8 || type == 1) continue;
            bool inbound = (code & 0x100) != 0;
            auto* list = static_cast<KoValue*>(a->GetValue());
            for (long j = 0; j < list->GetSubvalueCount(); ++j) {
                KoValue* entry = list->GetSubvalueByIndex(j);
                if (!entry) continue;
                std::string target = entry->GetAsString();
                // Blank entries and the text "<empty>" name no item and give no link.
                if (target.empty() || target == "<empty>") continue;
                Link link;
                link.from = inbound ? target : item->_get_szName();
                link.to = inbound ? item->_get_szName() : target;
                link.type = type;
                // Only outbound links keep the variable key as their name.
                link.name = inbound ? std::string() : key;
                if (!seen.insert(std::make_tuple(link.from, link.to, type)).second) continue;
                out.push_back(link);
            }
        }
    }
    return out;
}

// A collection shows its entry count, such as "(list of 3)", rather than its entries.
std::string ValueText(const KoValue& value) {
    if (value.IsCollection()) return "(list of " + std::to_string(value.GetSubvalueCount()) + ")";
    if (value._get_nDataType() == korvane::kValUndefined) return "<undefined>";
    return value.GetAsString();
}

std::string UnitsOf(const KoValue& value) {
    const char* units = value._get_szUnits();
    return units ? units : "";
}

// Names made only of letters, digits, _, -, ( and ) stand bare. Any other name, and the empty
// name, is quoted with each quote doubled, so Feed 1 becomes "Feed 1" and a"b becomes "a""b".
std::string PathName(const std::string& name) {
    bool plain = !name.empty();
    for (unsigned char ch : name)
        if (!(std::isalnum(ch) || ch == '_' || ch == '-' || ch == '(' || ch == ')') || ch >= 0x80) plain = false;
    if (plain) return name;
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// Walks depth first with an explicit stack, so deep nesting does not deepen the call stack. A
// value that is not a collection, or is an empty collection, becomes one leaf.
void LeavesOf(const KoValue& value, const std::string& path, std::vector<Leaf>& out) {
    struct Frame {
        const KoValue* value;
        std::string path;
    };
    std::vector<Frame> stack{{&value, path}};
    while (!stack.empty()) {
        Frame f = std::move(stack.back());
        stack.pop_back();
        if (!f.value->IsCollection() || f.value->GetSubvalueCount() == 0) {
            out.push_back(Leaf{f.path, ValueText(*f.value), UnitsOf(*f.value)});
            continue;
        }
        // Children are pushed last first, so they come out in order.
        std::unordered_map<std::string, long> seen;
        std::vector<Frame> children;
        for (long i = 0; i < f.value->GetSubvalueCount(); ++i) {
            KoValue* sub = f.value->GetSubvalueByIndex(i);
            if (!sub) continue;
            std::string name = sub->_get_szName();
            // A name that an earlier sibling has (or none) is written by position.
            bool byPosition = name.empty() || seen[name]++ > 0;
            children.push_back(Frame{sub, f.path + (byPosition ? "[" + std::to_string(i) + "]" : "." + PathName(name))});
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    }
}

std::vector<Leaf> LeavesOf(korvane::Case& c) {
    std::vector<Leaf> out;
    for (KoItem* item : ItemsOf(c))
        for (KoValue* var : VariablesOf(*item))
            LeavesOf(*var, PathName(item->_get_szName()) + ":" + PathName(var->_get_szName()), out);
    return out;
}

// Each column is as wide as its longest cell plus two spaces. The last cell of a row is not padded
// and trailing spaces are cut, so rows {"a","bb"} and {"ccc","d"} give "a    bb" and "ccc  d".
std::string FormatTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> width;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (width.size() <= i) width.push_back(0);
            width[i] = std::max(width[i], row[i].size());
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

} // namespace host
