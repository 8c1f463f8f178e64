// The XML resource's writer: the case document and the model document.
#include <korvane/XMLres.h>

#include <korvane/Case.h>
#include <korvane/Casespec.h>
#include <korvane/Exceptions.h>
#include "resources/internal/FileReplacement.h"
#include <korvane/KoDictionary.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "text/internal/NumberText.h"
#include "text/internal/XmlText.h"
#include <korvane/model.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace korvane {

namespace {

constexpr const char* kSource = "XMLres";
// Spaces per level of indentation.
constexpr std::size_t kIndentWidth = 3;

void Indent(std::string& out, int level) {
    if (level > 0)
        out.append(static_cast<std::size_t>(level) * kIndentWidth, ' ');
}

// `NAME="TEXT"` with the text escaped (and its exact bytes beside it when XML cannot carry them,
// AppendXmlAttribute); `after` is written behind it.
void Attribute(std::string& out, const char* name, const char* text, const char* after = "") {
    AppendXmlAttribute(out, name, text);
    out += after;
}

// The type letter of a scalar value.
const char* TypeLetter(short type) {
    switch (type) {
    case kValUndefined: return "Undefined";
    case kValChar: return "C";
    case kValShort: return "N";
    case kValFloat: return "F";
    case kValDouble: return "D";
    case kValString: return "S";
    default: return "L";
    }
}

// A value's text form (as GetAsString gives it, without the copies): a number's shortest text,
// a string's own characters.
void AppendValueText(std::string& out, const KoValue* v) {
    char number[kNumberTextSize];
    switch (v->_get_nDataType()) {
    case kValDouble: out.append(number, FormatShortestNumber(number, v->FetchDouble(nullptr))); break;
    case kValFloat: out.append(number, FormatShortestNumber(number, v->FetchFloat(nullptr))); break;
    case kValString: out += v->FetchStringPointer(); break;
    default:
        // GetAsString puts its text in place of what `out` holds.
        if (out.empty()) v->GetAsString(out, kValFormatText);
        else out += v->GetAsString(kValFormatText);
        break;
    }
}

// The text of a bound: its text form, then " |UNITS|" when it has units.
void BoundText(const KoValue* bound, std::string& text) {
    text.clear();
    AppendValueText(text, bound);
    if (bound->_get_punstrUnits() && *bound->_get_szUnits()) {
        text += " |";
        text += bound->_get_szUnits();
        text += '|';
    }
}

// Writes one item: the Item element, its relations and its values. Everything goes into one
// text that is handed to the stream at the end of the item.
class ItemWriter {
public:
    // `out` gets the item's text; `scratch` is room for the texts of values (both are reused
    // from item to item, so that their memory is reused too).
    ItemWriter(std::string& out, std::string& scratch) : out(out), scratch(scratch) {}

    void Write(KoItem* item) {
        out += "<Item ";
        Attribute(out, "Name", item->_get_szName(), " ");
        Attribute(out, "Class", item->_get_szClassName(), ">\n");
        // Relation holders are never kept as scalars: the first walk passes those over.
        item->ForEachVariable([this](KoValue* v, const char* key) { RelationsOf(v, key); }, false);
        item->ForEachVariable([this](KoValue* v, const char* key) { VariableOf(v, key); });
        out += "</Item>\n";
    }

private:
    // The relations that a relation-holding variable records, one Relation element per entry.
    // Summary relations (type 8 and its inbound end) are made again when the case links its
    // items and are not written.
    void RelationsOf(KoValue* v, const char* key) {
        if (!v || !v->_get_bRelationEncoder()) return;
        short code = 0;
        char supplemental[256];
        char relation[32];
        if (!KoItem::IsRelationEncoder(key, &code, supplemental, relation)) return;
        if ((code & 0xff) == 8) return;
        std::string& out = this->out;
        for (long i = 0; i < v->GetSubvalueCount(); ++i) {
            KoValue* entry = v->GetSubvalueByIndex(i);
            if (!entry) continue;
            std::string& target = scratch;
            entry->GetAsString(target, kValFormatText);
            if (target == "<empty>") continue;
            Indent(out, 1);
            out += "<Relation ";
            Attribute(out, "RelType", relation, " ");
            Attribute(out, "Target", target.c_str());
            if (*supplemental) {
                out += ' ';
                Attribute(out, "Supplemental", supplemental);
            }
            out += "/>\n";
        }
    }

    void VariableOf(KoValue* v, const char* name) {
        if (!v) return;
        // The item's name and class are carried by the Item element.
        if (std::strcmp(name, "Name") == 0 || std::strcmp(name, "ClassName") == 0) return;
        WriteValue(v, name);
    }

