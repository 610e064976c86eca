#include "services/agent/task_ref.h"
#include <QDir>
#include <QFileInfo>

namespace qh {

namespace {

QString textOf(const Json &v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QString();
    return QString::fromStdString(v.dump());
}

} // namespace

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
    ref.kind = v.contains("kind") ? textOf(v["kind"]).trimmed().toLower() : QString();
    for (const char *key : {"value", "path", "jobId"}) {
        if (v.contains(key)) {
            ref.value = textOf(v[key]).trimmed();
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
