#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// An image found for an answer's links and the page it came from.
struct ImageResult {
    QString imageUrl;
    QString source;
    std::optional<QString> title;

    static ImageResult fromJson(const Json &json);  // throws EventFormatError
    Json toJson() const;
};

} // namespace qh
