/*
 * Turns a CloudValue or CloudMap into JSON by one recursive walk that carries the form and the
 * current depth. Plain JSON types are written directly, timestamps go through the form's function,
 * and the remaining types become tagged objects unless the form asks for plain output. Maps and
 * arrays call back into the walk one level deeper, which is where the depth limit takes effect.
 */
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"

namespace qh::platform::cloud {

namespace {

Json cloudJsonAt(const CloudValue &value, const CloudJsonForm &form, int depth);

Json cloudMapJsonAt(const CloudMap &map, const CloudJsonForm &form, int depth) {
    Json out = Json::object();
    for (const auto &[key, field] : map) out[key.toStdString()] = cloudJsonAt(field, form, depth);
    return out;
}

Json taggedJson(const CloudValue &value, const CloudJsonForm &form, int depth) {
    switch (value.type()) {
    case CloudValue::Type::Bytes: return Json{{"__bytes", value.toBytes().toBase64().toStdString()}};
    case CloudValue::Type::GeoPoint:
        return Json{{"__geo", Json::array({value.toGeoPoint().latitude, value.toGeoPoint().longitude})}};
    case CloudValue::Type::Reference: return Json{{"__ref", value.referencePath().toStdString()}};
    case CloudValue::Type::Sentinel: {
        // Indexed by the number of the kind, so the order here must match the order of
        // SentinelKind.
        static const char *const names[] = {"serverTimestamp", "increment", "arrayUnion", "arrayRemove", "deleteField"};
        Json j{{"__sentinel", names[int(value.sentinelKind())]}};
        if (!value.sentinelOperand().isNull()) j["operand"] = cloudJsonAt(value.sentinelOperand(), form, depth);
        return j;
    }
    default: return nullptr;
    }
}

Json cloudJsonAt(const CloudValue &value, const CloudJsonForm &form, int depth) {
    // With maxDepth 1, {"a": {"b": 5}} gives {"a": {"b": null}}: the outer map is depth 0, a is 1
    // and b is 2.
    if (depth > form.maxDepth) return nullptr;
    switch (value.type()) {
    case CloudValue::Type::Null: return nullptr;
    case CloudValue::Type::Bool: return value.toBool();
    case CloudValue::Type::Integer: return value.toInt();
    case CloudValue::Type::Double: return value.toDouble();
    case CloudValue::Type::String: return value.toString().toStdString();
    case CloudValue::Type::Timestamp: return form.timestamp(value.toTimestamp());
    case CloudValue::Type::Map: return cloudMapJsonAt(value.toMap(), form, depth + 1);
    case CloudValue::Type::Array: {
        Json out = Json::array();
        for (const CloudValue &element : value.toArray()) out.push_back(cloudJsonAt(element, form, depth + 1));
        return out;
    }
    case CloudValue::Type::Reference:
        if (form.plain) return value.referencePath().toStdString();
        break;
    case CloudValue::Type::GeoPoint:
        if (form.plain) return Json{{"latitude", value.toGeoPoint().latitude}, {"longitude", value.toGeoPoint().longitude}};
        break;
    // The text is made with the default form from depth 0, so types inside a sentinel's operand
    // keep their tags and maxDepth does not cut them.
    case CloudValue::Type::Bytes:
    case CloudValue::Type::Sentinel:
        // Tags are the only form these have; untagged readers get that form as text.
        if (form.plain) return dumpJson(taggedJson(value, {}, 0)).toStdString();
        break;
    }
    return taggedJson(value, form, depth + 1);
}

} // namespace

Json taggedTimestamp(Timestamp t) { return Json{{"__timestamp", t.micros()}}; }

// Anything below a millisecond is cut: 1 s and 500,999,999 ns give 1500.
Json epochMillis(Timestamp t) { return t.seconds() * 1000 + t.nanoseconds() / 1'000'000; }

Json toJson(const CloudValue &value, const CloudJsonForm &form) { return cloudJsonAt(value, form, 0); }

Json toJson(const CloudMap &map, const CloudJsonForm &form) {
    // The map itself is depth 0, so its fields start at 1, just as when it is wrapped in a
    // CloudValue.
    if (form.maxDepth < 0) return nullptr;
    return cloudMapJsonAt(map, form, 1);
}

} // namespace qh::platform::cloud
