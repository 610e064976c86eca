/*
 * Turns the analysis behind a chat into JSON and back. Writing keeps a missing value apart from an
 * empty one, and reading replaces fields of the wrong type with defaults instead of failing.
 */
#include "core/chat/analysis_chat_context.h"

namespace qh {

Json AnalysisChatContext::toJson() const {
    Json out{{"entry", entryText.toStdString()}, {"analysis", analysis.toStdString()}, {"title", title.toStdString()}};
    // No list is written as null and an empty list as [], and fromJson keeps the two apart.
    if (emotions) {
        Json list = Json::array();
        for (const QString &e : *emotions) list.push_back(e.toStdString());
        out["emotions"] = std::move(list);
    } else {
        out["emotions"] = nullptr;
    }
    out["tags"] = tags.value_or(Json());
    out["chakras"] = chakras.value_or(Json());
    return out;
}

AnalysisChatContext AnalysisChatContext::fromJson(const Json &map) {
    AnalysisChatContext c;
    if (!map.is_object()) return c;
    // A missing key and a value that is not text both give empty text.
    auto text = [&](const char *key) { return map.contains(key) && map[key].is_string() ? QString::fromStdString(map[key].get<std::string>()) : QString(); };
    c.entryText = text("entry");
    c.analysis = text("analysis");
    c.title = text("title");
    if (map.contains("emotions") && map["emotions"].is_array()) {
        QStringList list;
        // Elements that are not text are left out: ["joy", 3] gives one emotion, "joy".
        for (const Json &e : map["emotions"])
            if (e.is_string()) list << QString::fromStdString(e.get<std::string>());
        c.emotions = list;
    }
    // Any value but null is taken whole, whatever its type, so users of the field must check its
    // shape.
    if (map.contains("tags") && !map["tags"].is_null()) c.tags = map["tags"];
    if (map.contains("chakras") && !map["chakras"].is_null()) c.chakras = map["chakras"];
    return c;
}

} // namespace qh
