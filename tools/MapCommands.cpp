// map print.
#include "HostCommands.h"
#include "HostSupport.h"

#include <korvane/Createable.h>
#include <korvane/Exception.h>
#include <korvane/Exceptions.h>
#include <korvane/MapRes.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace host {

using korvane::Korvane2ExternalDataMap;
using korvane::Ref;

// Reads the map in text form from the file's contents or as XML straight from the file, then
// prints the map as the library writes it; returns 0, or the status Report gives for the first
// failure.
int MapPrint(const std::string& file, bool textForm) {
    std::string text;
    Failure f;
    // The file is read whole even for the XML form, so an empty or unreadable file is refused
    // before the library sees it, and the text is at hand for FromException to place an error.
    if (!ReadWholeFile(file, text, f)) return Report(f);
    if (text.empty())
        return Report(Failed(file, kEmptyFile, textForm ? "a map file in text form" : "an XML map file",
                             "the file is empty"));

    Ref<Korvane2ExternalDataMap> map(new Korvane2ExternalDataMap);
    if (!map) return Report(Failed(file, kInternal, "memory for the data map", "out of memory"));

    DiagnosticCapture capture;
    try {
        short ok;
        if (textForm) {
            std::istringstream in(text, std::ios::in | std::ios::binary);
            ok = map->StreamIn(in);
        } else {
            ok = map->BuildMapFromFile(file.c_str(), 0);
        }
        Failure failure;
        // A diagnostic caught during the read outranks the bare return value, so the user gets its
        // reason rather than the generic "the read failed".
        bool failed = capture.FirstFailure(failure);
        if (!failed && !ok) {
            failure = Failed(file, textForm ? kInternal : kBadXml,
                             textForm ? "a map file in text form" : "a well-formed XML map file", "the read failed");
            failed = true;
        }
        if (failed) return Report(failure);
    } catch (const korvane::Exception& e) {
        return Report(FromException(e, textForm ? Format::TextMap : Format::XmlMap, file, text));
    } catch (const std::bad_alloc&) {
        return Report(Failed(file, kInternal, "memory for the data map", "out of memory"));
    } catch (const std::exception& e) {
        return Report(Failed(file, kInternal, "the library to finish the read", e.what()));
    }

    // The map is written to a file of its own and handed on from there byte for byte.
    ScratchFolder scratch;
    if (!scratch.Ok())
        return Report(Failed("<temporary folder>", kCannotWrite, "a folder for the written map", scratch.Error()));
    std::string written = scratch.File("map.xml");
    // The outcome of the save is judged only by reading the written file back: a file that cannot
    // be read becomes a kCannotWrite failure naming the input file.
    map->SaveMapToFile(written.c_str());
    std::string bytes;
    Failure readBack;
    if (!ReadWholeFile(written, bytes, readBack))
        return Report(Failed(file, kCannotWrite, "the data map to be written", readBack.detail));
    // f is reused here, since the first ReadWholeFile succeeded and left it unused.
    return WriteStdout(bytes, f) ? 0 : Report(f);
}

} // namespace host
