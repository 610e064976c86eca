#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// A tool call of a chat message.
struct ChatToolCall {
    QString id;
    QString name;
    Json arguments = Json::object();
    std::optional<QString> result;
    QString status = QStringLiteral("pending");

    // Throws EventFormatError on a value of the wrong kind.
    static ChatToolCall fromJson(const Json &json);
    Json toJson() const;
};

} // namespace qh
