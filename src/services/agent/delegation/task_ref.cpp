#include "services/agent/delegation/task_ref.h"
#include "platform/json_fields.h"
#include <QDir>
#include <QFileInfo>

namespace qh {

bool TaskRef::satisfied() const {
    if (isJob()) return true;
    if (kind == QLatin1String("file")) return QFileInfo(value).isFile();
    if (kind == QLatin1String("dir")) {
        const QDir dir(value);
        return dir.exists() &&
               !dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
    }
    return false;
}

std::optional<TaskRef> TaskRef::parse(const Json &v) {
    if (!v.is_object()) return std::nullopt;
    TaskRef ref;
    ref.kind = json::jsonText(v, "kind").trimmed().toLower();
    for (const char *key : {"value", "path", "jobId"}) {
        if (v.contains(key)) {
            ref.value = json::jsonText(v, key).trimmed();
            break;
        }
    }
    if (ref.value.isEmpty()) return std::nullopt;
    if (ref.kind != QLatin1String("file") && ref.kind != QLatin1String("dir") && !ref.isJob()) return std::nullopt;
    return ref;
}

Json TaskRef::toJson() const {
    Json out = Json::object();
    out["kind"] = kind.toStdString();
    if (isJob()) out["jobId"] = value.toStdString();
    else out["value"] = value.toStdString();
    return out;
}

} // namespace qh
