/*
 * Looks up keys in event maps and converts what they hold, either leniently, where a wrong kind
 * gives nullopt or a text form, or strictly, where it throws EventFormatError. Lookups return
 * pointers into the caller's map, so that map must outlive them. Absent and null both come back as
 * nullptr, which every reader accepts, so a lookup can be passed straight into a read.
 */
#include "services/ai/event_json.h"
#include <cmath>
#include "platform/text/text_forms.h"

namespace qh {

const Json *EventJson::at(const Json &m, const char *key) {
    if (!m.is_object()) return nullptr;
    const auto it = m.find(key);
    if (it == m.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json *EventJson::firstOf(const Json &m, std::initializer_list<const char *> keys) {
    for (const char *k : keys)
        if (const Json *v = at(m, k)) return v;
    return nullptr;
}

QString EventJson::text(const Json *v) {
    if (!v) return {};
    if (v->is_string()) return str(v->get<std::string>());
    return platform::text::defaultText(*v);
}

std::optional<QString> EventJson::nonEmptyText(const Json *v) {
    QString t = text(v);
    if (t.isEmpty()) return std::nullopt;
    return t;
}

namespace {
// Because this never returns, the lines after each check can rely on the kind. For the field
// "images" and the kind "a list" the message reads: "images" is not a list.
[[noreturn]] void wrongKind(const char *field, const char *kind) {
    throw EventFormatError(std::string("\"") + field + "\" is not " + kind);
}
} // namespace

std::optional<QString> EventJson::strictText(const Json *v, const char *field) {
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongKind(field, "a text");
    return str(v->get<std::string>());
}

std::optional<qint64> EventJson::strictInt(const Json *v, const char *field) {
    if (!v) return std::nullopt;
    // The stored kind decides, not the value: 3.0 is held as a float and is refused.
    if (!v->is_number_integer()) wrongKind(field, "an integer");
    return v->is_number_unsigned() ? static_cast<qint64>(v->get<std::uint64_t>()) : v->get<qint64>();
}

std::optional<bool> EventJson::strictBool(const Json *v, const char *field) {
    if (!v) return std::nullopt;
    if (!v->is_boolean()) wrongKind(field, "a boolean");
    return v->get<bool>();
}

const Json *EventJson::strictMap(const Json *v, const char *field) {
    if (v && !v->is_object()) wrongKind(field, "a map");
    return v;
}

const Json *EventJson::strictList(const Json *v, const char *field) {
    if (v && !v->is_array()) wrongKind(field, "a list");
    return v;
}

std::optional<qint64> EventJson::truncatedInt(const Json *v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // Converting an infinity or NaN to an integer is undefined, so those give nullopt. Finite
        // values drop their fraction toward zero: -2.7 gives -2.
        if (!std::isfinite(d)) return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    return v->is_number_unsigned() ? static_cast<qint64>(v->get<std::uint64_t>()) : v->get<qint64>();
}

std::optional<double> EventJson::real(const Json *v) {
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

Json EventJson::list(const QStringList &l) {
    Json a = Json::array();
    for (const QString &s : l) a.push_back(std(s));
    return a;
}

} // namespace qh
