/*
 * Sends journal, topic, scenario, character and avatar requests to the product server and decodes
 * the answers. Journal and topic calls need a combined user and avatar id, which is looked up in
 * the home controller first and the user document second. ApiRequest then sends the body, and the
 * status is checked before decoding. Methods differ in how they fail: journal, topic and creation
 * calls log and rethrow, image generation and avatar deletion return "success" false, and the soul
 * state and cache update only log.
 */
#include "base/api/quarnhold_api_service.h"

#include <QLoggingCategory>

#include "base/api/api_error.h"
#include "base/api/api_request.h"
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/registry/registry.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

Q_LOGGING_CATEGORY(lcQuarnholdApi, "QuarnholdApiService")

namespace qh {

namespace {

// Takes the place of the time-out's own text in processJournal, so callers see an ApiError with
// this message.
const QString kJournalTimeoutMessage =
    QStringLiteral("Analysis is taking longer than expected. Your entry is saved — try again in a moment.");

QString toText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Run-time type names as the server's error texts name them.
QString jsonTypeName(const Json &value) {
    // Signed and unsigned integers share one name because the parser picks between them by sign;
    // whatever is not listed, null included, ends as "Null".
    switch (value.type()) {
    case Json::value_t::object: return QStringLiteral("Map<String, dynamic>");
    case Json::value_t::array: return QStringLiteral("List<dynamic>");
    case Json::value_t::string: return QStringLiteral("String");
    case Json::value_t::boolean: return QStringLiteral("bool");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return QStringLiteral("int");
    case Json::value_t::number_float: return QStringLiteral("double");
    default: return QStringLiteral("Null");
    }
}

// The base is read on each call, so a change of ApiClient::baseUrl() takes effect with the next
// request.
QUrl serverUrl(const QString &path) { return ApiRequest::url(ApiClient::baseUrl(), path); }

} // namespace

// Ends with an id containing an underscore in every case, and standard exceptions do not leave it.
// The sources are tried in order: cached avatar, forced reload, user document, then the
// "_noavatar" form. An exception from the home controller goes to the outer handler and skips the
// document read.
QCoro::Task<QString> QuarnholdApiService::_getCombinedUserId(QString uid) {
    try {
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            if (!home->hasCurrentAvatar()) co_await home->getCurrentAvatar(false);
            QString combined = home->getCombinedUserId();
            // Without an avatar the controller answers the uid alone, so a missing underscore
            // means the avatar part is lacking.
            if (combined.contains(QLatin1Char('_'))) co_return combined;
            // An avatar may be cached and the id still incomplete, so the avatar is read afresh
            // once before the controller is given up on.
            co_await home->getCurrentAvatar(true);
            combined = home->getCombinedUserId();
            if (combined.contains(QLatin1Char('_'))) co_return combined;
        } else {
            qCDebug(lcQuarnholdApi) << "[QuarnholdApiService] HomeController is not registered; reading the user document";
        }

        // Reached without a home controller and also when its reload did not help; a null database
        // leads straight to the "_noavatar" form.
        if (auto *db = AppCloud::db()) {
            try {
                const auto snap = co_await db->doc(QStringLiteral("users/") + uid).get();
                if (snap.exists()) {
                    const auto *avatar = snap.data().find(QStringLiteral("currentAvatar"));
                    // The stored field may be absent or of another type, so each level is checked
                    // before it is read; a mismatch falls through to the final return.
                    if (avatar && avatar->isMap()) {
                        const auto *id = avatar->toMap().find(QStringLiteral("id"));
                        // Text ids are joined as they are: uid "u1" with id "a9" gives "u1_a9".
                        if (id && id->type() == platform::cloud::CloudValue::Type::String)
                            co_return uid + QLatin1Char('_') + id->toString();
                        // Numeric ids are written through JSON, which adds no quotes: uid "u1"
                        // with id 42 gives "u1_42".
                        if (id && id->isNumber())
                            co_return uid + QLatin1Char('_') + QString::fromStdString(id->toJson().dump());
                    }
                }
            } catch (const std::exception &e) {
                // A failed read is handled like a missing document, so the caller still receives
                // an id.
                qCDebug(lcQuarnholdApi).noquote() << "[QuarnholdApiService] user document read failed:" << toText(e);
            }
        }
    } catch (const std::exception &e) {
        qCDebug(lcQuarnholdApi).noquote() << "[QuarnholdApiService] combined id failed:" << toText(e);
    }
    // Keeps the user_avatar shape when no avatar is found: "u1" becomes "u1_noavatar".
    co_return uid + QStringLiteral("_noavatar");
}

