/*
 * Sends a person's approve or reject decision to the server, asks it for a review's state, and
 * works out from cloud documents which scene list a review or draft came from. Each of these paths
 * first asks reviewUid() for the account and ends without a request when nobody is signed in.
 * Actions run from actionBody through one POST to actionResultOf, status checks end in
 * statusResultOf, and what those parsers throw becomes a failed result in the calling coroutine.
 * The lookups are small coroutines over readReviewDoc and firstWhere, where none means nothing
 * found and an exception means a failed read.
 */
#include "services/video_review_service.h"

#include <QDebug>
#include <QUrl>
#include <stdexcept>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

namespace cloud = platform::cloud;

// Both the auth object and its current user can be null; either case counts as signed out.
std::optional<QString> reviewUid() {
    cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) return std::nullopt;
    return auth->currentUser()->uid;
}

// An id from a card or the server becomes one path segment only when it cannot leave it.
bool isReviewPathSegment(const QString &id) {
    // A slash would make the joined path point at another document or collection, so "a/b" is
    // refused, as are the empty id and the two dot names.
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

// One conversion serves documents read by id and those found by query, so pickSceneListId meets
// the same shape from both.
Json reviewDocJson(const cloud::DocumentSnapshot &doc) {
    return cloud::toJson(doc.data(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
}

// The document's data; none when the id is unusable or the document is missing.
QCoro::Task<std::optional<Json>> readReviewDoc(QString collectionPath, QString id) {
    cloud::CloudDb *db = AppCloud::db();
    // The id is checked before it is joined to the path. An exception from the read below is not
    // caught here and reaches the awaiting caller.
    if (!db || !isReviewPathSegment(id)) co_return std::nullopt;
    const cloud::DocumentReference ref = db->doc(collectionPath + QLatin1Char('/') + id);
    const cloud::DocumentSnapshot snap = co_await ref.get();
    if (!snap.exists()) co_return std::nullopt;
    co_return reviewDocJson(snap);
}

// Keeps the id beside the data because the draft editor lookup answers with the id itself, while
// the scene list lookups read only the data.
struct FoundDoc {
    QString id;
    Json data;
};

QCoro::Task<std::optional<FoundDoc>> firstWhere(QString collectionPath, QString field, QString op, QString value) {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return std::nullopt;
    // One match is asked for and no ordering is given, so when several documents match, callers
    // may not rely on which one they get.
    const cloud::Query query = db->collection(collectionPath).where(field, op, cloud::CloudValue(value)).limit(1);
    const cloud::QuerySnapshot snap = co_await query.get();
    if (snap.docs().empty()) co_return std::nullopt;
    co_return FoundDoc{snap.docs().front().id(), reviewDocJson(snap.docs().front())};
}

// One lookup's outcome: an id, nothing, or the failure that stops the resolution.
struct LookupOutcome {
    // At most one of the two is set; both empty means the lookup ran and found nothing.
    std::optional<QString> id;
    std::optional<QString> failure;
};

// Turns an exception into a value, so that resolveSceneListIdForReview can await its lookups one
// after another without a failure throwing it out of the loop.
QCoro::Task<LookupOutcome> guardedLookup(QCoro::Task<std::optional<QString>> lookup) {
    try {
        std::optional<QString> id = co_await lookup;
        co_return LookupOutcome{std::move(id), std::nullopt};
    } catch (const std::exception &e) {
        co_return LookupOutcome{std::nullopt, QString::fromUtf8(e.what())};
    }
}

// pickSceneListId reports nothing as "", whereas the lookups report it as none; this converts the
// one into the other.
std::optional<QString> nonEmpty(const QString &s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}

QCoro::Task<std::optional<QString>> sceneListOfDoc(QString collectionPath, QString id) {
    const std::optional<Json> doc = co_await readReviewDoc(collectionPath, id);
    if (!doc) co_return std::nullopt;
    co_return nonEmpty(VideoReviewService::pickSceneListId(*doc));
}

// The first field that matches a document decides, even when that document names no scene list.
// The next field is queried only after no match at all: a draft found by reviewId without a scene
// list gives none, and review_id is not tried.
QCoro::Task<std::optional<QString>> sceneListOfQuery(QString collectionPath, QStringList fields, QString value) {
    for (const QString &field : fields) {
        auto finding = firstWhere(collectionPath, field, QStringLiteral("=="), value);
        const std::optional<FoundDoc> found = co_await std::move(finding);
        if (found) co_return nonEmpty(VideoReviewService::pickSceneListId(found->data));
    }
    co_return std::nullopt;
}

// A blank run id counts as missing and sends no query, since there would be nothing to match.
QCoro::Task<std::optional<QString>> sceneListOfDraftExecution(QString draftsPath, std::optional<QString> executionId) {
    if (!executionId || executionId->trimmed().isEmpty()) co_return std::nullopt;
    auto finding = sceneListOfQuery(draftsPath, {QStringLiteral("executionId"), QStringLiteral("execution_id")}, *executionId);
    co_return co_await std::move(finding);
}

// Goes from the review to its generation run and from the run to the scene list. A run id from the
// caller wins; only without one is the draft stored under the review id read. With none given and
// a draft holding executionId "e7", the answer comes from generation_processes/e7.
QCoro::Task<std::optional<QString>> sceneListOfGeneration(QString draftsPath, QString reviewId,
                                                          std::optional<QString> executionId) {
    QString run = executionId && !executionId->trimmed().isEmpty() ? *executionId : QString();
    if (run.isEmpty()) {
        const std::optional<Json> draft = co_await readReviewDoc(draftsPath, reviewId);
        if (draft) {
            const Json *v = json::firstPresent(*draft, {"executionId", "execution_id"});
            // The kind is tested first because get<std::string>() throws on any other kind; run
            // then stays empty and the lookup ends with none.
            if (v && v->is_string()) run = fromStd(v->get<std::string>());
        }
    }
    if (run.trimmed().isEmpty()) co_return std::nullopt;
    const std::optional<Json> process = co_await readReviewDoc(QStringLiteral("generation_processes"), run);
    if (!process) co_return std::nullopt;
    const Json *id = json::member(*process, "scene_list_id");
    if (!id || !id->is_string()) co_return std::nullopt;
    co_return nonEmpty(fromStd(id->get<std::string>()));
}

} // namespace

// ---- actions ----

Json VideoReviewService::actionBody(const QString &uid, const QString &reviewId, const QString &action, const ApproveArgs &a) {
    Json body = Json::object();
    body["user_id"] = toStd(uid);
    body["review_id"] = toStd(reviewId);
    body["action"] = toStd(action);
    // A null and an empty selection both leave the keys out. Otherwise all three keys are filled
    // from one list, so they cannot differ.
    if (a.selectedPlatforms && !a.selectedPlatforms->isEmpty()) {
        Json list = Json::array();
        for (const QString &p : *a.selectedPlatforms) list.push_back(toStd(p));
        body["selected_platforms"] = list;
        body["selectedPlatforms"] = list;
        body["platforms"] = list;
    }
    if (a.subreddit && !a.subreddit->trimmed().isEmpty()) {
        QString sub = a.subreddit->trimmed();
        // Trimming has to come first, or a leading blank would hide the prefix: " r/cats " becomes
        // "r/cats" and is sent as "cats".
        if (sub.startsWith(QLatin1String("r/"))) sub = sub.mid(2);
        body["subreddit"] = toStd(sub);
    }
    if (a.facebookPageId && !a.facebookPageId->trimmed().isEmpty()) {
        const std::string page = toStd(a.facebookPageId->trimmed());
        body["facebook_page_id"] = page;
        body["facebookPageId"] = page;
    }
    // Emptiness is tested before trimming here, unlike for the title: a description of blanks is
    // sent as "", while a title of blanks adds no key.
    if (a.description && !a.description->isEmpty()) {
        const std::string text = toStd(a.description->trimmed());
        for (const char *key : {"description", "caption", "custom_description", "customDescription"}) body[key] = text;
    }
    if (a.title && !a.title->trimmed().isEmpty()) {
        const std::string text = toStd(a.title->trimmed());
        for (const char *key : {"title", "custom_title", "customTitle"}) body[key] = text;
    }
    return body;
}

ReviewActionResult VideoReviewService::actionResultOf(int status, const QByteArray &body) {
    // The last argument turns parser exceptions off, so broken text comes back as a discarded
    // value and shares one error with arrays and bare values.
    const Json answer = Json::parse(body.toStdString(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) throw std::runtime_error("the answer is not a JSON object");
    const auto messageOr = [&](const char *fallback) {
        const Json *m = json::present(answer, "message");
        if (!m) return QString::fromUtf8(fallback);
        // A message of another kind makes the whole answer unreadable instead of falling back to
        // the default text.
        if (!m->is_string()) throw std::runtime_error("\"message\" is not a text");
        return fromStd(m->get<std::string>());
    };
    if (status == 200) {
        // A missing flag counts as success: status 200 with {} gives true and "Action completed",
        // while "success": false gives a failure that still carries the server's message.
        const Json *s = json::present(answer, "success");
        if (s && !s->is_boolean()) throw std::runtime_error("\"success\" is not a truth value");
        return {s ? s->get<bool>() : true, messageOr("Action completed")};
    }
    // Any other status is a failure, whatever "success" says. The error code chooses only the
    // fallback text; a message in the answer takes precedence.
    if (json::string(answer, "error") == QLatin1String("insufficient_credits")) return {false, messageOr("Insufficient credits")};
    return {false, messageOr("Something went wrong")};
}

QCoro::Task<ReviewActionResult> VideoReviewService::performAction(QString reviewId, QString action, ApproveArgs args) {
    const std::optional<QString> uid = reviewUid();
    if (!uid) co_return ReviewActionResult{false, QStringLiteral("Please log in to continue")};
    qDebug().noquote() << "VideoReviewService: Performing" << action << "on review" << reviewId;
    if (args.selectedPlatforms)
        qDebug().noquote() << "VideoReviewService: Selected platforms:" << args.selectedPlatforms->join(QStringLiteral(", "));
    const Json body = actionBody(*uid, reviewId, action, args);
    // Covers both the request and the reading of its answer, so an error page that is not JSON
    // ends in the same text as a lost connection; the detail goes only to the log.
    try {
        auto posting = ApiClient::post(QString::fromLatin1(kActionPath), body);
        const platform::net::Response response = co_await std::move(posting);
        qDebug().noquote() << "VideoReviewService: Response" << response.status;
        co_return actionResultOf(response.status, response.body);
    } catch (const std::exception &e) {
        qDebug().noquote() << "VideoReviewService: Error performing action:" << e.what();
        co_return ReviewActionResult{false, QStringLiteral("Network error. Please try again.")};
    }
}

QCoro::Task<ReviewActionResult> VideoReviewService::approveVideo(QString reviewId, ApproveArgs args) {
    return performAction(std::move(reviewId), QStringLiteral("approve"), std::move(args));
}

QCoro::Task<ReviewActionResult> VideoReviewService::rejectVideo(QString reviewId) {
    // With empty arguments the body holds just the user, the review and the action.
    return performAction(std::move(reviewId), QStringLiteral("reject"), {});
}

// Checks more fields than the result carries: one field of the wrong kind, such as a text under
// "postUrls", rejects the whole answer.
ReviewStatusResult VideoReviewService::statusResultOf(const Json &body) {
    if (!body.is_object()) throw std::runtime_error("the status answer is not a JSON object");
    const auto kindCheck = [&](const char *key, bool (Json::*is)() const noexcept, const char *kind) {
        // An absent field passes the check and gives null. A returned pointer refers into body, so
        // it is valid only as long as body is.
        const Json *v = json::present(body, key);
        if (v && !(v->*is)()) throw std::runtime_error(std::string("\"") + key + "\" is not " + kind);
        return v;
    };
    kindCheck("success", &Json::is_boolean, "a truth value");
    kindCheck("postUrls", &Json::is_array, "a list");
    kindCheck("postingStatus", &Json::is_string, "a text");
    kindCheck("postingError", &Json::is_string, "a text");
    // stuckDuration is looked at only when processingDuration is absent, so with both present its
    // kind goes unchecked.
    kindCheck(json::present(body, "processingDuration") ? "processingDuration" : "stuckDuration", &Json::is_number, "a number");
    const Json *status = kindCheck("status", &Json::is_string, "a text");
    const Json *recovered = kindCheck("recovered", &Json::is_boolean, "a truth value");
    const Json *message = kindCheck("message", &Json::is_string, "a text");
    // An empty object is a valid answer and reads as "unknown", not recovered, without a message.
    return {status ? fromStd(status->get<std::string>()) : QStringLiteral("unknown"), recovered && recovered->get<bool>(),
            message ? std::optional<QString>(fromStd(message->get<std::string>())) : std::nullopt};
}

QCoro::Task<ReviewStatusResult> VideoReviewService::checkReviewStatus(QString reviewId) {
    const std::optional<QString> uid = reviewUid();
    if (!uid) co_return ReviewStatusResult{QStringLiteral("error"), false, QStringLiteral("Not logged in")};
    qDebug().noquote() << "VideoReviewService: Checking status for review" << reviewId;
    try {
        // Encoding keeps the id within one path segment: "a/b" is sent as "a%2Fb".
        const QString path = QStringLiteral("/api/v1/notifications/reviews/") +
                             QString::fromLatin1(QUrl::toPercentEncoding(reviewId)) + QStringLiteral("/check-status");
        auto posting = ApiClient::post(path, Json{{"user_id", toStd(*uid)}});
        const platform::net::Response response = co_await std::move(posting);
        qDebug().noquote() << "VideoReviewService: Check status response" << response.status;
        // The body of such an answer is not read, so unlike in performAction no text from the
        // server reaches the result.
        if (response.status != 200)
            co_return ReviewStatusResult{QStringLiteral("error"), false, QStringLiteral("Failed to check status")};
        const Json body = Json::parse(response.body.toStdString(), nullptr, false);
        if (body.is_discarded()) throw std::runtime_error("the status answer is not JSON");
        co_return statusResultOf(body);
    } catch (const std::exception &e) {
        qDebug().noquote() << "VideoReviewService: Error checking status:" << e.what();
        // The exception's own text becomes the message here, where performAction gives a fixed
        // sentence.
        co_return ReviewStatusResult{QStringLiteral("error"), false, QString::fromUtf8(e.what())};
    }
}

// ---- scene lists ----

QString VideoReviewService::pickSceneListId(const Json &map) {
    // A directly named scene list outranks the stored list, which is consulted only when neither
    // spelling gives a text.
    const QString picked = json::firstText(map, {"scene_list_id", "sceneListId"});
    if (!picked.isEmpty()) return picked;
    const Json *stored = json::member(map, "stored_scene_list_ids");
    // Only the first entry counts: ["s1", "s2"] gives "s1", but [5, "s2"] gives "". The empty test
    // must precede front(), which is undefined on an empty array.
    if (stored && stored->is_array() && !stored->empty() && stored->front().is_string())
        return fromStd(stored->front().get<std::string>()).trimmed();
    return {};
}

// Asks several places at once but answers by fixed priority, not by speed: the first lookup in
// list order that yields an id or fails settles the result.
QCoro::Task<std::optional<QString>> VideoReviewService::resolveSceneListIdForReview(QString reviewId,
                                                                                    std::optional<QString> executionId) {
    const std::optional<QString> uid = reviewUid();
    if (!uid) co_return std::nullopt;
    const QString reviews = QStringLiteral("users/%1/reviews").arg(*uid);
    const QString drafts = QStringLiteral("users/%1/social_post_drafts").arg(*uid);
    // All six start now; their answers are read in this fixed order.
    std::vector<QCoro::Task<LookupOutcome>> lookups;
    // The order of these entries is the priority, so moving one changes which scene list wins when
    // documents disagree.
    lookups.push_back(guardedLookup(sceneListOfDoc(reviews, reviewId)));
    lookups.push_back(guardedLookup(sceneListOfQuery(reviews, {QStringLiteral("reviewId")}, reviewId)));
    lookups.push_back(guardedLookup(sceneListOfDoc(drafts, reviewId)));
    lookups.push_back(guardedLookup(sceneListOfQuery(drafts, {QStringLiteral("reviewId"), QStringLiteral("review_id")}, reviewId)));
    lookups.push_back(guardedLookup(sceneListOfDraftExecution(drafts, executionId)));
    lookups.push_back(guardedLookup(sceneListOfGeneration(drafts, reviewId, executionId)));
    std::optional<QString> answer;
    bool settled = false;
    for (auto &lookup : lookups) {
        // Lookups are awaited even after the result is settled, so this returns only once all of
        // them have finished.
        const LookupOutcome outcome = co_await lookup;
        if (settled) continue;  // later answers and failures no longer count
        // A failure ends the search with none. If the second lookup fails, an id from the third is
        // ignored; if the second finds "s1", a failure of the third does no harm.
        if (outcome.failure) {
            qDebug().noquote() << "VideoReviewService: Error resolving scene list for review:" << *outcome.failure;
            settled = true;
        } else if (outcome.id && !outcome.id->trimmed().isEmpty()) {
            answer = outcome.id->trimmed();
            settled = true;
        }
    }
    co_return answer;
}

// Tries the draft's own scene list id, then its generation run, then its stored list, then the
// wider review search, each only while nothing is found. The candidate is returned only if that
// scene list exists for this person.
QCoro::Task<std::optional<QString>> VideoReviewService::resolveSceneListIdForDraftEditor(std::optional<QString> executionId,
                                                                                         QString draftId) {
    const std::optional<QString> uid = reviewUid();
    if (!uid) co_return std::nullopt;
    try {
        const QString drafts = QStringLiteral("users/%1/social_post_drafts").arg(*uid);
        std::optional<Json> draft;
        try {
            draft = co_await readReviewDoc(drafts, draftId);
        } catch (const std::exception &) {
            // An unreadable draft counts as none.
        }
        QString sceneList = draft ? json::firstText(*draft, {"scene_list_id", "sceneListId"}) : QString();
        QString run = draft ? json::firstText(*draft, {"executionId", "execution_id"}) : QString();
        // The draft's own run id outranks the caller's, which only fills the gap.
        if (run.isEmpty() && executionId) run = executionId->trimmed();
        // Comes before the stored list, so this order differs from pickSceneListId: the run's
        // scene list outranks stored_scene_list_ids.
        if (sceneList.isEmpty() && !run.isEmpty()) {
            try {
                const std::optional<Json> process = co_await readReviewDoc(QStringLiteral("generation_processes"), run);
                const Json *id = process ? json::member(*process, "scene_list_id") : nullptr;
                if (id && id->is_string()) sceneList = fromStd(id->get<std::string>()).trimmed();
            } catch (const std::exception &) {
                // The generation process is only one of the places to look.
            }
        }
        if (sceneList.isEmpty() && draft) {
            const Json *stored = json::member(*draft, "stored_scene_list_ids");
            if (stored && stored->is_array() && !stored->empty() && stored->front().is_string())
                sceneList = fromStd(stored->front().get<std::string>()).trimmed();
        }
        if (sceneList.isEmpty()) {
            // An empty run is passed as none, and the draft id stands in for the review id in
            // every lookup.
            auto resolving = resolveSceneListIdForReview(draftId, run.isEmpty() ? std::nullopt : std::optional<QString>(run));
            sceneList = (co_await std::move(resolving)).value_or(QString()).trimmed();
        }
        if (sceneList.isEmpty()) co_return std::nullopt;
        try {
            const QString lists = QStringLiteral("users/%1/scene_lists").arg(*uid);
            const std::optional<Json> existing = co_await readReviewDoc(lists, sceneList);
            if (existing) co_return sceneList;
            // The candidate does not exist, so the run is the last way to find a list: one whose
            // execution_id matches is returned under its own id. Without a run the answer is none.
            if (run.isEmpty()) co_return std::nullopt;
            auto finding = firstWhere(lists, QStringLiteral("execution_id"), QStringLiteral("=="), run);
            const std::optional<FoundDoc> found = co_await std::move(finding);
            if (!found) co_return std::nullopt;
            co_return found->id;
        } catch (const std::exception &e) {
            qDebug().noquote() << "VideoReviewService: draft editor verify scene list:" << e.what();
            co_return std::nullopt;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "VideoReviewService: resolveSceneListIdForDraftEditor:" << e.what();
        co_return std::nullopt;
    }
}

// Gives the whole stored list only when the draft has several parts and the wanted scene list is
// the first of them; every other case is none.
QCoro::Task<std::optional<QStringList>> VideoReviewService::storedSceneListIdsForDraftMultipartRoute(QString sceneListId,
                                                                                                    QString draftId) {
    const std::optional<QString> uid = reviewUid();
    const QString wanted = sceneListId.trimmed();
    if (!uid || wanted.isEmpty()) co_return std::nullopt;
    try {
        const std::optional<Json> draft = co_await readReviewDoc(QStringLiteral("users/%1/social_post_drafts").arg(*uid), draftId);
        if (!draft) co_return std::nullopt;
        const Json *stored = json::member(*draft, "stored_scene_list_ids");
        // Fewer than two raw entries can never leave two usable ones, so the filtering is skipped.
        if (!stored || !stored->is_array() || stored->size() < 2) co_return std::nullopt;
        QStringList ids;
        for (const Json &e : *stored) {
            if (!e.is_string()) continue;
            const QString t = fromStd(e.get<std::string>()).trimmed();
            if (!t.isEmpty()) ids << t;
        }
        // Counted again because blanks and non-texts were dropped: ["a", " ", "b"] with "a" wanted
        // gives a and b, while ["a", ""] gives none. The comparison uses the first entry that
        // survived.
        if (ids.size() < 2 || ids.first() != wanted) co_return std::nullopt;
        co_return ids;
    } catch (const std::exception &e) {
        qDebug().noquote() << "VideoReviewService: storedSceneListIdsForDraftMultipartRoute:" << e.what();
        co_return std::nullopt;
    }
}

} // namespace qh
