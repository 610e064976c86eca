#pragma once
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform::prefs { class KeyValueStore; }

namespace qh {

// Each person's reasoning-effort choices (model id -> level), as a JSON object under
// "selectedAiReasoningEffort_<uid>" in the preference store.
class ReasoningEffortStore {
public:
    static QString keyFor(const QString &userId);
    // Never fails: anything unreadable gives an empty map.
    static Json decode(const std::optional<QString> &stored);
    static Json withChoice(const Json &choices, const QString &modelId, const Json &chosen);
    // Preference store failures reach the caller.
    static QCoro::Task<Json> load(platform::prefs::KeyValueStore &prefs, QString userId);
    static QCoro::Task<Json> save(platform::prefs::KeyValueStore &prefs, QString userId, QString modelId, Json chosen);
};

} // namespace qh
