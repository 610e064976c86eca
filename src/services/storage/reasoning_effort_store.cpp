#include "services/storage/reasoning_effort_store.h"
#include <QStringList>
#include "platform/prefs/key_value_store.h"

namespace qh {

std::optional<QString> ReasoningEffortStore::level(const Json &value) {
    if (!value.is_string()) return std::nullopt;
    static const QStringList levels = {"low", "medium", "high", "xhigh", "max"};
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
    if (levels.contains(text)) return text;
    return std::nullopt;
}

QString ReasoningEffortStore::keyFor(const QString &uid) { return QStringLiteral("selectedAiReasoningEffort_") + uid; }

Json ReasoningEffortStore::decode(const std::optional<QString> &text) {
    Json out = Json::object();
    if (!text || text->trimmed().isEmpty()) return out;
    const Json parsed = Json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return out;
    for (const auto &[key, value] : parsed.items()) {
        const QString model = QString::fromStdString(key).trimmed();
        const auto l = level(value);
        if (!model.isEmpty() && l) out[model.toStdString()] = l->toStdString();
    }
    return out;
}

Json ReasoningEffortStore::withChoice(const Json &map, const QString &modelId, const std::optional<QString> &chosen) {
    Json out = map.is_object() ? map : Json::object();
    const std::string model = modelId.trimmed().toStdString();
    if (model.empty()) return out;
    const auto l = chosen ? level(Json(chosen->toStdString())) : std::nullopt;
    if (l) out[model] = l->toStdString();
    else out.erase(model);
    return out;
}

QCoro::Task<Json> ReasoningEffortStore::load(platform::prefs::KeyValueStore &store, QString uid) {
    co_return decode(store.getString(keyFor(uid)));
}

QCoro::Task<Json> ReasoningEffortStore::save(platform::prefs::KeyValueStore &store, QString uid, QString modelId,
                                             std::optional<QString> chosen) {
    const QString key = keyFor(uid);
    const Json result = withChoice(decode(store.getString(key)), modelId, chosen);
    if (result.empty()) store.remove(key);
    else store.setString(key, QString::fromStdString(result.dump()));
    co_return result;
}

} // namespace qh
