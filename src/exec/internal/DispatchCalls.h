// Dispatch's side of the failure record (DispatchRecord.h): how deep method calls are nested, and
// adding a failure.
#pragma once

#include <korvane/DispatchRecord.h>

namespace korvane {

// Counts one Model::InvokeMethod for as long as it runs; the outermost one empties the record
// as it starts.
class DispatchCall {
public:
    DispatchCall();
    ~DispatchCall();
    DispatchCall(const DispatchCall&) = delete;
    DispatchCall& operator=(const DispatchCall&) = delete;

    // 0 for a top-level call.
    int Depth() const { return nDepth; }
    // Adds the failure this call reports (its depth and serial number are set here).
    void Record(DispatchFailure&& failure) const;

private:
    int nDepth;
};

} // namespace korvane
