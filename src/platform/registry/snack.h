#pragma once
#include <QString>
#include "platform/registry/navigator.h"

namespace qh::platform {

// A plain snackbar above the pages: the text alone, for the time given.
inline void showSnack(const QString &text, Micros duration = std::chrono::seconds(3)) {
    Message message;
    message.kind = QStringLiteral("snackbar");
    message.text = text;
    message.duration = duration;
    Navigator::instance().snackbar().show(std::move(message));
}

} // namespace qh::platform
