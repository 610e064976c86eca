// Agent threads from notifications, post ideas handed to the server, and history entries.
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include "base/cloud/app_cloud.h"
#include "base/api/home_controller_port.h"
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/notification/interactive_envelope.h"
#include "services/notification/notification_routes.h"
#include "services/notification/notification_service.h"

#include "services/notification/notification_reading.h"

namespace qh {

using namespace notification_reading;

namespace {

// Used when a payload has neither body nor message text. In postCreationRequest it becomes the
// idea inside a longer prompt; in the drawer fallbacks of navigateToAgentChatForCreation it is the
// whole query.
const QString kDefaultIdea = QStringLiteral("Help me create a social media post");

} // namespace

// Trims the id and does nothing when it is blank. The result of routeOnDesktop is ignored, so the
// thread is loaded even when no desktop shell took the destination. The arguments are taken by
// value because the coroutine can suspend while loading, after the caller's own strings are gone.
// A failed load is logged and does not reach the awaiting caller.
QCoro::Task<> NotificationService::openAgentConversation(QString conversationId, QString title) {
    const QString id = conversationId.trimmed();
    if (id.isEmpty()) co_return;
    routeOnDesktop(QStringLiteral("agent"));
    NotificationRoutes *r = routes();
    if (!r || !r->loadConversation) co_return;
    try {
        QCoro::Task<> loading = r->loadConversation(id, title);
        co_await std::move(loading);
    } catch (const std::exception &e) {
        qDebug().noquote() << "📬 [NAVIGATION] openAgentConversation failed:" << QString::fromUtf8(e.what());
    }
}

// Without a desktop shell the same id goes to navigateToAgentChat, which ends in the chat drawer.
// With one, the destination is shown first and the thread is loaded by a timer, since
// loadConversation expects the agent destination to be showing already.
void NotificationService::navigateToAgentConversation(const QString &conversationId, const Json &payload) {
    if (!routeOnDesktop(QStringLiteral("agent"))) {
        navigateToAgentChat(payload, conversationId);
        return;
    }
    // The service may be destroyed within the 120 ms, so the callback holds a guarded pointer and
    // looks up the routes when it fires. The id is captured by copy because the parameter is only
    // a reference.
    QPointer<NotificationService> self(this);
    platform::Clock::current().singleShot(std::chrono::milliseconds(120), [self, conversationId] {
        NotificationRoutes *r = self ? self->routes() : nullptr;
        if (!r || !r->loadConversation) return;
        platform::fireAndForget(r->loadConversation(conversationId, {}),
                                QStringLiteral("📬 [NAVIGATION] Could not open conversation ") + conversationId);
    });
}

void NotificationService::navigateToAgentChat(const Json &payload, const QString &conversationId) {
    // A seed is taken only when there is no thread to open, so an existing conversation never gets
    // an extra assistant message. With id "c1" and body "Hi" the seed is empty; with an empty id
    // it is "Hi".
    const QString seed = conversationId.isEmpty() ? json::firstText(payload, {"body", "message"}) : QString();
    if (routeOnDesktop(QStringLiteral("agent"))) {
        QPointer<NotificationService> self(this);
        platform::Clock::current().singleShot(std::chrono::milliseconds(120), [self, conversationId, seed] {
            NotificationRoutes *r = self ? self->routes() : nullptr;
            if (!r) return;
            try {
                // If an id was given but loadConversation is missing, control falls to the second
                // branch, where the seed is empty by construction, so the chat stays as it is.
                // With neither id nor seed, only the agent destination is shown.
                if (!conversationId.isEmpty() && r->loadConversation)
                    platform::fireAndForget(r->loadConversation(conversationId, {}), QStringLiteral("📬 [NAVIGATION]"));
                else if (!seed.isEmpty() && r->seedAgentChat)
                    r->seedAgentChat(seed);
            } catch (const std::exception &e) {
                qDebug().noquote() << "📬 [NAVIGATION] desktop agent seed failed:" << QString::fromUtf8(e.what());
            }
        });
        return;
    }
    qDebug().noquote() << "📬 [NAVIGATION] Opening agent chat (trigger: " + json::text(payload, "notification_id") + ")";
    NotificationRoutes *r = routes();
    // Reached only when no desktop shell took the route. A missing drawer and a drawer that
    // returns false are treated alike: the journal opens instead.
    if (!r || !r->openDrawer || !r->openDrawer({}, seed, conversationId)) navigateToJournal();
}

// Returns the mode and the full prompt. Only the mode "text", given or assumed, is refined from
// words in the idea: body "Photo of my cat" without a mode gives "image". Image words are tested
// first, so "a video from this photo" also gives "image". A mode such as "video" is kept whatever
// the idea says, and an unknown mode passes through unchanged with the plain prompt.
std::pair<QString, QString> NotificationService::postCreationRequest(const Json &payload) {
    QString idea = json::firstText(payload, {"body", "message"});
    if (idea.isEmpty()) idea = kDefaultIdea;
    QString mode = json::text(json::firstPresent(payload, {"generation_mode", "media_type"})).trimmed().toLower();
    if (mode.isEmpty()) mode = QStringLiteral("text");
    if (mode == u"text") {
        const QString lower = idea.toLower();
        if (lower.contains(u"image") || lower.contains(u"photo") || lower.contains(u"visual")) mode = QStringLiteral("image");
        else if (lower.contains(u"video") || lower.contains(u"clip") || lower.contains(u"reel")) mode = QStringLiteral("video");
    }
    QString prompt;
    // The idea is appended after the placeholders are filled, so a "%1" typed in it stays literal
    // text.
    if (mode == u"image" || mode == u"video")
        prompt = QStringLiteral("MANDATORY: Create a social media post with an original AI-generated %1. Text-only output is not "
                                "acceptable. You must generate an %2 asset, then produce a platform-ready caption and draft "
                                "for approval. Idea: ")
                     .arg(mode, mode == u"image" ? QStringLiteral("image") : QStringLiteral("video")) +
                 idea;
    else
        prompt = QStringLiteral("Create a social media post based on this idea: ") + idea;
    // The template's article fits "image" only; this turns "an video asset" into "a video asset".
    if (mode == u"video") prompt.replace(QStringLiteral("generate an video asset"), QStringLiteral("generate a video asset"));
    return {mode, prompt};
}

// Builds the id a request acts under, in the form uid_avatar. A combined id from the home
// controller wins if it contains an underscore; next comes the payload's avatar_id, then the
// current avatar, and last the bare uid. For uid "u1" and avatar_id "a7" the result is "u1_a7". A
// controller id without an underscore is dropped, because the later steps build on uid.
QCoro::Task<QString> NotificationService::actingIdentity(QString uid, Json payload) {
    QString acting = uid;
    if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>())
        if (const QString combined = home->getCombinedUserId(); !combined.isEmpty()) acting = combined;
    if (acting.contains(QLatin1Char('_'))) co_return acting;
    if (const QString avatar = json::text(payload, "avatar_id").trimmed(); !avatar.isEmpty()) co_return uid + QLatin1Char('_') + avatar;
    // The lookup is the last resort because it is the one step here that can suspend. What follows
    // uses only the coroutine's own copies, so it does not need the service to be alive still.
    auto resolving = resolveCurrentAvatar(uid);
    const std::optional<Json> current = co_await std::move(resolving);
    if (const QString id = current ? json::text(*current, "id").trimmed() : QString(); !id.isEmpty()) co_return uid + QLatin1Char('_') + id;
    co_return uid;
}

