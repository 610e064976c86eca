/*
 * Turns a CloudMap into JSON text and back, keeping value types and the order of fields. Types
 * that JSON lacks, and doubles, are written as one-key objects whose key begins with "$"; a
 * document's own keys beginning with "$" get a second one, so the two are not confused. Each
 * direction recurses between a map function and a value function, and a tag or ordering rule
 * changed on one side must change on the other. Stored content that does not fit the format ends
 * in a CloudException.
 */
#include "platform/cloud/db/json_document_codec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include <nlohmann/json.hpp>

namespace qh::platform::cloud {

namespace {

// Sorted objects, not the app's ordered JSON: jsonb keeps no order anyway ("$o" does), and a
// document of many thousand fields must not cost a search of its keys per key.
using PlainJson = nlohmann::json;

// jsonb refuses U+0000 and text that is not Unicode (a lone surrogate).
bool jsonbCanHoldText(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0) return false;
        if (QChar::isHighSurrogate(c)) {
            // A high surrogate needs its low half right after it. The pair is then passed over
            // together, or the low half would be refused on its own.
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode())) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

std::string storedDoubleText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // to_chars writes the shortest text that reads back as the same double, at most 24 characters,
    // so 32 are enough.
    std::array<char, 32> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), d).ptr;
    return std::string(buffer.data(), end);
}

[[noreturn]] void unreadableDocument(const char *what) {
    throw CloudException(CloudService::Database, codes::Internal, QStringLiteral("Unreadable stored document: %1").arg(QLatin1String(what)));
}

double storedDoubleOf(const PlainJson &j) {
    if (!j.is_string()) unreadableDocument("a double is not text");
    const std::string &s = j.get_ref<const std::string &>();
    if (s == "NaN") return std::nan("");
    if (s == "Infinity") return HUGE_VAL;
    if (s == "-Infinity") return -HUGE_VAL;
    double d = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // The whole text must be the number: "1.5x" parses up to the x and is refused by the pointer
    // test.
    if (ec != std::errc() || ptr != s.data() + s.size()) unreadableDocument("a double");
    return d;
}

PlainJson storedTextJson(const QString &text) {
    if (jsonbCanHoldText(text)) return text.toStdString();
    // The UTF-16 units are kept as numbers: an "a" followed by U+0000 becomes {"$u": [97, 0]}.
    PlainJson units = PlainJson::array();
    for (QChar c : text) units.push_back(int(c.unicode()));
    return PlainJson{{"$u", std::move(units)}};
}

QString storedTextOf(const PlainJson &j) {
    if (j.is_string()) return QString::fromStdString(j.get_ref<const std::string &>());
    // The key is tested before j["$u"] is read, as a const json must not be indexed with a key it
    // lacks.
    if (j.is_object() && j.size() == 1 && j.contains("$u") && j["$u"].is_array()) {
        QString out;
        for (const PlainJson &u : j["$u"]) out.append(QChar(char16_t(u.get<int>())));
        return out;
    }
    unreadableDocument("text");
}

PlainJson encodeStoredValue(const CloudValue &v);

PlainJson encodeStoredMap(const CloudMap &map) {
    PlainJson out = PlainJson::object();
    std::vector<std::string> names;
    bool plain = true;
    for (const auto &[key, value] : map) {
        if (!jsonbCanHoldText(key)) plain = false;
        std::string name = key.toStdString();
        // A field named "$d" is stored as "$$d", so that a map holding only that field is not read
        // back as a double. keyOf in decodeStoredMap takes the extra sign off.
        if (!name.empty() && name[0] == '$') name.insert(0, 1, '$');
        out[name] = encodeStoredValue(value);
        names.push_back(std::move(name));
    }
    if (!plain) {
        // Keys jsonb cannot hold: the map as its pairs.
        PlainJson pairs = PlainJson::array();
        // Conversion to UTF-8 does not preserve a lone surrogate, so `out` is given up and the
        // pairs are built from the original keys.
        for (const auto &[key, value] : map) pairs.push_back(PlainJson::array({storedTextJson(key), encodeStoredValue(value)}));
        return PlainJson{{"$p", std::move(pairs)}};
    }
    // jsonb's own order: shorter keys first, then by bytes.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    // For keys inserted as aa, b the sorted list is b, aa, so "$o" records [aa, b]. When both
    // agree it is left out, and decoding must sort by the same rule. A single key is always in
    // order, so "$o" does not appear beside just one field.
    if (sorted != names) out["$o"] = names;
    return out;
}

