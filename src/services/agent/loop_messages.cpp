/*
 * Builds role-and-content JSON entries for the transcript and reads content and flags back without
 * throwing on absent keys.
 */
#include "services/agent/loop_messages.h"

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

QString contentOf(const Json &message) {
    const auto it = message.find("content");
    if (it == message.end() || it->is_null()) return {};
    if (it->is_string()) return fromStd(it->get<std::string>());
    return QString::fromUtf8(dumpJson(*it));
}

bool isTrue(const Json &map, const char *key) {
    const auto it = map.find(key);
    // The type check comes before get, so the text "true", the number 1 and null all count as
    // false.
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

} // namespace qh::loop_messages