// Asks the server to create the post in the background and falls back to the chat drawer when that
// cannot be done. The duplicate check comes before everything else, so a repeated tap neither
// sends a second request nor opens a drawer.
QCoro::Task<> NotificationService::navigateToAgentChatForCreation(Json payload) {
    QString key = json::text(payload, "notification_id");
    // Without a notification id, calls are grouped by five-second slots of the clock: 12000 ms and
    // 14999 ms both give "bg_2", while 15000 ms gives "bg_3".
    if (key.isEmpty()) key = QStringLiteral("bg_") + QString::number(platform::Clock::current().now().millis() / 5000);
    if (_pendingBackgroundTasks.contains(key)) {
        qDebug().noquote() << "📬 [BG-TASK] Duplicate call blocked for key=" + key;
        co_return;
    }
    // The key must be stored before the first co_await, or a second call arriving during the wait
    // would pass the check above.
    _pendingBackgroundTasks.append(key);
    QPointer<NotificationService> self(this);
    // The key is released by time, not by outcome: the same notification stays blocked for 30
    // seconds even if the request fails at once. The guarded pointer covers a service destroyed
    // before then.
    platform::Clock::current().singleShot(std::chrono::seconds(30), [self, key] {
        if (self) self->_pendingBackgroundTasks.removeAll(key);
    });
    const std::pair<QString, QString> request = postCreationRequest(payload);
    const QString mode = request.first;
    const QString prompt = request.second;
    // Read again without the default, because the prompt already has the idea wrapped in
    // instructions. The fallbacks after a failed request use this shorter text.
    const QString idea = json::firstText(payload, {"body", "message"});
    qDebug().noquote() << "📬 [BG-TASK] Launching background post creation";
    const std::optional<QString> uid = signedInUid();
    // This lambda captures the raw this pointer, so after any co_await it may be called only once
    // self has been checked.
    auto drawer = [this](const QString &query) {
        NotificationRoutes *r = routes();
        if (!r || !r->openDrawer || !r->openDrawer(query, {}, {})) navigateToJournal();
    };
    if (!uid) {
        qDebug().noquote() << "📬 [BG-TASK] No authenticated user, falling back to drawer";
        drawer(prompt);
        co_return;
    }
    auto identifying = actingIdentity(*uid, payload);
    const QString acting = co_await std::move(identifying);
    // The service may have been destroyed during the wait. The same check follows each later
    // co_await that leads back to members.
    if (!self) co_return;
    // The notification id is sent as the payload holds it; a generated "bg_" key serves only the
    // local duplicate check and is not sent.
    const Json body{{"prompt", toStd(prompt)},
                    {"source", "notification"},
                    {"notification_id", json::valueOf(payload, "notification_id")},
                    {"generation_mode", toStd(mode)}};
    try {
        ApiClient::Headers headers;
        headers.append({QByteArrayLiteral("user-id"), acting.toUtf8()});
        QCoro::Task<ApiClient::Response> sending =
            ApiClient::post(QStringLiteral("/api/ai-agent/background-task"), body, headers, std::chrono::seconds(10));
        const ApiClient::Response response = co_await std::move(sending);
        if (!self) co_return;
        // Only 202 means the task was accepted. Any other status, 200 included, goes to the
        // drawer.
        if (response.status == 202) {
            // Parsing without exceptions matters here: a throw on a malformed body would reach the
            // outer catch and open the drawer for a task the server has already accepted. The
            // answer is used only for the log.
            const Json answer = Json::parse(response.body.toStdString(), nullptr, false);
            qDebug().noquote() << "📬 [BG-TASK] ✅ Task accepted:" << json::text(answer, "conversation_id");
            // The new thread is the server's: the list reads it now rather than at its next refresh.
            if (NotificationRoutes *r = routes(); r && r->refreshThreads) {
                // The refresh has its own catch for the same reason: the post is already under
                // way, so a failed list update must not trigger the drawer, and the notice is
                // still shown.
                try {
                    co_await r->refreshThreads();
                } catch (const std::exception &e) {
                    qDebug().noquote() << "📬 [BG-TASK] Chat history force-refresh failed: " + QString::fromUtf8(e.what());
                }
                if (!self) co_return;
            }
            if (NotificationRoutes *r = routes(); r && r->showNotice)
                r->showNotice(QStringLiteral("Creating post ✨"),
                              QStringLiteral("Your post is being created. You'll be notified when it's ready."));
            co_return;
        }
        qDebug().noquote() << "📬 [BG-TASK] Server returned" << response.status << ", falling back to drawer";
        // This computer's agent makes the post: the chat opens with the idea.
        drawer(idea.isEmpty() ? kDefaultIdea : QStringLiteral("Create a post about: ") + idea);
    } catch (const std::exception &e) {
        qDebug().noquote() << "📬 [BG-TASK] Error:" << QString::fromUtf8(e.what()) << ", falling back to drawer";
        // The exception may surface after a wait, when the service is already gone, so self is
        // checked before the lambda touches it.
        if (self) drawer(idea.isEmpty() ? kDefaultIdea : QStringLiteral("Create a post about: ") + idea);
    }
}

