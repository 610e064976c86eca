/*
 * Turns a user into JSON and back. Optional fields that are absent are left out of the JSON, and
 * reading treats missing keys as absent or as defaults, so objects written without some fields
 * still load. The key strings must stay the same in toJson and fromJson, or stored values are
 * silently lost on reading.
 */
#include "platform/cloud/auth/cloud_user.h"
#include "platform/json_fields.h"

namespace qh::platform::cloud {

namespace {

// An absent value writes no key, while an empty one writes an empty string; this keeps the two
// apart in the JSON.
void putText(Json &j, const char *key, const std::optional<QString> &v) {
    if (v) j[key] = toStd(*v);
}
void putTime(Json &j, const char *key, const std::optional<Timestamp> &t) {
    if (t) j[key] = t->micros();
}
// The test is for presence, not for value: zero microseconds is a real time and is kept.
std::optional<Timestamp> time(const Json &j, const char *key) {
    const auto micros = json::optInt(j, key);
    if (!micros) return std::nullopt;
    return Timestamp::fromMicros(*micros);
}

} // namespace

// The comparison is exact, including case, and a user without providers gives false.
bool CloudUser::hasProvider(const QString &providerId) const {
    return std::any_of(providerData.begin(), providerData.end(),
                       [&](const ProviderInfo &p) { return p.providerId == providerId; });
}

Json CloudUser::toJson() const {
    Json j = Json::object();
    j["uid"] = toStd(uid);
    putText(j, "email", email);
    j["emailVerified"] = emailVerified;
    putText(j, "phoneNumber", phoneNumber);
    putText(j, "displayName", displayName);
    putText(j, "photoURL", photoUrl);
    // The provider list and the metadata object are written even when they are empty; the optional
    // fields inside them are still left out.
    Json providers = Json::array();
    for (const ProviderInfo &p : providerData) {
        Json pj = {{"providerId", toStd(p.providerId)}, {"uid", toStd(p.uid)}};
        putText(pj, "email", p.email);
        providers.push_back(std::move(pj));
    }
    j["providerData"] = std::move(providers);
    Json meta = Json::object();
    putTime(meta, "creationTime", creationTime);
    putTime(meta, "lastSignInTime", lastSignInTime);
    j["metadata"] = std::move(meta);
    j["isAnonymous"] = isAnonymous;
    return j;
}

// Input that is not an object gives a default user with an empty uid instead of an error, so a
// caller that needs a real user has to look at the uid.
CloudUser CloudUser::fromJson(const Json &j) {
    CloudUser u;
    if (!j.is_object()) return u;
    u.uid = json::optString(j, "uid").value_or(QString());
    u.email = json::optString(j, "email");
    u.emailVerified = j.value("emailVerified", false);
    u.phoneNumber = json::optString(j, "phoneNumber");
    u.displayName = json::optString(j, "displayName");
    u.photoUrl = json::optString(j, "photoURL");
    if (auto it = j.find("providerData"); it != j.end() && it->is_array()) {
        for (const Json &pj : *it) {
            // One malformed entry is skipped without losing the others. An object lacking an id is
            // still kept, with an empty string in its place.
            if (!pj.is_object()) continue;
            u.providerData.push_back({json::optString(pj, "providerId").value_or(QString()), json::optString(pj, "uid").value_or(QString()),
                                      json::optString(pj, "email")});
        }
    }
    if (auto it = j.find("metadata"); it != j.end() && it->is_object()) {
        u.creationTime = time(*it, "creationTime");
        u.lastSignInTime = time(*it, "lastSignInTime");
    }
    u.isAnonymous = j.value("isAnonymous", false);
    return u;
}

} // namespace qh::platform::cloud
