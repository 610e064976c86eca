/*
 * Asks the server for avatars to recommend to one of the person's own and turns the JSON reply
 * into typed values. getRecommendations runs the whole path: it needs a signed-in user and an
 * avatar id, builds the address with requestPath, waits for the reply, parses it and passes
 * verified marks to VerifiedLookup. The fromJson functions throw on wrong types;
 * getRecommendations catches that and gives an empty answer, so bad data and a refused request
 * look alike to callers.
 */
#include "services/avatar/avatar_recommendation_service.h"

#include <QDebug>
#include <QUrl>
#include <stdexcept>
#include "base/http/api_client.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/json_fields.h"
#include "services/reach/verified_lookup.h"

namespace qh {

namespace {

// Marked noreturn because callers go straight on to use the value as the right type.
[[noreturn]] void wrongType(const char *key) {
    throw std::runtime_error(std::string("\"") + key + "\" has the wrong type");
}

// The text at `key`: none when absent or null; a value of another type fails.
std::optional<QString> optText(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) wrongType(key);
    return json::string(v);
}

std::optional<double> optReal(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) wrongType(key);
    return v->get<double>();
}

// An absent score is written as JSON null, which optReal reads back as absent.
Json orNull(const std::optional<double> &v) { return v ? Json(*v) : Json(); }

// None when there is no project or no current user; getRecommendations then stops before any
// request is sent.
std::optional<QString> signedInUid() {
    platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
    if (!project || !project->auth().currentUser()) return std::nullopt;
    return project->auth().currentUser()->uid;
}

} // namespace

QString RecommendedAvatar::extractImageUrl(const Json &json) {
    // Lenient where optText is strict: a picture field of another type counts as empty, so the
    // search moves on to the next key.
    auto firstText = [](const Json &map, const char *key) -> QString {
        const Json *v = json::member(map, key);
        return v && v->is_string() ? json::string(v) : QString();
    };
    if (const Json *profile = json::member(json, "profile"); profile && profile->is_object())
        for (const char *key : {"image_url", "imageUrl"})
            if (const QString url = firstText(*profile, key); !url.isEmpty()) return url;
    for (const char *key : {"imageUrl", "image_url", "picture", "profileImage"})
        if (const QString url = firstText(json, key); !url.isEmpty()) return url;
    return {};
}

RecommendedAvatar RecommendedAvatar::fromJson(const Json &json) {
    if (!json.is_object()) throw std::runtime_error("a recommended avatar must be a map");
    RecommendedAvatar out;
    out.id = optText(json, "id").value_or(QString());
    std::optional<QString> name;
    if (const Json *profile = json::member(json, "profile"); profile && !profile->is_null()) {
        if (!profile->is_object()) wrongType("profile");
        name = optText(*profile, "name");
    }
    // Only an absent or null name falls through. A profile name of "" is kept as "", while no name
    // in any of the three places gives "Anonymous".
    if (!name) name = optText(json, "name");
    if (!name) name = optText(json, "avatar_name");
    out.name = name.value_or(QStringLiteral("Anonymous"));
    out.imageUrl = extractImageUrl(json);
    std::optional<QString> description = optText(json, "description");
    out.description = description ? *description : optText(json, "bio").value_or(QString());
    std::optional<QString> owner = optText(json, "user_id");
    out.userId = owner ? *owner : optText(json, "userId").value_or(QString());
    out.similarityScore = optReal(json, "similarity_score");
    out.distanceKm = optReal(json, "distance_km");
    // Cut toward zero, not rounded: 87.9 becomes 87.
    if (const std::optional<double> match = optReal(json, "match_score")) out.matchScore = static_cast<qint64>(*match);
    // A value that is not a boolean is ignored here rather than failing the element, leaving
    // verified unset.
    if (const Json *verified = json::member(json, "verified"); verified && verified->is_boolean()) out.verified = verified->get<bool>();
    return out;
}

