#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// A link of an outer or inner guidance section.
struct Link {
    QString title;
    QString url;
    std::optional<QString> snippet;

    static Link fromJson(const Json &json);  // throws EventFormatError
    // {"title", "url", "snippet"}: the snippet is written even when null.
    Json toJson() const;
};

} // namespace qh
