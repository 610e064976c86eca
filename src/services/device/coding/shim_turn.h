#pragma once
#include <QList>
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// One tool call of a finished model turn; the arguments are the call's object as JSON text.
struct ShimToolCall {
    QString callId;
    QString name;
    QString arguments;
};

// One finished model turn, as the model bridge hands it to the shim.
struct ShimTurn {
    QString text;
    QString reasoning;
    QList<ShimToolCall> toolCalls;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    std::optional<double> credits;
    std::optional<QString> error;
};

// The coding agent's Responses request, put in the product model's chat form.
struct ShimChatRequest {
    Json messages = Json::array();
    Json tools = Json::array();
    std::optional<QString> model;
    std::optional<qint64> maxTokens;
    bool stream = true;
};

} // namespace qh
