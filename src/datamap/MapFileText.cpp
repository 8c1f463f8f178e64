// The line-oriented text form of data maps, read when a data map is read as a resource (the
// global instance). See docs/mapfiles.md for the grammar and the error codes.
#include <korvane/MapRes.h>

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/Scanner.h>

#include <memory>
#include <string>

namespace korvane {

namespace {

const char* const kSource = "MapRes";

// Error codes of the text form.
constexpr short kMapTextBadToken = 250;   // a section not begun by a keyword; a bad direction or object type
constexpr short kMapTextOffLine = 293;    // a field that is not on the line it belongs to
constexpr short kMapTextEnded = 215;      // the text ends where a token is required

class MapTextReader {
public:
    MapTextReader(Korvane2ExternalDataMap& map, const KoString& text) : map(map) {
        scn.SetInputBuffer(text);
        scn._set_bIgnoreComments(1);
        scn.AugmentStringStartSpec("[<");
        scn.AugmentStringSpec("]>:/-");
    }

    void Read() {
        while (Token* t = scn.PeekTokenPtr()) {
            if (t->Match("ItemMapping"))
                ItemMapping();
            else if (t->Match("MapSet"))
                MapSetSection();
            else
                throw Exception(kMapTextBadToken, t, "MapSet or ItemMapping expected at the start of a section");
        }
    }

private:
    // The next token; the text must not end here.
    std::unique_ptr<Token> Take(const char* what) {
        std::unique_ptr<Token> t = scn.TakeToken();
        if (!t) throw Exception(kMapTextEnded, std::string(what) + " expected, but the map text has ended");
        return t;
    }

    // The next token, which must stand on `line`.
    std::unique_ptr<Token> TakeOnLine(int line, const char* what) {
        std::unique_ptr<Token> t = Take(what);
        if (t->_get_nLine() != line)
            throw Exception(kMapTextOffLine, t.get(),
                            (std::string(what) + " expected on line " + std::to_string(line)).c_str());
        return t;
    }

    static bool IsSectionKeyword(const Token* t) { return t->Match("MapSet") || t->Match("ItemMapping"); }

    // ItemMapping KEY "mapped name"
    void ItemMapping() {
        std::unique_ptr<Token> keyword = scn.TakeToken();
        int line = keyword->_get_nLine();
        std::unique_ptr<Token> key = TakeOnLine(line, "the external class name of an ItemMapping");
        std::unique_ptr<Token> mapped = TakeOnLine(line, "the mapped class name of an ItemMapping");
        std::string keyText, mappedText;
        key->FetchAsString(keyText);
        mapped->FetchStringLiteral(mappedText);
        map.AddItemMapping(keyText.c_str(), mappedText.c_str());
    }

    // MapSet NAME, then its lines up to the next section.
    void MapSetSection() {
        std::unique_ptr<Token> keyword = scn.TakeToken();
        std::unique_ptr<Token> nameToken = TakeOnLine(keyword->_get_nLine(), "the name of a MapSet");
        std::string name;
        nameToken->FetchAsString(name);
        // Set names are held to 63 characters, as the XML map reader holds them, so a map read
        // from text and saved as an XML map file reads back under the same names.
        if (name.size() > 63) name.resize(63);
        // A set needs a name: the XML map reader passes a nameless MapSet over, so one stored
        // under "" would be written and then lost on the next read.
        if (name.empty()) throw Exception(kMapTextBadToken, nameToken.get(), "a MapSet name that is not empty expected");

        Ref<MapSet> set(new MapSet);
        if (!set) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pmapsetNew");
        if (map.RetrieveMapSet(name.c_str())) {
            Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, "Warning: Duplicate MapSet in Korvane2ExternalDataMap");
            Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, name.c_str());
            map.RemoveMapSet(name.c_str());
        }
        map.StoreMapSet(name.c_str(), set.get());
        set->_set_cObjectType(0);

        if (!scn.PeekTokenPtr())
            throw Exception(kMapTextEnded, "a line of the MapSet " + name + " expected, but the map text has ended");
        while (Token* t = scn.PeekTokenPtr()) {
            if (IsSectionKeyword(t)) break;
            if (t->Match("PreProc") || t->Match("PostProc")) {
                bool pre = t->Match("PreProc");
                std::unique_ptr<Token> kw = scn.TakeToken();
                std::unique_ptr<Token> value = TakeOnLine(kw->_get_nLine(), pre ? "the PreProc function" : "the PostProc function");
                std::string text;
                value->FetchAsString(text);
                if (pre)
                    set->_set_szPreProcessFunction(text.c_str());
                else
                    set->_set_szPostProcessFunction(text.c_str());
            } else if (t->Match("ObjectType")) {
                std::unique_ptr<Token> kw = scn.TakeToken();
                std::unique_ptr<Token> value = TakeOnLine(kw->_get_nLine(), "the ObjectType number");
                if (!value->IsNumber()) throw Exception(kMapTextBadToken, value.get(), "a number expected after ObjectType");
                set->_set_cObjectType(value->FetchChar());
            } else {
                MappingLine(set.get());
            }
        }
    }

    // KORVANE-NAME EXTERNAL-NAME UNITS EXTERNAL-UNITS DIRECTION [TY_DATATYPE], on one line.
    void MappingLine(MapSet* set) {
        std::unique_ptr<Token> korvaneName = scn.TakeToken();
        int line = korvaneName->_get_nLine();
        std::unique_ptr<Token> externalName = TakeOnLine(line, "the external name of a mapping");
        std::unique_ptr<Token> units = TakeOnLine(line, "the units of a mapping");
        std::unique_ptr<Token> externalUnits = TakeOnLine(line, "the external units of a mapping");
        std::unique_ptr<Token> direction = TakeOnLine(line, "the direction of a mapping");
        short exact = 0;
        long dir = direction->IsNumber() ? direction->FetchLong(&exact) : -1;
        if (!exact || (dir != 0 && dir != 1))
            throw Exception(kMapTextBadToken, direction.get(), "0 or 1 expected as the direction of a mapping");

        Ref<VariableMapping> m(new VariableMapping);
        if (!m) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "pmapNew");
        std::string text;
        korvaneName->FetchStringLiteral(text);
        VariableMapping::SetField(m->szKorvaneName, text.c_str());
        externalName->FetchStringLiteral(text);
        VariableMapping::SetField(m->szExternalName, text.c_str());
        units->FetchStringLiteral(text);
        VariableMapping::SetField(m->szUnits, text.c_str());
        externalUnits->FetchStringLiteral(text);
        VariableMapping::SetField(m->szExternalUnits, text.c_str());
        m->cDirection = static_cast<char>(dir);

        Token* next = scn.PeekTokenPtr();
        if (next && next->_get_strText().compare(0, 3, "TY_") == 0) {
            std::unique_ptr<Token> dataType = TakeOnLine(line, "the data type of a mapping");
            dataType->FetchStringLiteral(text);
            VariableMapping::SetField(m->szDataType, text.c_str());
        }
        set->AddDataMapping(m.get());
    }

    Korvane2ExternalDataMap& map;
    Scanner scn;
};

} // namespace

char Korvane2ExternalDataMap::ScanBuffer() {
    if (strText.IsEmpty()) return 0;
    MapTextReader reader(*this, strText);
    reader.Read();
    return 1;
}

} // namespace korvane
