#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

enum class TaskStatus { todo, inProgress, blocked, waiting, done, dropped };

// "todo", "in_progress", "blocked", "waiting", "done", "dropped".
QString taskStatusWord(TaskStatus status);
// The plan block's mark: "[ ]", "[»]", "[!]", "[…]", "[x]", "[-]".
QString taskStatusMark(TaskStatus status);
// The model's words for a status (synonyms included); anything else is todo.
TaskStatus parseTaskStatus(const Json &value);

} // namespace qh
