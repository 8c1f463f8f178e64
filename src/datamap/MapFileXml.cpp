// Map files in XML: the reader, which follows references to further map files, and the writer.
// See docs/mapfiles.md.
#include <korvane/MapRes.h>

#include <korvane/Exceptions.h>
#include <korvane/FileObject.h>
#include "text/internal/XMLReader.h"
#include "text/internal/XmlText.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace korvane {

namespace {

const char* const kSource = "MapRes";

// Map-set names, attribute names and attribute values are read up to 63 characters.
constexpr std::size_t kShortTextWidth = 64;

// ============================================================================ reading

// The state of one read: the data map, the current map set (shared by a file and the files it
// references), the files read so far and how deep the references go.
struct MapFileRead {
    Korvane2ExternalDataMap* map = nullptr;
    Ref<MapSet> current;
    std::unordered_set<std::string> filesRead;
    int depth = 0;
    bool failed = false;
    // Sets that received mappings since their key dictionaries were last rebuilt.
    std::vector<Ref<MapSet>> stale;
    std::unordered_set<const MapSet*> staleIndex;

    void MarkStale(MapSet* set) {
        if (staleIndex.insert(set).second) stale.emplace_back(set);
    }
    void Refresh(MapSet* set) {
        set->RefreshSymmetricalHashKeys();
        staleIndex.erase(set);
    }
    // At the end of the read, every set that got mappings has valid key dictionaries, also one
    // whose end tag never came (an empty-element MapSet followed by loose Mapping elements, or a
    // set left current by a referenced file).
    void RefreshStale() {
        for (const Ref<MapSet>& s : stale)
            if (staleIndex.count(s.get())) s->RefreshSymmetricalHashKeys();
        stale.clear();
        staleIndex.clear();
    }
};

// The value of the attribute `name` (compared exactly, or ignoring ASCII case), or null.
const char* Attr(const char** atts, const char* name, bool ignoreCase = false) {
    if (!atts) return nullptr;
    for (std::size_t i = 0; atts[i] && atts[i + 1]; i += 2) {
        if (ignoreCase ? ::strcasecmp(atts[i], name) == 0 : std::strcmp(atts[i], name) == 0) return atts[i + 1];
    }
    return nullptr;
}

std::string Cut(const char* text, std::size_t width) {
    std::string s = text ? text : "";
    if (s.size() > width - 1) s.resize(width - 1);
    return s;
}

// The key under which a file counts as read: its canonical native path where it can be found,
// otherwise the native path as given.
std::string FileKey(const std::string& path) {
    std::string native = NativePath(path);
    std::error_code ec;
    std::filesystem::path canon = std::filesystem::weakly_canonical(native, ec);
    return ec ? native : canon.string();
}

short ReadMapFile(MapFileRead& read, const std::string& path, short compressed);

void OnMapSet(MapFileRead& read, const char** atts) {
    std::string name = Cut(Attr(atts, "Name"), kShortTextWidth);
    if (name.empty()) return;
    MapSet* set = new MapSet;
    if (!set) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "mr_pmapsetThe");
    read.current = set;
    if (read.map->RetrieveMapSet(name.c_str())) {
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, "Warning: Duplicate MapSet in Korvane2ExternalDataMap");
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, name.c_str());
        read.map->RemoveMapSet(name.c_str());
    }
    read.map->StoreMapSet(name.c_str(), set);
}

void OnAttribute(MapFileRead& read, const char** atts) {
    MapSet* set = read.current.get();
    if (!set) return;
    const char* rawName = Attr(atts, "Name");
    if (!rawName) return;
    std::string name = Cut(rawName, kShortTextWidth);
    std::string value = Cut(Attr(atts, "Value"), kShortTextWidth);
    if (name == "Preproc")
        set->_set_szPreProcessFunction(value.c_str());
    else if (name == "Postproc")
        set->_set_szPostProcessFunction(value.c_str());
    else if (name == "ObjectType")
        set->_set_cObjectType(value.empty() || value[0] == '0' ? 0 : 1);
    else
        set->AddAttribute(name.c_str(), value.c_str());
}

