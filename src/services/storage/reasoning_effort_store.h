#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform::prefs { class KeyValueStore; }

namespace qh {

// Each person's reasoning level per model, kept in the preference store as one JSON object
// under "selectedAiReasoningEffort_<uid>". A choice map is a JSON object of model id → level.
class ReasoningEffortStore {
public:
    ReasoningEffortStore() = delete;

    // "low", "medium", "high", "xhigh" or "max" from a text in any case with blanks around it.
    static std::optional<QString> level(const Json &value);
    static QString keyFor(const QString &uid);
    // Unreadable, non-object or empty text gives an empty map; bad entries are dropped.
    static Json decode(const std::optional<QString> &text);
    // Sets the model's level, or removes it when level names none; a blank model id changes nothing.
    static Json withChoice(const Json &map, const QString &modelId, const std::optional<QString> &level);

    static QCoro::Task<Json> load(platform::prefs::KeyValueStore &store, QString uid);
    // Removes the key when the result is empty. Store failures reach the caller.
    static QCoro::Task<Json> save(platform::prefs::KeyValueStore &store, QString uid, QString modelId,
                                  std::optional<QString> level);
};

} // namespace qh
