/*
 * Stores social post drafts per person and carries them through approval. The draft tool and
 * draftForReview build a draft document, raise a review event whose id is derived from the
 * draft's, and may send a notification; settleDraft later turns the person's answer into the
 * draft's new status. The documents in the store are the shared state, with the draft's "status"
 * field deciding what may happen next, so a draft is written before its event and its event before
 * any alert. Two further routes keep the account an avatar posts from and the person's answers to
 * moments of their day.
 */
#include "server/studio/social_draft_endpoints.h"
#include "server/studio/video_publish.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/db_options.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/resource_path.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "server/cloud/public_share.h"
#include "server/http_types.h"
#include "server/notifications/notification_endpoints.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

namespace cloud = platform::cloud;

// Compared with QString::size(), so it counts UTF-16 units: a caption of exactly 20,000 passes and
// an emoji outside the basic plane uses two.
constexpr int CaptionLimit = 20'000;
// Applied separately to the moment, the ref and the action, each after trimming; 500 units pass
// and 501 are refused.
constexpr int MomentFieldLimit = 500;

QString nowText() { return platform::text::isoUtc(platform::now(), platform::text::IsoFraction::Millis); }

// checkId answers with an empty text when it has no objection. Ids that come from a request are
// put into document paths with arg(), so they go through here first; an empty id fails as well,
// which lets callers use this one test for "missing" and "malformed".
bool isIdSegment(const QString &id) { return !id.isEmpty() && cloud::detail::ResourcePath::checkId(id).isEmpty(); }

// The same text goes out under both "error" and "detail", so a reader of either key finds it. The
// studio routes use the other pair of keys in studioRefusal.
Reply toolFailure(int status, const QString &text) {
    return Reply::json(status, Json{{"success", false}, {"error", toStd(text)}, {"detail", toStd(text)}});
}

Reply studioRefusal(int status, const QString &text) {
    return Reply::json(status, Json{{"statusMessage", toStd(text)}, {"message", toStd(text)}});
}

// Platform ids as the drafts keep them: trimmed, lower-case, each once.
Json platformsOf(const Json *value) {
    // Takes a JSON array or one comma-separated string: " X, reddit,x" becomes ["x","reddit"], in
    // order of first appearance. Array entries that are not strings are skipped, and a null
    // pointer or another type gives an empty array, which callers treat as "no platforms named".
    Json out = Json::array();
    QStringList seen;
    const auto add = [&](const QString &raw) {
        const QString id = raw.trimmed().toLower();
        if (id.isEmpty() || seen.contains(id)) return;
        seen << id;
        out.push_back(toStd(id));
    };
    if (const Json *list = json::array(value)) {
        for (const Json &p : *list)
            if (p.is_string()) add(fromStd(p.get<std::string>()));
    } else if (value && value->is_string()) {
        for (const QString &part : fromStd(value->get<std::string>()).split(u',')) add(part);
    }
    return out;
}

QStringList textsOf(const Json &list) {
    QStringList out;
    if (list.is_array())
        for (const Json &p : list)
            if (p.is_string()) out << fromStd(p.get<std::string>());
    return out;
}

// A scheduled time with its zone, as UTC text; none when the text names no instant.
std::optional<QString> utcTextOf(const QString &text) {
    const QDateTime at = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!at.isValid()) return std::nullopt;
    // "2026-10-28T20:00:00+05:30" becomes "2026-10-28T14:30:00.000Z". The width is fixed down to
    // the milliseconds, so these texts compare in time order.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// The avatar a draft that names none goes out as: the person's first one (empty when they
// have none), so the post never shows as nobody's.
QCoro::Task<QString> defaultAvatarOf(cloud::CloudDb &db, QString uid) {
    // uid is taken by value because a coroutine keeps its own copy across co_await; db is a
    // reference and has to outlive the task. No order is requested, so "first" means whichever
    // document the store returns for limit(1).
    const cloud::QuerySnapshot avatars = co_await db.collection(QStringLiteral("users/%1/avatars").arg(uid)).limit(1).get();
    for (const cloud::DocumentSnapshot &doc : avatars.docs()) co_return doc.id();
    co_return QString();
}

