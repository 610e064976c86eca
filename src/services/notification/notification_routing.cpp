// From a payload to a screen: the payload step, the type table and the route table.
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "services/notification/interactive_envelope.h"
#include "services/notification/notification_routes.h"
#include "services/notification/notification_service.h"

#include "platform/async/sleep_for.h"
#include "services/notification/notification_tracking_service.h"

namespace qh {

namespace {

// Returns the member names joined by commas, so a log line can show a payload's shape without its
// values. A payload that is not an object gives an empty string.
QString keysOf(const Json &data) {
    QStringList keys;
    if (data.is_object())
        for (const auto &[key, value] : data.items()) keys << QString::fromStdString(key);
    return keys.join(QStringLiteral(", "));
}

// After the current work (0) or after `ms` on the clock; the step checks that the service
// is still there.
void later(NotificationService *service, int ms, std::function<void()> step) {
    // With `service` as the context object, Qt drops the queued call if the service is destroyed
    // first. The clock call below has no such tie, so a step has to test its own guarded pointer.
    if (ms == 0) QTimer::singleShot(0, service, std::move(step));
    else platform::Clock::current().singleShot(std::chrono::milliseconds(ms), std::move(step));
}

} // namespace

// The order of `keys` is the order of preference. Blank text and the word "null" in any case count
// as absent, so {"event_id": "null", "eventId": " 42 "} asked for both names gives "42". Callers
// can therefore take a returned value as trimmed and not empty.
std::optional<QString> NotificationService::firstNonEmptyString(const Json &data, std::initializer_list<std::string_view> keys) {
    if (!data.is_object()) return std::nullopt;
    for (std::string_view key : keys) {
        const Json *v = json::member(data, key);
        if (!v || v->is_null()) continue;
        const QString text = json::text(v).trimmed();
        if (text.isEmpty() || text.compare(u"null", Qt::CaseInsensitive) == 0) continue;
        return text;
    }
    return std::nullopt;
}

// Folds the type so that " Journal " and "journal" select the same branch. No type gives nullopt,
// but a type that is not text throws, so each caller either catches this itself or runs inside a
// try that ends the routing.
std::optional<QString> NotificationService::notificationTypeFromData(const Json &data) {
    const Json *v = json::firstPresent(data, {"type", "notification_type", "notificationType"});
    if (!v) return std::nullopt;
    if (!v->is_string()) throw std::runtime_error("the notification type is not text");
    return json::string(v).trimmed().toLower();
}

bool NotificationService::isJournalNotification(const Json &data) {
    // Stays empty when the type cannot be read. An empty optional equals neither name below, so a
    // malformed type simply means "not a journal payload" and the exception does not reach the
    // route table.
    std::optional<QString> type;
    try {
        type = notificationTypeFromData(data);
    } catch (...) {
    }
    return type == u"journal" || type == u"journal_personalized";
}

// Folds case and outer spaces, so " Approvals " in a payload counts too. The three names are the
// ones handleDeepLinkRoute also sends to navigateToApprovals; a new alias has to be added in both
// places.
bool NotificationService::routeOpensPostApprovals(const QString &route) {
    const QString r = route.trimmed().toLower();
    return r == u"approvals" || r == u"post_approvals" || r == u"/settings/reviews";
}

// Looks for approval intent from the strongest sign to the weakest: the type, the route, an event,
// review or draft id, and last the prefix of the dedupe key. One sign is enough, whatever the type
// says. `loop_id` is not among the signs, which is why the agent_ping branch tests it separately.
bool NotificationService::payloadIndicatesPostApprovals(const Json &data) {
    std::optional<QString> type;
    // An unreadable type must not hide the other signs, so the error is dropped and the checks go
    // on with an empty type.
    try {
        type = notificationTypeFromData(data);
    } catch (...) {
    }
    if (type == u"action_required") return true;
    if (routeOpensPostApprovals(json::text(data, "route"))) return true;
    if (firstNonEmptyString(data, {"event_id", "eventId", "action_required_event_id", "actionRequiredEventId", "review_id",
                                   "reviewId", "draft_id", "draftId"}))
        return true;
    const QString key = json::text(json::firstPresent(data, {"dedupe_key", "dedupeKey"})).trimmed().toLower();
    // The longer prefix is excluded because it also begins with "story-": "story-12" opens
    // approvals, while "story-reminder-12" does not.
    return key.startsWith(u"draft-") || key.startsWith(u"intr-") ||
           (key.startsWith(u"story-") && !key.startsWith(u"story-reminder-"));
}

// Asking also records the id: the first call for an id answers false and the next one true. Call
// it once per tap, or the tap will look like its own duplicate. A payload without an id cannot be
// matched and is let through each time.
bool NotificationService::isDuplicateTap(const Json &data) {
    const QString id = json::text(data, "notification_id").trimmed();
    if (id.isEmpty()) return false;
    if (_processedTapIds.contains(id)) return true;
    _processedTapIds.insert(id);
    return false;
}

void NotificationService::trackNotificationClick(const Json &data) {
    const QString id = json::text(data, "notification_id").trimmed();
    if (id.isEmpty()) {
        qDebug().noquote() << "📊 [TRACKING] No notification_id in payload, skipping tracking";
        return;
    }
    std::optional<QString> type = json::optText(json::firstPresent(data, {"type", "notification_type"}));
    // The click is reported in the background, so a slow or failed report does not hold up the
    // navigation that follows in processNotificationPayload.
    platform::fireAndForget(NotificationTrackingService::trackNotificationClick(id, type), QStringLiteral("📊 [TRACKING]"));
}

// Entry for a payload that arrives as text. It parses, drops repeated taps, reports the click, and
// then either routes at once or stores the data for checkAndExecutePendingNavigation. Malformed
// JSON, or JSON that is not an object, ends in the log and opens nothing.
void NotificationService::processNotificationPayload(const QString &payloadText) {
    try {
        const Json data = Json::parse(payloadText.toStdString());
        if (!data.is_object()) throw std::runtime_error("the payload is not a JSON object");
        // This comes before the tracking call so that a tap delivered twice is counted once as
        // well as routed once.
        if (isDuplicateTap(data)) {
            qDebug().noquote() << "📬 [NOTIFICATION] Duplicate tap (notification_id=" + json::text(data, "notification_id") +
                                      ") — already routed, skipping";
            return;
        }
        qDebug().noquote() << "📬 [NOTIFICATION] type:" << notificationTypeFromData(data).value_or(QStringLiteral("none"));
        trackNotificationClick(data);
        if (_startupNavigationComplete) {
            processNotificationData(data);
        } else {
            qDebug().noquote() << "📬 [NOTIFICATION] Startup not complete, storing pending navigation";
            // There is one pending slot: a later tap made before startup completes replaces the
            // earlier one.
            _pending = data;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "📬 [NOTIFICATION] Error processing payload:" << QString::fromUtf8(e.what());
    }
}

// Routes a payload without looking at the startup flag or at duplicates; callers settle those
// first. Approval intent is tested before the type, so a "chat" payload that carries a `draft_id`
// opens approvals and not the agent chat.
void NotificationService::processNotificationData(const Json &data) {
    try {
        // Keys only: the values carry the person's messages.
        qDebug().noquote() << "📬 [NOTIFICATION] type:" << notificationTypeFromData(data).value_or(QStringLiteral("none"))
                           << "action:" << json::text(data, "action") << "keys:" << keysOf(data);
        if (payloadIndicatesPostApprovals(data)) {
            qDebug().noquote() << "📬 [NOTIFICATION] Approval-shape payload detected — routing to approvals";
            navigateToApprovals(data);
            return;
        }
        if (json::string(data, "type") == u"avatar_message") {
            openAvatarConversation(data);
            return;
        }
        // A missing type is passed on as an empty string. It matches no known type, so
        // handleNotificationType follows the payload's own `route`, or opens the journal when
        // there is none.
        handleNotificationType(notificationTypeFromData(data).value_or(QString()), data);
    } catch (const std::exception &e) {
        qDebug().noquote() << "📬 [NOTIFICATION] Error processing payload:" << QString::fromUtf8(e.what());
    }
}

void NotificationService::handleNotificationType(const QString &type, const Json &data) {
    qDebug().noquote() << "📬 [NOTIFICATION] Handling type:" << type << "with data keys:" << keysOf(data);
    // processNotificationData has already made this test; repeating it gives a call that comes
    // straight here the same order of precedence.
    if (payloadIndicatesPostApprovals(data)) {
        qDebug().noquote() << "📬 [NOTIFICATION] Post-approvals intent detected (preempting other routing)";
        navigateToApprovals(data);
        return;
    }
    // Types whose target needs no further decision. Each value has to be a route name that
    // handleDeepLinkRoute knows, since an unknown name ends at the journal. For example,
    // "loop_due" becomes "today", which opens the activity board.
    static const QHash<QString, QString> direct{
        {QStringLiteral("character_personalized"), QStringLiteral("character_chat")},
        {QStringLiteral("scenario_personalized"), QStringLiteral("scenario_chat")},
        {QStringLiteral("agentic_personalized"), QStringLiteral("agent_chat")},
        {QStringLiteral("chat"), QStringLiteral("agent_chat")},
        {QStringLiteral("journal"), QStringLiteral("journal")},
        {QStringLiteral("journal_personalized"), QStringLiteral("journal")},
        {QStringLiteral("queue_feedback"), QStringLiteral("queue_review")},
        {QStringLiteral("video_ready"), QStringLiteral("video_reviews")},
        {QStringLiteral("loop_due"), QStringLiteral("today")},
        {QStringLiteral("daily_digest"), QStringLiteral("today")},
        {QStringLiteral("daily_evening"), QStringLiteral("today")},
        {QStringLiteral("booking_reminder"), QStringLiteral("agent_chat")},
        {QStringLiteral("meeting_reminder"), QStringLiteral("agent_chat")},
        {QStringLiteral("reach_verified"), QStringLiteral("your_standing")},
    };
    // This test sees the folded type, whereas processNotificationData compares the raw `type`
    // text, so a spelling such as "Avatar_Message" is picked up here.
    if (type == u"avatar_message") {
        openAvatarConversation(data);
    } else if (direct.contains(type)) {
        handleDeepLinkRoute(direct.value(type), data);
    } else if (type == u"music_ready" || type == u"image_ready") {
        // The target if the thread the media was asked for in cannot be opened. A "music_ready"
        // payload then goes to "music_library" and an "image_ready" one to "agent_chat".
        const QString fallback = type == u"music_ready" ? QStringLiteral("music_library") : QStringLiteral("agent_chat");
        QPointer<NotificationService> self(this);
        // The lambda captures nothing and takes its data as parameters by value. Parameters are
        // copied into the coroutine frame, while captures would live in the lambda object, which
        // is gone once this branch ends and the coroutine may still be suspended.
        auto route = [](QPointer<NotificationService> self, Json data, QString fallback) -> QCoro::Task<> {
            QCoro::Task<bool> routing = self->routeToOriginThread(data);
            const bool opened = co_await std::move(routing);
            // The service may have been destroyed during the wait, so the pointer is tested again
            // before the fallback route is used.
            if (self && !opened) self->handleDeepLinkRoute(fallback, data);
        };
        platform::fireAndForget(route(self, data, fallback), QStringLiteral("📬 [NOTIFICATION]"));
    } else if (type == u"agent_ping") {
        // A loop id outranks the conversation: a ping with both `loop_id` and `conversationId`, as
        // turnCompletedPayload can build, opens approvals.
        if (!json::text(data, "loop_id").trimmed().isEmpty()) {
            navigateToApprovals(data);
            return;
        }
        const QString conversationId = json::text(data, "conversationId").trimmed();
        const QString route = json::text(data, "route").trimmed();
        // An ask raised outside any thread, perhaps on another of the person's computers: its card.
        const QString askId = json::text(data, "device_approval_id").trimmed();
        // If there is no route table, no opener, or the opener answers false, the tap is not lost:
        // it goes on to the route or the agent chat below.
        if (conversationId.isEmpty() && !askId.isEmpty())
            if (NotificationRoutes *r = routes(); r && r->openDeviceAsk && r->openDeviceAsk(askId)) return;
        // The conversation wins over the route. With conversationId "c1" and route "today" the
        // thread c1 opens; the route counts when the conversation id is blank, and with neither
        // the plain agent chat opens.
        if (conversationId.isEmpty() && !route.isEmpty()) handleDeepLinkRoute(route, data);
        else if (!conversationId.isEmpty()) navigateToAgentConversation(conversationId, data);
        else handleDeepLinkRoute(QStringLiteral("agent_chat"), data);
    } else if (type == u"inactive" || type == u"general" || type == u"profile") {
        // These types go to the journal even when the payload names a route, unlike the unknown
        // types below.
        navigateToJournal();
    } else {
        const QString route = json::text(data, "route").trimmed();
        if (!route.isEmpty()) {
            qDebug().noquote() << "📬 [NOTIFICATION] Unknown type \"" + type + "\", honoring route: " + route;
            handleDeepLinkRoute(route, data);
        } else {
            qDebug().noquote() << "📬 [NOTIFICATION] Unknown type \"" + type + "\" with no route; falling back to journal";
            navigateToJournal();
        }
    }
}

// Runs a route now, or parks it until startup completes. The parked form is the payload plus one
// extra member, so the same pending slot serves both routes and raw notification payloads.
void NotificationService::navigateWhenReady(const QString &route, const Json &payload) {
    if (_startupNavigationComplete) {
        handleDeepLinkRoute(route, payload);
        return;
    }
    // A payload that is not an object is replaced by an empty one, because the next line has to
    // set a named member.
    Json copy = payload.is_object() ? payload : Json::object();
    // checkAndExecutePendingNavigation reads this same key to tell a queued route from an ordinary
    // payload; the two spellings must stay equal.
    copy["_deepLinkRoute"] = toStd(route);
    _pending = copy;
    qDebug().noquote() << "📬 [NAVIGATION] Startup not complete, queued route:" << route;
}

// True means the desktop shell took the destination and the caller must not push a page as well. A
// missing table, a missing `go` or an exception from it gives false, which sends the caller to its
// Navigator path.
bool NotificationService::routeOnDesktop(const QString &destination) {
    NotificationRoutes *r = routes();
    try {
        if (!r || !r->go) throw std::runtime_error("no desktop shell");
        return r->go(destination);
    } catch (const std::exception &e) {
        qDebug().noquote() << "📬 [NAVIGATION] desktop route failed, using mobile path:" << QString::fromUtf8(e.what());
    }
    return false;
}

void NotificationService::navigateToJournal() {
    if (routeOnDesktop(QStringLiteral("journal"))) return;
    qDebug().noquote() << "📬 [NAVIGATION] Navigating to journal with auto-focus";
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/home")), QStringLiteral("📬 [NAVIGATION]"));
    qDebug().noquote() << "📬 [NAVIGATION] Journal navigation dispatched";
}

// The shell knows this screen as "reminders" and the Navigator as "/dashboard"; approvals and the
// planner-like routes end here too.
void NotificationService::navigateToActivity() {
    if (routeOnDesktop(QStringLiteral("reminders"))) return;
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/dashboard")), QStringLiteral("📬 [NAVIGATION]"));
}

void NotificationService::openActivityBoard() {
    qDebug().noquote() << "📬 [NAVIGATION] Opening the activity board";
    navigateToActivity();
}

// Sets the board's focus, opens the board, and then refreshes the approvals in the background. The
// ids may be empty, in which case the board still opens. Journal, activity and approvals taps thus
// share the same desktop-first navigation.
void NotificationService::navigateToApprovals(const Json &payload) {
    const QString event = firstNonEmptyString(payload, {"event_id", "eventId", "action_required_event_id", "actionRequiredEventId"}).value_or(QString());
    const QString review = firstNonEmptyString(payload, {"review_id", "reviewId", "draft_id", "draftId"}).value_or(QString());
    const QString loop = firstNonEmptyString(payload, {"loop_id", "loopId"}).value_or(QString());
    qDebug().noquote() << "📬 [NAVIGATION] Approval tap → Activity board (targetEventId=" + event + ", targetReviewId=" + review +
                              ", targetLoopId=" + loop + ")";
    // The focus is set before the navigation so that the board can find its target when it opens.
    // An exception here costs the focus but not the navigation.
    if (NotificationRoutes *r = routes(); r && r->focusApproval) {
        try {
            // The order is event, loop, review, which differs from the order in the log line
            // above. If the order is changed, ids could be swapped without a type error, as all
            // three are strings.
            r->focusApproval(event, loop, review);
        } catch (const std::exception &e) {
            qDebug().noquote() << "📬 [NAVIGATION] Could not arm the board focus:" << QString::fromUtf8(e.what());
        }
    }
    navigateToActivity();
    QPointer<NotificationService> self(this);
    // The ids are copied into the step because `payload` is a reference that may be gone by the
    // time the event loop runs it. The loop id is not passed on, so a tap with nothing but a loop
    // id counts as having no target in the preload.
    later(this, 0, [self, event, review] {
        if (self)
            platform::fireAndForget(self->preloadApprovals(event, review), QStringLiteral("📬 [NAVIGATION] Background approvals preload error"));
    });
}

// Reloads the approvals until the tapped one is in the list, at most four times. The ids are taken
// by value because the coroutine outlives the call that started it.
QCoro::Task<> NotificationService::preloadApprovals(QString eventId, QString reviewId) {
    static constexpr int kWaits[] = {250, 500, 750};
    QPointer<NotificationService> self(this);
    for (int attempt = 1; attempt <= 4; ++attempt) {
        if (attempt > 1) {
            // Attempt 2 uses index 0, so the waits are 250, 500 and 750 ms before attempts 2, 3
            // and 4: 1.5 seconds in total, besides the time of the reloads.
            const int wait = kWaits[attempt - 2];
            qDebug().noquote() << "📬 [NAVIGATION] Approvals preload retry in " + QString::number(wait) + "ms";
            co_await platform::sleepFor(std::chrono::milliseconds(wait));
        }
        // Both the service and the route table are looked up afresh on each attempt, as either may
        // have gone while the coroutine was suspended.
        NotificationRoutes *r = self ? self->routes() : nullptr;
        if (!r || !r->reloadApprovals) co_return;
        auto reloading = r->reloadApprovals();
        const std::optional<QList<std::pair<QString, QString>>> pending = co_await std::move(reloading);
        // No value ends the retries, whereas an empty list is a valid answer that does not hold
        // the target yet and leads to another attempt.
        if (!pending) co_return;
        // Without a target one reload is enough, so the loop ends after the first answer.
        bool found = eventId.isEmpty() && reviewId.isEmpty();
        for (const auto &[event, review] : *pending)
            if ((!eventId.isEmpty() && event == eventId) || (!reviewId.isEmpty() && review == reviewId)) found = true;
        if (found) {
            qDebug().noquote() << "📬 [NAVIGATION] Approvals preload matched on attempt " + QString::number(attempt);
            co_return;
        }
    }
    qDebug().noquote() << "📬 [NAVIGATION] Approvals preload completed without explicit target match";
}

void NotificationService::navigateToMusicLibrary(const Json &payload) {
    QPointer<NotificationService> self(this);
    // Runs from the event loop with its own copy of the payload, and stops if the service has gone
    // by then.
    later(this, 0, [self, payload] {
        if (!self) return;
        qDebug().noquote() << "📬 [NAVIGATION] Opening music library";
        QVariantMap args{{QStringLiteral("fromNotification"), true}, {QStringLiteral("showAllTracks"), true}};
        if (auto id = firstNonEmptyString(payload, {"musicId", "globalMusicId", "music_id"})) {
            args.insert(QStringLiteral("musicId"), *id);
            // The same id goes out under both names, whichever of the three spellings the payload
            // used.
            args.insert(QStringLiteral("globalMusicId"), *id);
        }
        for (const char *key : {"trackTitle", "trackUrl", "trackCover"})
            if (const Json *v = json::present(payload, key)) args.insert(QString::fromLatin1(key), json::text(v));
        if (self->routeOnDesktop(QStringLiteral("music"))) {
            // The page is there: it still has to find the song.
            if (NotificationRoutes *r = self->routes(); r && r->focusMusic) r->focusMusic(args);
            return;
        }
        platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/music-library"), args),
                                QStringLiteral("📬 [NAVIGATION]"));
        qDebug().noquote() << "📬 [NAVIGATION] Music library navigation completed";
    });
}

void NotificationService::openStoryConversation(bool character, const QString &conversationId, const QString &storyId) {
    const QString kind = character ? QStringLiteral("character") : QStringLiteral("scenario");
    qDebug().noquote() << "📬 [NAVIGATION] Opening " + kind + " chat: " + conversationId + ", " + kind + "Id: " + storyId;
    // The id becomes one path segment, so an empty one or one with a slash is not used and the
    // journal opens instead. Others are percent-encoded: the character id "a b" gives
    // "/character/a%20b".
    if (storyId.isEmpty() || storyId.contains(u'/')) {
        qDebug().noquote() << "📬 [NAVIGATION] Falling back to journal (" + kind + "s list)";
        navigateToJournal();
        return;
    }
    const QString path = u'/' + kind + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(storyId));
    platform::fireAndForget(platform::Navigator::instance().push(path, QVariantMap{{QStringLiteral("conversationId"), conversationId}}),
                            QStringLiteral("📬 [NAVIGATION]"));
    qDebug().noquote() << "📬 [NAVIGATION] " + QString(character ? QStringLiteral("Character") : QStringLiteral("Scenario")) +
                              " chat navigation completed";
}