// Returns nullopt for empty ids, a 404, any other refusal, a time-out or a malformed body; only
// the log tells these cases apart.
QCoro::Task<std::optional<Json>> QuarnholdApiService::getConsciousnessState(QString avatarId, QString userId) const {
    // An empty id would leave an empty path segment, so no request is made.
    if (avatarId.isEmpty() || userId.isEmpty()) co_return std::nullopt;
    try {
        // The two ids are separate segments here, not joined by an underscore as in the journal
        // and topic bodies. Encoding keeps a slash inside an id from shifting the segments.
        const QString path = QStringLiteral("/api/consciousness/soul/") + ApiRequest::pathSegment(userId) + QLatin1Char('/')
            + ApiRequest::pathSegment(avatarId);
        const auto response = co_await ApiRequest::send(QByteArrayLiteral("GET"), serverUrl(path), std::nullopt,
                                                        std::chrono::milliseconds(SoulTimeout));
        // Logged apart from other refusals because it is the normal answer for an avatar that has
        // no state so far.
        if (response.status == 404) {
            qCDebug(lcQuarnholdApi) << "[QuarnholdApiService] no soul state yet for this avatar";
            co_return std::nullopt;
        }
        if (!ApiRequest::isSuccess(response.status)) {
            qCDebug(lcQuarnholdApi) << "[QuarnholdApiService] soul state refused:" << response.status;
            co_return std::nullopt;
        }
        co_return ApiRequest::decodeObject(response.body);
    } catch (const std::exception &e) {
        qCDebug(lcQuarnholdApi).noquote() << "[QuarnholdApiService] soul state failed:" << toText(e);
    }
    co_return std::nullopt;
}