QCoro::Task<QString> avatarNameOf(cloud::CloudDb &db, QString uid, QString avatarId) {
    // An empty or malformed id yields an empty name without a read, so callers may pass on the
    // result of defaultAvatarOf even when the person has no avatar.
    if (!isIdSegment(avatarId)) co_return QString();
    const cloud::DocumentReference ref = db.doc(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId));
    const cloud::DocumentSnapshot avatar = co_await ref.get();
    if (!avatar.exists()) co_return QString();
    // The first key with a non-blank value wins: a blank "name" with "displayName" set to "Mara"
    // gives "Mara". An avatar with none of the three gives an empty name rather than a failure.
    for (const char *key : {"name", "displayName", "avatarName"}) {
        const QString name = avatar.data().value(QString::fromLatin1(key)).toString().trimmed();
        if (!name.isEmpty()) co_return name;
    }
    co_return QString();
}

// The review event of a draft, raised pending (again) with the draft as it now stands.
QCoro::Task<QString> raiseReview(cloud::CloudDb &db, QString uid, QString draftId, Json draft) {
    // The id depends on the draft id alone, so raising the review again writes to the same event
    // document instead of adding a second card for one draft.
    const QString eventId = SocialDraftEndpoints::reviewEventId(draftId);
    const QString caption = json::string(draft, "content");
    Json config{{"content_type", draft.value("content_type", "text")}, {"platforms", draft.value("platforms", Json::array())}};
    // The media keys are added for a non-blank image URL alone; a text post's config has neither
    // of them.
    if (const QString image = json::string(draft, "image_url").trimmed(); !image.isEmpty()) {
        config["media_url"] = toStd(image);
        config["media_type"] = "image";
    }
    // The draft spells this "conversation_id" while the event's config spells it "conversationId";
    // both spellings are stored keys, so neither can be renamed on one side alone.
    if (const QString thread = json::string(draft, "conversation_id"); !thread.isEmpty()) config["conversationId"] = toStd(thread);
    Json event{{"eventId", toStd(eventId)},
               {"reviewId", toStd(draftId)},
               {"status", "pending"},
               {"widgetType", "approval"},
               {"title", draft.value("title", "")},
               {"body", toStd(caption)},
               {"description", toStd(caption)},
               {"avatarId", draft.value("avatar_id", "")},
               {"avatarName", draft.value("avatar_name", "")},
               {"selectedPlatforms", draft.value("platforms", Json::array())},
               {"sourceAgent", "Companion"},
               {"widgetConfig", config}};
    cloud::CloudMap fields = cloud::CloudMap::fromJson(event);
    // Inserted after the conversion from JSON because a server timestamp is a special store value
    // with no JSON form. Raising a review again renews this time too.
    fields.insert(QStringLiteral("createdAt"), cloud::CloudValue::serverTimestamp());
    const cloud::DocumentReference ref = db.doc(QStringLiteral("users/%1/action_required_events/%2").arg(uid, eventId));
    auto writing = ref.set(std::move(fields));
    co_await std::move(writing);
    co_return eventId;
}

// The agent asked the person to approve a post: it pops up on their computers and stays in
// their notification history; a tap opens the review on the Activity board.
void tellOfReview(ServerContext &ctx, const QString &uid, const QString &draftId, const QString &eventId, const Json &draft) {
    constexpr int BodyLimit = 120;
    QString line;
    // Takes the first line that is not blank, with inner runs of whitespace reduced to single
    // spaces, so a caption that opens with empty lines still gives the alert some text.
    for (const QString &l : json::string(draft, "content").split(u'\n'))
        if (!l.trimmed().isEmpty()) {
            line = l.simplified();
            break;
        }
    // A line of 150 units is cut to 119 plus the ellipsis, 120 in all, or fewer when the cut
    // leaves a trailing space to trim. The quotation marks and the avatar's name are added
    // afterwards and do not count towards the limit.
    if (line.size() > BodyLimit) line = line.left(BodyLimit - 1).trimmed() + QChar(0x2026);
    const QString avatar = json::string(draft, "avatar_name").trimmed();
    QString body = line.isEmpty() ? QStringLiteral("Review it in Activity.") : QStringLiteral("\u201C%1\u201D").arg(line);
    if (!avatar.isEmpty()) body = avatar + QStringLiteral(": ") + body;
    NotificationEndpoints::notify(ctx, uid, QStringLiteral("A post waits for your approval"), body,
                                  Json{{"type", "action_required"}, {"route", "approvals"}, {"eventId", toStd(eventId)},
                                       {"reviewId", toStd(draftId)}});
}

