/*
 * Converts the metadata structs to and from JSON; an upload sends its settable values this way and
 * reads the server's answer back, with unset optional fields left out and input that is not an
 * object giving a default struct.
 */
#include "platform/cloud/storage/storage_metadata.h"

#include "platform/json_fields.h"

namespace qh::platform::cloud {

namespace {

// Starting from an object makes an empty map come out as {} and not as null.
Json customToJsonMap(const QMap<QString, QString> &map) {
    Json j = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it) j[toStd(it.key())] = toStd(it.value());
    return j;
}

// Accepts null, for a missing key. Values that are not strings are dropped: {"a":"x","n":3} gives
// just a = x.
QMap<QString, QString> customFromJsonMap(const Json *j) {
    QMap<QString, QString> map;
    if (!j || !j->is_object()) return map;
    for (auto it = j->begin(); it != j->end(); ++it)
        if (it.value().is_string()) map.insert(fromStd(it.key()), fromStd(it.value().get<std::string>()));
    return map;
}

// Gives 0 for a missing key and for anything but a JSON integer, so both "12" and 12.0 read as 0.
std::int64_t metadataInteger(const Json &j, const char *key) {
    const Json *v = json::member(j, key);
    return v && v->is_number_integer() ? v->get<std::int64_t>() : 0;
}

} // namespace

Json SettableMetadata::toJson() const {
    Json j = {{"customMetadata", customToJsonMap(customMetadata)}};
    if (contentType) j["contentType"] = toStd(*contentType);
    if (cacheControl) j["cacheControl"] = toStd(*cacheControl);
    return j;
}

SettableMetadata SettableMetadata::fromJson(const Json &j) {
    SettableMetadata m;
    if (!j.is_object()) return m;
    m.contentType = json::optString(j, "contentType");
    m.cacheControl = json::optString(j, "cacheControl");
    m.customMetadata = customFromJsonMap(json::member(j, "customMetadata"));
    return m;
}

// The keys and the microsecond unit must match fromJson() below: a number renamed on one side
// reads back as 0.
Json StorageMetadata::toJson() const {
    Json j = {{"bucket", toStd(bucket)}, {"fullPath", toStd(fullPath)}, {"name", toStd(name)}, {"size", size},
              {"contentType", toStd(contentType)}, {"customMetadata", customToJsonMap(customMetadata)},
              {"md5Hash", toStd(md5Hash)}, {"timeCreated", timeCreated.micros()}, {"updated", updated.micros()},
              {"generation", generation}};
    if (cacheControl) j["cacheControl"] = toStd(*cacheControl);
    return j;
}

StorageMetadata StorageMetadata::fromJson(const Json &j) {
    StorageMetadata m;
    if (!j.is_object()) return m;
    m.bucket = json::string(j, "bucket");
    m.fullPath = json::string(j, "fullPath");
    m.name = json::string(j, "name");
    m.size = metadataInteger(j, "size");
    m.contentType = json::string(j, "contentType");
    m.cacheControl = json::optString(j, "cacheControl");
    m.customMetadata = customFromJsonMap(json::member(j, "customMetadata"));
    m.md5Hash = json::string(j, "md5Hash");
    // A missing or non-integer time becomes the timestamp at 0 microseconds, not an error.
    m.timeCreated = Timestamp::fromMicros(metadataInteger(j, "timeCreated"));
    m.updated = Timestamp::fromMicros(metadataInteger(j, "updated"));
    m.generation = metadataInteger(j, "generation");
    return m;
}

} // namespace qh::platform::cloud
