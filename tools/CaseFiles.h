// Case files for the host: the format taken from the file name (or forced), reading a case into a
// case of a model (or of none), and writing it through the library's own writers.
#pragma once

#include <korvane/Createable.h>
#include "HostSupport.h"

#include <string>

namespace korvane {
class Case;
class Model;
} // namespace korvane

namespace host {

enum class CaseFormat {
    Text,     // .csl, .txt: the case text language (CSLResource)
    Xml,      // .xml: the XML case document (XMLResource)
    XmlGz,    // .xml.gz: the same, gzip-compressed
    Stream,   // .kcase: the case byte stream of Case::StreamOut
};

// "text", "xml", "xml.gz" or "kcase".
const char* FormatName(CaseFormat format);
// The format a file name asks for; false when it ends in none of the known endings.
bool FormatFromName(const std::string& file, CaseFormat& out);
// The format named by a --format word: csl, text, txt, xml, xml.gz, gz, kcase.
bool FormatFromWord(const std::string& word, CaseFormat& out);
// The format of `file`: the `forced` word when not empty, else the name. Reports the failure
// (usage error 100 for a bad word, 106 for a name without a known ending).
bool ChooseFormat(const std::string& file, const std::string& forced, CaseFormat& out);

// Loads a model file and the map file beside it as `model check` does (ModelCommands.cpp);
// reports every failure.
bool LoadModelFile(const std::string& file, korvane::Ref<korvane::Model>& model);

// Reads `file` in `format` into a new case bound to `model` (none when null). Fails, reporting
// one error line, on a missing or unreadable file, on any error the reader reports, and when the
// case text holds more than white space and the END line after its last item.
bool ReadCase(const std::string& file, CaseFormat format, korvane::Model* model, korvane::Ref<korvane::Case>& out);

// The case as the library writes it in `format` (not for XmlGz, which is written to its file).
bool CaseBytes(korvane::Case& c, CaseFormat format, std::string& bytes, Failure& f);
// The reduced XML form of the case, as XMLSpecifier writes it.
bool ReducedXmlBytes(korvane::Case& c, std::string& bytes, Failure& f);
// Writes the case to `file` in `format`; the file is replaced only once the whole text was
// written. Reports every failure.
bool WriteCaseFile(korvane::Case& c, const std::string& file, CaseFormat format);

// Writes `bytes` to a new file beside `file` and renames it over `file` once everything was
// written and flushed; on failure nothing is left behind and an existing file is unchanged.
bool ReplaceFile(const std::string& file, const std::string& bytes, Failure& f);

// The --model and --format options every case command takes: loads the model (when given) and
// reads the case. Reports every failure.
bool OpenCase(const std::string& file, const std::string& modelFile, const std::string& format,
              korvane::Ref<korvane::Model>& model, korvane::Ref<korvane::Case>& c);

} // namespace host