// ---- the draft tool

struct DraftAsked {
    // Already trimmed and lower-cased by the route, and either "draft" or "schedule" by the time
    // storeDraft reads it.
    QString action;
    Json arguments;
    // Empty when the call named no conversation; a revised draft then keeps the one it already
    // has.
    QString conversationId;
};

// Every refusal comes before the first write, so a 400, 404 or 409 leaves the stored draft
// untouched. The new draft is laid over the stored one, written whole, and then mirrored to its
// review event if it waits for approval. Exceptions from the store pass through to the route,
// which answers 503.
QCoro::Task<Reply> storeDraft(ServerContext &ctx, QString uid, DraftAsked asked) {
    cloud::CloudDb &db = ctx.cloud->db();
    const Json &a = asked.arguments;
    const QString caption = json::string(a, "caption");
    // Trimming serves this test alone; the caption itself is stored with its spacing and line
    // breaks as given.
    if (caption.trimmed().isEmpty()) co_return toolFailure(400, QStringLiteral("A post draft needs its caption."));
    if (caption.size() > CaptionLimit) co_return toolFailure(400, QStringLiteral("The caption is too long for a post."));
    const QString given = json::string(a, "draft_id").trimmed();
    if (!given.isEmpty() && !isIdSegment(given)) co_return toolFailure(400, QStringLiteral("That draft_id is not a draft's id."));
    const bool schedule = asked.action == QLatin1String("schedule");
    std::optional<QString> publishAt;
    const QString scheduled = json::string(a, "scheduledTime").trimmed();
    if (schedule) {
        publishAt = utcTextOf(scheduled);
        if (!publishAt)
            co_return toolFailure(400, QStringLiteral("scheduled_time must be ISO-8601 with its offset, like "
                                                      "2026-10-28T20:00:00+05:30."));
    }

    // Id128 text is 32 hex digits without dashes, and 20 are kept, so a new id has 26 characters.
    // The "draft-" prefix matters: settleDraft ignores review ids that do not start with it.
    const QString draftId = given.isEmpty() ? QStringLiteral("draft-") + QUuid::createUuid().toString(QUuid::Id128).left(20)
                                            : given;
    const cloud::DocumentReference ref = db.doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, draftId));
    auto reading = ref.get();
    const cloud::DocumentSnapshot before = co_await std::move(reading);
    // A given id means a revision and must name an existing draft; it never creates one under an
    // id of the caller's choosing. For a freshly made id the missing document is the normal case
    // and `stored` starts as an empty object.
    if (!given.isEmpty() && !before.exists()) co_return toolFailure(404, QStringLiteral("There is no draft with that draft_id."));
    const Json stored = before.exists() ? cloud::toJson(before.data(), cloud::CloudJsonForm{.plain = true}) : Json::object();
    const QString storedStatus = json::string(stored, "status").trimmed().toLower();
    // Compared with the trimmed, lower-cased status, so "Posted" matches too. A post that is on
    // its way out counts as gone, because changing its text then would leave the draft different
    // from what was published.
    static const QStringList gone{"posted", "published", "publishing", "posting"};
    if (gone.contains(storedStatus)) co_return toolFailure(409, QStringLiteral("That post already went out; draft a new one."));

    // Starting from the stored copy keeps the fields that are not set below. The final set writes
    // the whole document, so building from an empty object would drop them on a revision.
    Json draft = stored;
    const QString now = nowText();
    draft["draft_id"] = toStd(draftId);
    draft["user_id"] = toStd(uid);
    QString avatarId = json::string(a, "avatar_id").trimmed();
    // The avatar in the request comes first, then the one stored on the draft, then the person's
    // first avatar. When the stored one is to stay, avatarId remains empty, and the two conditions
    // below read that as "leave the stored values alone".
    if (avatarId.isEmpty() && json::string(draft, "avatar_id").trimmed().isEmpty()) {
        auto choosing = defaultAvatarOf(db, uid);
        avatarId = co_await std::move(choosing);
    }
    if (!avatarId.isEmpty() || !draft.contains("avatar_id")) draft["avatar_id"] = toStd(avatarId);
    if (!draft.contains("avatar_name") || !avatarId.isEmpty()) {
        auto naming = avatarNameOf(db, uid, avatarId);
        const QString name = co_await std::move(naming);
        draft["avatar_name"] = toStd(name);
    }
    const Json platforms = platformsOf(json::member(a, "platforms"));
    // An empty list from the request keeps the stored platforms; the default is used when the
    // draft has no list yet. The line above has already normalised the ids.
    if (!platforms.empty() || !draft.contains("platforms")) draft["platforms"] = platforms.empty() ? Json::array({"quarnhold"}) : platforms;
    draft["content"] = toStd(caption);
    draft["description"] = toStd(caption);
    const QString image = json::string(a, "image_url").trimmed();
    draft["content_type"] = image.isEmpty() ? "text" : "image";
    if (!image.isEmpty()) {
        draft["image_url"] = toStd(image);
        draft["image_urls"] = Json::array({toStd(image)});
    }
    // Blank values are skipped, so a revision that leaves these out keeps what the draft had.
    for (const char *key : {"title", "subreddit"})
        if (const QString value = json::string(a, key).trimmed(); !value.isEmpty()) draft[key] = toStd(value);
    const QString via = json::string(a, "via").trimmed().toLower();
    // Anything other than these two words is ignored, which leaves an earlier choice in place.
    if (via == QLatin1String("browser") || via == QLatin1String("connected")) draft["publish_via"] = toStd(via);
    if (const Json *row = json::object(json::member(a, "sheet_row"))) draft["sheet_row"] = *row;
    if (!asked.conversationId.isEmpty()) draft["conversation_id"] = toStd(asked.conversationId);
    if (!draft.contains("hashtags")) draft["hashtags"] = Json::array();
    if (!draft.contains("post_urls")) draft["post_urls"] = Json::array();
    // Set once: a revision keeps the first creation time, while updated_at moves with each store.
    if (!draft.contains("created_at")) draft["created_at"] = toStd(now);
    draft["updated_at"] = toStd(now);
    if (schedule) {
        // Keeps the time as the caller wrote it, offset included, next to the same instant in UTC.
        // Reading *publishAt is sound here because a schedule without a readable time has already
        // returned 400.
        draft["scheduled_time"] = toStd(scheduled);
        draft["publish_at_utc"] = toStd(*publishAt);
        draft["status"] = "pending_approval";
    } else if (storedStatus.isEmpty() || storedStatus == QLatin1String("rejected") || storedStatus == QLatin1String("failed")) {
        // A rejected or failed draft becomes a plain draft again when it is revised. One at
        // "pending_approval" keeps that status under the "draft" action, which is what makes the
        // check after the write refresh its review card.
        draft["status"] = "draft";
    }
    auto writing = ref.set(cloud::CloudMap::fromJson(draft));
    // The draft must be stored before its event is raised, so that the card does not refer to a
    // draft that is not there.
    co_await std::move(writing);
    // A revised draft that already waits on the person's answer shows its new text there too.
    if (schedule || json::string(draft, "status") == QLatin1String("pending_approval")) {
        auto raising = raiseReview(db, uid, draftId, draft);
        const QString eventId = co_await std::move(raising);
        // A revision of a draft that already waits changes the card in place, without a new alert.
        if (schedule && storedStatus != QLatin1String("pending_approval")) tellOfReview(ctx, uid, draftId, eventId, draft);
    }

    // Read back from the draft rather than taken from the action: a "draft" call on a post already
    // waiting for approval reports "pending_approval".
    const QString status = json::string(draft, "status");
    const QString message = schedule ? QStringLiteral("Scheduled for review: it goes out at that time once the person "
                                                      "approves it on its review card.")
                                     : QStringLiteral("Draft saved. The person sees it as an editable card in the chat.");
    Json block{{"type", "post_draft"}, {"draft_id", toStd(draftId)}, {"platforms", draft["platforms"]}, {"caption", toStd(caption)}};
    co_return Reply::json(Json{{"success", true},
                               {"message", toStd(message)},
                               {"data", Json{{"draft_id", toStd(draftId)}, {"status", toStd(status)}, {"block", block}}}});
}

