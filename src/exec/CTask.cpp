/*
 * Runs a model method by calling one exported C function from a plug-in library. Load splits the
 * method specification, resolves the library path and looks the function up through KorPlugins. A
 * library path relative to the model's root data path is left unresolved until vInitialize, which
 * resolves it against the model when needed. vInitialize then queues a single CTaskEvent carrying
 * the function and its name. That event calls the function with the task and its item, and turns
 * the returned code or any exception into the event's outcome, reporting failures as the task's
 * error text and as a message.
 */
#include <korvane/CTask.h>

#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/korplugin.h>
#include <korvane/model.h>

#include <cstring>
#include <exception>

namespace korvane {

namespace {

constexpr const char* kTypeName = "CTask";

// Registered when the library is loaded.
[[maybe_unused]] const short gRegistered = KorTask::RegisterMakerFunction(kTypeName, &CTask::Make);

} // namespace

KorTask* CTask::Make() { return new CTask; }

short CTask::SplitSpecification(const char* spec, std::string& library, std::string& function) {
    std::string text = spec ? spec : "";
    // White space around the parts is never part of a name.
    auto trim = [](std::string s) {
        const char* ws = " \t\r\n";
        std::size_t b = s.find_first_not_of(ws);
        if (b == std::string::npos) return std::string();
        return s.substr(b, s.find_last_not_of(ws) - b + 1);
    };
    // The last colon separates, so a drive letter stays in the library: "C:\p\lib.dll: Run " gives
    // library "C:\p\lib.dll" and function "Run".
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        library.clear();
        function = trim(text);
    } else {
        library = trim(text.substr(0, colon));
        function = trim(text.substr(colon + 1));
    }
    // "lib:" or blanks alone give an empty function and so 0.
    return function.empty() ? 0 : 1;
}

short CTask::Refuse(const std::string& reason) {
    // Dispatch names the task only after Load: without names the reason stands alone (dispatch
    // reports the class and method right after it).
    std::string names = szMethodName[0] ? " " + (szClassName[0] ? std::string(szClassName) + "::" : "") + szMethodName
                                        : std::string();
    // With names set the text reads "CTask Cls::Run: reason"; Refuse returns 0 so callers can
    // return its result directly.
    std::string text = std::string(kTypeName) + names + ": " + reason;
    _set_strErrorMessage(text.c_str());
    Exceptions::_get_gexeptnsThe().Message(text.c_str());
    return 0;
}

short CTask::Resolve(const char* spec, bool needModel) {
    std::string library, function;
    if (!SplitSpecification(spec, library, function))
        return Refuse("the specification \"" + std::string(spec ? spec : "") +
                      "\" names no function (LIBRARY:FUNCTION or FUNCTION expected)");
    strLibrary = library;
    strFunction = function;
    // Cleared first, so a failed resolution leaves no function from an earlier specification.
    pfnFunction = nullptr;
    // During Load (needModel false) a relative library without a model succeeds with no function,
    // and vInitialize resolves it again.
    if (library.find(".\\") != std::string::npos) {
        // Relative to the model's root data path: needs the model.
        if (!pmdlThe) return needModel ? Refuse("no model to resolve \"" + library + "\" against") : 1;
        std::string absolute;
        // When the substitution fails the relative path is looked up as written.
        if (pmdlThe->SubstituteAbsolutePathForRelativePath(library.c_str(), absolute)) library = absolute;
    }
    std::string why;
    void* f = KorPlugins::FindFunction(library.c_str(), function.c_str(), &why);
    if (!f) return Refuse(why);
    pfnFunction = reinterpret_cast<CTaskFunction>(f);
    return 1;
}

short CTask::Load(const char* spec, short) { return Resolve(spec, false); }

short CTask::vInitialize() {
    // A function already found by Load is reused; otherwise the task's own specifier is resolved,
    // now requiring the model.
    if (!pfnFunction && !Resolve(szMethodSpecifier, true)) return 0;
    Ref<CTaskEvent> evt(new CTaskEvent(pfnFunction, strFunction));
    QueueEvent(evt.get(), 1);
    return 1;
}

short CTaskEvent::vExecute() {
    KorTask* task = _get_ptskThis();
    KoItem* item = _get_pitTied2();
    std::string failure;
    if (!pfnFunction) failure = "no function";
    else if (!item) failure = "no item to run on";
    if (failure.empty()) {
        short code = 1;
        try {
            code = pfnFunction(task, item);
        } catch (const Exception& e) {
            failure = "threw: " + e._get_strText();
        } catch (const std::exception& e) {
            failure = std::string("threw: ") + e.what();
        } catch (...) {
            failure = "threw an exception";
        }
        if (failure.empty()) {
            // Codes 3 and 4 only set the status and are returned as they are; any code not listed
            // becomes a failure with that code in the text.
            switch (code) {
            case kEventFinished: return Finish(-1);
            case kEventFailed: {
                // The function's own reason, when it gave one, is reported: the task that holds
                // it may be gone before anybody reads it.
                std::string why = task ? std::string(task->_get_strError(nullptr)) : std::string();
                if (!why.empty())
                    Exceptions::_get_gexeptnsThe().Message(
                        (std::string(kTypeName) + " function \"" + strName + "\" failed: " + why).c_str());
                return Fail(-1);
            }
            case 3:
            case 4: _set_nStatus(code); return code;
            case 5: return Pause(-1);
            case 201: return Break(-1);
            default: failure = "returned " + std::to_string(code) + ", which is no event result code";
            }
        }
    }
    // Reached for a missing function or item, an exception or an unknown code, e.g. "CTask
    // function "Run" returned 7, which is no event result code".
    std::string text = std::string(kTypeName) + " function \"" + strName + "\" " + failure;
    if (task) task->_set_strErrorMessage(text.c_str());
    Exceptions::_get_gexeptnsThe().Message(text.c_str());
    return Fail(-1);
}

void CTaskEvent::WhoAmI(KoString* out) {
    // A null `out` is ignored.
    if (out) *out = ("CTask(" + strName + ")").c_str();
}

} // namespace korvane
