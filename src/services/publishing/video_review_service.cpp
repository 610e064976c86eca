/*
 * Sends approve and reject decisions for generated videos to the product server, asks it for a
 * review's state, finds the scene list a video was made from, and keeps a live list of videos
 * waiting for a decision. The work is done for the signed-in user, whose id goes into request
 * bodies and document paths. Parsers and document lookups throw on bad data, and the public
 * coroutines that call them turn that into a result value or nullopt. The pending list joins two
 * snapshot listeners, reviews and drafts, through shared state, so news from either one delivers
 * the whole merged list again.
 */
#include "services/publishing/video_review_service.h"

#include <QDebug>
#include <QHash>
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
#include "platform/cloud/db/query_snapshot.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

namespace cloud = platform::cloud;

// An id from a card or the server becomes one path segment only when it cannot leave it.
bool isReviewPathSegment(const QString &id) {
    // The id is appended to a collection path, so "a/b" would name a document two levels deeper
    // and an empty id would leave a path that ends in a slash.
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

// Dates lose their stored type in this form, which is why mapDraftDoc reads its dates from the raw
// map and only its texts from this JSON.
Json reviewDocJson(const cloud::DocumentSnapshot &doc) {
    return cloud::toJson(doc.data(), cloud::CloudJsonForm{.timestamp = cloud::epochMillis, .plain = true});
}

// The document's data; none when the id is unusable or the document is missing.
QCoro::Task<std::optional<Json>> readReviewDoc(QString collectionPath, QString id) {
    // Having no database counts as having no document. An exception from the read itself is not
    // caught here, so each caller decides whether it ends the search or is passed over.
    cloud::CloudDb *db = AppCloud::db();
    if (!db || !isReviewPathSegment(id)) co_return std::nullopt;
    const cloud::DocumentReference ref = db->doc(collectionPath + QLatin1Char('/') + id);
    const cloud::DocumentSnapshot snap = co_await ref.get();
    if (!snap.exists()) co_return std::nullopt;
    co_return reviewDocJson(snap);
}

// The id travels with the data because the draft editor's check needs the document's own id, while
// sceneListOfQuery needs only the fields.
struct FoundDoc {
    QString id;
    Json data;
};

// Asks for a single match and gives no order, so when several documents match, this code does not
// choose between them. Failures pass through to the caller, as in readReviewDoc.
QCoro::Task<std::optional<FoundDoc>> firstWhere(QString collectionPath, QString field, QString op, QString value) {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) co_return std::nullopt;
    const cloud::Query query = db->collection(collectionPath).where(field, op, cloud::CloudValue(value)).limit(1);
    const cloud::QuerySnapshot snap = co_await query.get();
    if (snap.docs().empty()) co_return std::nullopt;
    co_return FoundDoc{snap.docs().front().id(), reviewDocJson(snap.docs().front())};
}

// One lookup's outcome: an id, nothing, or the failure that stops the resolution.
struct LookupOutcome {
    // At most one of the two is set. With both empty, the lookup ran and found nothing, and the
    // search goes on to the next place.
    std::optional<QString> id;
    std::optional<QString> failure;
};

// Turns an exception into a value, so that awaiting one failed lookup does not throw out of the
// loop in resolveSceneListIdForReview while others are still unread. The task is taken by value
// and so lives in this coroutine's frame until it has finished.
QCoro::Task<LookupOutcome> guardedLookup(QCoro::Task<std::optional<QString>> lookup) {
    try {
        std::optional<QString> id = co_await lookup;
        co_return LookupOutcome{std::move(id), std::nullopt};
    } catch (const std::exception &e) {
        co_return LookupOutcome{std::nullopt, QString::fromUtf8(e.what())};
    }
}

// Gives "no id" a single form, nullopt. It does not trim, so a text of spaces passes here and is
// rejected later by the loop that reads the outcomes.
std::optional<QString> nonEmpty(const QString &s) {
    if (s.isEmpty()) return std::nullopt;
    return s;
}

// A missing document and a document that names no scene list both come back as nullopt; only a
// failed read is told apart, by its exception.
QCoro::Task<std::optional<QString>> sceneListOfDoc(QString collectionPath, QString id) {
    const std::optional<Json> doc = co_await readReviewDoc(collectionPath, id);
    if (!doc) co_return std::nullopt;
    co_return nonEmpty(VideoReviewService::pickSceneListId(*doc));
}

// Tries the field spellings one after another, and the first spelling that matches a document
// decides. If that document names no scene list the answer is nullopt, and the remaining spellings
// are not queried.
QCoro::Task<std::optional<QString>> sceneListOfQuery(QString collectionPath, QStringList fields, QString value) {
    for (const QString &field : fields) {
        auto finding = firstWhere(collectionPath, field, QStringLiteral("=="), value);
        const std::optional<FoundDoc> found = co_await std::move(finding);
        if (found) co_return nonEmpty(VideoReviewService::pickSceneListId(found->data));
    }
    co_return std::nullopt;
}

