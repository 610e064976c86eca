#pragma once
#include <QString>
#include <optional>
#include <vector>
#include "platform/json.h"
#include "services/agent/delegation/task_ref.h"
#include "services/agent/delegation/task_status.h"

namespace qh {

// One item of the agent's plan; an item with children is a group.
struct TaskItem {
    QString id;
    QString title;
    TaskStatus status = TaskStatus::todo;
    QString note;
    QString waitingOn;
    QString summary;
    std::optional<TaskRef> ref;
    std::vector<TaskItem> children;

    bool isGroup() const { return !children.empty(); }
    bool dropped() const;
    bool complete() const;
    int doneCount() const;
    int leafCount() const;
    // "claimed done, <kind> not found" for a done leaf whose ref is not satisfied.
    std::optional<QString> unverified() const;

    Json toJson() const;
};

} // namespace qh
