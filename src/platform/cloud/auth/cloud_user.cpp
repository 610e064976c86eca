#include "platform/cloud/auth/cloud_user.h"

namespace qh::platform::cloud {

namespace {

void putText(Json &j, const char *key, const std::optional<QString> &v) {
    if (v) j[key] = toStd(*v);
}
std::optional<QString> text(const Json &j, const char *key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return fromStd(it->get<std::string>());
}
void putTime(Json &j, const char *key, const std::optional<Timestamp> &t) {
    if (t) j[key] = t->micros();
}
std::optional<Timestamp> time(const Json &j, const char *key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return Timestamp::fromMicros(it->get<std::int64_t>());
}

} // namespace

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

CloudUser CloudUser::fromJson(const Json &j) {
    CloudUser u;
    if (!j.is_object()) return u;
    u.uid = text(j, "uid").value_or(QString());
    u.email = text(j, "email");
    u.emailVerified = j.value("emailVerified", false);
    u.phoneNumber = text(j, "phoneNumber");
    u.displayName = text(j, "displayName");
    u.photoUrl = text(j, "photoURL");
    if (auto it = j.find("providerData"); it != j.end() && it->is_array()) {
        for (const Json &pj : *it) {
            if (!pj.is_object()) continue;
            u.providerData.push_back({text(pj, "providerId").value_or(QString()), text(pj, "uid").value_or(QString()),
                                      text(pj, "email")});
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