// A blank execution id ends the lookup before any query is sent, so it cannot match a draft that
// happens to store a blank one.
QCoro::Task<std::optional<QString>> sceneListOfDraftExecution(QString draftsPath, std::optional<QString> executionId) {
    if (!executionId || executionId->trimmed().isEmpty()) co_return std::nullopt;
    auto finding = sceneListOfQuery(draftsPath, {QStringLiteral("executionId"), QStringLiteral("execution_id")}, *executionId);
    co_return co_await std::move(finding);
}

// Goes to the scene list in two hops: the execution id, given or else read from the draft, names a
// document in generation_processes, and that document holds scene_list_id. This collection sits at
// the top level, not under the user's path like the others.
QCoro::Task<std::optional<QString>> sceneListOfGeneration(QString draftsPath, QString reviewId,
                                                          std::optional<QString> executionId) {
    QString run = executionId && !executionId->trimmed().isEmpty() ? *executionId : QString();
    if (run.isEmpty()) {
        const std::optional<Json> draft = co_await readReviewDoc(draftsPath, reviewId);
        if (draft) {
            // An execution id stored as something other than text is ignored, which leaves the run
            // empty and ends the lookup at the next check.
            const Json *v = json::firstPresent(*draft, {"executionId", "execution_id"});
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
    // Builds the request for both actions. The three ids are always present, while an option that
    // is unset or empty adds no key at all. Platforms, page id, description and title are each
    // written under several spellings with the same value, so a change to one of them has to reach
    // the whole group.
    Json body = Json::object();
    body["user_id"] = toStd(uid);
    body["review_id"] = toStd(reviewId);
    body["action"] = toStd(action);
    if (a.selectedPlatforms && !a.selectedPlatforms->isEmpty()) {
        Json list = Json::array();
        for (const QString &p : *a.selectedPlatforms) list.push_back(toStd(p));
        body["selected_platforms"] = list;
        body["selectedPlatforms"] = list;
        body["platforms"] = list;
    }
    if (a.subreddit && !a.subreddit->trimmed().isEmpty()) {
        QString sub = a.subreddit->trimmed();
        // The trim has to come first, or a leading space would hide the prefix: " r/cats " becomes
        // "r/cats" and then "cats". The comparison is case-sensitive, so "R/cats" keeps its
        // prefix.
        if (sub.startsWith(QLatin1String("r/"))) sub = sub.mid(2);
        body["subreddit"] = toStd(sub);
    }
    if (a.facebookPageId && !a.facebookPageId->trimmed().isEmpty()) {
        const std::string page = toStd(a.facebookPageId->trimmed());
        body["facebook_page_id"] = page;
        body["facebookPageId"] = page;
    }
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

// Maps an HTTP answer to what the screen shows. The body must be a JSON object whatever the
// status, so an error page in HTML throws here and performAction reports it as a network error.
ReviewActionResult VideoReviewService::actionResultOf(int status, const QByteArray &body) {
    // With exceptions turned off, the parser marks bad input as discarded instead of throwing, so
    // the check on the next line has to come before any field is read.
    const Json answer = Json::parse(body.toStdString(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) throw std::runtime_error("the answer is not a JSON object");
    // The server's own message wins over the fallback text. One of another type throws rather than
    // being shown in some converted form.
    const auto messageOr = [&](const char *fallback) {
        const Json *m = json::present(answer, "message");
        if (!m) return QString::fromUtf8(fallback);
        if (!m->is_string()) throw std::runtime_error("\"message\" is not a text");
        return fromStd(m->get<std::string>());
    };
    if (status == 200) {
        // A 200 without "success" counts as done: an empty object gives true and "Action
        // completed". An explicit false still makes the action fail, even with status 200.
        const Json *s = json::present(answer, "success");
        if (s && !s->is_boolean()) throw std::runtime_error("\"success\" is not a truth value");
        return {s ? s->get<bool>() : true, messageOr("Action completed")};
    }
    // Any status other than 200 is a failure whatever "success" says. The error code only picks
    // the fallback text, so a message from the server is shown in either case.
    if (json::string(answer, "error") == QLatin1String("insufficient_credits")) return {false, messageOr("Insufficient credits")};
    return {false, messageOr("Something went wrong")};
}

// Shared path of approve and reject. Without a signed-in user nothing is sent. Errors from the
// request and from reading its answer end in the same "Network error" result, and the real cause
// appears only in the log.
QCoro::Task<ReviewActionResult> VideoReviewService::performAction(QString reviewId, QString action, ApproveArgs args) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return ReviewActionResult{false, QStringLiteral("Please log in to continue")};
    qDebug().noquote() << "VideoReviewService: Performing" << action << "on review" << reviewId;
    if (args.selectedPlatforms)
        qDebug().noquote() << "VideoReviewService: Selected platforms:" << args.selectedPlatforms->join(QStringLiteral(", "));
    const Json body = actionBody(*uid, reviewId, action, args);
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

// Not a coroutine itself: it hands back the task of performAction, and the arguments are moved
// into that coroutine's own parameters, so they outlive this call.
QCoro::Task<ReviewActionResult> VideoReviewService::approveVideo(QString reviewId, ApproveArgs args) {
    return performAction(std::move(reviewId), QStringLiteral("approve"), std::move(args));
}

// Passes default arguments, since platforms, texts and page choices have a meaning only for an
// approval.
QCoro::Task<ReviewActionResult> VideoReviewService::rejectVideo(QString reviewId) {
    return performAction(std::move(reviewId), QStringLiteral("reject"), {});
}

// Checks the types of more fields than it returns: a wrong type in "success", "postUrls",
// "postingStatus", "postingError" or the duration rejects the whole answer. Absent fields are
// accepted, with "unknown" as the status and false for recovered.
ReviewStatusResult VideoReviewService::statusResultOf(const Json &body) {
    if (!body.is_object()) throw std::runtime_error("the status answer is not a JSON object");
    // Returns the field, or null when it is absent, so callers must test the pointer. It throws
    // only when the field is there with the wrong type, for instance with the text "status" is not
    // a text when the server sends a number.
    const auto kindCheck = [&](const char *key, bool (Json::*is)() const noexcept, const char *kind) {
        const Json *v = json::present(body, key);
        if (v && !(v->*is)()) throw std::runtime_error(std::string("\"") + key + "\" is not " + kind);
        return v;
    };
    kindCheck("success", &Json::is_boolean, "a truth value");
    kindCheck("postUrls", &Json::is_array, "a list");
    kindCheck("postingStatus", &Json::is_string, "a text");
    kindCheck("postingError", &Json::is_string, "a text");
    // Only one duration is checked: "stuckDuration" is looked at just when "processingDuration" is
    // absent.
    kindCheck(json::present(body, "processingDuration") ? "processingDuration" : "stuckDuration", &Json::is_number, "a number");
    const Json *status = kindCheck("status", &Json::is_string, "a text");
    const Json *recovered = kindCheck("recovered", &Json::is_boolean, "a truth value");
    const Json *message = kindCheck("message", &Json::is_string, "a text");
    return {status ? fromStd(status->get<std::string>()) : QStringLiteral("unknown"), recovered && recovered->get<bool>(),
            message ? std::optional<QString>(fromStd(message->get<std::string>())) : std::nullopt};
}

// Reports its own failures through the same status field as the server's answers, with the word
// "error" and a message. Callers therefore need no exception handling, but must treat "error" as a
// status they can receive.
QCoro::Task<ReviewStatusResult> VideoReviewService::checkReviewStatus(QString reviewId) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return ReviewStatusResult{QStringLiteral("error"), false, QStringLiteral("Not logged in")};
    qDebug().noquote() << "VideoReviewService: Checking status for review" << reviewId;
    try {
        // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb". The encoded bytes
        // are plain ASCII, so the Latin-1 conversion loses nothing.
        const QString path = QStringLiteral("/api/v1/notifications/reviews/") +
                             QString::fromLatin1(QUrl::toPercentEncoding(reviewId)) + QStringLiteral("/check-status");
        auto posting = ApiClient::post(path, Json{{"user_id", toStd(*uid)}});
        const platform::net::Response response = co_await std::move(posting);
        qDebug().noquote() << "VideoReviewService: Check status response" << response.status;
        if (response.status != 200)
            co_return ReviewStatusResult{QStringLiteral("error"), false, QStringLiteral("Failed to check status")};
        const Json body = Json::parse(response.body.toStdString(), nullptr, false);
        if (body.is_discarded()) throw std::runtime_error("the status answer is not JSON");
        co_return statusResultOf(body);
    } catch (const std::exception &e) {
        qDebug().noquote() << "VideoReviewService: Error checking status:" << e.what();
        co_return ReviewStatusResult{QStringLiteral("error"), false, QString::fromUtf8(e.what())};
    }
}

// ---- scene lists ----

QString VideoReviewService::pickSceneListId(const Json &map) {
    // A directly named scene list comes before the stored ones, and of those only the first entry
    // counts: with just stored_scene_list_ids [" s1 ", "s2"] the result is "s1". If the first
    // entry is not text the result is empty, even when a later one is. "None" is an empty string
    // here, not nullopt.
    const QString picked = json::firstText(map, {"scene_list_id", "sceneListId"});
    if (!picked.isEmpty()) return picked;
    const Json *stored = json::member(map, "stored_scene_list_ids");
    if (stored && stored->is_array() && !stored->empty() && stored->front().is_string())
        return fromStd(stored->front().get<std::string>()).trimmed();
    return {};
}

// Looks in six places, and their order, not their speed, sets which answer wins. If the first two
// find nothing and the third gives "s7", the result is "s7" even when the fourth answered sooner.
// A failure met before any id ends the search with nullopt: should the second lookup fail, the
// "s7" of the third is not used.
QCoro::Task<std::optional<QString>> VideoReviewService::resolveSceneListIdForReview(QString reviewId,
                                                                                    std::optional<QString> executionId) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) co_return std::nullopt;
    const QString reviews = QStringLiteral("users/%1/reviews").arg(*uid);
    const QString drafts = QStringLiteral("users/%1/social_post_drafts").arg(*uid);
    // All six start now; their answers are read in this fixed order.
    std::vector<QCoro::Task<LookupOutcome>> lookups;
    lookups.push_back(guardedLookup(sceneListOfDoc(reviews, reviewId)));
    lookups.push_back(guardedLookup(sceneListOfQuery(reviews, {QStringLiteral("reviewId")}, reviewId)));
    lookups.push_back(guardedLookup(sceneListOfDoc(drafts, reviewId)));
    lookups.push_back(guardedLookup(sceneListOfQuery(drafts, {QStringLiteral("reviewId"), QStringLiteral("review_id")}, reviewId)));
    lookups.push_back(guardedLookup(sceneListOfDraftExecution(drafts, executionId)));
    lookups.push_back(guardedLookup(sceneListOfGeneration(drafts, reviewId, executionId)));
    std::optional<QString> answer;
    bool settled = false;
    // Each lookup is awaited even once the answer is settled, so all six have finished before the
    // vector that owns their tasks is destroyed.
    for (auto &lookup : lookups) {
        const LookupOutcome outcome = co_await lookup;
        if (settled) continue;  // later answers and failures no longer count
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

// Collects a candidate from the draft, then its generation process, then its stored ids, then the
// wide search, and stops at the first that is not empty. The candidate is returned only after a
// scene list document has been found for it, so unlike resolveSceneListIdForReview this one yields
// an id that existed when it was checked.
QCoro::Task<std::optional<QString>> VideoReviewService::resolveSceneListIdForDraftEditor(std::optional<QString> executionId,
                                                                                         QString draftId) {
    const std::optional<QString> uid = AppCloud::signedInUid();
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
        // The draft's own execution id comes before the caller's, which is used only when the
        // draft is absent or names none. The result drives both the process lookup and the last
        // query by execution_id.
        QString run = draft ? json::firstText(*draft, {"executionId", "execution_id"}) : QString();
        if (run.isEmpty() && executionId) run = executionId->trimmed();
        if (sceneList.isEmpty() && !run.isEmpty()) {
            try {
                const std::optional<Json> process = co_await readReviewDoc(QStringLiteral("generation_processes"), run);
                const Json *id = process ? json::member(*process, "scene_list_id") : nullptr;
                if (id && id->is_string()) sceneList = fromStd(id->get<std::string>()).trimmed();
            } catch (const std::exception &) {
                // The generation process is only one of the places to look.
            }
        }
        // The stored ids are read here by hand because pickSceneListId would return them ahead of
        // the generation process, and in this method the process has precedence.
        if (sceneList.isEmpty() && draft) {
            const Json *stored = json::member(*draft, "stored_scene_list_ids");
            if (stored && stored->is_array() && !stored->empty() && stored->front().is_string())
                sceneList = fromStd(stored->front().get<std::string>()).trimmed();
        }
        // The wide search reads the draft again among its six places. An empty run is passed as
        // nullopt, which makes it skip the lookup by execution and take the id from the draft
        // instead.
        if (sceneList.isEmpty()) {
            auto resolving = resolveSceneListIdForReview(draftId, run.isEmpty() ? std::nullopt : std::optional<QString>(run));
            sceneList = (co_await std::move(resolving)).value_or(QString()).trimmed();
        }
        if (sceneList.isEmpty()) co_return std::nullopt;
        try {
            const QString lists = QStringLiteral("users/%1/scene_lists").arg(*uid);
            // A candidate may name a scene list that does not exist. For candidate "s1" and run
            // "e9", "s1" is returned if its document is there; otherwise the id of a scene list
            // whose execution_id is "e9" is returned, or nothing when there is none or the run is
            // empty.
            const std::optional<Json> existing = co_await readReviewDoc(lists, sceneList);
            if (existing) co_return sceneList;
            if (run.isEmpty()) co_return std::nullopt;
            auto finding = firstWhere(lists, QStringLiteral("execution_id"), QStringLiteral("=="), run);
            const std::optional<FoundDoc> found = co_await std::move(finding);
            if (!found) co_return std::nullopt;
            co_return found->id;
        } catch (const std::exception &e) {
            // When the check itself fails the answer is none, not the unverified candidate.
            qDebug().noquote() << "VideoReviewService: draft editor verify scene list:" << e.what();
            co_return std::nullopt;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "VideoReviewService: resolveSceneListIdForDraftEditor:" << e.what();
        co_return std::nullopt;
    }
}

// Answers only when the draft is made of several scene lists and the requested one is the first.
// For stored ids ["a", "b", " "], asking for "a" gives ["a", "b"], while asking for "b" gives
// nullopt. Read failures also give nullopt, after a log line.
QCoro::Task<std::optional<QStringList>> VideoReviewService::storedSceneListIdsForDraftMultipartRoute(QString sceneListId,
                                                                                                    QString draftId) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    const QString wanted = sceneListId.trimmed();
    if (!uid || wanted.isEmpty()) co_return std::nullopt;
    try {
        const std::optional<Json> draft = co_await readReviewDoc(QStringLiteral("users/%1/social_post_drafts").arg(*uid), draftId);
        if (!draft) co_return std::nullopt;
        const Json *stored = json::member(*draft, "stored_scene_list_ids");
        if (!stored || !stored->is_array() || stored->size() < 2) co_return std::nullopt;
        QStringList ids;
        for (const Json &e : *stored) {
            if (!e.is_string()) continue;
            const QString t = fromStd(e.get<std::string>()).trimmed();
            if (!t.isEmpty()) ids << t;
        }
        // The count is tested again because blank and non-text entries were dropped above: ["a",
        // ""] passes the first test with two entries but leaves one usable id.
        if (ids.size() < 2 || ids.first() != wanted) co_return std::nullopt;
        co_return ids;
    } catch (const std::exception &e) {
        qDebug().noquote() << "VideoReviewService: storedSceneListIdsForDraftMultipartRoute:" << e.what();
        co_return std::nullopt;
    }
}

// ---- the review record ----

namespace {

// Any stored value as text, the way an id written as a number still names its document.
QString reviewValueText(const cloud::CloudValue &v) {
    using T = cloud::CloudValue::Type;
    // An integer 42 becomes "42" and null becomes empty. Types without a natural text form, such
    // as arrays and maps, go through debugString, so this conversion gives a result for them too
    // instead of rejecting the document.
    switch (v.type()) {
    case T::String: return v.toString();
    case T::Integer: return QString::number(v.toInt());
    case T::Double: return QString::number(v.toDouble());
    case T::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case T::Null: return {};
    default: return v.debugString();
    }
}

// A stored null counts as absent, so the callers' fallbacks apply to it. The pointer refers into
// the map and must not be kept past the map's life or across an insert.
const cloud::CloudValue *presentValue(const cloud::CloudMap &map, const QString &key) {
    const cloud::CloudValue *v = map.find(key);
    return v && !v->isNull() ? v : nullptr;
}

// Stricter than reviewValueText: a value of another type throws, and in a live list that stops the
// whole snapshot from being delivered. The fallback replaces only an absent or null field, so an
// empty title stays empty and does not become "Untitled".
QString reviewText(const cloud::CloudMap &map, const QString &key, const QString &fallback = {}) {
    const cloud::CloudValue *v = presentValue(map, key);
    if (!v) return fallback;
    if (v->type() != cloud::CloudValue::Type::String)
        throw std::runtime_error(QStringLiteral("review field %1 is not text").arg(key).toStdString());
    return v->toString();
}

} // namespace

// Accepts a stored timestamp or an ISO text, tried with milliseconds first and then without.
// Anything else, including an absent date, becomes the current moment, so such a review sorts
// among the newest in the merged list.
QDateTime VideoReview::parseDateTime(const cloud::CloudValue &value) {
    if (value.type() == cloud::CloudValue::Type::Timestamp) return value.toTimestamp().toDateTime().toLocalTime();
    if (value.type() == cloud::CloudValue::Type::String) {
        QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!parsed.isValid()) parsed = QDateTime::fromString(value.toString(), Qt::ISODate);
        if (parsed.isValid()) return parsed;
    }
    return QDateTime::currentDateTime();
}

// Reads one review document. The plain text fields throw on a wrong type, while the scene list and
// execution ids accept any stored type, because either may have been written as a number.
VideoReview VideoReview::fromMap(const cloud::CloudMap &map) {
    VideoReview r;
    // Kept aside for when neither spelling of the scene list key is present. It needs a non-empty
    // array whose first entry is text; otherwise it stays empty.
    QString storedFallback;
    if (const cloud::CloudValue *stored = presentValue(map, QStringLiteral("stored_scene_list_ids"));
        stored && stored->isArray() && !stored->toArray().empty() &&
        stored->toArray().front().type() == cloud::CloudValue::Type::String)
        storedFallback = stored->toArray().front().toString();
    r.reviewId = reviewText(map, QStringLiteral("reviewId"));
    r.videoId = reviewText(map, QStringLiteral("videoId"));
    r.videoUrl = reviewText(map, QStringLiteral("videoUrl"));
    r.thumbnailUrl = reviewText(map, QStringLiteral("thumbnailUrl"));
    r.brandingImageUrl = reviewText(map, QStringLiteral("brandingImageUrl"));
    r.title = reviewText(map, QStringLiteral("title"), QStringLiteral("Untitled"));
    r.description = reviewText(map, QStringLiteral("description"));
    r.mood = reviewText(map, QStringLiteral("mood"), QStringLiteral("neutral"));
    r.status = reviewText(map, QStringLiteral("status"), QStringLiteral("pending"));
    r.message = reviewText(map, QStringLiteral("message"));
    r.confirmWebhookUrl = reviewText(map, QStringLiteral("confirmWebhookUrl"));
    // Presence decides, not content: an empty sceneListId still wins over scene_list_id and over
    // the stored fallback. A value of 42 is kept as "42".
    if (const auto *v = presentValue(map, QStringLiteral("sceneListId"))) r.sceneListId = reviewValueText(*v);
    else if (const auto *w = presentValue(map, QStringLiteral("scene_list_id"))) r.sceneListId = reviewValueText(*w);
    else r.sceneListId = storedFallback;
    if (const auto *v = presentValue(map, QStringLiteral("executionId"))) r.executionId = reviewValueText(*v);
    else if (const auto *w = presentValue(map, QStringLiteral("execution_id"))) r.executionId = reviewValueText(*w);
    r.createdAt = parseDateTime(map.value(QStringLiteral("createdAt")));
    r.updatedAt = parseDateTime(map.value(QStringLiteral("updatedAt")));
    return r;
}

// ---- the live lists ----

bool VideoReviewService::isTerminalDraftStatus(const QString &status) {
    // The status is trimmed and lower-cased before the comparison, so " Published " counts as
    // finished. A status outside this list is treated as still open, and mapDraftDoc keeps such a
    // draft.
    static const QStringList finished{"approved", "published", "posted", "rejected", "dismissed", "deleted"};
    return finished.contains(status.trimmed().toLower());
}

// Works on a copy of the data because it may add a field. The document's own id stands in for an
// absent reviewId, which gives the review an id for actions and for the key used in merging.
VideoReview VideoReviewService::mapReviewDoc(const cloud::DocumentSnapshot &doc) {
    cloud::CloudMap data = doc.data();
    if (!presentValue(data, QStringLiteral("reviewId"))) data.insert(QStringLiteral("reviewId"), doc.id());
    return VideoReview::fromMap(data);
}

// Turns a draft into the shape of a review. Finished drafts and drafts without a video address
// give nullopt and are left out of the list, which is not treated as an error.
std::optional<VideoReview> VideoReviewService::mapDraftDoc(const cloud::DocumentSnapshot &doc) {
    const cloud::CloudMap &data = doc.data();
    QString status = reviewValueText(data.value(QStringLiteral("status"))).trimmed().toLower();
    if (isTerminalDraftStatus(status)) return std::nullopt;
    // The waiting states of a draft are folded into the single word the reviews use:
    // "Pending_Approval" ends up as "pending". Other open states, such as "processing", keep their
    // own name in lower case.
    if (status == u"pending_approval" || status == u"awaiting_approval" || status.isEmpty()) status = QStringLiteral("pending");
    const Json j = reviewDocJson(doc);
    // The order of the keys is their precedence. Unlike reviewText, an empty result takes the
    // fallback as well, so a draft with an empty title can still become "Generated Video".
    const auto pick = [&j](std::initializer_list<std::string_view> keys, const QString &fallback = {}) {
        const QString s = json::firstText(j, keys);
        return s.isEmpty() ? fallback : s;
    };
    VideoReview r;
    r.videoUrl = pick({"video_url", "videoUrl", "media_url", "mediaUrl", "generated_video_url", "rendered_video_url"});
    if (r.videoUrl.isEmpty()) return std::nullopt;
    r.status = status;
    // Falling back to the document id means a draft has a review id to act on, and
    // mergePendingReviews can key it by that field.
    r.reviewId = pick({"reviewId", "review_id"}, doc.id());
    r.executionId = pick({"executionId", "execution_id"});
    r.sceneListId = pickSceneListId(j);
    r.videoId = pick({"videoId", "video_id", "id"});
    r.thumbnailUrl = pick({"thumbnail_url", "thumbnailUrl", "cover_url", "coverUrl", "image_url", "imageUrl"});
    r.brandingImageUrl = pick({"brandingImageUrl", "branding_image_url"});
    // "content" serves for the title here and for the description below: a draft holding only the
    // content "Sunset" shows "Sunset" in both places.
    r.title = pick({"title", "content", "prompt"}, QStringLiteral("Generated Video"));
    r.description = pick({"description", "caption", "content"});
    r.mood = pick({"mood"}, QStringLiteral("neutral"));
    r.message = pick({"message"});
    r.confirmWebhookUrl = pick({"confirmWebhookUrl"});
    // The first key that is present decides, even when its value cannot be read as a date; the
    // result is then the current moment and the later keys are not tried.
    const auto firstDate = [&data](std::initializer_list<const char *> keys) {
        for (const char *k : keys)
            if (const auto *v = presentValue(data, QString::fromLatin1(k))) return VideoReview::parseDateTime(*v);
        return QDateTime::currentDateTime();
    };
    r.createdAt = firstDate({"createdAt", "created_at"});
    r.updatedAt = firstDate({"updatedAt", "updated_at", "lastUpdatedAt"});
    return r;
}

// Joins both sources under one key per video. Drafts go in first and a review with the same key
// replaces its draft, but takes over the draft's scene list or execution id where its own is
// empty: draft r1 with scene list "s1" and review r1 without one give the review with "s1".
QList<VideoReview> VideoReviewService::mergePendingReviews(const QList<VideoReview> &reviews, const QList<VideoReview> &drafts) {
    // The first non-empty field of the four is the whole key, so two records match only when those
    // first fields are equal. A record with all four empty cannot be matched and is dropped.
    const auto keyOf = [](const VideoReview &r) {
        for (const QString *k : {&r.reviewId, &r.executionId, &r.videoId, &r.videoUrl})
            if (!k->isEmpty()) return *k;
        return QString();
    };
    QList<VideoReview> merged;
    // Holds positions in merged, which stay valid because entries are only appended or replaced in
    // place, never removed, while the map is in use.
    QHash<QString, qsizetype> at;
    for (const VideoReview &d : drafts) {
        const QString key = keyOf(d);
        if (key.isEmpty()) continue;
        if (auto it = at.find(key); it != at.end()) merged[*it] = d;
        else at.insert(key, merged.size()), merged << d;
    }
    for (const VideoReview &r : reviews) {
        const QString key = keyOf(r);
        if (key.isEmpty()) continue;
        if (auto it = at.find(key); it != at.end()) {
            VideoReview won = r;
            // This is a reference into the list, so the ids must be read from it before the
            // assignment below overwrites the same entry.
            const VideoReview &draft = merged[*it];
            if (won.sceneListId.isEmpty()) won.sceneListId = draft.sceneListId;
            if (won.executionId.isEmpty()) won.executionId = draft.executionId;
            merged[*it] = won;
        } else {
            at.insert(key, merged.size());
            merged << r;
        }
    }
    // The filter has to run after the merge. A review already "approved" first replaces its
    // "pending" draft and then drops out; filtered earlier, it would leave the outdated draft on
    // the list.
    static const QStringList waiting{"pending", "pending_approval", "awaiting_approval", "processing", "completed"};
    QList<VideoReview> kept;
    for (const VideoReview &r : merged)
        if (waiting.contains(r.status.trimmed().toLower())) kept << r;
    // Newest first. The sort is stable, so entries with equal dates keep their merged order, with
    // positions opened by drafts ahead of those added by reviews.
    std::stable_sort(kept.begin(), kept.end(), [](const VideoReview &a, const VideoReview &b) { return a.createdAt > b.createdAt; });
    return kept;
}

namespace {

void logReviewList(const QList<VideoReview> &list, const QString &filter) {
    qDebug().noquote() << "VideoReviewService.watchReviews: Stream emitted" << list.size() << "reviews for status:" << filter;
    if (list.isEmpty()) return;
    QStringList first;
    for (qsizetype i = 0; i < list.size() && i < 5; ++i) {
        const QString &id = list[i].reviewId;
        // Long ids are cut for the log: "abcdefghij" with status "pending" prints as
        // "abcdefgh...:pending", and an id of up to eight characters is printed whole.
        first << (id.size() > 8 ? id.left(8) + QStringLiteral("...") : id) + QLatin1Char(':') + list[i].status;
    }
    qDebug().noquote() << "VideoReviewService.watchReviews: First 5 reviews: [" + first.join(QStringLiteral(", ")) + "]";
}

// A snapshot's documents through one mapping; a document that cannot be read fails the list.
template <typename Map>
std::optional<QList<VideoReview>> reviewsOfSnapshot(const cloud::QuerySnapshot &snap, Map map,
                                                    const VideoReviewService::ReviewsErrorFn &onError) {
    QList<VideoReview> list;
    try {
        for (const cloud::DocumentSnapshot &doc : snap.docs()) {
            // The mapping's return type is tested at compile time: mapReviewDoc returns a review
            // for each document and all are kept, while mapDraftDoc returns an optional and its
            // empty results are skipped.
            if constexpr (std::is_same_v<std::invoke_result_t<Map, const cloud::DocumentSnapshot &>, VideoReview>) list << map(doc);
            else if (auto r = map(doc)) list << *r;
        }
    } catch (const std::exception &e) {
        if (onError) onError(QString::fromUtf8(e.what()));
        // Differs from an empty list on purpose of the callers' checks: on nullopt they deliver
        // nothing, so the receiver keeps the list it last got.
        return std::nullopt;
    }
    return list;
}

} // namespace

// Chooses between two kinds of stream. "pending" merges reviews with drafts, "all" shows reviews
// of every status, and any other word is matched against the review status as it stands. Without a
// user or a database, onList gets one empty list and the returned subscription has nothing to
// cancel.
platform::Subscription VideoReviewService::watchReviews(QString filter, ReviewsFn onList, ReviewsErrorFn onError) {
    const std::optional<QString> uid = AppCloud::signedInUid();
    cloud::CloudDb *db = AppCloud::db();
    if (!uid || !db) {
        qDebug().noquote() << "VideoReviewService.watchReviews: No user logged in, returning empty stream";
        if (onList) onList({});
        return {};
    }
    qDebug().noquote() << "VideoReviewService.watchReviews: Setting up stream for user " + *uid + " with status: " + filter;
    // The callbacks are captured by value because the listeners go on calling them after this
    // function has returned.
    const auto queryError = [onError](const cloud::CloudException &e) {
        if (onError) onError(QString::fromUtf8(e.what()));
    };
    try {
        const cloud::CollectionReference reviews = db->collection(QStringLiteral("users/%1/reviews").arg(*uid));
        // Outside the pending view, drafts are not read, and the stream holds at most the 50
        // newest reviews.
        if (filter != u"pending") {
            cloud::Query q = filter == u"all" ? cloud::Query(reviews) : reviews.where("status", "==", cloud::CloudValue(filter));
            return q.orderBy("createdAt", cloud::Direction::Descending)
                .limit(50)
                .onSnapshot(
                    [onList, onError, filter](const cloud::QuerySnapshot &snap) {
                        auto list = reviewsOfSnapshot(snap, &VideoReviewService::mapReviewDoc, onError);
                        if (!list) return;
                        logReviewList(*list, filter);
                        if (onList) onList(*list);
                    },
                    queryError);
        }
        struct Pending {
            QList<VideoReview> reviews, drafts;
        };
        // Shared by both listeners and kept alive by their callbacks. Each listener replaces only
        // its own half, so the merge can use the last known list of the other.
        auto state = std::make_shared<Pending>();
        // Runs after news from either side, without waiting for both. If three reviews arrive
        // before any draft snapshot, the receiver gets those three first and the fuller list once
        // the drafts come in.
        const auto deliver = [state, onList, filter] {
            const QList<VideoReview> merged = mergePendingReviews(state->reviews, state->drafts);
            logReviewList(merged, filter);
            if (onList) onList(merged);
        };
        auto reviewSub = std::make_shared<platform::Subscription>(
            reviews.where("status", "in", cloud::CloudArray{"pending", "processing"})
                .orderBy("createdAt", cloud::Direction::Descending)
                .limit(100)
                .onSnapshot(
                    [state, deliver, onError](const cloud::QuerySnapshot &snap) {
                        auto list = reviewsOfSnapshot(snap, &VideoReviewService::mapReviewDoc, onError);
                        if (!list) return;
                        state->reviews = *list;
                        deliver();
                    },
                    queryError));
        // The drafts are requested without order or limit; their place in the list comes from the
        // sort in mergePendingReviews.
        auto draftSub = std::make_shared<platform::Subscription>(
            db->collection(QStringLiteral("users/%1/social_post_drafts").arg(*uid))
                .where("status", "in",
                       cloud::CloudArray{"pending_approval", "awaiting_approval", "pending", "processing", "completed", ""})
                .onSnapshot(
                    [state, deliver, onError](const cloud::QuerySnapshot &snap) {
                        auto list = reviewsOfSnapshot(snap, &VideoReviewService::mapDraftDoc, onError);
                        if (!list) return;
                        state->drafts = *list;
                        deliver();
                    },
                    queryError));
        // The caller sees one subscription for two listeners. The lambda shares ownership of both,
        // which keeps them alive after this function returns, and cancelling has to reach each of
        // them.
        return platform::Subscription([reviewSub, draftSub] {
            reviewSub->cancel();
            draftSub->cancel();
        });
    } catch (const std::exception &e) {
        // A failure while setting up the listeners is only logged, and the receiver gets an empty
        // list; onError is kept for failures of a running stream or of reading its documents.
        qDebug().noquote() << "VideoReviewService: Error watching reviews: " + QString::fromUtf8(e.what());
        if (onList) onList({});
        return {};
    }
}

} // namespace qh