// ---- accounts an avatar posts from

// The stored entry of one platform from what the account dialog sends.
std::optional<Json> accountEntryOf(const QString &platform, const Json &given) {
    // Returns nothing when the entry is not an object or its main field is not a string. A missing
    // main field is accepted and stored as empty text. For example, {"account": " maker ",
    // "subreddit": ""} becomes {"account": "maker"}.
    if (!given.is_object()) return std::nullopt;
    Json entry = Json::object();
    // The main field differs by platform, and the entry is written under the same key it was read
    // from.
    const char *main = platform == QLatin1String("facebook") ? "url" : "account";
    const Json *value = json::member(given, main);
    if (value && !value->is_string()) return std::nullopt;
    entry[main] = toStd(value ? fromStd(value->get<std::string>()).trimmed() : QString());
    for (const char *key : {"subreddit", "name"})
        if (const QString v = json::string(given, key).trimmed(); !v.isEmpty()) entry[key] = toStd(v);
    return entry;
}

// "action" of a day-act path: what the person chose.
QString momentAction(const Request &r) {
    return r.query.queryItemValue(QStringLiteral("a"), QUrl::FullyDecoded).trimmed();
}

} // namespace

// Always makes a new draft: the id, owner, status, post URLs and both times are overwritten
// whatever the given draft holds, while fields not named here are kept. The order is draft, review
// event, then notification. Exceptions from the store are not caught here and reach the caller.
QCoro::Task<QString> SocialDraftEndpoints::draftForReview(ServerContext &ctx, QString uid, Json draft) {
    cloud::CloudDb &db = ctx.cloud->db();
    const QString draftId = QStringLiteral("draft-") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    const QString now = nowText();
    QString avatarId = json::string(draft, "avatar_id").trimmed();
    if (avatarId.isEmpty()) {
        auto choosing = defaultAvatarOf(db, uid);
        avatarId = co_await std::move(choosing);
    }
    auto naming = avatarNameOf(db, uid, avatarId);
    const QString name = co_await std::move(naming);
    const Json platforms = platformsOf(json::member(draft, "platforms"));
    draft["draft_id"] = toStd(draftId);
    draft["user_id"] = toStd(uid);
    draft["avatar_id"] = toStd(avatarId);
    draft["avatar_name"] = toStd(name);
    draft["platforms"] = platforms.empty() ? Json::array({"quarnhold"}) : platforms;
    // The text is held under both "content" and "description", as storeDraft and settleDraft also
    // do, so the two must change together.
    draft["description"] = draft.value("content", "");
    draft["content_type"] = "text";
    if (!draft.contains("hashtags")) draft["hashtags"] = Json::array();
    draft["post_urls"] = Json::array();
    draft["status"] = "pending_approval";
    draft["created_at"] = toStd(now);
    draft["updated_at"] = toStd(now);
    auto writing = db.doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, draftId)).set(cloud::CloudMap::fromJson(draft));
    co_await std::move(writing);
    auto raising = raiseReview(db, uid, draftId, draft);
    const QString eventId = co_await std::move(raising);
    tellOfReview(ctx, uid, draftId, eventId, draft);
    co_return draftId;
}

