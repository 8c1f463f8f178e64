// The record of failed method calls. Process-wide, like the diagnostics sink and the task stack:
// a stepped event's nested calls run on a worker thread while the caller waits, so neither the
// nesting depth nor the record may be per thread.
#include <korvane/DispatchRecord.h>

#include "exec/internal/DispatchCalls.h"

#include <utility>

namespace korvane {

namespace {

struct FailureRecord {
    std::vector<DispatchFailure> failures;
    int nDepth = 0;                 // InvokeMethod calls running
    unsigned long nNextSerial = 1;  // never reset, so a mark outlives a clearing
};

FailureRecord& The() {
    static FailureRecord record;
    return record;
}

} // namespace

DispatchCall::DispatchCall() : nDepth(The().nDepth++) {
    if (nDepth == 0) The().failures.clear();
}

DispatchCall::~DispatchCall() { --The().nDepth; }

void DispatchCall::Record(DispatchFailure&& failure) const {
    failure.nDepth = nDepth;
    failure.nSerial = The().nNextSerial++;
    The().failures.push_back(std::move(failure));
}

const std::vector<DispatchFailure>& DispatchRecord::Failures() { return The().failures; }

const DispatchFailure* DispatchRecord::LastFailure() {
    const std::vector<DispatchFailure>& f = The().failures;
    return f.empty() ? nullptr : &f.back();
}

unsigned long DispatchRecord::Mark() { return The().nNextSerial; }

const DispatchFailure* DispatchRecord::LastFailureSince(unsigned long mark) {
    const DispatchFailure* last = LastFailure();
    return last && last->nSerial >= mark ? last : nullptr;
}

void DispatchRecord::Clear() { The().failures.clear(); }

} // namespace korvane
