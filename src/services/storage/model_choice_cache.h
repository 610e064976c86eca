#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The signed-in person's chosen model and reasoning efforts, kept in the preference store.
class ModelChoiceCache {
public:
    ModelChoiceCache() = delete;

    static QCoro::Task<> saveSelectedAiModel(QString modelId);
    static QCoro::Task<std::optional<QString>> getSelectedAiModel();
    static QCoro::Task<> saveReasoningEffort(QString modelId, std::optional<QString> level);
    static QCoro::Task<Json> getReasoningEfforts();
};

} // namespace qh
