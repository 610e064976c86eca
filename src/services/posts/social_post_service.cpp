/*
 * Carries out three requests of the post creator: rewriting a post's text, starting an image for a
 * post, and making video scenes from journal entries. Each coroutine gathers its input, awaits the
 * server and hands the reply to a static function that returns the result or throws. The static
 * functions do no network work, so bodies and replies can be checked on their own. Failures are
 * logged in the coroutine and thrown again, so the caller receives the text. The rewrite and the
 * video need a signed-in user and send a combined user id.
 */
#include "services/posts/social_post_service.h"

#include <QDebug>
#include <algorithm>
#include "base/api/home_controller_port.h"
#include "base/http/api_client.h"
#include "core/analysis.h"
#include "core/signed_in_user.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/media_tools/n8n_workflow_service.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace {

// The current avatar's entries with text, newest first; none when the journal cannot be read.
QCoro::Task<Json> recentEntries() {
    // Starts as an empty list so that a failure below still leaves a valid value for
    // "journal_entries"; the video request then goes out without entries instead of failing.
    Json out = Json::array();
    try {
        // Stays unset when there is no home controller, no current avatar or only a blank id. The
        // journal is read in those cases too, with no avatar id given.
        std::optional<QString> avatarId;
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            auto reading = home->getCurrentAvatar(false);
            if (const std::optional<Json> avatar = co_await std::move(reading)) {
                const QString id = json::scalarText(*avatar, "id").trimmed();
                if (!id.isEmpty()) avatarId = id;
            }
        }
        auto reading = StoragePrefs::readJournalByAvatar(avatarId);
        const QList<Json> raw = co_await std::move(reading);
        out = Analysis::recentForRequest(raw, SocialPostService::MaxJournalEntries);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error getting journal entries: " + QString::fromUtf8(e.what());
    }
    co_return out;
}

QCoro::Task<QString> combinedUserId(QString uid) {
    return HomeControllerPort::combinedUserIdFor(std::move(uid), QStringLiteral("social post"));
}

} // namespace

QString SocialPostService::decodeHtmlEntities(QString text) {
    // The order matters because each step works on the result of the one before. "&amp;lt;"
    // becomes "&lt;" and then "<", since "&lt;" comes after "&amp;". "&amp;quot;" ends as
    // "&quot;", because the quote steps have already run. Moving an entry changes such results.
    static const std::pair<const char *, const char16_t *> steps[] = {
        {"&#x27;", u"'"},     {"&#39;", u"'"},      {"&apos;", u"'"},     {"&quot;", u"\""}, {"&#x22;", u"\""},
        {"&amp;", u"&"},      {"&lt;", u"<"},       {"&gt;", u">"},       {"&#x2F;", u"/"},   {"&ndash;", u"\u2013"},
        {"&mdash;", u"\u2014"}, {"&hellip;", u"\u2026"}, {"&nbsp;", u" "}};
    for (const auto &[entity, by] : steps) text.replace(QLatin1String(entity), QString::fromUtf16(by));
    return text;
}

Json SocialPostService::regenerateBody(const QString &userId, const std::optional<Json> &avatarData,
                                       const QString &existingPostText, const std::optional<QStringList> &otherPostTexts,
                                       int postNumber) {
    Json body{{"user_id", userId.toStdString()},
              {"post_number", postNumber},
              {"existing_post_text", existingPostText.toStdString()}};
    // No list leaves the key out of the body, while an empty list is sent as [].
    if (otherPostTexts) {
        Json others = Json::array();
        for (const QString &t : *otherPostTexts) others.push_back(t.toStdString());
        body["other_post_texts"] = std::move(others);
    }
    // Sent whole, unlike journalVideoBody, which copies only chosen fields of the avatar.
    if (avatarData) body["avatar_data"] = *avatarData;
    return body;
}

QString SocialPostService::regenerateAnswer(int status, const QByteArray &bytes) {
    // With exceptions turned off, a body that is not JSON gives a discarded value, which is
    // neither array nor object. On a 2xx status it therefore ends at the "Unexpected response
    // format" error below.
    Json reply = Json::parse(bytes.toStdString(), nullptr, false);
    if (status < 200 || status > 299) {
        // A 502 is the model endpoint failing: say so, never hand the old text back as a rewrite.
        const Json *detail = json::member(reply, "detail");
        if (detail && detail->is_string()) throw std::runtime_error(detail->get<std::string>());
        qDebug().noquote() << "Failed to parse error response: no text detail";
        throw std::runtime_error("Regenerate Post API Error: " + std::to_string(status));
    }
    // The answer may come wrapped in a list, and then its first element counts. An empty list
    // stays a list and fails the object check.
    if (reply.is_array() && !reply.empty()) reply = Json(reply.front());
    if (!reply.is_object()) throw std::runtime_error("Unexpected response format from backend");
    if (!json::isTrue(reply, "success")) {
        const QString detail = json::scalarText(reply, "detail");
        throw std::runtime_error(detail.isEmpty() ? std::string("Post text regeneration was not successful") : detail.toStdString());
    }
    QString text;
    // The search ends at the first key with a non-null value, even when its text is empty. With
    // "text" null and "content" filled, "content" is used; with "text" empty, "content" is not
    // looked at.
    for (const char *key : {"text", "newText", "post_text", "content"}) {
        const Json *v = json::member(reply, key);
        if (v && !v->is_null()) {
            text = json::scalarText(reply, key);
            break;
        }
    }
    // Trimming comes before decoding, so blanks that arrive as "&nbsp;" at either end are kept.
    text = decodeHtmlEntities(text.trimmed());
    if (text.isEmpty()) throw std::runtime_error("Backend returned empty regenerated text");
    return text;
}

