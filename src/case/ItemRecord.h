// The item record of the byte stream (docs/case.md), written and read through a writer or
// reader that a case record shares among its items: the same bytes as the item's stream
// operators, with the stream called per buffer rather than per field.
#pragma once

namespace korvane {

class KoItem;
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

} // namespace item_record
} // namespace korvane