// Changing this prefix would make a later raise write a second event beside a card that is already
// waiting.
QString SocialDraftEndpoints::reviewEventId(const QString &draftId) { return QStringLiteral("post-review-") + draftId; }

// Returns the path of the updated draft, or an empty text when there was nothing to settle: the id
// is not a draft's, the draft is gone, or the decision is not one of the four words below, which
// must match exactly in lower case.
QCoro::Task<QString> SocialDraftEndpoints::settleDraft(cloud::CloudDb &db, QString uid, Json event, Json answer, QString decision) {
    // The id recorded on the event takes precedence; the one in the answer is used when the event
    // has none.
    QString draftId = json::string(event, "reviewId").trimmed();
    if (draftId.isEmpty()) draftId = json::string(answer, "review_id").trimmed();
    if (!draftId.startsWith(QLatin1String("draft-")) || !isIdSegment(draftId)) co_return {};
    const cloud::DocumentReference ref = db.doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, draftId));
    auto reading = ref.get();
    const cloud::DocumentSnapshot draft = co_await std::move(reading);
    if (!draft.exists()) co_return {};
    const QString now = nowText();
    Json fields = Json::object();
    // Apart from the status and the update time nothing changes, so a rejected draft keeps its
    // text and can be revised through storeDraft.
    if (decision == QLatin1String("reject") || decision == QLatin1String("dismiss")) {
        fields["status"] = "rejected";
    } else if (decision == QLatin1String("approve") || decision == QLatin1String("schedule")) {
        fields["status"] = "approved_scheduled";
        fields["approved_at"] = toStd(now);
        // A time picked in the sheet wins; without one a schedule keeps the draft's own time and
        // a plain approval goes out now.
        std::optional<QString> at = utcTextOf(json::string(answer, "scheduled_time"));
        // Suppose the draft holds 14:30Z and the answer names no time: "schedule" writes no time
        // and 14:30Z stands, while "approve" replaces it with the present moment. A "schedule" on
        // a draft without a stored time also gets the present moment.
        if (at) {
            fields["publish_at_utc"] = toStd(*at);
            fields["scheduled_time"] = toStd(*at);
        } else if (decision == QLatin1String("approve")
                   || draft.data().value(QStringLiteral("publish_at_utc")).toString().isEmpty()) {
            fields["publish_at_utc"] = toStd(now);
        }
        const Json platforms = platformsOf(json::member(answer, "selected_platforms"));
        // An empty selection leaves the draft's own platforms as they are.
        if (!platforms.empty()) fields["platforms"] = platforms;
        // Edited text replaces both copies and is stored untrimmed; a blank text counts as no
        // edit.
        if (const QString text = json::string(answer, "description"); !text.trimmed().isEmpty()) {
            fields["content"] = toStd(text);
            fields["description"] = toStd(text);
        }
        for (const char *key : {"title", "subreddit", "facebook_page_id"})
            if (const QString v = json::string(answer, key).trimmed(); !v.isEmpty()) fields[key] = toStd(v);
    } else {
        co_return {};
    }
    fields["updated_at"] = toStd(now);
    // Sends the collected fields alone, so whatever the answer did not touch stays as stored.
    auto writing = ref.update(cloud::CloudMap::fromJson(fields));
    co_await std::move(writing);
    co_return ref.path();
}

void SocialDraftEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    // The handlers capture this pointer by value and run long after addRoutes has returned, so the
    // context must outlive the route table.
    ServerContext *ctx = &context;

    // The agent's draft tool: "draft" keeps a draft, "schedule" also asks the person to approve
    // it; "publish_video" puts a finished video project on the feed. Publishing other posts
    // needs the hosted publisher.
    routes.add("POST", "/api/agent/website-tools/publish/execute", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const std::optional<Json> body = r.jsonObject();
        const Json *arguments = body ? json::object(json::member(*body, "arguments")) : nullptr;
        // A missing body or missing arguments gives an empty action, which matches no branch and
        // ends in the 501 below. That is why the later code can dereference body and arguments
        // without testing them again.
        const QString action = arguments ? json::string(*arguments, "action").trimmed().toLower() : QString();
        if (action == QLatin1String("publish_video")) {
            // It goes onto everyone's feed: held to the share of what others read.
            if (auto refused = PublicShare::of(*ctx).refusalFor(r.uid)) co_return std::move(*refused);
            try {
                co_return Reply::json(VideoPublish::execute(*ctx, r.uid, *arguments, json::string(*body, "conversation_id").trimmed(),
                                                            json::string(*body, "activity_id").trimmed()));
            } catch (const std::exception &) {
                co_return toolFailure(503, QStringLiteral("The video could not be published. Try again."));
            }
        }
        if (action != QLatin1String("draft") && action != QLatin1String("schedule"))
            co_return Reply::detail(501, QStringLiteral("This server does not offer publishing posts yet."));
        DraftAsked asked;
        asked.action = action;
        asked.arguments = *arguments;
        asked.conversationId = json::string(*body, "conversation_id").trimmed();
        try {
            auto storing = storeDraft(*ctx, r.uid, std::move(asked));
            Reply reply = co_await std::move(storing);
            co_return reply;
        } catch (const std::exception &) {
            co_return toolFailure(503, QStringLiteral("The draft could not be stored. Try again."));
        }
    }).jsonBody = true;

    // The person asks for a post draft to be approved: its review event waits on them from now on.
    routes.add("POST", "/api/studio/social-draft/request-approval", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const QString draftId = body ? json::string(*body, "draft_id").trimmed() : QString();
        // Covers an absent body, an empty id and a malformed one, before the id is used in a path.
        if (!isIdSegment(draftId)) co_return studioRefusal(400, QStringLiteral("Say which draft: draft_id is missing."));
        cloud::CloudDb &db = ctx->cloud->db();
        const cloud::DocumentReference ref = db.doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(r.uid, draftId));
        try {
            auto reading = ref.get();
            const cloud::DocumentSnapshot draft = co_await std::move(reading);
            if (!draft.exists()) co_return studioRefusal(404, QStringLiteral("This draft no longer exists."));
            Json data = cloud::toJson(draft.data(), cloud::CloudJsonForm{.plain = true});
            const QString status = json::string(data, "status").trimmed().toLower();
            if (status == QLatin1String("posted") || status == QLatin1String("publishing"))
                co_return studioRefusal(409, QStringLiteral("This post already went out."));
            data["status"] = "pending_approval";
            // Two fields are written back rather than the whole copy read above, so a change made
            // to another field in the meantime is not overwritten.
            Json pending = Json::object();
            pending["status"] = "pending_approval";
            pending["updated_at"] = toStd(nowText());
            auto writing = ref.update(cloud::CloudMap::fromJson(pending));
            co_await std::move(writing);
            // No notification follows on this path, unlike in storeDraft and draftForReview, since
            // the person who would be told is the one asking.
            auto raising = raiseReview(db, r.uid, draftId, data);
            const QString eventId = co_await std::move(raising);
            co_return Reply::json(Json{{"ok", true}, {"status", "pending_approval"}, {"event_id", toStd(eventId)}});
        } catch (const std::exception &) {
            co_return studioRefusal(503, QStringLiteral("Couldn't send it for approval. Try again in a moment."));
        }
    }).jsonBody = true;

    // The account an avatar posts from on one platform, kept in the avatar's "socialHandles".
    routes.add("POST", "/api/studio/avatar-accounts", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        const QString avatarId = body ? json::string(*body, "avatar_id").trimmed() : QString();
        const Json *accounts = body ? json::object(json::member(*body, "accounts")) : nullptr;
        // Exactly one platform per call: accounts->begin() below relies on the object not being
        // empty, and a second entry would otherwise go unnoticed.
        if (!isIdSegment(avatarId) || !accounts || accounts->size() != 1)
            co_return studioRefusal(400, QStringLiteral("Say which avatar and one platform's account."));
        const QString platform = fromStd(accounts->begin().key()).trimmed().toLower();
        // The key is normalised before the test, so " Reddit " passes as "reddit", while "my-site"
        // is refused for its hyphen. It then becomes a key in "socialHandles", in the same
        // lower-case form that platformsOf gives a draft's platforms.
        static const QRegularExpression platformForm(QStringLiteral("^[a-z0-9_]{1,32}$"));
        const std::optional<Json> entry = accountEntryOf(platform, accounts->begin().value());
        if (!platformForm.match(platform).hasMatch() || !entry)
            co_return studioRefusal(400, QStringLiteral("That account could not be read."));
        const cloud::DocumentReference ref = ctx->cloud->db().doc(QStringLiteral("users/%1/avatars/%2").arg(r.uid, avatarId));
        try {
            auto reading = ref.get();
            const cloud::DocumentSnapshot avatar = co_await std::move(reading);
            if (!avatar.exists()) co_return studioRefusal(404, QStringLiteral("This avatar no longer exists."));
            // The existing handles are read so that the other platforms' entries survive; the one
            // named is replaced as a whole, not merged field by field. A stored value that is not
            // an object is treated as empty.
            Json handles = cloud::toJson(avatar.data(), cloud::CloudJsonForm{.plain = true}).value("socialHandles", Json::object());
            if (!handles.is_object()) handles = Json::object();
            handles[toStd(platform)] = *entry;
            Json change = Json::object();
            change["socialHandles"] = handles;
            cloud::SetOptions merge;
            // Without merge, the set would replace the avatar's document with one that holds
            // nothing but "socialHandles".
            merge.merge = true;
            auto writing = ref.set(cloud::CloudMap::fromJson(change), merge);
            co_await std::move(writing);
            co_return Reply::json(Json{{"ok", true}, {"accounts", handles}});
        } catch (const std::exception &) {
            co_return studioRefusal(503, QStringLiteral("The account could not be saved. Try again."));
        }
    }).jsonBody = true;

    // The person's answer to a moment of their day, kept so that the day's plan can follow it.
    routes.add("POST", "/api/v1/day/act", Access::Person, [ctx](Request r) -> QCoro::Task<Reply> {
        const auto body = r.jsonObject();
        QString moment = body ? json::string(*body, "moment").trimmed() : QString();
        QString ref = body ? json::string(*body, "ref").trimmed() : QString();
        // The body is preferred, and the query's "m" and "ref" fill in whatever it lacks, so the
        // call also works with everything in the address. The action is read from the query's "a"
        // alone.
        if (moment.isEmpty()) moment = r.query.queryItemValue(QStringLiteral("m"), QUrl::FullyDecoded).trimmed();
        if (ref.isEmpty()) ref = r.query.queryItemValue(QStringLiteral("ref"), QUrl::FullyDecoded).trimmed();
        const QString action = momentAction(r);
        if (moment.isEmpty() || ref.isEmpty())
            co_return Reply::detail(400, QStringLiteral("Say which moment and which of its items."));
        if (moment.size() > MomentFieldLimit || ref.size() > MomentFieldLimit || action.size() > MomentFieldLimit)
            co_return Reply::detail(400, QStringLiteral("That answer is too long."));
        try {
            // With moment "lunch", ref "r1" and no "a" in the query, the stored action is "done".
            cloud::CloudMap answer = cloud::CloudMap::fromJson(Json{{"moment", toStd(moment)},
                                                                     {"ref", toStd(ref)},
                                                                     {"action", toStd(action.isEmpty() ? QStringLiteral("done") : action)}});
            answer.insert(QStringLiteral("at"), cloud::CloudValue::serverTimestamp());
            // doc() without an id names a new document, so answering the same moment twice keeps
            // two records instead of replacing the first.
            const cloud::DocumentReference kept = ctx->cloud->db().collection(QStringLiteral("users/%1/day_actions").arg(r.uid)).doc();
            auto writing = kept.set(std::move(answer));
            co_await std::move(writing);
        } catch (const std::exception &) {
            co_return Reply::detail(503, QStringLiteral("That answer could not be kept. Try again."));
        }
        co_return Reply::json(Json{{"ok", true}});
    }).jsonBody = true;
}

} // namespace qh::server
