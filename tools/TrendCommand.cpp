// korvane trend PATH CASE... [--scenario FILE] [--csv]: one value across cases.
#include "HostCaseFiles.h"
#include "CaseWalk.h"
#include "CommandLine.h"
#include "HostCommands.h"
#include "HostSupport.h"

#include <korvane/Case.h>
#include <korvane/KoValue.h>
#include <korvane/Moniker.h>
#include <korvane/Scenario.h>
#include <korvane/model.h>

#include <sstream>

namespace host {

using korvane::Case;
using korvane::Model;
using korvane::Ref;

namespace {

const char* const kTrendHelp =
    "usage: korvane trend [--model M] [--format F] [--scenario FILE] [--csv] PATH [CASE...]\n"
    "\n"
    "Gathers the cases into a scenario and prints the trend of PATH (for instance P101:Flow or\n"
    "Feed.T with an item part) across them, in the scenario's order: one row per case with its\n"
    "key, the value the path reaches in it and the value's units (\"<no value>\" where the path\n"
    "reaches none).\n"
    "  CASE...          case files; each is keyed by its file name without the format ending\n"
    "  --scenario FILE  a scenario file: one case a line, \"KEY FILE\" (a FILE relative to the\n"
    "                   scenario file's folder); empty lines and lines starting with # are\n"
    "                   passed over. Its cases come before the CASE arguments.\n"
    "  --csv            comma-separated values with the header key,value,units instead of a table\n"
    "  --model M        read every case into a case of the model M\n"
    "  --format F       read every case as csl, xml, xml.gz or kcase whatever its name\n";

// One row of the trend: key names the case in the scenario and in the output, file is the path it
// is read from.
struct Entry {
    std::string key, file;
};

// Drops the folder part, then the first matching ending in list order; ".xml.gz" comes before
// ".xml", so "/data/run.xml.gz" becomes "run" rather than "run.xml". A name that is only an
// ending, such as ".csl", is kept whole.
std::string KeyOf(const std::string& file) {
    std::string name = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
    for (const char* ending : {".xml.gz", ".csl", ".txt", ".xml", ".kcase"}) {
        std::string e = ending;
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
            return name.substr(0, name.size() - e.size());
    }
    return name;
}

bool ReadScenarioFile(const std::string& file, std::vector<Entry>& out) {
    std::string text;
    Failure f;
    if (!ReadWholeFile(file, text, f)) return Report(f), false;
    // The folder keeps its trailing '/', and is empty when the path has none, so relative case
    // files are joined to it directly.
    std::string folder = file.find('/') == std::string::npos ? std::string() : file.substr(0, file.find_last_of('/') + 1);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Dropping a trailing carriage return lets scenario files with CRLF line ends parse the
        // same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        // The key is the first word and the file is the rest of the line with trailing blanks
        // trimmed, so inner spaces stay: "  base  cases/a b.csl  " gives key "base" and file
        // "cases/a b.csl".
        std::size_t keyEnd = line.find_first_of(" \t", start);
        std::size_t fileStart = keyEnd == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", keyEnd);
        if (fileStart == std::string::npos) {
            f = Failure();
            f.file = file;
            f.line = number;
            f.code = kBadScenario;
            f.hasToken = true;
            f.token = line.substr(start);
            f.expected = "a line \"KEY FILE\": a key, white space and a case file";
            return Report(f), false;
        }
        std::size_t fileEnd = line.find_last_not_of(" \t");
        std::string caseFile = line.substr(fileStart, fileEnd + 1 - fileStart);
        // caseFile is never empty here, as fileStart points at a non-blank character.
        if (caseFile[0] != '/') caseFile = folder + caseFile;
        out.push_back(Entry{line.substr(start, keyEnd - start), caseFile});
    }
    return true;
}

// A field with a comma, a quote or a line break is quoted with inner quotes doubled: a"b becomes
// "a""b".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

int TrendCommand(const std::vector<std::string>& args) {
    CommandLine line;
    int status = ParseCommandLine(args,
                                  {{"--model", true, false}, {"--format", true, false}, {"--scenario", true, false},
                                   {"--csv", false, false}},
                                  kTrendHelp, 1, static_cast<std::size_t>(-1), "a PATH argument", line);
    if (status >= 0) return status;
    const std::string path = line.positional.front();
    std::vector<Entry> entries;
    // Scenario entries come first, then the CASE arguments, and rows are printed in that order.
    if (line.Has("--scenario") && !ReadScenarioFile(line.Value("--scenario"), entries)) return 1;
    for (std::size_t i = 1; i < line.positional.size(); ++i)
        entries.push_back(Entry{KeyOf(line.positional[i]), line.positional[i]});
    if (entries.empty()) return ReportUsage("", "CASE arguments or --scenario FILE");

    korvane::KorvaneMoniker moniker;
    // The path's syntax is checked before any case is read, so a bad path fails without loading
    // anything.
    if (!moniker.ScanPath(path)) {
        Failure f;
        f.file = "korvane";
        f.code = korvane::kMonikerSyntaxError;
        f.hasToken = true;
        f.token = path;
        f.expected = "a path such as P101:Flow or Feed:Comp[2].x";
        f.detail = moniker._get_szScanError();
        return Report(f);
    }

    Ref<Model> model;
    // Without --model, ReadCase is given a null model.
    if (line.Has("--model") && !LoadModelFile(line.Value("--model"), model)) return 1;
    Ref<korvane::Scenario> scenario(new korvane::Scenario);
    for (const Entry& e : entries) {
        CaseFormat format;
        if (!ChooseFormat(e.file, line.Value("--format"), format)) return 1;
        Ref<Case> c;
        if (!ReadCase(e.file, format, model.get(), c)) return 1;
        // A refused AddCase is reported as a repeated key; files a.csl and other/a.csl, for
        // instance, are both keyed "a".
        if (!scenario->AddCase(e.key.c_str(), c.get())) {
            Failure f;
            f.file = e.file;
            f.code = kBadScenario;
            f.hasToken = true;
            f.token = e.key;
            f.expected = "each scenario key once";
            f.detail = "name the cases apart with --scenario";
            return Report(f);
        }
    }

    Ref<korvane::KoValue> trend(scenario->Trend(path.c_str()));
    bool csv = line.Has("--csv");
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"key", "value", "units"});
    for (const Entry& e : entries) {
        // A key the trend has no subvalue for, or a trend that is null, gives "<no value>" in the
        // table and an empty field in CSV.
        korvane::KoValue* v = trend ? trend->GetSubvalueByName(e.key.c_str()) : nullptr;
        if (v) rows.push_back({e.key, ValueText(*v), UnitsOf(*v)});
        else rows.push_back({e.key, csv ? "" : "<no value>", ""});
    }
    std::string out;
    if (csv) {
        // The first row of rows is the header key,value,units.
        for (const auto& row : rows) out += CsvField(row[0]) + "," + CsvField(row[1]) + "," + CsvField(row[2]) + "\n";
    } else {
        out = FormatTable(rows);
    }
    Failure f;
    return WriteStdout(out, f) ? 0 : Report(f);
}

} // namespace host
