#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// A web source of an answer.
struct ChatWebSource {
    QString title;
    QString url;
    std::optional<QString> snippet;
    std::optional<QString> faviconUrl;

    // Throws EventFormatError on a value of the wrong kind.
    static ChatWebSource fromJson(const Json &json);
    Json toJson() const;
};

} // namespace qh
