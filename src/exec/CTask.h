// The built-in compiled task type "CTask": a method carried out by one exported C function of a
// shared library. docs/plugins.md describes it for model and plug-in authors.
#pragma once

#include <korvane/Export.h>

#include <korvane/korevent.h>
#include <korvane/kortask.h>

#include <string>

namespace korvane {

class KoItem;

// The function a CTask method names:
//   extern "C" short FUNCTION(korvane::KorTask* task, korvane::KoItem* item);
// It returns an event result code: 2 finished, 1 failed (3 and 4 blocked, 5 paused and 201 break
// the run off as for any event). The method's parameters are the item's variables while it runs;
// its result is the item's variable "Result".
using CTaskFunction = short (*)(KorTask* task, KoItem* item);

// A task whose one event calls the function. The method specification is "LIBRARY:FUNCTION" (the
// last ':' separates; LIBRARY a path in the stored form, see KorPlugins::FindFunction) or
// "FUNCTION" alone, looked up in the plug-ins loaded so far. Registered under "CTask" when the
// library is loaded.
class KORVANE_API CTask : public KorTask {
public:
    static KorTask* Make();

    // Finds the function of the specification. 1 when found; 0 when the specification is
    // malformed or the library or function cannot be found, with the reason as the task's error
    // text and as a message. A library path relative to the root data path (".\") waits for the
    // model: it is resolved when the task initializes.
    short Load(const char* spec, short mode) override;
    // Resolves the function when Load did not (a task made and run directly by a host), then
    // queues the one event. 1, or 0 with the reason as for Load.
    short vInitialize() override;

    CTaskFunction _get_pfnFunction() const { return pfnFunction; }
    const std::string& _get_strLibrary() const { return strLibrary; }
    const std::string& _get_strFunction() const { return strFunction; }

    // Splits a specification into library ("" when none) and function; 0 when the function part
    // is empty.
    static short SplitSpecification(const char* spec, std::string& library, std::string& function);

private:
    // Resolves the function of `spec`; 0 with the reason set and reported.
    short Resolve(const char* spec, bool needModel);
    short Refuse(const std::string& reason);

    CTaskFunction pfnFunction = nullptr;
    std::string strLibrary;
    std::string strFunction;
};

// The event of a CTask: calls the function with the task and the item. Nothing thrown by the
// function leaves the event: it fails with the exception's text as the task's error text.
class KORVANE_API CTaskEvent : public KorEvent {
public:
    CTaskEvent(CTaskFunction fn, const std::string& name) : pfnFunction(fn), strName(name) {}
    short vExecute() override;
    void WhoAmI(KoString* out) override;

private:
    CTaskFunction pfnFunction;
    std::string strName;
};

} // namespace korvane
