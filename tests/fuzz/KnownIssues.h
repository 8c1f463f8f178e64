// Known faults that the fuzz harnesses tolerate until they are mended (tests/fuzz/README.md).
// Each switch is 1 while the fault is known and open: the harness then skips exactly the check
// that the fault breaks. Set it to 0 (or pass -DKNOWN_ISSUE_...=0) once the fault is mended, and
// the check is made again, in the replay test of scripts/test and in scripts/fuzz alike.
#pragma once

// The model text writer writes texts that do not read back to the same model.
#ifndef KNOWN_ISSUE_MODEL_TEXT_ROUND_TRIP
#define KNOWN_ISSUE_MODEL_TEXT_ROUND_TRIP 0
#endif

// The XML map writer writes what does not read back to the same data map.
#ifndef KNOWN_ISSUE_MAP_FILE_ROUND_TRIP
#define KNOWN_ISSUE_MAP_FILE_ROUND_TRIP 0
#endif

// Map fields are cut to their widths in bytes (in the middle of a UTF-8 character, too), and the
// XML map writer writes a byte that is no UTF-8 as the two-byte UTF-8 form of its Latin-1
// character, so a field holding bytes above 0x7F grows or is cut differently on each round trip.
// The map round trip is skipped for a document with such bytes.
#ifndef KNOWN_ISSUE_MAP_FIELD_NON_ASCII
#define KNOWN_ISSUE_MAP_FIELD_NON_ASCII 0
#endif

// The map text reader keeps a map-set name whole while the XML map reader cuts it to 63
// characters, so a set name longer than that changes when the map read from text is written as
// an XML map file and read back. The map_text round trip is skipped for such a name.
#ifndef KNOWN_ISSUE_MAP_SET_NAME_WIDTH
#define KNOWN_ISSUE_MAP_SET_NAME_WIDTH 0
#endif

// The XML case reader takes no units for a string value (Type "S") while the XML case document
// writer and the reduced XML writer write them, so a string with units loses them on a round trip
// through XML. The XML round trips (xml_case, and the reduced-XML check of case_text and xml_case)
// are skipped for a document holding such a value.
#ifndef KNOWN_ISSUE_XML_STRING_UNITS
#define KNOWN_ISSUE_XML_STRING_UNITS 0
#endif

// An item keeps 63 bytes of its class name, cut in the middle of a UTF-8 character too, and the
// XML writers write a byte that is no UTF-8 as the two-byte UTF-8 form of its Latin-1 character,
// so a class name holding bytes above 0x7F changes on each round trip through XML. The XML round
// trips of a case with such a class name are skipped.
#ifndef KNOWN_ISSUE_CLASS_NAME_NON_ASCII
#define KNOWN_ISSUE_CLASS_NAME_NON_ASCII 0
#endif

// The case text writer writes what does not read back to the same case.
#ifndef KNOWN_ISSUE_CASE_TEXT_ROUND_TRIP
#define KNOWN_ISSUE_CASE_TEXT_ROUND_TRIP 0
#endif

// The XML case document writer writes what does not read back to the same case.
#ifndef KNOWN_ISSUE_XML_CASE_ROUND_TRIP
#define KNOWN_ISSUE_XML_CASE_ROUND_TRIP 0
#endif

// The reduced XML writer writes what does not read back to the same case.
#ifndef KNOWN_ISSUE_REDUCED_XML_ROUND_TRIP
#define KNOWN_ISSUE_REDUCED_XML_ROUND_TRIP 0
#endif

// The case and item byte-stream records do not read back to the same case.
#ifndef KNOWN_ISSUE_CASE_STREAM_ROUND_TRIP
#define KNOWN_ISSUE_CASE_STREAM_ROUND_TRIP 0
#endif