void NotificationService::openUrlRoute(const Json &payload) {
    const QString link = json::text(payload, "url").trimmed();
    // The link comes from the payload, so it is checked before it reaches the opener; a refused
    // link opens nothing and has no fallback screen.
    if (!NotificationActionModel::isAllowedLink(link)) {
        qDebug().noquote() << "📬 [NAVIGATION] open_url without an https or tel url — ignoring";
        return;
    }
    qDebug().noquote() << "📬 [NAVIGATION] Opening external URL:" << link;
    NotificationRoutes *r = routes();
    if (!r || !r->openUrl || !r->openUrl(link)) qDebug().noquote() << "📬 [NAVIGATION] URL launch failed: no opener took it";
}

// The route table, where the type table, queued routes and payload routes meet. The chain below
// compares the name as given, case and spaces included; the folded copy serves the journal test
// alone. An unknown name opens the journal, so a tap still leads somewhere.
void NotificationService::handleDeepLinkRoute(const QString &route, const Json &payload) {
    qDebug().noquote() << "📬 [NAVIGATION] Routing to:" << route;
    const QString folded = route.trimmed().toLower();
    const bool journalPayload = isJournalNotification(payload);
    // The payload's type outranks its route here: type "journal" with route "agent_chat" opens the
    // journal. This has to stay ahead of the chain, whose own branches for these names would open
    // the agent.
    if (journalPayload && (folded == u"agent_chat" || folded == u"/chat" || folded == u"create_post")) {
        qDebug().noquote() << "📬 [NAVIGATION] Journal payload with stale route \"" + route + "\" detected, forcing journal destination";
        navigateToJournal();
        return;
    }
    if (route.startsWith(u"record_shot:")) {
        // 12 is the length of "record_shot:", so "record_shot:7" leaves "7". With nothing after
        // the colon the route is dropped without a notice.
        if (route.mid(12).trimmed().isEmpty()) return;
        if (NotificationRoutes *r = routes(); r && r->showNotice)
            r->showNotice(QStringLiteral("Open this on your phone"),
                          QStringLiteral("Recording for a board shot works in the Quarnhold app on your phone."));
        return;
    }
    const QString conversationId = json::text(payload, "conversationId").trimmed();
    if (route == u"avatar_message") {
        openAvatarConversation(payload);
    } else if (route == u"character_chat" || route == u"scenario_chat") {
        const bool character = route == u"character_chat";
        // A story chat needs its conversation; without one the agent chat gets the whole payload
        // as context.
        if (conversationId.isEmpty()) {
            qDebug().noquote() << "📬 [NAVIGATION] No conversationId for " + route + ", opening agent drawer with notification context";
            navigateToAgentChat(payload);
        } else {
            const QString storyId = (character ? firstNonEmptyString(payload, {"characterId", "character_id"})
                                               : firstNonEmptyString(payload, {"scenarioId", "scenario_id"}))
                                        .value_or(QString())
                                        .trimmed();
            openStoryConversation(character, conversationId, storyId);
        }
    } else if (route == u"journal" || route == u"inactive" || route == u"general") {
        navigateToJournal();
    } else if (route == u"agent" || route == u"agent_chat") {
        // Accepts both spellings of the conversation id, unlike the story branch above, which
        // reads `conversationId` alone.
        const QString id = firstNonEmptyString(payload, {"conversationId", "conversation_id"}).value_or(QString());
        qDebug().noquote() << "📬 [NAVIGATION] Navigating to agent chat (thread: " + (id.isEmpty() ? QStringLiteral("none") : id) + ")";
        if (!id.isEmpty()) navigateToAgentConversation(id, payload);
        else navigateToAgentChat(payload);
    } else if (route == u"queue_review") {
        qDebug().noquote() << "📬 [NAVIGATION] Queue review - sceneListId:" << json::text(payload, "sceneListId");
        QVariantMap args{{QStringLiteral("fromQueueNotification"), true}};
        if (const Json *v = json::present(payload, "sceneListId")) args.insert(QStringLiteral("sceneListId"), json::text(v));
        platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/video-studio-editor"), args),
                                QStringLiteral("📬 [NAVIGATION]"));
    } else if (route == u"/settings/reviews" || route == u"approvals" || route == u"post_approvals") {
        qDebug().noquote() << "📬 [NAVIGATION] Navigating to post approvals";
        navigateToApprovals(payload);
    } else if (route == u"video_reviews" || route == u"/settings/video-reviews" || route == u"video_review") {
        qDebug().noquote() << "📬 [NAVIGATION] Navigating to video reviews";
        // The reviews page itself, over whatever shows (the studio holds no reviews).
        platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/video-reviews")), QStringLiteral("📬 [NAVIGATION]"));
    } else if (route == u"music_library" || route == u"music" || route == u"open_my_creations") {
        qDebug().noquote() << "📬 [NAVIGATION] Navigating to music library";
        navigateToMusicLibrary(payload);
    } else if (route == u"scheduled_posts") {
        qDebug().noquote() << "📬 [NAVIGATION] Navigating to scheduled posts";
        // The page is pushed when the shell does not take "scheduler"; doing both would open the
        // screen twice.
        if (!routeOnDesktop(QStringLiteral("scheduler")))
            platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/scheduled-posts")),
                                    QStringLiteral("📬 [NAVIGATION]"));
    } else if (route == u"your_standing") {
        qDebug().noquote() << "📬 [NAVIGATION] Navigating to Your standing";
        platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/your-standing")), QStringLiteral("📬 [NAVIGATION]"));
    } else if (route == u"/chat") {
        if (journalPayload) {
            qDebug().noquote() << "📬 [NAVIGATION] Journal payload on /chat route, forcing journal";
            navigateToJournal();
        } else {
            qDebug().noquote() << "📬 [NAVIGATION] Navigating to chat via route";
            navigateToAgentChat(payload);
        }
    } else if (route == u"create_post") {
        qDebug().noquote() << "📬 [NAVIGATION] Executing deferred create_post action";
        // The creation flow is a coroutine of its own and runs detached, so this method returns
        // before it finishes.
        platform::fireAndForget(navigateToAgentChatForCreation(payload), QStringLiteral("📬 [BG-TASK]"));
    } else if (route == u"open_url") {
        openUrlRoute(payload);
    } else if (route == u"today" || route == u"/today" || route == u"calendar" || route == u"reminders" || route == u"planner") {
        qDebug().noquote() << "📬 [NAVIGATION] " + route + " route → Activity";
        navigateToActivity();
    } else {
        qDebug().noquote() << "📬 [NAVIGATION] Unknown route: " + route + ", navigating to journal as fallback";
        navigateToJournal();
    }
}

} // namespace qh