// Uses key names that fromJson reads, with the picture under "imageUrl" and the name at the top
// level, so a cached entry can be loaded through the same parser.
Json RecommendedAvatar::toCacheJson() const {
    Json out{{"id", id.toStdString()},
             {"name", name.toStdString()},
             {"imageUrl", imageUrl.toStdString()},
             {"description", description.toStdString()},
             {"user_id", userId.toStdString()},
             {"similarity_score", orNull(similarityScore)},
             {"distance_km", orNull(distanceKm)},
             {"match_score", matchScore ? Json(*matchScore) : Json()}};
    if (verified) out["verified"] = *verified;
    return out;
}

AvatarRecommendationsResponse AvatarRecommendationsResponse::fromJson(const Json &json) {
    if (!json.is_object()) throw std::runtime_error("the answer must be a map");
    AvatarRecommendationsResponse out;
    const Json *list = json::member(json, "avatars");
    // An absent or null list means no recommendations; one bad element throws and gives up the
    // whole list.
    if (list && !list->is_null()) {
        if (!list->is_array()) wrongType("avatars");
        for (const Json &item : *list) out.avatars << RecommendedAvatar::fromJson(item);
    }
    // Called only for its type check; the text itself is dropped.
    optText(json, "recommendation_type");
    if (const Json *used = json::member(json, "user_profile_used"); used && !used->is_null() && !used->is_boolean())
        wrongType("user_profile_used");
    return out;
}

QString AvatarRecommendationService::requestPath(const QString &avatarId, const QString &userId, int limit) {
    // Every outside text is percent-encoded before it joins the address; blanks as "+".
    const QString user = QString::fromLatin1(QUrl::toPercentEncoding(userId)).replace(QStringLiteral("%20"), QStringLiteral("+"));
    // Encoding turns "/" into %2F, so the id stays one path segment: "a/b" gives a%2Fb. A real
    // plus sign in the user id has become %2B by now, so the "+" put in for blanks stays distinct.
    return QStringLiteral("/avatars/recommendations/") + QString::fromLatin1(QUrl::toPercentEncoding(avatarId)) + QStringLiteral("?user_id=")
           + user + QStringLiteral("&limit=") + QString::number(limit) + QStringLiteral("&offset=0&radius_km=50.0");
}

QCoro::Task<bool> AvatarRecommendationService::updateUserLocation() const {
    // Everyone this server knows is on this computer, and it recommends by recency, not by
    // distance: a position sent there would only be stored for nothing.
    co_return false;
}

QCoro::Task<AvatarRecommendationsResponse> AvatarRecommendationService::getRecommendations(std::optional<QString> avatarId, int limit) const {
    try {
        const std::optional<QString> uid = signedInUid();
        // The two missing-id cases throw inside the try, so they end in the same empty answer as a
        // failed request.
        if (!uid) throw std::runtime_error("User not authenticated");
        if (!avatarId) throw std::runtime_error("Avatar ID is required");
        co_await updateUserLocation();
        const QString path = requestPath(*avatarId, *uid, limit);
        const ApiClient::Headers noExtraHeaders;
        const std::chrono::milliseconds wait = std::chrono::seconds(RequestTimeoutSeconds);
        const ApiClient::Response reply = co_await ApiClient::get(path, noExtraHeaders, wait);
        if (reply.status != 200) {
            qDebug().noquote() << QStringLiteral("⚠️ Avatar recommendations error: ") + QString::number(reply.status);
            AvatarRecommendationsResponse none;
            co_return none;
        }
        const Json body = Json::parse(reply.body.toStdString());
        AvatarRecommendationsResponse out = AvatarRecommendationsResponse::fromJson(body);
        // Both true and false are remembered, but only when the server sent a mark and a non-blank
        // owner id to file it under.
        for (const RecommendedAvatar &a : out.avatars)
            if (a.verified && !a.userId.trimmed().isEmpty()) VerifiedLookup::instance().remember(a.userId.trimmed(), *a.verified);
        co_return out;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("⚠️ Error fetching avatar recommendations: ") + QString::fromUtf8(e.what());
        AvatarRecommendationsResponse none;
        co_return none;
    }
}

} // namespace qh
