// Map files. map_xml: an XML map file is read, written, read again and written again: the two
// written documents must be the same. map_text: the line-oriented map text is read, written as an
// XML map file, read again and written again: the same.
#include "FuzzTarget.h"

#include <korvane/Exception.h>
#include <korvane/MapRes.h>

#include <sstream>

using namespace korvane;

namespace {

// Reads the XML map file at `path` into a fresh data map; null when the reader refused it.
Ref<Korvane2ExternalDataMap> ReadXml(const std::string& path) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    if (!map || !map->BuildMapFromFile(path.c_str(), 0)) return Ref<Korvane2ExternalDataMap>();
    return map;
}

// Writes `map`, reads the document again and checks that it writes the same. The XML map writer
// leaves out control characters other than tab and line ends (docs/mapfiles.md): when the input
// held any, the document written after one more read is compared instead.
void CheckRoundTrip(const char* harness, Korvane2ExternalDataMap& map, bool controlCharacters) {
    std::string written = map.MapFileText();
    korvane_fuzz::NoteResult(written);
#if KNOWN_ISSUE_MAP_FILE_ROUND_TRIP
    return;
#endif
#if KNOWN_ISSUE_MAP_FIELD_NON_ASCII
    // Fields are cut to their widths in bytes, and the writer turns a byte that is no UTF-8 into
    // the two-byte form of its Latin-1 character: such a field changes on every round trip.
    for (unsigned char ch : written)
        if (ch >= 0x80) return;
#endif
    Ref<Korvane2ExternalDataMap> again = ReadXml(korvane_fuzz::WriteScratch("written_map.xml", written));
    if (!again) korvane_fuzz::Finding(harness, "the written map file does not read back", written);
    if (controlCharacters) {
        written = again->MapFileText();
        again = ReadXml(korvane_fuzz::WriteScratch("written_map.xml", written));
        if (!again) korvane_fuzz::Finding(harness, "the written map file does not read back", written);
    }
    korvane_fuzz::CheckSame(harness, "map file round trip", written, again->MapFileText());
}

void FuzzMapXml(const std::uint8_t* data, std::size_t size) {
    const std::string path =
        korvane_fuzz::WriteScratch("input_map.xml", std::string(reinterpret_cast<const char*>(data), size));
    Ref<Korvane2ExternalDataMap> map = ReadXml(path);
    if (map) CheckRoundTrip("map_xml", *map, false);  // an XML reader gives no such characters
}

void FuzzMapText(const std::uint8_t* data, std::size_t size) {
    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    if (!map) return;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        if (!map->StreamIn(in)) return;
    } catch (const Exception&) {
        return;
    }
#if KNOWN_ISSUE_MAP_SET_NAME_WIDTH
    // The text reader keeps a set name whole, the XML reader cuts it to 63 characters.
    CrDictionary& sets = map->_get_crdDataMappings();
    for (long i = 0; i < sets.Length(); ++i)
        if (sets.RetrieveDAIDX(i)->KeyLength() > 63) return;
#endif
    bool controls = false;
    for (std::size_t i = 0; i < size; ++i)
        controls = controls || (data[i] < 0x20 && data[i] != '\t' && data[i] != '\n' && data[i] != '\r');
    CheckRoundTrip("map_text", *map, controls);
}

} // namespace

KORVANE_FUZZ_HARNESS("map_xml", FuzzMapXml);
KORVANE_FUZZ_HARNESS("map_text", FuzzMapText);
