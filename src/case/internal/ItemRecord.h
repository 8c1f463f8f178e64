// The item record of the byte stream (docs/case.md), written and read through a writer or
// reader that a case record shares among its items: the same bytes as the item's stream
// operators, with the stream called per buffer rather than per field.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korvane {

class KoItem;
class KoString;
namespace bytestream {
class Writer;
class Reader;
}

namespace item_record {

// Marker, version 1, class name, name, the variables (key, value record) in the item's order.
// A variable nested deeper than 255 levels raises Exception 402; the record is then written as
// far as that variable's key.
void Write(bytestream::Writer& out, KoItem& item);
// Reads an item record into `item` as operator>> does: versions 0 and 1, 402 for a bad marker
// or a record cut short, 401 for another version. Variables the record names are read into the
// item's variables of those names (made when missing); the others stay. A fault leaves what was
// read before it, and a variable whose value record is bad stays as it was, or undefined when
// the record made it. `fresh` says that the item was made or re-initialised just now with its
// variables dropped (only its "Name" and "ClassName" as InitItem leaves them): the same result,
// with the look-ups shaped for variables that are new.
void Read(bytestream::Reader& in, KoItem& item, bool fresh = false);

// The variable names of the records read before, by their place in the record, for a reader of
// many records: items of one kind name the same variables in the same order, so a name is
// compared with the one met at its place before, and the item is given that shared text
// (SharedTexts) instead of hashing the name and looking it up again. Holds its texts until it
// goes; one reader's, not to be shared between threads.
class RecordNames {
public:
    RecordNames() = default;
    RecordNames(const RecordNames&) = delete;
    RecordNames& operator=(const RecordNames&) = delete;
    ~RecordNames();
    // The shared text of the name `text` met at place `i`, or null where the cache does not
    // serve (places beyond the first 64, names with a zero byte or empty).
    const KoString* At(std::size_t i, const std::string& text);

private:
    static constexpr std::size_t kPlaces = 64;
    std::vector<const KoString*> names;
};

// Read, with the names compared against those of the records before.
void Read(bytestream::Reader& in, KoItem& item, bool fresh, RecordNames& names);

} // namespace item_record
} // namespace korvane
