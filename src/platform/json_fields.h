#pragma once
// Reading fields of JSON maps: one place that says what "missing", "text" and "true" mean.
//
// Lenient readers never throw: a map that is no map, an absent key and (for the value
// readers) null all read as missing and give the typed default. Strict readers take a
// callable that is invoked when the value has the wrong kind; it must throw the caller's
// own error, so that a wrong kind fails the caller's whole record.
#include <QString>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include "platform/json.h"

namespace qh::json {

// ---- Lookups -------------------------------------------------------------------------
// The entry under key, a stored null included; nullptr when absent or map is no map.
const Json *member(const Json &map, std::string_view key);
// The entry down a path of keys ({"settings", "mode", "label"}), a stored null included;
// nullptr when a step is missing or is no map.
const Json *path(const Json &map, std::initializer_list<std::string_view> keys);
// The entry under key unless it is null.
const Json *present(const Json &map, std::string_view key);
// The snake_case entry when it holds something, else the camelCase one.
const Json *present(const Json &map, std::string_view snake, std::string_view camel);
// The first of keys that holds something (not absent, not null).
const Json *firstPresent(const Json &map, std::initializer_list<std::string_view> keys);
// The trimmed text of the first of keys that holds non-blank text; empty when none does.
QString firstText(const Json &map, std::initializer_list<std::string_view> keys);
// The first of keys that is there at all, a null included.
const Json *firstMember(const Json &map, std::initializer_list<std::string_view> keys);
// A copy of the entry under key; null when absent (so two maps' entries compare directly).
inline Json valueOf(const Json &map, std::string_view key) {
    const Json *v = member(map, key);
    return v ? *v : Json();
}

// ---- Text forms of a value (nullptr and null give the empty text) ----------------------
// Only a string counts.
QString string(const Json *v);
std::optional<QString> optString(const Json *v);
// A string as it is, a number in its stored text form ("3", "3.0"); anything else empty.
QString scalarText(const Json *v);
// A string as it is, anything else in the default text form ("true", "{a: 1}").
QString text(const Json *v);
// A string as it is, anything else as compact JSON ("true", "{\"a\":1}").
QString jsonText(const Json *v);
// jsonText, except that a stored null reads "null" (for tables where null is written out).
QString jsonTextWithNull(const Json *v);
// text(), with nullptr and null giving nullopt (an empty string stays an empty text).
std::optional<QString> optText(const Json *v);

inline QString string(const Json &map, std::string_view key) { return string(member(map, key)); }
inline std::optional<QString> optString(const Json &map, std::string_view key) { return optString(member(map, key)); }
inline QString scalarText(const Json &map, std::string_view key) { return scalarText(member(map, key)); }
inline QString text(const Json &map, std::string_view key) { return text(member(map, key)); }
inline QString jsonText(const Json &map, std::string_view key) { return jsonText(member(map, key)); }

// ---- Flags: only the booleans count (a string "true" is data, not a flag) -----------------
inline bool isTrue(const Json *v) { return v && v->is_boolean() && v->get<bool>(); }
inline bool isFalse(const Json *v) { return v && v->is_boolean() && !v->get<bool>(); }
inline bool isTrue(const Json &map, std::string_view key) { return isTrue(member(map, key)); }
inline bool isFalse(const Json &map, std::string_view key) { return isFalse(member(map, key)); }
inline std::optional<bool> optBool(const Json *v) {
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// ---- Numbers ----------------------------------------------------------------------------
// An integer (a double is not one); one above the qint64 range reads as its largest value.
std::optional<qint64> optInt(const Json *v);
// Any finite number cut to its whole part, held within the qint64 range (1e300 reads as its
// largest value); NaN and infinities give nullopt.
std::optional<qint64> truncatedInt(const Json *v);
// The same, rounded with halves away from zero.
std::optional<qint64> roundedInt(const Json *v);
// The same two for a double read some other way (a number in a text): a double out of the
// qint64 range must never be converted directly.
std::optional<qint64> truncatedInt(double d);
std::optional<qint64> roundedInt(double d);
// Any number cut to its whole part and held within the qint64 range (infinities go to its
// ends); an integer as optInt reads it; NaN gives nullopt.
std::optional<qint64> clampedInt(const Json *v);
// Any number as a double.
std::optional<double> optNumber(const Json *v);
inline std::optional<qint64> optInt(const Json &map, std::string_view key) { return optInt(member(map, key)); }
inline qint64 intOr(const Json *v, qint64 fallback) { return optInt(v).value_or(fallback); }

// ---- Containers -------------------------------------------------------------------------
inline const Json *object(const Json *v) { return v && v->is_object() ? v : nullptr; }
inline const Json *array(const Json *v) { return v && v->is_array() ? v : nullptr; }

// ---- Strict reads: nullptr gives nullopt, a value of another kind calls fail() -----------
// A fail() that throws E naming the field and the kind it should have held:
// "\"size\" is not a number".
template <typename E>
auto throwWrongKind(const char *field, const char *kind) {
    return [field, kind] { throw E(std::string("\"") + field + "\" is not " + kind); };
}
template <typename Fail>
std::optional<QString> strictString(const Json *v, Fail &&fail) {
    if (!v) return std::nullopt;
    if (!v->is_string()) fail();
    return fromStd(v->get_ref<const std::string &>());
}
template <typename Fail>
std::optional<qint64> strictInt(const Json *v, Fail &&fail) {
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) fail();
    return optInt(v);
}
// Any number, read as clampedInt; NaN fails like any other wrong kind.
template <typename Fail>
std::optional<qint64> strictClampedInt(const Json *v, Fail &&fail) {
    if (!v) return std::nullopt;
    const std::optional<qint64> n = clampedInt(v);
    if (!n) fail();
    return n;
}
template <typename Fail>
std::optional<bool> strictBool(const Json *v, Fail &&fail) {
    if (!v) return std::nullopt;
    if (!v->is_boolean()) fail();
    return v->get<bool>();
}
template <typename Fail>
const Json *strictObject(const Json *v, Fail &&fail) {
    if (v && !v->is_object()) fail();
    return v;
}
template <typename Fail>
const Json *strictArray(const Json *v, Fail &&fail) {
    if (v && !v->is_array()) fail();
    return v;
}

} // namespace qh::json