// Finds the thread a generation came from and opens it. True means a thread was found and
// navigation has begun, not that it finished loading; false means nothing was opened and the
// choice is left to the caller.
QCoro::Task<bool> NotificationService::routeToOriginThread(Json payload) {
    QString thread = json::text(json::firstPresent(payload, {"conversationId", "conversation_id"})).trimmed();
    QPointer<NotificationService> self(this);
    if (thread.isEmpty()) {
        const QString generation = json::text(json::firstPresent(payload, {"execution_id", "executionId"})).trimmed();
        const std::optional<QString> uid = signedInUid();
        platform::cloud::CloudDb *db = AppCloud::db();
        // A slash in the generation id would add path segments and address a different document:
        // "a/b" would turn one document id into two segments. Such an id is skipped, as is the
        // lookup when nobody is signed in or there is no database.
        if (uid && db && !generation.isEmpty() && !generation.contains(QLatin1Char('/'))) {
            try {
                const platform::cloud::DocumentReference ref = db->doc(QStringLiteral("users/%1/generated_media/%2").arg(*uid, generation));
                auto reading = ref.get();
                // A failed read is logged and leaves the thread empty, as does a record without
                // conversation_id, so both end in false below.
                const auto snap = co_await std::move(reading);
                thread = snap.data().value(QStringLiteral("conversation_id")).toString().trimmed();
                if (!thread.isEmpty())
                    qDebug().noquote() << "📬 [NOTIFICATION] Recovered thread " + thread + " from the ledger for " + generation;
            } catch (const std::exception &e) {
                qDebug().noquote() << "📬 [NOTIFICATION] Ledger thread lookup failed for " + generation + ":" << QString::fromUtf8(e.what());
            }
        }
    }
    // The self check serves both paths, though only the ledger lookup can have suspended.
    if (thread.isEmpty() || !self) co_return false;
    qDebug().noquote() << "📬 [NOTIFICATION] Opening origin thread for generation:" << thread;
    navigateToAgentConversation(thread, payload);
    co_return true;
}

