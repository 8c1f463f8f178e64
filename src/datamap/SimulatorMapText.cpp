// The simulator map text, read by TorvekDataMap::ScanBuffer. See docs/simulator-map.md.
//
//   { any token other than MapSet }              skipped
//   MapSet OP-TYPE OP-MONIKER CLASS-NAME          a new mapping, stored under OP-TYPE
//     { VALUE-NAME PRE-MONIKER CONNECTION }       its variable lines, up to the next MapSet
#include "datamap/internal/tvkmap.h"

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/Scanner.h>

#include <memory>
#include <string>

namespace korvane {

namespace {

const char* const kSource = "tvkmap";

// Names shown in error texts are cut, so a huge token does not make a huge message.
std::string Shown(const std::string& text) {
    constexpr std::size_t kMax = 64;
    return text.size() > kMax ? text.substr(0, kMax) + "..." : text;
}

std::string AtLine(int line) { return " (line " + std::to_string(line) + ")"; }

bool IsKeyword(const Token* t) { return t->Match("MapSet"); }

} // namespace

class TorvekMapReader {
public:
    explicit TorvekMapReader(TorvekDataMap& map) : map(map) {
        scn.SetInputBuffer(map.strText);
        scn._set_bIgnoreComments(1);
        scn.AugmentStringSpec("]:-./");
        scn.AugmentStringStartSpec("[");
        scn.DiminishStringSpec("0123456789");
    }

    // 1 when the whole text was read; 0 when it ended inside a header or a variable line (the
    // error is then recorded in the map). Syntax errors throw.
    char Read() {
        while (Token* t = scn.PeekTokenPtr()) {
            if (!IsKeyword(t)) {
                scn.ConsumePeekedToken();
                continue;
            }
            if (!Section()) return 0;
        }
        return 1;
    }

private:
    // MapSet OP-TYPE OP-MONIKER CLASS-NAME, then the variable lines.
    bool Section() {
        std::unique_ptr<Token> keyword = scn.TakeToken();
        const int line = keyword->_get_nLine();
        std::string type, moniker, className;
        if (!TakeName(type, [&] { return "the operation type of the MapSet of line " + std::to_string(line); }) ||
            !TakeName(moniker, [&] { return "the operation moniker of the MapSet " + Shown(type); }) ||
            !TakeName(className, [&] { return "the class name of the MapSet " + Shown(type); }))
            return false;

        KoString strType(std::move(type)), strMoniker(std::move(moniker));
        Ref<Torvek2KorvaneObjectMapping> mapping(new Torvek2KorvaneObjectMapping(&strMoniker, &strType, className.c_str()));
        if (!mapping) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, __LINE__, "ptkmNew");
        if (!map.StoreMapping(mapping.get())) {
            // The first mapping of a type stays; this section is still read, so its errors show.
            Exceptions& ex = Exceptions::_get_gexeptnsThe();
            ex.Comment(kSource, __LINE__, "Warning: Duplicate operation type in TorvekDataMap, the first one is kept");
            ex.Comment(kSource, __LINE__, (strType.str() + AtLine(line)).c_str());
        }

        while (Token* t = scn.PeekTokenPtr()) {
            if (IsKeyword(t)) break;
            std::string value, pre;
            TakeName(value, [] { return std::string("the value name of a variable line"); });
            if (!TakeName(pre, [&] { return "the simulator moniker prefix of the value " + Shown(value); }))
                return false;
            char connection = 0;
            if (!TakeConnection(connection, value)) return false;
            KoString strValue(std::move(value)), strPre(std::move(pre));
            mapping->AddVariableMapping(&strValue, &strPre, connection);
        }
        return true;
    }

    // A name field: a word or a string literal, not the keyword. False (error recorded) when the
    // text has ended.
    template <class What>
    bool TakeName(std::string& out, const What& what) {
        std::unique_ptr<Token> t = scn.TakeToken();
        if (!t) return Ended(what());
        if (!t->IsText() || IsKeyword(t.get()))
            throw Exception(kTvkNameExpected, t.get(), (what() + " expected" + AtLine(t->_get_nLine())).c_str());
        t->FetchStringLiteral(out);
        return true;
    }

    // The connection flag: a number, non-zero for a connection.
    bool TakeConnection(char& out, const std::string& value) {
        std::unique_ptr<Token> t = scn.TakeToken();
        std::string what = "the connection flag (a number) of the value " + Shown(value);
        if (!t) return Ended(what);
        if (!t->IsNumber())
            throw Exception(kTvkConnectionExpected, t.get(), (what + " expected" + AtLine(t->_get_nLine())).c_str());
        // Reals truncate towards zero and large numbers saturate, so only 0 (or a real below
        // 1 in size) reads as "no connection".
        out = t->FetchChar(nullptr);
        return true;
    }

    bool Ended(const std::string& what) {
        const int line = scn._get_nLine();
        Exception e(kTvkTextEnded, what + " expected, but the simulator map text has ended" + AtLine(line));
        map.SetError(kTvkTextEnded, line, e.what());
        return false;
    }

    TorvekDataMap& map;
    Scanner scn;
};

char TorvekDataMap::ScanBuffer() {
    SetError(0, 0, std::string());
    if (strText.IsEmpty()) {
        SetError(0, 0, "the simulator map text is empty");
        return 0;
    }
    try {
        TorvekMapReader reader(*this);
        return reader.Read();
    } catch (const Exception& e) {
        SetError(e._get_nException(), e._get_nLine(), e.what());
        throw;
    }
}

} // namespace korvane
