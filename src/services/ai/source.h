#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

// A web source of an answer.
struct Source {
    QString title;
    QString link;

    static Source fromJson(const Json &json);  // throws EventFormatError
    Json toJson() const;
};

} // namespace qh
