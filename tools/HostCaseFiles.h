// Case files for the host: the library's case file service (<korvane/CaseFiles.h>) with the
// host's arguments, one-line error reports and progress display.
#pragma once

#include <korvane/CaseFiles.h>
#include <korvane/Createable.h>
#include "HostSupport.h"

#include <string>

namespace korvane {
class Case;
class Model;
} // namespace korvane

namespace host {

using CaseFormat = korvane::CaseFileFormat;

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
// Writes the case to `file` in `format`; the file is replaced only once the whole case was
// written. Reports every failure.
bool WriteCaseFile(korvane::Case& c, const std::string& file, CaseFormat format);

// The --model and --format options every case command takes: loads the model (when given) and
// reads the case. Reports every failure.
bool OpenCase(const std::string& file, const std::string& modelFile, const std::string& format,
              korvane::Ref<korvane::Model>& model, korvane::Ref<korvane::Case>& c);

// Makes SIGINT, SIGTERM and SIGHUP remove the new files of the writes in progress before they
// end the program as they would have (a signal the program was started to ignore stays ignored).
void InstallInterruptCleanup();

} // namespace host