// ---- History entries

Json NotificationService::buildHistoryNotificationPayload(const Json &entry) {
    // Flattens a history entry into the shape of a notification payload. The additional_data
    // fields are copied first and the entry's own fields second, so the entry wins on a shared
    // key: type "a" inside and "b" outside gives "b".
    Json payload = Json::object();
    const Json *additional = json::object(json::member(entry, "additional_data"));
    if (additional)
        for (const auto &[key, value] : additional->items()) payload[key] = value;
    if (entry.is_object())
        for (const auto &[key, value] : entry.items()) payload[key] = value;
    // The interactive part is looked up again because a null in the entry has just overwritten the
    // value from additional_data. It is stored as text: an object is serialised, so {"a":1}
    // becomes the string "{"a":1}", while a string is kept and not encoded twice.
    const Json *interactive = json::present(entry, "interactive");
    if (!interactive && additional) interactive = json::present(*additional, "interactive");
    if (interactive) payload["interactive"] = interactive->is_string() ? *interactive : Json(interactive->dump());
    if (const Json *actions = json::array(json::member(entry, "actions"))) payload["actions"] = *actions;
    return payload;
}

// Reports the chosen action to the server, then carries it out by type. The report is not awaited,
// so the action does not depend on its success. An entry without a notification id is not
// reported, but its action still runs.
void NotificationService::triggerActionFromHistory(const Json &entry, const NotificationActionModel &action) {
    const Json payload = buildHistoryNotificationPayload(entry);
    const QString notificationId = json::text(payload, "notification_id");
    // Keeps absent or null fields apart from empty ones: a missing loop_id is passed as no value,
    // an empty one as empty text.
    auto opt = [&](const char *key) -> std::optional<QString> {
        if (!json::present(payload, key)) return std::nullopt;
        return json::text(payload, key);
    };
    if (!notificationId.isEmpty())
        platform::fireAndForget(reportActionToServer(action.id, notificationId, std::nullopt, opt("loop_id"), opt("question_id"),
                                                     labelForAction(payload, action.id), opt("conversationId")),
                                QStringLiteral("📬 [ACTION]"));
    switch (action.type) {
    case NotificationActionType::deeplink:
        // The order decides. A resolved link wins over everything, even for the id create_post;
        // then come create_post, a named route and open_chat. An action that matches none of these
        // is handled through processNotificationData.
        if (const auto link = action.linkFor(payload)) {
            Json copy = payload;
            copy["url"] = toStd(*link);
            navigateWhenReady(QStringLiteral("open_url"), copy);
        } else if (action.id == u"create_post") {
            if (isJournalNotification(payload)) navigateWhenReady(QStringLiteral("journal"), payload);
            else platform::fireAndForget(navigateToAgentChatForCreation(payload), QStringLiteral("📬 [BG-TASK]"));
        } else if (action.route && !action.route->isEmpty()) {
            navigateWhenReady(*action.route, payload);
        } else if (action.id == u"open_chat") {
            navigateToAgentChat(payload);
        } else {
            processNotificationData(payload);
        }
        break;
    case NotificationActionType::apiCall:
        if (action.submitEndpoint && !action.submitEndpoint->isEmpty())
            platform::fireAndForget(fireApiAction(*action.submitEndpoint, payload), QStringLiteral("📬 [ACTION]"));
        // Without an endpoint the answer lives in the server report above, and nothing else runs.
        break;
    case NotificationActionType::input:
        navigateToAgentChat(payload);
        break;
    case NotificationActionType::schedule:
        platform::fireAndForget(scheduleLocalReminder(payload, action.delayMinutes(60)), QStringLiteral("📬 [ACTION]"));
        break;
    case NotificationActionType::dismiss:
        break;
    }
}