PlainJson encodeStoredValue(const CloudValue &v) {
    switch (v.type()) {
    case CloudValue::Type::Null: return nullptr;
    case CloudValue::Type::Bool: return v.toBool();
    case CloudValue::Type::Integer: return v.toInt();
    // Bare numbers are left to integers, since decoding refuses others. The text form also has
    // room for NaN and the infinities, which JSON numbers lack.
    case CloudValue::Type::Double: return PlainJson{{"$d", storedDoubleText(v.toDouble())}};
    case CloudValue::Type::String: return storedTextJson(v.toString());
    case CloudValue::Type::Bytes: return PlainJson{{"$b", v.toBytes().toBase64().toStdString()}};
    case CloudValue::Type::Timestamp: return PlainJson{{"$t", v.toTimestamp().micros()}};
    case CloudValue::Type::GeoPoint: {
        const GeoPoint g = v.toGeoPoint();
        return PlainJson{{"$g", PlainJson::array({storedDoubleText(g.latitude), storedDoubleText(g.longitude)})}};
    }
    case CloudValue::Type::Reference: return PlainJson{{"$r", storedTextJson(v.referencePath())}};
    case CloudValue::Type::Array: {
        PlainJson out = PlainJson::array();
        for (const CloudValue &item : v.toArray()) out.push_back(encodeStoredValue(item));
        return out;
    }
    case CloudValue::Type::Map: return encodeStoredMap(v.toMap());
    // A sentinel is an instruction to a write and has no stored form, so it leaves the switch and
    // throws.
    case CloudValue::Type::Sentinel: break;
    }
    unreadableDocument("a transform is not a stored value");
}

CloudValue decodeStoredValue(const PlainJson &j);

CloudMap decodeStoredMap(const PlainJson &j) {
    CloudMap out;
    if (j.size() == 1 && j.contains("$p")) {
        for (const PlainJson &pair : j["$p"]) {
            if (!pair.is_array() || pair.size() != 2) unreadableDocument("a map's pairs");
            out.insert(storedTextOf(pair[0]), decodeStoredValue(pair[1]));
        }
        return out;
    }
    auto keyOf = [](const std::string &name) {
        return QString::fromStdString(name.size() > 1 && name[0] == '$' && name[1] == '$' ? name.substr(1) : name);
    };
    if (auto order = j.find("$o"); order != j.end()) {
        for (const PlainJson &name : *order) {
            // "$o" lists names in their stored form, so they are looked up as they are and lose
            // the extra "$" only in the result.
            const std::string &n = name.get_ref<const std::string &>();
            auto item = j.find(n);
            if (item == j.end()) unreadableDocument("a map's order");
            out.insert(keyOf(n), decodeStoredValue(*item));
        }
        return out;
    }
    // No "$o": the map's order was jsonb's own, shorter keys first, then by bytes.
    std::vector<std::pair<const std::string *, const PlainJson *>> items;
    items.reserve(j.size());
    for (auto it = j.begin(); it != j.end(); ++it) items.emplace_back(&it.key(), &it.value());
    std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
        return a.first->size() != b.first->size() ? a.first->size() < b.first->size() : *a.first < *b.first;
    });
    for (const auto &[name, item] : items) out.insert(keyOf(*name), decodeStoredValue(*item));
    return out;
}

CloudValue decodeStoredValue(const PlainJson &j) {
    switch (j.type()) {
    case PlainJson::value_t::null: return nullptr;
    case PlainJson::value_t::boolean: return j.get<bool>();
    case PlainJson::value_t::number_integer: return j.get<std::int64_t>();
    case PlainJson::value_t::number_unsigned: {
        // The parser gives non-negative integers as unsigned, so a plain 5 arrives here too.
        // 9223372036854775808, one past the largest signed 64-bit value, is refused instead of
        // turning negative.
        if (j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) unreadableDocument("an integer");
        return std::int64_t(j.get<std::uint64_t>());
    }
    case PlainJson::value_t::string: return QString::fromStdString(j.get_ref<const std::string &>());
    case PlainJson::value_t::array: {
        CloudArray out;
        out.reserve(j.size());
        for (const PlainJson &item : j) out.push_back(decodeStoredValue(item));
        return CloudValue(std::move(out));
    }
    case PlainJson::value_t::object: {
        // A one-key object with none of these tags, such as {"name": 1} or the "$p" form, falls
        // through to decodeStoredMap.
        if (j.size() == 1) {
            const auto only = j.begin();
            const std::string &tag = only.key();
            const PlainJson &body = only.value();
            if (tag == "$d") return storedDoubleOf(body);
            if (tag == "$u") return storedTextOf(j);
            if (tag == "$b") return QByteArray::fromBase64(QByteArray::fromStdString(body.get<std::string>()));
            if (tag == "$t") return Timestamp::fromMicros(body.get<std::int64_t>());
            if (tag == "$r") return CloudValue::reference(storedTextOf(body));
            if (tag == "$g") {
                if (!body.is_array() || body.size() != 2) unreadableDocument("a geo point");
                return GeoPoint{storedDoubleOf(body[0]), storedDoubleOf(body[1])};
            }
        }
        return CloudValue(decodeStoredMap(j));
    }
    default: unreadableDocument("a number that is not an integer");
    }
}

} // namespace

QByteArray JsonDocumentCodec::encode(const CloudMap &map) {
    return QByteArray::fromStdString(encodeStoredMap(map).dump());
}

CloudMap JsonDocumentCodec::decode(const QByteArray &json) {
    // The last argument turns parse exceptions off: malformed text gives a discarded value, which
    // is no object and so fails the next test.
    const PlainJson j = PlainJson::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (!j.is_object()) unreadableDocument("not an object");
    try {
        // get and get_ref throw the library's own exception on a wrong type. The handler turns it
        // into a CloudException, while those thrown by unreadableDocument pass through unchanged.
        return decodeStoredMap(j);
    } catch (const PlainJson::exception &) {
        unreadableDocument("a value of the wrong kind");
    }
}

} // namespace qh::platform::cloud