void OnMapping(MapFileRead& read, const char** atts) {
    MapSet* set = read.current.get();
    if (!set) return;
    VariableMapping* m = new VariableMapping;
    if (!m) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pmapNew");
    Ref<VariableMapping> hold(m);
    set->AddDataMapping(m);
    read.MarkStale(set);

    struct Field {
        const char* attribute;
        char* field;
        std::size_t width;
    } const fields[] = {
        {"KorName", m->szKorvaneName, sizeof m->szKorvaneName},
        {"IntName", m->szInternalName, sizeof m->szInternalName},
        {"ExtName", m->szExternalName, sizeof m->szExternalName},
        {"Unit", m->szUnits, sizeof m->szUnits},
        {"ExtUnit", m->szExternalUnits, sizeof m->szExternalUnits},
        {"DataType", m->szDataType, sizeof m->szDataType},
        {"Purpose", m->szPurpose, sizeof m->szPurpose},
        {"UpperBound", m->szUpperBound, sizeof m->szUpperBound},
        {"LowerBound", m->szLowerBound, sizeof m->szLowerBound},
        {"HardVal", m->szHardValue, sizeof m->szHardValue},
        {"DefaultVal", m->szDefaultValue, sizeof m->szDefaultValue},
        {"SpecialType", m->szSpecialType, sizeof m->szSpecialType},
    };
    for (const Field& f : fields)
        if (const char* v = Attr(atts, f.attribute)) VariableMapping::CopyField(f.field, f.width, v);
    if (const char* dir = Attr(atts, "Dir"))
        m->cDirection = (std::strcmp(dir, "In") == 0 || dir[0] == '1') ? VariableMapping::kInput : VariableMapping::kOutput;
}

void OnClassMapping(MapFileRead& read, const char** atts) {
    const char* korvaneName = Attr(atts, "KorvaneName");
    const char* externalName = Attr(atts, "ExternalName");
    if (korvaneName && externalName) read.map->AddItemMapping(externalName, korvaneName);
}

void OnMapSetReference(MapFileRead& read, const char** atts) {
    std::string path = Korvane2ExternalDataMap::ResolveMapSetReference(Attr(atts, "href"));
    const char* flag = Attr(atts, "compressed", true);
    short compressed = (flag && ::strcasecmp(flag, "true") == 0) ? 1 : 0;
    if (path.empty()) return;

    if (read.filesRead.count(FileKey(path))) {
        std::string text = "map file reference not followed: already read in this read: " + path;
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, text.c_str());
        return;
    }
    if (read.depth >= Korvane2ExternalDataMap::kMaxReferenceDepth) {
        std::string text = "map file reference not followed: more than " +
                           std::to_string(Korvane2ExternalDataMap::kMaxReferenceDepth) +
                           " levels of references: " + path;
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, text.c_str());
        read.failed = true;
        return;
    }
    ++read.depth;
    short ok = ReadMapFile(read, path, compressed);
    --read.depth;
    if (!ok) read.failed = true;
}

void OnStart(const char* name, const char** atts, void* context) {
    MapFileRead& read = *static_cast<MapFileRead*>(context);
    if (std::strcmp(name, "MapSet") == 0)
        OnMapSet(read, atts);
    else if (std::strcmp(name, "Attribute") == 0)
        OnAttribute(read, atts);
    else if (std::strcmp(name, "Mapping") == 0)
        OnMapping(read, atts);
    else if (std::strcmp(name, "ClassMapping") == 0)
        OnClassMapping(read, atts);
    else if (std::strcmp(name, "MapSetReference") == 0)
        OnMapSetReference(read, atts);
}

void OnEnd(const char* name, void* context) {
    MapFileRead& read = *static_cast<MapFileRead*>(context);
    if (std::strcmp(name, "MapSet") == 0 && read.current) read.Refresh(read.current.get());
}

// Reads one file into the read's data map. 0 when the file could not be read or an exception
// left the read; what was read up to then stays.
short ReadMapFile(MapFileRead& read, const std::string& path, short compressed) {
    read.filesRead.insert(FileKey(path));
    try {
        XMLReader reader;
        return reader.ReadXMLFile(path.c_str(), compressed, OnStart, OnEnd, nullptr, &read);
    } catch (const std::exception& e) {
        std::string text = "reading the map file " + path + " failed: " + e.what();
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, text.c_str());
    } catch (...) {
        std::string text = "reading the map file " + path + " failed";
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, text.c_str());
    }
    return 0;
}

// ============================================================================ writing


// Writes elements with attributes, keeping a stack of the open elements. An element's start tag
// stays open until a child starts or the element ends; an element without children is closed
// with "/>".
class MapXmlWriter {
public:
    explicit MapXmlWriter(std::string& out) : out(out) {}