    // Writes a variable and everything below it, without recursion.
    void WriteValue(KoValue* variable, const char* name) {
        struct Open {
            KoValue* value;
            long next;
        };
        std::vector<Open> open;
        int level = 1;
        auto begin = [&](KoValue* v, const char* nm) {
            if (v->_get_bRelationEncoder()) return;
            Indent(out, level);
            if (nm && *nm) {
                out += "<Value ";
                Attribute(out, "Name", nm);
            } else {
                KORVANE_ASSERT(kSource, level > 1);
                out += "<Value";
            }
            // The reader takes the name "UnNamed" alone for an unnamed entry.
            const char* named = nm && std::strcmp(nm, "UnNamed") == 0 ? " Named=\"1\"" : "";
            if (v->_get_nDataType() == kValCollection) {
                out += " Type=\"COLLECTION\"";
                out += named;
                if (v->_get_nSelector() != -1) out += " Selector=\"" + std::to_string(v->_get_nSelector()) + '"';
                out += ">\n";
                ++level;
                open.push_back({v, 0});
                return;
            }
            WriteScalar(v, named);
        };
        begin(variable, name && *name ? name : variable->_get_szName());
        while (!open.empty()) {
            Open& top = open.back();
            if (top.next < top.value->GetSubvalueCount()) {
                KoValue* sub = top.value->GetSubvalueByIndex(top.next++);
                if (sub) begin(sub, sub->_get_szName());
                continue;
            }
            open.pop_back();
            --level;
            Indent(out, level);
            out += "</Value>\n";
        }
    }

    // The rest of a scalar's element: type (and `named`), text, units, purpose, flag, bounds.
    void WriteScalar(KoValue* v, const char* named) {
        short type = v->_get_nDataType();
        out += " Type=\"";
        out += TypeLetter(type);
        out += '"';
        out += named;
        out += ' ';
        if (type != kValUndefined) {
            std::string& text = scratch;
            text.clear();
            // The text form of NaN is empty, which would read back as 0.
            if ((type == kValFloat || type == kValDouble) && std::isnan(v->FetchDouble(nullptr))) {
                text = "nan";
            } else if (type == kValString && *v->FetchStringPointer() == '"') {
                // The reader drops one pair of enclosing double quotes from a string's text, so a
                // string that starts with one is written inside an extra pair.
                text += '"';
                text += v->FetchStringPointer();
                text += '"';
            } else {
                AppendValueText(text, v);
            }
            Attribute(out, "Val", text.c_str(), " ");
        }
        if (v->_get_punstrUnits()) Attribute(out, "Units", v->_get_szUnits(), " ");
        if (v->_get_pstrPurpose()) Attribute(out, "Purpose", v->_get_szPurpose(), " ");
        if (v->_get_bCannotAssumeUndefinedState()) out += "CannotAssumeUndefinedState=\"1\" ";
        if (KoValue* lower = v->_get_pvalLowerBound()) {
            BoundText(lower, scratch);
            Attribute(out, "LowerBound", scratch.c_str(), " ");
        }
        if (KoValue* upper = v->_get_pvalUpperBound()) {
            BoundText(upper, scratch);
            Attribute(out, "UpperBound", scratch.c_str(), " ");
        }
        out += "/>\n";
    }

    std::string& out;
    std::string& scratch;
};

struct ItemWalk {
    std::ostream* stream;
    const CaseItemList* items;   // null: every item
    bool allTypes;
    std::string text;            // the item being written
    std::string scratch;
};

void WriteOneItem(void* association, void* arg) {
    auto* walk = static_cast<ItemWalk*>(arg);
    auto* item = static_cast<KoItem*>(static_cast<KoDictionaryAssociation*>(association)->GetValue());
    KORVANE_ASSERT(kSource, item);
    if (!item) return;
    if (!walk->allTypes && item->_get_bIsTemporary()) return;
    if (walk->items && !walk->items->Admits(item->_get_szName())) return;
    walk->text.clear();
    ItemWriter(walk->text, walk->scratch).Write(item);
    walk->stream->write(walk->text.data(), static_cast<std::streamsize>(walk->text.size()));
}

} // namespace

bool XMLResource::CanWriteDocument(bool model) const {
    if (!IsResourceType(kResourceType) || !pcaseThe) return false;
    return !model || pcaseThe->_get_pmdlThis();
}

short XMLResource::WriteDocument(std::ostream& out, bool model) {
    if (!CanWriteDocument(model)) return 0;
    KoDictionary* items = model ? pcaseThe->_get_pmdlThis()->_get_pdctMetaItems() : pcaseThe->_get_pdctItems();
    out << "<?xml version = \"1.0\"?><Document version = \"1.0\">\n"
        << (model ? "<DocName>Korvane Model</DocName>\n" : "<DocName>Case</DocName>\n")
        << "<Flowsheet>\n<FshtName>Main</FshtName>\n";
    if (items) {
        ItemWalk walk{&out, nullptr, true, {}, {}};
        if (!model) {
            walk.items = lstItems.IsEmpty() ? nullptr : &lstItems;
            walk.allTypes = bSaveAllTypesOfItems != 0;
        }
        items->ForEachInternalContainer(WriteOneItem, &walk);
    }
    out << "</Flowsheet>\n</Document>\n";
    out.flush();
    return out.good() ? 1 : 0;
}

short XMLResource::StreamOut(std::ostream& out) { return WriteDocument(out, false); }

short XMLResource::StreamOutModel(std::ostream& out) { return WriteDocument(out, true); }

short XMLResource::SaveToFile(const char* path, short flag, bool model) {
    // The document is written as it is made, into a new file that replaces the old one only
    // once it is whole.
    if (!CanWriteDocument(model)) return 0;
    FileReplacement file(path, flag != 0);
    if (!file.IsOpen()) return 0;
    WriteDocument(file.Stream(), model);
    return file.Commit();
}

short XMLResource::SaveCaseToFile(const char* path, short flag) { return SaveToFile(path, flag, false); }

short XMLResource::SaveModelToFile(const char* path, short flag) { return SaveToFile(path, flag, true); }

} // namespace korvane
