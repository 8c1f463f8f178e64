#include <korvane/DiagnosticCollector.h>

#include <algorithm>
#include <mutex>

namespace korvane {

namespace {

// The collectors alive, oldest first. Normally the last one is the one whose sink is installed;
// the list lets one that goes out of turn hand its restore on instead of reinstalling a sink
// that points at a collector already gone.
std::vector<DiagnosticCollector*>& Live() {
    static std::vector<DiagnosticCollector*> live;
    return live;
}

std::mutex& LiveLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

DiagnosticCollector::DiagnosticCollector() : DiagnosticCollector(nullptr) {}

DiagnosticCollector::DiagnosticCollector(DiagnosticSink cb, Keep keep, Boxes boxes)
    : callback(std::move(cb)), bKeep(keep == Keep::Reports), bBoxes(boxes == Boxes::ToSink) {
    Exceptions& diagnostics = Exceptions::_get_gexeptnsThe();
    std::lock_guard<std::mutex> hold(LiveLock());
    // Reserved first, so that nothing can fail once the sink is swapped.
    Live().reserve(Live().size() + 1);
    previousSink = diagnostics.SetSink([this](const Diagnostic& d) { Take(d); });
    // An empty handler sends the boxes to the sink as Warning reports.
    if (bBoxes) previousHandler = diagnostics.SetWarningBoxHandler(nullptr);
    Live().push_back(this);
}

DiagnosticCollector::~DiagnosticCollector() {
    Exceptions& diagnostics = Exceptions::_get_gexeptnsThe();
    std::lock_guard<std::mutex> hold(LiveLock());
    std::vector<DiagnosticCollector*>& live = Live();
    auto self = std::find(live.begin(), live.end(), this);
    if (self == live.end()) return;   // cannot happen: every collector registers itself
    auto later = std::next(self);
    // The collector made next saved this one's sink as its previous: it restores ours instead.
    if (later != live.end())
        (*later)->previousSink = std::move(previousSink);
    else
        diagnostics.SetSink(std::move(previousSink));
    if (bBoxes) {
        auto boxes = std::find_if(later, live.end(), [](const DiagnosticCollector* c) { return c->bBoxes; });
        if (boxes != live.end())
            (*boxes)->previousHandler = std::move(previousHandler);
        else
            diagnostics.SetWarningBoxHandler(std::move(previousHandler));
    }
    live.erase(self);
}

void DiagnosticCollector::Take(const Diagnostic& d) {
    if (bKeep)
        reports.push_back({d.kind, d.source ? d.source : "", d.line, d.text ? d.text : "", d.context ? d.context : ""});
    if (callback) callback(d);
}

std::vector<std::string> DiagnosticCollector::Texts() const {
    std::vector<std::string> out;
    out.reserve(reports.size());
    for (const Report& r : reports) out.push_back(r.text);
    return out;
}

bool DiagnosticCollector::Has(const std::string& text) const {
    return std::any_of(reports.begin(), reports.end(), [&](const Report& r) { return r.text == text; });
}

void DiagnosticCollector::Forward(const Diagnostic& d) const {
    if (previousSink)
        previousSink(d);
    else
        Exceptions::WriteToStandardError(d);
}

} // namespace korvane
