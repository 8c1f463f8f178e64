// What the case's scoped value access needs to know of a task. Tasks belong to the engine, a
// layer above the case: the engine tells the case how to read these links when the library
// loads, so the case never includes it.
#pragma once

namespace korvane {

class KoItem;
class KorTask;

struct TaskLinks {
    // The task inside which the task runs, or null.
    KorTask* (*enclosing)(const KorTask* task) = nullptr;
    // The item the task runs on, or null.
    KoItem* (*tiedItem)(const KorTask* task) = nullptr;
};

// Installs the readers (the engine does, as the library loads). Until then, and for a reader
// left null, a task has no enclosing task and no item.
void InstallTaskLinks(const TaskLinks& links);

} // namespace korvane