// Goes from id lookup to body, request, status check and shape check. Whatever fails on the way is
// logged once at the end and rethrown, so callers must handle exceptions.
QCoro::Task<Json> QuarnholdApiService::processJournal(JournalRequest request) const {
    try {
        QString userId;
        // A given avatar id is joined directly, which spares the lookup and ties the entry to that
        // avatar even if another one is current.
        if (!request.avatarId.isEmpty())
            userId = request.userId + QLatin1Char('_') + request.avatarId;
        else
            userId = co_await _getCombinedUserId(request.userId);
        // These keys are sent each time. The entry date is when the entry was written, or the
        // current time when the request carries none.
        Json body = {
            {"user_id", toStd(userId)},
            {"journal_entry", toStd(request.journalEntry)},
            {"user_preferences", request.userPreferences},
            {"past_entries", request.pastEntries},
            {"entry_id", toStd(request.entryId)},
            {"language", toStd(request.language)},
            {"entry_date", toStd(platform::text::isoUtc(request.writtenAt.value_or(platform::now()), platform::text::IsoFraction::Auto))},
        };
        if (!request.avatarName.isEmpty()) body["avatar_name"] = toStd(request.avatarName);
        // Optional fields are added only when present, so their keys are missing rather than null.
        if (request.userLocation) body["user_location"] = toStd(*request.userLocation);
        if (request.imageUrl) body["image_url"] = toStd(*request.imageUrl);
        // An empty video address is dropped like an absent one, whereas image_url is sent whenever
        // it is set.
        if (request.videoUrl && !request.videoUrl->isEmpty()) body["video_url"] = toStd(*request.videoUrl);

        ApiRequest::Response response;
        // This inner block covers only the sending, so a time-out is reworded while other
        // transport errors keep their own text.
        try {
            response = co_await ApiRequest::send(QByteArrayLiteral("POST"), serverUrl(QStringLiteral("/journal")), std::move(body),
                                                 std::chrono::milliseconds(JournalTimeout));
        } catch (const platform::TimeoutError &) {
            throw ApiError(kJournalTimeoutMessage);
        }
        // Checked before parsing, because an error answer need not be JSON. Without a text
        // "detail", status 503 reads "Journal API Error: 503".
        if (!ApiRequest::isSuccess(response.status))
            throw ApiError(ApiRequest::errorText(response, QStringLiteral("Journal API Error: ")));

        Json decoded;
        try {
            // Parsed here rather than with decodeObject, which would reject the array form
            // accepted below.
            decoded = parseJsonOrThrow(response.body);
        } catch (const Json::exception &e) {
            throw ApiError(QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()));
        }
        if (decoded.is_object()) co_return decoded;
        if (decoded.is_array()) {
            // Only the first element is used and wrapped: [{"mood": "calm"}] becomes {"analysis":
            // {"mood": "calm"}}. An empty array, or one that starts with a non-object, is an
            // error.
            if (!decoded.empty() && decoded.front().is_object()) co_return Json{{"analysis", decoded.front()}};
            throw ApiError(QStringLiteral("Journal API Error: Server returned empty or invalid array response"));
        }
        // Only scalars and null get this far; a body of 42 is reported as "expected Map<String,
        // dynamic>, got int".
        throw ApiError(QStringLiteral("Journal API Error: Unexpected response type: expected ") + jsonTypeName(Json::object())
                       + QStringLiteral(", got ") + jsonTypeName(decoded));
    } catch (const std::exception &e) {
        qCDebug(lcQuarnholdApi).noquote() << "[QuarnholdApiService] processJournal failed:" << toText(e);
        // Rethrows the original exception object, so its type and text reach the caller intact.
        throw;
    }
}

// Best effort: refusals and standard exceptions are logged and the task completes normally, so the
// caller cannot tell whether the server's cache was updated.
QCoro::Task<> QuarnholdApiService::updateCurrentAvatarCache(QString avatarId, QString userId) const {
    try {
        const Json body = {{"user_id", toStd(userId)}, {"avatar_id", toStd(avatarId)}};
        const auto response = co_await ApiRequest::send(QByteArrayLiteral("POST"), serverUrl(QStringLiteral("/users/cache/avatar")), body);
        if (!ApiRequest::isSuccess(response.status))
            qCDebug(lcQuarnholdApi) << "[QuarnholdApiService] avatar cache update refused:" << response.status;
    } catch (const std::exception &e) {
        qCDebug(lcQuarnholdApi).noquote() << "[QuarnholdApiService] avatar cache update failed:" << toText(e);
    }
}

// Shared by the four generation methods, which differ in path, error prefix and whether a topic
// was chosen. The parameters are taken by value because the coroutine still uses them after its
// first suspension.
QCoro::Task<Json> QuarnholdApiService::topicCall(QString operation, QString path, QString errorPrefix, Json journalEntries,
                                                 std::optional<QString> selectedTopic, QString userId, QString userPreferences) {
    try {
        Json entries = Json::array();
        // Anything but an array is treated as no entries, and the request is still sent with an
        // empty list.
        if (journalEntries.is_array()) {
            for (const Json &entry : journalEntries) {
                // Keeps the leading entries in the order given, so the caller decides by its
                // ordering which ones count.
                if (int(entries.size()) == TopicEntryCount) break;
                entries.push_back(entry);
            }
        }
        // May load the avatar or read the database first; that time is not part of the request's
        // limit below.
        const QString combinedId = co_await _getCombinedUserId(userId);
        Json body = Json::object();
        body["user_id"] = toStd(combinedId);
        body["journal_entries"] = std::move(entries);
        // Present only for the two calls that describe a chosen topic; the topic-listing calls
        // pass nullopt and the key is omitted.
        if (selectedTopic) body["selected_topic"] = toStd(*selectedTopic);
        // Sends the fixed limit, not the length of the array, which may be shorter.
        body["entry_count"] = TopicEntryCount;
        if (!userPreferences.isEmpty()) body["user_preferences"] = toStd(userPreferences);

        const std::chrono::milliseconds wait = IdeaTimeout;
        const auto response = co_await ApiRequest::send(QByteArrayLiteral("POST"), serverUrl(path), std::move(body), wait);
        // The server's own "detail" text wins over the prefix, so the prefix shows only together
        // with a bare status.
        if (!ApiRequest::isSuccess(response.status)) throw ApiError(ApiRequest::errorText(response, errorPrefix));
        co_return ApiRequest::decodeObject(response.body);
    } catch (const std::exception &e) {
        qCDebug(lcQuarnholdApi).noquote() << "Exception in " + operation + ": " + toText(e);
        throw;
    }
}

