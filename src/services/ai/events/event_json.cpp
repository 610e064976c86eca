/*
 * Gives the event readers their lookups and typed reads by passing the work to the shared json
 * functions. What it adds is the order of alternative keys and, for strict reads, the error: each
 * strict call hands over a callback that throws EventFormatError with the field's name.
 */
#include "services/ai/events/event_json.h"
#include "platform/json_fields.h"

namespace qh {

const Json *EventJson::at(const Json &m, const char *key) { return json::present(m, key); }

const Json *EventJson::firstOf(const Json &m, std::initializer_list<const char *> keys) {
    for (const char *k : keys)
        if (const Json *v = at(m, k)) return v;
    return nullptr;
}

QString EventJson::text(const Json *v) { return json::text(v); }

std::optional<QString> EventJson::nonEmptyText(const Json *v) {
    QString t = text(v);
    // Nothing is trimmed first, so a single space counts as text and is kept.
    if (t.isEmpty()) return std::nullopt;
    return t;
}

namespace {
// Names the field and the kind it should have been.
auto wrongKind(const char *field, const char *kind) {
    // The lambda keeps the two pointers, not copies of the texts, so it must run while both
    // strings still exist. The message is built only when it is called.
    return [field, kind] { throw EventFormatError(std::string("\"") + field + "\" is not " + kind); };
}
} // namespace

std::optional<QString> EventJson::strictText(const Json *v, const char *field) {
    return json::strictString(v, wrongKind(field, "a text"));
}

std::optional<qint64> EventJson::strictInt(const Json *v, const char *field) {
    return json::strictInt(v, wrongKind(field, "an integer"));
}

std::optional<bool> EventJson::strictBool(const Json *v, const char *field) {
    return json::strictBool(v, wrongKind(field, "a boolean"));
}

const Json *EventJson::strictMap(const Json *v, const char *field) { return json::strictObject(v, wrongKind(field, "a map")); }

const Json *EventJson::strictList(const Json *v, const char *field) { return json::strictArray(v, wrongKind(field, "a list")); }

std::optional<qint64> EventJson::truncatedInt(const Json *v) { return json::truncatedInt(v); }

std::optional<double> EventJson::real(const Json *v) { return json::optNumber(v); }

Json EventJson::list(const QStringList &l) {
    Json a = Json::array();
    for (const QString &s : l) a.push_back(std(s));
    return a;
}

} // namespace qh