QCoro::Task<QString> SocialPostService::regeneratePostText(std::optional<Json> avatarData, QString existingPostText,
                                                           std::optional<QStringList> otherPostTexts, int postNumber) {
    try {
        // Checked inside the try so that a signed-out call is logged like the other failures, and
        // before anything is sent.
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("User not authenticated");
        auto combining = combinedUserId(uid);
        const QString userId = co_await std::move(combining);
        const Json body = regenerateBody(userId, avatarData, existingPostText, otherPostTexts, postNumber);
        qDebug().noquote() << QStringLiteral("🔍 [REGENERATE POST API] Regenerating post #") + QString::number(postNumber);
        auto posting = ApiClient::post(QStringLiteral("/social/regenerate-post-text"), body);
        const ApiClient::Response response = co_await std::move(posting);
        // A bad status or an unusable body throws here, so the catch below logs refusals by the
        // server as well as failures of the request itself.
        QString text = regenerateAnswer(response.status, response.body);
        co_return text;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ [REGENERATE POST API] Error: ") + QString::fromUtf8(e.what());
        throw;
    }
}

// The failure text is chosen in steps: a non-empty "message" from the server first, the general
// text otherwise. No answer at all, or one that is not an object, goes straight to the general
// text.
QString SocialPostService::postImageAnswer(const std::optional<Json> &answer) {
    if (answer && answer->is_object()) {
        const Json *success = json::member(*answer, "success");
        // Only a JSON true counts; the string "true" or the number 1 is treated as failure.
        if (success && success->is_boolean() && success->get<bool>()) {
            const Json *id = json::member(*answer, "execution_id");
            // Success without an id is still an error, because the caller needs the id to follow
            // the workflow.
            if (!id || !id->is_string()) throw std::runtime_error("The post image answer has no execution id");
            return QString::fromStdString(id->get<std::string>());
        }
        const Json *message = json::member(*answer, "message");
        if (message && message->is_string() && !message->get<std::string>().empty())
            throw std::runtime_error(message->get<std::string>());
    }
    throw std::runtime_error("Failed to start post image generation");
}

QCoro::Task<QString> SocialPostService::generatePostImage(std::optional<Json> avatarData, std::optional<QString> imageDescription,
                                                          std::optional<QString> postListId, int postNumber, QString postText,
                                                          std::optional<Json> referenceImages, bool useReferenceImages) {
    // Used for the log line only; a value that is not a list counts as 0 references.
    const int references = referenceImages && referenceImages->is_array() ? int(referenceImages->size()) : 0;
    qDebug().noquote() << QStringLiteral("[POST IMAGE] start: list %1, post %2, text \"%3\", description %4, references %5 (%6)")
                              .arg(postListId.value_or(QStringLiteral("null")))
                              .arg(postNumber)
                              .arg(postText.left(100))
                              .arg(imageDescription ? QStringLiteral("\"") + imageDescription->left(100) + QStringLiteral("\"")
                                                    : QStringLiteral("null"))
                              .arg(useReferenceImages ? QStringLiteral("on") : QStringLiteral("off"))
                              .arg(references);
    PostImageRequest request;
    // Avatar data that is not an object, like reference images that are not a list, is left out
    // without an error, and the request keeps its own default for that field.
    if (avatarData && avatarData->is_object()) request.avatarData = *avatarData;
    // A missing description is sent on as an empty string, so the request does not tell the two
    // apart.
    request.imageDescription = imageDescription.value_or(QString());
    if (postListId) request.postListId = *postListId;
    request.postNumber = postNumber;
    request.postText = postText;
    if (referenceImages && referenceImages->is_array()) request.referenceImages = *referenceImages;
    request.useReferenceImages = useReferenceImages;
    try {
        // The request is moved from here and must not be read afterwards.
        auto starting = N8nWorkflowService::triggerPostImageWorkflow(std::move(request));
        const std::optional<Json> answer = co_await std::move(starting);
        QString id = postImageAnswer(answer);
        qDebug().noquote() << "[POST IMAGE] execution" << id;
        co_return id;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ [POST IMAGE] Generation error: ") + QString::fromUtf8(e.what());
        throw;
    }
}

