#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// Reasoning-effort levels "low", "medium", "high", "xhigh", "max" (in that order); none means
// no choice ("Default"). Values are read through reasoningEffortLevel, so blanks and capitals
// never matter. A model entry is one map of the model list.
using ReasoningEffort = std::optional<QString>;

ReasoningEffort reasoningEffortLevel(const Json &value);
QList<QString> reasoningEffortsOf(const Json *modelEntry);
ReasoningEffort defaultReasoningEffortOf(const Json *modelEntry);
ReasoningEffort reasoningEffortToSend(const Json &chosen, const Json &modelDefault, const QList<QString> &offered);
ReasoningEffort reasoningEffortShown(const Json &chosen, const Json &modelDefault, const QList<QString> &offered);
// The picker's entries: the offered levels, with none first when the default is not offered.
QList<ReasoningEffort> reasoningEffortChoices(const Json &modelDefault, const QList<QString> &offered);
QString reasoningEffortLabel(const Json &value);

} // namespace qh
