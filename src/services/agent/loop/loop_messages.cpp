#include "services/agent/loop/loop_messages.h"
#include "platform/json_fields.h"

namespace qh::loop_messages {

Json system(const QString &content) {
    return Json{{"role", "system"}, {"content", toStd(content)}};
}

Json user(const QString &content) {
    return Json{{"role", "user"}, {"content", toStd(content)}};
}

Json assistant(const QString &content) {
    return Json{{"role", "assistant"}, {"content", toStd(content)}};
}

} // namespace qh::loop_messages