// A finished song or picture takes the first branch even when it carries a thread id. An
// agent_ping is handed on only when it has no thread id and a non-blank device_approval_id;
// otherwise it follows the ordinary rule of thread first, seeded chat second.
void NotificationService::triggerOpenChatFromHistory(const Json &entry) {
    const Json payload = buildHistoryNotificationPayload(entry);
    // A finished song or picture opens where it was made, else its library, as the notification
    // itself did; a chat seeded with "it is in your library" would show nothing of it.
    const QString type = json::text(payload, "type").trimmed();
    if (type == u"music_ready" || type == u"image_ready") {
        handleNotificationType(type, payload);
        return;
    }
    const QString id = json::text(json::firstPresent(payload, {"conversationId", "conversation_id"})).trimmed();
    // An ask waiting on another computer opens its card, as the notification did; a chat seeded
    // with the ask's words could not answer it.
    if (type == u"agent_ping" && id.isEmpty() && !json::text(payload, "device_approval_id").trimmed().isEmpty()) {
        handleNotificationType(type, payload);
        return;
    }
    if (!id.isEmpty()) navigateToAgentConversation(id, payload);
    else navigateToAgentChat(payload);
}

// Builds a small new payload, so only these four fields reach navigateToAgentChatForCreation and
// other entry data is left behind.
void NotificationService::triggerCreatePostFromHistory(const Json &entry) {
    const Json payload = buildHistoryNotificationPayload(entry);
    QString body = json::text(entry, "body");
    // The title replaces the body only when the body is absent or null. An empty body stays empty,
    // and the default idea is used later.
    if (!json::present(entry, "body")) body = json::text(entry, "title");
    QString avatar = json::text(entry, "avatar_id");
    if (!json::present(entry, "avatar_id")) avatar = json::text(payload, "avatar_id");
    // The default "text" is not final: postCreationRequest can still raise it to image or video
    // from words in the body.
    QString mode = json::text(payload, "generation_mode");
    if (!json::present(payload, "generation_mode")) mode = QStringLiteral("text");
    const Json seed{{"body", toStd(body)},
                    {"notification_id", toStd(json::text(entry, "notification_id"))},
                    {"avatar_id", toStd(avatar)},
                    {"generation_mode", toStd(mode)}};
    platform::fireAndForget(navigateToAgentChatForCreation(seed), QStringLiteral("📬 [BG-TASK]"));
}

} // namespace qh
