/*
 * Runs the avatar creation job, seeds an avatar's life context and deletes accounts through the
 * product server. Each request goes through ApiRequest: the URL is built on the stored base, the
 * answer is awaited, the status is compared with 200 and the body is decoded as an object.
 * Failures are thrown as exceptions, except in seedLifeContext, which returns them as data. The
 * object holds only its base URL, so calls share no other state here.
 */
#include "base/api/api_service.h"

#include <QLoggingCategory>

#include "base/api/api_error.h"
#include "base/api/api_request.h"
#include "base/http/api_client.h"

Q_LOGGING_CATEGORY(lcApiService, "ApiService")

namespace qh {

namespace {

std::string std8(const QString &s) { return s.toStdString(); }

// An absent value becomes JSON null, so its key stays in the body; empty text stays "" and remains
// distinct from null.
Json orNull(const std::optional<QString> &text) { return text ? Json(text->toStdString()) : Json(nullptr); }

// The raw body is included, so a 503 with body "busy" while finalizing reads "Failed to finalize
// avatar - 503: busy".
QString failure(const QString &what, const ApiRequest::Response &response) {
    return what + QStringLiteral(" - ") + QString::number(response.status) + QStringLiteral(": ") + QString::fromUtf8(response.body);
}

} // namespace

// The default origin is read once, at construction; a later change of ApiClient::baseUrl() does
// not reach this object.
ApiService::ApiService(QString baseUrl) : _baseUrl(baseUrl.isEmpty() ? ApiClient::baseUrl() : std::move(baseUrl)) {}

QString ApiService::availabilityPath(const QString &name) {
    return QStringLiteral("/avatars/check-availability/") + ApiRequest::pathSegment(name);
}

QCoro::Task<Json> ApiService::validateAvatarName(QString name) const {
    const QUrl url = ApiRequest::url(_baseUrl, availabilityPath(name));
    const auto response = co_await ApiRequest::send(QByteArrayLiteral("GET"), url, std::nullopt);
    // The status and body are left out of this message, unlike the texts built by failure().
    if (response.status != 200) throw ApiError(QStringLiteral("Unable to validate display name"));
    co_return ApiRequest::decodeObject(response.body);
}

QCoro::Task<Json> ApiService::startAvatarCreation(AvatarCreation request) const {
    // All ten keys are sent each time; optional fields that were not given travel as null rather
    // than being dropped.
    const Json body = {
        {"user_id", std8(request.userId)},
        {"username", orNull(request.username)},
        {"is_username_provided", request.isUsernameProvided},
        {"age", orNull(request.age)},
        {"gender", orNull(request.gender)},
        {"bio", orNull(request.bio)},
        {"avatar_description", orNull(request.avatarDescription)},
        {"reference_image_url", orNull(request.referenceImageUrl)},
        {"requested_style", orNull(request.requestedStyle)},
        {"skip_image_generation", request.skipImageGeneration},
    };
    const QUrl url = ApiRequest::url(_baseUrl, QStringLiteral("/avatars/start"));
    const auto response = co_await ApiRequest::send(QByteArrayLiteral("POST"), url, body);
    if (response.status != 200) throw ApiError(failure(QStringLiteral("Failed to start avatar creation"), response));
    // A 200 answer can still throw here, when its body is malformed or not a JSON object.
    co_return ApiRequest::decodeObject(response.body);
}

QCoro::Task<Json> ApiService::getAvatarJobStatus(QString executionId) const {
    // Encoded although the id comes from our own server: it must never reshape the path.
    const QUrl url = ApiRequest::url(_baseUrl, QStringLiteral("/avatars/job-status/") + ApiRequest::pathSegment(executionId));
    const auto response = co_await ApiRequest::send(QByteArrayLiteral("GET"), url, std::nullopt);
    if (response.status != 200) throw ApiError(failure(QStringLiteral("Failed to get avatar job status"), response));
    co_return ApiRequest::decodeObject(response.body);
}

QCoro::Task<Json> ApiService::finalizeAvatar(QString executionId, QString imageUrl) const {
    const Json body = {{"execution_id", std8(executionId)}, {"image_url", std8(imageUrl)}};
    const QUrl url = ApiRequest::url(_baseUrl, QStringLiteral("/avatars/finalize"));
    const auto response = co_await ApiRequest::send(QByteArrayLiteral("POST"), url, body);
    if (response.status != 200) throw ApiError(failure(QStringLiteral("Failed to finalize avatar"), response));
    co_return ApiRequest::decodeObject(response.body);
}

// The try block spans URL building, sending and decoding, so each of their errors becomes a result
// object and callers must look at "success" instead of catching.
QCoro::Task<Json> ApiService::seedLifeContext(QString avatarId, QString userId) const {
    try {
        const Json body = {{"user_id", std8(userId)}, {"avatar_id", std8(avatarId)}};
        const QUrl url = ApiRequest::url(_baseUrl, QStringLiteral("/avatars/seed-life-context"));
        const auto response = co_await ApiRequest::send(QByteArrayLiteral("POST"), url, body);
        // A refusal carries the status, e.g. {"success": false, "status": 503}; a failure without
        // a usable answer carries "error" instead.
        if (response.status != 200) co_return Json{{"success", false}, {"status", response.status}};
        co_return ApiRequest::decodeObject(response.body);
    } catch (const std::exception &e) {
        qCDebug(lcApiService).noquote() << "[ApiService] seedLifeContext failed:" << e.what();
        co_return Json{{"success", false}, {"error", e.what()}};
    }
}

// Status 200 alone does not count as deleted: the body must also confirm it, since cleanup may
// have stopped part-way.
QCoro::Task<Json> ApiService::deleteAccount(QString userId) const {
    const Json body = {{"user_id", std8(userId)}};
    const QUrl url = ApiRequest::url(_baseUrl, QStringLiteral("/users/account"));
    const auto response = co_await ApiRequest::send(QByteArrayLiteral("DELETE"), url, body);
    if (response.status != 200) throw ApiError(failure(QStringLiteral("Failed to delete account"), response));
    Json decoded = ApiRequest::decodeObject(response.body);
    const auto success = decoded.find("success");
    // Only the boolean true passes. A missing key, false, 1 or the text "true" all raise the retry
    // message.
    if (success == decoded.end() || !success->is_boolean() || !success->get<bool>())
        throw ApiError(QStringLiteral("Account cleanup is incomplete. Please retry."));
    co_return decoded;
}

} // namespace qh
