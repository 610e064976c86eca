/*
 * Turns a plan item's status into its stored word and its display mark, and reads a status back
 * from JSON. Each word written by taskStatusWord is understood by parseTaskStatus, so a status
 * survives being saved and read again.
 */
#include "services/agent/delegation/task_status.h"
#include "platform/json_fields.h"

namespace qh {

QString taskStatusWord(TaskStatus status) {
    switch (status) {
    case TaskStatus::todo: return QStringLiteral("todo");
    case TaskStatus::inProgress: return QStringLiteral("in_progress");
    case TaskStatus::blocked: return QStringLiteral("blocked");
    case TaskStatus::waiting: return QStringLiteral("waiting");
    case TaskStatus::done: return QStringLiteral("done");
    case TaskStatus::dropped: return QStringLiteral("dropped");
    }
    // Serves only a value outside the enumerators; with no default label above, a compiler can
    // warn about an enumerator left unhandled.
    return QStringLiteral("todo");
}

QString taskStatusMark(TaskStatus status) {
    switch (status) {
    case TaskStatus::todo: return QStringLiteral("[ ]");
    case TaskStatus::inProgress: return QStringLiteral("[»]");
    case TaskStatus::blocked: return QStringLiteral("[!]");
    case TaskStatus::waiting: return QStringLiteral("[…]");
    case TaskStatus::done: return QStringLiteral("[x]");
    case TaskStatus::dropped: return QStringLiteral("[-]");
    }
    return QStringLiteral("[ ]");
}

TaskStatus parseTaskStatus(const Json &value) {
    const QString w = json::jsonText(&value).trimmed().toLower();
    if (w == QLatin1String("in_progress") || w == QLatin1String("inprogress") || w == QLatin1String("active"))
        return TaskStatus::inProgress;
    if (w == QLatin1String("blocked")) return TaskStatus::blocked;
    if (w == QLatin1String("waiting") || w == QLatin1String("needs_review")) return TaskStatus::waiting;
    if (w == QLatin1String("done") || w == QLatin1String("completed") || w == QLatin1String("complete"))
        return TaskStatus::done;
    if (w == QLatin1String("dropped") || w == QLatin1String("cancelled") || w == QLatin1String("canceled"))
        return TaskStatus::dropped;
    // An unknown word counts as work still to do, never as finished.
    return TaskStatus::todo;
}

} // namespace qh
