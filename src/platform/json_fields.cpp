/*
 * Looks up members of JSON values and converts them to Qt text and numbers without throwing on a
 * wrong kind. The lookups build on member() and return pointers into the caller's map, with
 * nullptr for a miss; the converters accept that nullptr, so the two chain without checks between
 * them. Conversions from double to qint64 go through one clamping helper.
 */
#include "platform/json_fields.h"
#include <cmath>
#include <limits>
#include "platform/text/text_forms.h"

namespace qh::json {

// The pointer is good only while map is unchanged: an ordered map keeps its entries in a vector,
// so adding a key may move them.
const Json *member(const Json &map, std::string_view key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

const Json *path(const Json &map, std::initializer_list<std::string_view> keys) {
    const Json *v = &map;
    // Each step looks inside the last result, so a null or a scalar midway ends the walk. With no
    // keys the result is map itself.
    for (std::string_view k : keys)
        if (!(v = member(*v, k))) return nullptr;
    return v;
}

const Json *present(const Json &map, std::string_view key) {
    const Json *v = member(map, key);
    return v && !v->is_null() ? v : nullptr;
}

const Json *present(const Json &map, std::string_view snake, std::string_view camel) {
    if (const Json *v = present(map, snake)) return v;
    return present(map, camel);
}

const Json *firstPresent(const Json &map, std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys)
        if (const Json *v = present(map, k)) return v;
    return nullptr;
}

QString firstText(const Json &map, std::initializer_list<std::string_view> keys) {
    if (!map.is_object()) return {};
    for (std::string_view key : keys) {
        const Json *v = member(map, key);
        // A value of another kind doesn't end the search; the next key gets its turn, as it does
        // after a blank string.
        if (!v || !v->is_string()) continue;
        const QString t = string(v).trimmed();
        if (!t.isEmpty()) return t;
    }
    return {};
}

const Json *firstMember(const Json &map, std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys)
        if (const Json *v = member(map, k)) return v;
    return nullptr;
}

QString string(const Json *v) {
    return v && v->is_string() ? fromStd(v->get_ref<const std::string &>()) : QString();
}

std::optional<QString> optString(const Json *v) {
    if (!v || !v->is_string()) return std::nullopt;
    return fromStd(v->get_ref<const std::string &>());
}

QString scalarText(const Json *v) {
    if (!v) return {};
    if (v->is_string() || v->is_number()) return platform::text::defaultText(*v);
    return {};
}

QString text(const Json *v) {
    if (!v || v->is_null()) return {};
    return platform::text::defaultText(*v);
}

QString jsonText(const Json *v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return fromStd(v->get_ref<const std::string &>());
    return QString::fromUtf8(dumpJson(*v));
}

QString jsonTextWithNull(const Json *v) {
    // Only a stored null reads "null"; an absent entry still gives the empty text.
    if (v && v->is_null()) return QStringLiteral("null");
    return jsonText(v);
}

std::optional<QString> optText(const Json *v) {
    if (!v || v->is_null()) return std::nullopt;
    return platform::text::defaultText(*v);
}

std::optional<qint64> optInt(const Json *v) {
    if (!v || !v->is_number_integer()) return std::nullopt;
    if (!v->is_number_unsigned()) return v->get<qint64>();
    const std::uint64_t u = v->get<std::uint64_t>();
    // A direct cast would turn large unsigned values negative: 9223372036854775808 reads as
    // 9223372036854775807 instead.
    return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
}

namespace {
// 2^63 is exactly representable; every double below it converts without overflow.
constexpr double kInt64Top = 9223372036854775808.0;

// The bounds differ because -2^63 fits in qint64 and 2^63 does not. NaN would pass both tests and
// reach the cast, which is undefined for it, so callers must rule it out first.
qint64 heldInInt64(double whole) {
    if (whole >= kInt64Top) return std::numeric_limits<qint64>::max();
    if (whole < -kInt64Top) return std::numeric_limits<qint64>::min();
    return qint64(whole);
}
} // namespace

std::optional<qint64> truncatedInt(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    // Cuts toward zero: -2.7 gives -2.
    return heldInInt64(std::trunc(d));
}

std::optional<qint64> roundedInt(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    // 2.5 gives 3 and -2.5 gives -3.
    return heldInInt64(std::round(d));
}

std::optional<qint64> truncatedInt(const Json *v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_float()) return truncatedInt(v->get<double>());
    // Integers skip the detour through double, which would lose low digits above 2^53.
    return optInt(v);
}

std::optional<qint64> roundedInt(const Json *v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_float()) return roundedInt(v->get<double>());
    return optInt(v);
}

std::optional<qint64> clampedInt(const Json *v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (!v->is_number_float()) return optInt(v);
    const double d = v->get<double>();
    if (std::isnan(d)) return std::nullopt;
    // Infinities are caught by the bounds in heldInInt64, and its cast drops the fraction, so no
    // trunc is needed.
    return heldInInt64(d);
}

std::optional<double> optNumber(const Json *v) {
    if (!v || !v->is_number()) return std::nullopt;
    // Integers beyond 2^53 may be rounded to the nearest double.
    return v->get<double>();
}

} // namespace qh::json
