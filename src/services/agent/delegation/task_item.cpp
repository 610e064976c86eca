#include "services/agent/delegation/task_item.h"

namespace qh {

bool TaskItem::dropped() const {
    if (!isGroup()) return status == TaskStatus::dropped;
    for (const TaskItem &c : children)
        if (!c.dropped()) return false;
    return true;
}

bool TaskItem::complete() const {
    if (!isGroup()) return status == TaskStatus::done && (!ref || ref->satisfied());
    bool any = false;
    for (const TaskItem &c : children) {
        if (c.dropped()) continue;
        if (!c.complete()) return false;
        any = true;
    }
    return any;
}

int TaskItem::doneCount() const {
    if (!isGroup()) return !dropped() && complete() ? 1 : 0;
    int n = 0;
    for (const TaskItem &c : children) n += c.doneCount();
    return n;
}

int TaskItem::leafCount() const {
    if (!isGroup()) return dropped() ? 0 : 1;
    int n = 0;
    for (const TaskItem &c : children) n += c.leafCount();
    return n;
}

std::optional<QString> TaskItem::unverified() const {
    if (isGroup() || status != TaskStatus::done || !ref || ref->satisfied()) return std::nullopt;
    return QStringLiteral("claimed done, ") + ref->kind + QStringLiteral(" not found");
}

Json TaskItem::toJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["title"] = title.toStdString();
    out["status"] = taskStatusWord(status).toStdString();
    if (!note.isEmpty()) out["note"] = note.toStdString();
    if (status == TaskStatus::waiting && !waitingOn.isEmpty()) out["waiting_on"] = waitingOn.toStdString();
    if (!summary.isEmpty()) out["summary"] = summary.toStdString();
    if (ref) out["ref"] = ref->toJson();
    if (!children.empty()) {
        Json list = Json::array();
        for (const TaskItem &c : children) list.push_back(c.toJson());
        out["children"] = std::move(list);
    }
    return out;
}

} // namespace qh