    void StartElement(const char* name) {
        if (stack.empty()) {
            out += "\n\n";
        } else {
            Open& parent = stack.back();
            parent.children = true;
            if (!parent.closed) {
                out += '>';
                parent.closed = true;
            }
            out += '\n';
        }
        out.append(stack.size(), '\t');
        out += '<';
        out += name;
        stack.push_back(Open{Cut(name, kShortTextWidth)});
    }

    void Attribute(const char* name, const char* value) {
        if (!stack.empty() && stack.back().text) out += "<! ***** XML ERROR: ATTRIBS AFTER TEXT >\n\t\t";
        out += ' ';
        AppendXmlAttribute(out, name, value);
    }

    void EndElement() {
        if (stack.empty()) return;
        Open element = stack.back();
        stack.pop_back();
        if (element.children) {
            out += '\n';
            out.append(stack.size(), '\t');
            out += "</";
            out += element.name;
            out += '>';
        } else {
            out += "/>";
        }
    }

private:
    struct Open {
        std::string name;
        bool children = false;
        bool text = false;
        bool closed = false;
    };
    std::string& out;
    std::vector<Open> stack;
};

struct WriteContext {
    MapXmlWriter* writer;
};

void WriteClassMapping(void* value, void* arg, void* association) {
    auto* w = static_cast<WriteContext*>(arg)->writer;
    auto* a = static_cast<KoDictionaryAssociation*>(association);
    auto* mapped = static_cast<KoString*>(value);
    w->StartElement("ClassMapping");
    w->Attribute("KorvaneName", mapped ? mapped->GetBuffer() : "");
    w->Attribute("ExternalName", a->_get_pstrKey()->GetBuffer());
    w->EndElement();
}

void WriteMapping(void* element, void* arg) {
    auto* w = static_cast<WriteContext*>(arg)->writer;
    auto* m = static_cast<VariableMapping*>(element);
    if (!m) return;
    w->StartElement("Mapping");
    const std::pair<const char*, const char*> fields[] = {
        {"KorName", m->szKorvaneName}, {"ExtName", m->szExternalName}, {"Unit", m->szUnits},
        {"ExtUnit", m->szExternalUnits}, {"DataType", m->szDataType}, {"Purpose", m->szPurpose},
        {"UpperBound", m->szUpperBound}, {"LowerBound", m->szLowerBound}, {"HardVal", m->szHardValue},
        {"DefaultVal", m->szDefaultValue},
    };
    for (const auto& f : fields)
        if (f.second[0]) w->Attribute(f.first, f.second);
    w->Attribute("Dir", VariableMapping::DirectionText(m->cDirection));
    w->EndElement();
}

void WriteMapSet(void* value, void* arg, void* association) {
    auto* w = static_cast<WriteContext*>(arg)->writer;
    auto* a = static_cast<KoDictionaryAssociation*>(association);
    auto* set = static_cast<MapSet*>(value);
    w->StartElement("MapSet");
    w->Attribute("Name", a->_get_pstrKey()->GetBuffer());
    if (set) set->_get_plstMappings()->ForEach(WriteMapping, arg);
    w->EndElement();
}

} // namespace

std::string Korvane2ExternalDataMap::ResolveMapSetReference(const char* href) {
    std::string value = href ? href : "";
    if (value.empty()) return value;
    // A path with a drive letter is used as it is.
    if (value.size() >= 2 && std::isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':') return value;
    // A path from the root: the running program's drive would go before it; this system's paths
    // have no drive.
    if (value[0] == '\\' || value[0] == '/') return value;
    // Anything else is relative to the running program's folder.
    return ModuleDirectory() + value;
}

short Korvane2ExternalDataMap::BuildMapFromFile(const char* path, short compressed) {
    if (!path || !*path) return 0;
    MapFileRead read;
    read.map = this;
    short ok = ReadMapFile(read, path, compressed);
    read.RefreshStale();
    return (ok && !read.failed) ? 1 : 0;
}

std::string Korvane2ExternalDataMap::MapFileText() {
    std::string out = "<?xml version = \"1.0\"?><Document version = \"1.0\">\n<DocName>Solenne XML</DocName>";
    MapXmlWriter writer(out);
    WriteContext context{&writer};
    crdItemMappings.ForEach(WriteClassMapping, &context);
    crdDataMappings.ForEach(WriteMapSet, &context);
    out += "</Document>\n";
    return out;
}

void Korvane2ExternalDataMap::SaveMapToFile(const char* path) {
    if (!path || !*path) return;
    std::string text = MapFileText();
    FileObject::WriteBuffer(path, text.data(), 0, static_cast<long>(text.size()));
}

} // namespace korvane