// Not a coroutine itself: it hands over topicCall's task, and the moved arguments live in that
// coroutine's frame. The same holds for the three methods after it.
QCoro::Task<Json> QuarnholdApiService::generateScenarioTopicsFromJournal(Json journalEntries, QString userId,
                                                                         QString userPreferences) const {
    return topicCall(QStringLiteral("generateScenarioTopicsFromJournal"), QStringLiteral("/scenario/generate_topics"),
                     QStringLiteral("Scenario Topics API Error: "), std::move(journalEntries), std::nullopt, std::move(userId),
                     std::move(userPreferences));
}

QCoro::Task<Json> QuarnholdApiService::generateCharacterTopicsFromJournal(Json journalEntries, QString userId,
                                                                          QString userPreferences) const {
    return topicCall(QStringLiteral("generateCharacterTopicsFromJournal"), QStringLiteral("/character/generate_topics"),
                     QStringLiteral("Character Topics API Error: "), std::move(journalEntries), std::nullopt, std::move(userId),
                     std::move(userPreferences));
}

// The chosen topic converts to a filled optional, so "selected_topic" is sent even when the text
// is empty.
QCoro::Task<Json> QuarnholdApiService::generateScenarioFromJournalAndTopic(Json journalEntries, QString selectedTopic,
                                                                           QString userId, QString userPreferences) const {
    return topicCall(QStringLiteral("generateScenarioFromJournalAndTopic"), QStringLiteral("/scenario/generate_description"),
                     QStringLiteral("Scenario Description API Error: "), std::move(journalEntries), std::move(selectedTopic),
                     std::move(userId), std::move(userPreferences));
}

QCoro::Task<Json> QuarnholdApiService::generateCharacterFromJournalAndTopic(Json journalEntries, QString selectedTopic,
                                                                            QString userId, QString userPreferences) const {
    return topicCall(QStringLiteral("generateCharacterFromJournalAndTopic"), QStringLiteral("/character/generate_description"),
                     QStringLiteral("Character Description API Error: "), std::move(journalEntries), std::move(selectedTopic),
                     std::move(userId), std::move(userPreferences));
}

// Common body of the scenario and character creation. No time limit is passed, so it waits as long
// as the transfer takes.
QCoro::Task<Json> QuarnholdApiService::createCall(QString path, QString creatorId, QString description,
                                                  std::optional<QString> pictureUrl) {
    try {
        // The creator id goes out as given, without the avatar part that topicCall adds, and the
        // creation is always marked as not public.
        Json body = {{"description", toStd(description)}, {"creator_id", toStd(creatorId)}, {"isPublic", false}};
        if (pictureUrl) body["picture_url"] = toStd(*pictureUrl);
        const auto response = co_await ApiRequest::send(QByteArrayLiteral("POST"), serverUrl(path), std::move(body));
        if (!ApiRequest::isSuccess(response.status))
            throw ApiError(ApiRequest::errorText(response, QStringLiteral("API Error: ")));
        co_return ApiRequest::decodeObject(response.body);
    } catch (const std::exception &e) {
        qCDebug(lcQuarnholdApi).noquote() << "[QuarnholdApiService]" << path << "failed:" << toText(e);
        throw;
    }
}

