// The record of what method calls failed with, for hosts to read instead of the messages.
#pragma once

#include <korvane/Export.h>

#include <string>
#include <vector>

namespace korvane {

// One failure of a method call, as Model::InvokeMethod reported it ("Exception in
// Model::InvokeMethod" and the text): what and where.
struct KORVANE_API DispatchFailure {
    // The error number: 306 (no specification, no task, the task did not load), 2000 (the
    // task's run did not end with 2), or the number of another Exception that left the walk.
    int nNumber = 0;
    // The item the call ran on (empty once the item had gone when the failure was reported).
    std::string strItem;
    // The class whose specification failed: the class the walk stood at, which may be an
    // ancestor of the item's class; the item's class when no specification was reached.
    std::string strClass;
    std::string strMethod;
    // That class's method specification text (what the task loads: a file, LIBRARY:FUNCTION,
    // ...); empty when the class had none.
    std::string strSpecification;
    // The task's own error text (its ErrorContainer text) after a run that failed; else empty.
    std::string strTaskError;
    // The text the call reported, exactly: "Error executing ITEM::METHOD -> SPEC", with a line
    // break and the task's error text when it has one, "Error loading ...", and so on.
    std::string strText;
    // How deep the reporting call was nested: 0 for the call a host made, 1 for a call made by
    // one of its tasks, and so on.
    int nDepth = 0;
    // The failure's place in the order of all failures the process recorded (see Mark).
    unsigned long nSerial = 0;
};

// Kept by method dispatch for the whole process, like the diagnostics sink (one thread drives
// the library at a time; a stepped event's nested calls run on a worker, so the record cannot
// be per thread): the failures of the latest top-level call to Model::InvokeMethod (a call made
// while no other InvokeMethod is running, of any model), in the order reported: those of nested
// calls come before the failure of the call around them. Emptied at the start of each top-level
// call; a call that succeeds may leave the failures of nested calls its tasks got over.
// Direct execution and Model::ExecuteTask / InstantiateTask called by a host record nothing:
// their caller has the Exception.
class KORVANE_API DispatchRecord {
public:
    // What these hand out stays valid until the record changes: the next failure recorded or
    // the next top-level call.
    static const std::vector<DispatchFailure>& Failures();
    // The last failure reported (the outermost failing call's), or null when there was none.
    static const DispatchFailure* LastFailure();
    // For a caller inside a running method, whose call is not top-level: take a mark before the
    // call; afterwards, the last failure reported since, or null.
    static unsigned long Mark();
    static const DispatchFailure* LastFailureSince(unsigned long mark);
    static void Clear();
};

} // namespace korvane
