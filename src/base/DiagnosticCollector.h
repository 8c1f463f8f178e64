// A scope that takes over the process-wide diagnostics sink while it lives.
#pragma once

#include <korvane/Exceptions.h>
#include <korvane/Export.h>

#include <string>
#include <vector>

namespace korvane {

// While it lives, every report of the library comes here instead of reaching the sink that was
// installed before; when it goes, on whatever path (an exception included), that sink is back.
// Collectors nest: an inner one takes the reports while it lives and the outer one resumes
// after. One destroyed before a collector made inside it (a heap-held one, say) hands its
// restore on to that inner collector, so the sink that ends up installed is never a dead
// collector's.
//
// Reports are kept (Reports()) and, when a callback is given, handed to it as well, in the order
// they come; a callback may pass a report on with Forward(). Making and destroying collectors is
// guarded; reports, like the sink itself, come from the one thread that drives the library at a
// time (a step-mode worker while the thread that made the collector waits).
class KORVANE_API DiagnosticCollector {
public:
    // A report as it came, with copies of its texts.
    struct Report {
        DiagnosticKind kind;
        std::string source;
        int line;
        std::string text;
        std::string context;
    };
    enum class Keep { Reports, Nothing };
    // What becomes of warning boxes: they stay with their handler (by default the sink, so they
    // are collected as Warning reports), or they come to the sink (and so here) whatever handler
    // is installed, for as long as the collector lives.
    enum class Boxes { AsInstalled, ToSink };

    // Keeps every report.
    DiagnosticCollector();
    // Hands every report to `callback` (may be empty) and keeps it too unless `keep` says
    // Nothing: DiagnosticCollector(nullptr, Keep::Nothing) silences the library.
    explicit DiagnosticCollector(DiagnosticSink callback, Keep keep = Keep::Reports, Boxes boxes = Boxes::AsInstalled);
    ~DiagnosticCollector();
    DiagnosticCollector(const DiagnosticCollector&) = delete;
    DiagnosticCollector& operator=(const DiagnosticCollector&) = delete;

    const std::vector<Report>& Reports() const { return reports; }
    // The texts of the reports kept, in order.
    std::vector<std::string> Texts() const;
    // Whether a report kept has exactly this text.
    bool Has(const std::string& text) const;
    void Clear() { reports.clear(); }
    // Passes a report on to the sink that was installed before (the default one writes it to
    // standard error).
    void Forward(const Diagnostic& d) const;

private:
    void Take(const Diagnostic& d);

    DiagnosticSink callback;
    bool bKeep;
    bool bBoxes;
    std::vector<Report> reports;
    DiagnosticSink previousSink;
    WarningBoxHandler previousHandler;
};

} // namespace korvane