// Asks for one part cut into scenes of ten seconds. The scene count is an integer division: 30
// seconds give 3 scenes, 35 also give 3, and anything from 0 to 9 gives 0.
Json SocialPostService::journalVideoBody(const QString &userId, const JournalVideoRequest &r, const Json &entries) {
    Json body{{"user_id", userId.toStdString()},
              {"custom_context", r.customContext.toStdString()},
              {"number_of_parts", 1},
              {"part_duration_seconds", r.partDurationSeconds},
              {"scenes_per_part", r.partDurationSeconds / 10},
              {"scene_length_seconds", 10},
              {"story_style", r.storyStyle.toStdString()}};
    // Missing and empty mood are treated alike: the key is not sent.
    if (r.mood && !r.mood->isEmpty()) body["mood"] = r.mood->toStdString();
    body["narration_mode"] = r.narrationMode.toStdString();
    body["aspect_ratio"] = r.aspectRatio.toStdString();
    body["journal_entries"] = entries;
    // Copies just these five fields, so whatever else the avatar holds stays out of the request. A
    // field the avatar lacks is left out instead of being sent as null.
    if (r.avatarData && r.avatarData->is_object()) {
        Json avatar = Json::object();
        for (const char *key : {"id", "name", "description", "traits", "goals"})
            if (const Json *v = json::member(*r.avatarData, key)) avatar[key] = *v;
        body["avatar_data"] = avatar;
    }
    return body;
}

Json SocialPostService::journalVideoAnswer(int status, const QByteArray &bytes) {
    const Json reply = Json::parse(bytes.toStdString(), nullptr, false);
    if (status < 200 || status > 299) {
        // Decided by the status alone, before the body is looked at, so a "detail" sent with a 402
        // or 429 is not shown.
        if (status == 402 || status == 429) throw std::runtime_error("Insufficient credits to generate the video.");
        // The reply is const, and operator[] on a const object needs the key to exist, so
        // contains() has to be asked first.
        if (reply.is_object() && reply.contains("detail") && !reply["detail"].is_null())
            throw std::runtime_error(json::scalarText(reply, "detail").toStdString());
        throw std::runtime_error("Journal Video Multipart API Error: " + std::to_string(status));
    }
    if (!json::isTrue(reply, "success")) {
        const QString detail = reply.is_object() ? json::scalarText(reply, "detail") : QString();
        throw std::runtime_error(detail.isEmpty() ? std::string("Multipart video generation request was not successful") : detail.toStdString());
    }
    // A missing key or a value of another kind becomes an empty list, so the caller can walk the
    // result without checking.
    auto listOf = [&](const char *key) {
        const Json *v = json::member(reply, key);
        return v && v->is_array() ? *v : Json::array();
    };
    const Json *parts = json::member(reply, "total_parts");
    const Json *title = json::member(reply, "series_title");
    // The result carries all six keys whatever the server left out. A "total_parts" sent as the
    // string "2" is not a number and becomes 1; a title that is not a string becomes empty.
    return Json{{"success", true},
                {"stored_scene_list_ids", listOf("stored_scene_list_ids")},
                {"total_parts", parts && parts->is_number() ? *parts : Json(1)},
                {"series_title", title && title->is_string() ? *title : Json("")},
                {"all_parts", listOf("all_parts")},
                {"scenes", listOf("scenes")}};
}

QCoro::Task<Json> SocialPostService::generateJournalVideoScenes(JournalVideoRequest request) {
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("User not authenticated");
        auto combining = combinedUserId(uid);
        const QString userId = co_await std::move(combining);
        // Awaited before the request is built because the entries go into its body. A journal that
        // cannot be read does not stop the video.
        auto gathering = recentEntries();
        const Json entries = co_await std::move(gathering);
        ApiClient::Response response;
        // The inner try turns a timeout into words for the person. The new error then reaches the
        // outer catch, which logs it and passes it on; other errors skip this step and keep their
        // own text.
        try {
            auto posting = ApiClient::post(QStringLiteral("/video/generate-journal-multipart"),
                                           journalVideoBody(userId, request, entries), {},
                                           std::chrono::milliseconds(JournalVideoTimeout));
            response = co_await std::move(posting);
        } catch (const platform::TimeoutError &) {
            throw std::runtime_error("The server did not answer in time. Please try again.");
        }
        co_return journalVideoAnswer(response.status, response.body);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ [JOURNAL VIDEO MULTIPART] Error: ") + QString::fromUtf8(e.what());
        throw;
    }
}

} // namespace qh
