#pragma once
#include <QString>
#include "platform/json.h"

namespace qh::test {

// A JSON literal written inline in a test.
inline Json j(const char *text) { return Json::parse(text); }

// One model-transcript message.
inline Json msg(const char *role, const QString &content) {
    return Json{{"role", role}, {"content", toStd(content)}};
}

} // namespace qh::test
