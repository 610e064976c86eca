/*
 * Keeps a map from model id to level as JSON text in a key-value store. load decodes that text;
 * save decodes it, applies withChoice and writes the whole map back. Levels pass through
 * reasoningEffortLevel on reading and on changing, so entries with unknown levels drop out of the
 * stored text at the next save.
 */
#include "services/storage/reasoning_effort_store.h"
#include "platform/prefs/key_value_store.h"
#include "services/storage/reasoning_effort.h"

namespace qh {

QString ReasoningEffortStore::keyFor(const QString &userId) {
    return QStringLiteral("selectedAiReasoningEffort_") + userId;
}

Json ReasoningEffortStore::decode(const std::optional<QString> &stored) {
    Json out = Json::object();
    if (!stored || stored->trimmed().isEmpty()) return out;
    const Json parsed = parseJson(stored->toUtf8());
    // Covers text that did not parse and also valid JSON of another shape, such as a list.
    if (parsed.is_discarded() || !parsed.is_object()) return out;
    for (const auto &[key, value] : parsed.items()) {
        const QString k = QString::fromStdString(key).trimmed();
        const ReasoningEffort level = reasoningEffortLevel(value);
        // Bad entries are skipped one by one, so the good ones survive: {"m1": "HIGH", " ": "low",
        // "m2": 5} gives {"m1": "high"}.
        if (!k.isEmpty() && level) out[k.toStdString()] = level->toStdString();
    }
    return out;
}

Json ReasoningEffortStore::withChoice(const Json &choices, const QString &modelId, const Json &chosen) {
    Json copy = choices.is_object() ? choices : Json::object();
    const QString id = modelId.trimmed();
    if (id.isEmpty()) return copy;
    // Anything that is not a level, null included, erases the model's entry; erasing an absent id
    // changes nothing.
    if (const ReasoningEffort level = reasoningEffortLevel(chosen)) copy[id.toStdString()] = level->toStdString();
    else copy.erase(id.toStdString());
    return copy;
}

QCoro::Task<Json> ReasoningEffortStore::load(platform::prefs::KeyValueStore &prefs, QString userId) {
    co_return decode(prefs.getString(keyFor(userId)));
}

QCoro::Task<Json> ReasoningEffortStore::save(platform::prefs::KeyValueStore &prefs, QString userId, QString modelId,
                                             Json chosen) {
    const QString key = keyFor(userId);
    // The stored map is read first so that other models' choices survive. Nothing is awaited
    // between this read and the write below, so no other coroutine on this thread can slip in and
    // have its change overwritten.
    const Json result = withChoice(decode(prefs.getString(key)), modelId, chosen);
    // An empty map removes the key, which decode reads back as an empty map.
    if (result.empty()) prefs.remove(key);
    else prefs.setString(key, QString::fromStdString(result.dump()));
    co_return result;
}

} // namespace qh
