// What a host shows of a task while a method is stepped or between runs: watched values of the
// task's item, the chain of running tasks, the queued events and the events being executed.
// Every listing is one entry per line, each line ended by CR LF.
#include <korvane/kortask.h>

#include <korvane/Exceptions.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/Navigable.h>

#include <cstring>
#include <unordered_set>

namespace korvane {

namespace {

constexpr const char* kSource = "kortask";
constexpr const char* kLineEnd = "\r\n";

// Copies the text into a caller's buffer (which must hold it); nothing for a null buffer.
void CopyOut(const std::string& text, char* out) {
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
}

} // namespace

// ---- watches

void KorTask::SetWatch(const char* path) {
    if (!path || !*path) {
        if (pExtras) pExtras->lstWatches.RemoveAll();
        return;
    }
    KoString* pstrNew = new KoString(path);
    if (!pstrNew) Exceptions::_get_gexeptnsThe().FailIfNIL(kSource, 1086, "pstrNew");
    Extras().lstWatches.Add(pstrNew);   // the list takes the string's one reference
}

void KorTask::ClearWatch(short index) {
    if (index == -1 && pExtras) pExtras->lstWatches.RemoveAll();
}

short KorTask::GetWatches(std::string& out) {
    out.clear();
    struct Walk {
        KorTask* task;
        std::string* out;
    } walk{this, &out};
    if (!pExtras) return 0;
    pExtras->lstWatches.ForEach(
        [](void* element, void* arg) {
            Walk& w = *static_cast<Walk*>(arg);
            KoItem* item = w.task->pitTied2;
            if (!item) return;
            const char* path = static_cast<KoString*>(element)->GetBuffer();
            std::string& text = *w.out;
            text += path;
            text += ": ";
            Navigable* node = item->FollowPath(path, 0, 0);
            if (!node) {
                text += "<empty>";
            } else if (node->GetClass() != kClassValue) {
                text += "Not a Value";
            } else if (KoValue* value = dynamic_cast<KoValue*>(node)) {
                char display[kValDisplayWidth + 1];
                value->GetDisplayString(display, nullptr);
                text += display;
            } else {
                text += "Unsuccessful dynamic cast to value";
            }
            text += kLineEnd;
        },
        &walk);
    return out.empty() ? 0 : 1;
}

short KorTask::GetWatches(char* out) {
    std::string text;
    short result = GetWatches(text);
    CopyOut(text, out);
    return result;
}

// ---- call stack

void KorTask::GetCallStack(std::string& out) {
    out.clear();
    // The enclosing links are set by hosts and plug-ins: a chain that runs in a circle is listed
    // once round.
    std::unordered_set<const KorTask*> listed;
    for (KorTask* t = ptskBottom; t && t != this && listed.insert(t).second; t = t->ptskEnclosing) {
        out += t->strID.str();
        out += kLineEnd;
    }
    out += strID.str();
    out += kLineEnd;
}

void KorTask::GetCallStack(char* out) {
    std::string text;
    GetCallStack(text);
    CopyOut(text, out);
}

short KorTask::EventIsInCallStack(KorEvent* evt) {
    if (!evt) return 0;
    for (long depth = 0; depth < stkEvents.Size(); ++depth)
        if (stkEvents.Peek(depth) == evt) return 1;
    return KorEvent::IsInParkedRun(evt);
}

// ---- queue

void KorTask::get_QueueContents(std::string& out) {
    out.clear();
    KorTask* t = ptskBottom ? ptskBottom : this;
    t->queEvents.VisitAll([&out](KorEvent* evt) {
        KoString who;
        evt->WhoAmI(&who);
        out += who.str();
        out += kLineEnd;
    });
}

void KorTask::get_QueueContents(char* out) {
    std::string text;
    get_QueueContents(text);
    CopyOut(text, out);
}

KorEvent* KorTask::_get_pevtLast() const {
    const KorTask* t = ptskBottom ? ptskBottom : this;
    return t->pevtLast;
}

} // namespace korvane
