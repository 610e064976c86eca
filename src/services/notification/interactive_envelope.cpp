/*
 * Reads the interactive part of a notification from JSON and writes it back. fromFcmData is the
 * forgiving entry: it finds the envelope, parses it if it is text, and turns failures into none.
 * It relies on the strict fromJson, which builds the actions, suggestion and display through their
 * own readers and lets their errors pass up.
 */
#include "services/notification/interactive_envelope.h"

#include <QDebug>
#include "platform/json_fields.h"

#include "services/notification/notification_reading.h"

namespace qh {

using namespace notification_reading;

NotificationSuggestionModel NotificationSuggestionModel::fromJson(const Json &map) {
    NotificationSuggestionModel s;
    if (auto v = optionalText(map, "text")) s.text = *v;
    if (auto v = optionalText(map, "category")) s.category = *v;
    // These two values are not kept; they are read only so that one of the wrong type fails like
    // the others.
    optionalText(map, "references_entry");
    optionalText(map, "followup_of");
    return s;
}

NotificationDisplayModel NotificationDisplayModel::fromJson(const Json &map) {
    NotificationDisplayModel d;
    if (auto v = optionalText(map, "category")) d.category = *v;
    if (auto v = optionalText(map, "priority")) d.priority = *v;
    optionalText(map, "expandable_body");
    optionalText(map, "image_url");
    // Checked for its type and then dropped, so toJson does not write it back.
    json::strictObject(json::present(map, "progress"), wrong("progress", "an object"));
    return d;
}

InteractiveEnvelope InteractiveEnvelope::fromJson(const Json &map) {
    if (!map.is_object()) throw NotificationFormatError("the envelope is not an object");
    InteractiveEnvelope e;
    if (auto v = json::strictInt(json::present(map, "version"), wrong("version", "an integer"))) e.version = *v;
    if (auto v = optionalText(map, "intent")) e.intent = *v;
    // A missing list leaves the actions empty, while a single bad entry rejects the whole envelope
    // instead of being skipped.
    if (const Json *list = json::strictArray(json::present(map, "actions"), wrong("actions", "a list")))
        for (const Json &item : *list) {
            if (!item.is_object()) throw NotificationFormatError("an action is not an object");
            e.actions.append(NotificationActionModel::fromJson(item));
        }
    if (const Json *s = json::strictObject(json::present(map, "suggestion"), wrong("suggestion", "an object")))
        e.suggestion = NotificationSuggestionModel::fromJson(*s);
    if (const Json *d = json::strictObject(json::present(map, "display"), wrong("display", "an object")))
        e.display = NotificationDisplayModel::fromJson(*d);
    return e;
}

std::optional<InteractiveEnvelope> InteractiveEnvelope::fromFcmData(const Json &data) {
    const Json *raw = data.is_object() ? json::present(data, "interactive") : nullptr;
    // Notification data usually carries its values as text, so the envelope may be a JSON string
    // as well as an object. Any other kind counts as no envelope and is not logged.
    if (!raw || !(raw->is_string() || raw->is_object())) return std::nullopt;
    try {
        Json map = *raw;
        if (raw->is_string()) {
            // Malformed text throws here, inside the try, and so ends as none.
            map = Json::parse(raw->get_ref<const std::string &>());
            if (!map.is_object()) throw NotificationFormatError("the envelope is not an object");
        }
        return fromJson(map);
    } catch (const std::exception &e) {
        qDebug().noquote() << "📬 [INTERACTIVE] Failed to parse interactive envelope:" << QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

// Writes only what the model keeps; an absent suggestion or display is left out, not written as
// null.
Json InteractiveEnvelope::toJson() const {
    Json list = Json::array();
    for (const NotificationActionModel &a : actions) list.push_back(a.toJson());
    Json out{{"version", version}, {"intent", toStd(intent)}, {"actions", list}};
    if (suggestion) out["suggestion"] = Json{{"text", toStd(suggestion->text)}, {"category", toStd(suggestion->category)}};
    if (display) out["display"] = Json{{"category", toStd(display->category)}, {"priority", toStd(display->priority)}};
    return out;
}

// The pointer leads into this envelope's own list, so it must not be used after the envelope is
// gone or its actions change. Null means no such id.
const NotificationActionModel *InteractiveEnvelope::action(const QString &id) const {
    for (const NotificationActionModel &a : actions)
        if (a.id == id) return &a;
    return nullptr;
}

} // namespace qh