QCoro::Task<Json> QuarnholdApiService::createScenario(QString creatorId, QString description, std::optional<QString> pictureUrl) const {
    return createCall(QStringLiteral("/scenario/create"), std::move(creatorId), std::move(description), std::move(pictureUrl));
}

QCoro::Task<Json> QuarnholdApiService::createCharacter(QString creatorId, QString description, std::optional<QString> pictureUrl) const {
    return createCall(QStringLiteral("/character/create"), std::move(creatorId), std::move(description), std::move(pictureUrl));
}

// Builds the body without any I/O, apart from the sending in generateAvatarImage. An empty
// reference address is still sent as "".
Json QuarnholdApiService::avatarImageRequestBody(const QString &avatarName, const QString &description,
                                                 const QString &referenceImageUrl, const std::optional<QString> &requestedStyle,
                                                 const QString &userId) {
    Json body = {
        {"user_id", toStd(userId)},
        {"avatar_name", toStd(avatarName)},
        {"description", toStd(description)},
        {"reference_image_url", toStd(referenceImageUrl)},
    };
    // A blank style counts as none and its key is omitted; "  noir " is sent as "noir".
    if (requestedStyle && !requestedStyle->trimmed().isEmpty()) body["requested_style"] = toStd(requestedStyle->trimmed());
    return body;
}

// Reports failure in the returned object rather than by throwing, so callers must test "success".
// A successful answer is passed on as the server wrote it.
QCoro::Task<Json> QuarnholdApiService::generateAvatarImage(QString avatarName, QString description, QString referenceImageUrl,
                                                           QString userId, std::optional<QString> requestedStyle) const {
    try {
        const Json body = avatarImageRequestBody(avatarName, description, referenceImageUrl, requestedStyle, userId);
        const auto response = co_await ApiRequest::send(QByteArrayLiteral("POST"), serverUrl(QStringLiteral("/avatars/generate-image")),
                                                        body, std::chrono::milliseconds(AvatarImageTimeout));
        if (ApiRequest::isSuccess(response.status)) co_return ApiRequest::decodeObject(response.body);
        // Only the status is reported here; the body of the refusal is not read.
        co_return Json{{"success", false},
                       {"error", toStd(QStringLiteral("Failed to start image generation. Status: ") + QString::number(response.status))}};
    } catch (const platform::TimeoutError &) {
        // Handlers are tried in order, so a time-out gets this fixed text instead of the
        // exception's own.
        co_return Json{{"success", false}, {"error", "Error starting avatar image generation: TimeoutException"}};
    } catch (const std::exception &e) {
        co_return Json{{"success", false}, {"error", toStd(QStringLiteral("Error starting avatar image generation: ") + toText(e))}};
    }
}

// Any success status is enough and its body is ignored. Failures come back as "success" false with
// an "error" text.
QCoro::Task<Json> QuarnholdApiService::deleteAvatar(QString avatarId, QString userId) const {
    try {
        const Json body = {{"user_id", toStd(userId)}, {"avatar_id", toStd(avatarId)}};
        const auto response = co_await ApiRequest::send(QByteArrayLiteral("POST"), serverUrl(QStringLiteral("/avatars/delete")), body);
        if (ApiRequest::isSuccess(response.status)) co_return Json{{"success", true}};
        Json decoded;
        try {
            decoded = parseJsonOrThrow(response.body);
        } catch (const Json::exception &e) {
            // Caught by the outer handler below, so a refusal that is not JSON ends as "Error
            // deleting avatar: FormatException: …".
            throw ApiError(QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()));
        }
        std::string error = "Failed to delete avatar";
        // A text "detail" replaces the general message; valid JSON without one keeps "Failed to
        // delete avatar".
        if (decoded.is_object() && decoded.contains("detail") && decoded["detail"].is_string()) error = decoded["detail"].get<std::string>();
        co_return Json{{"success", false}, {"error", error}};
    } catch (const std::exception &e) {
        co_return Json{{"success", false}, {"error", toStd(QStringLiteral("Error deleting avatar: ") + toText(e))}};
    }
}

} // namespace qh
