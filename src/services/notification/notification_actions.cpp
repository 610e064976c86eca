// Responses to notifications: quick answers, buttons, replies, reminders and the server reports.
#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/notification/interactive_envelope.h"
#include "services/notification/notification_routes.h"
#include "services/notification/notification_service.h"

#include "services/notification/notification_reading.h"

namespace qh {

using namespace notification_reading;

namespace {

// Turns empty text into no value, because reportActionToServer tests some of its optionals with
// has_value. An empty loop id passed as a set optional would make isAnswerCarrying true and cause
// a failure notice for a tap that answered nothing.
std::optional<QString> nonEmpty(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// A tap can arrive while the app is still signing the person in: the first signed-in person
// within the limit.
QCoro::Task<std::optional<QString>> signedInUidWithin(std::chrono::milliseconds limit) {
    // The uid is read once before the loop, so a signed-in person costs no delay and a limit of
    // zero still gets one look. After that it polls every 100 ms: a limit of 5 seconds allows
    // about fifty looks before the result is returned empty.
    const std::int64_t until = platform::now().micros() + std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    std::optional<QString> uid = signedInUid();
    while (!uid && platform::now().micros() < until) {
        co_await platform::sleep(std::chrono::milliseconds(100));
        uid = signedInUid();
    }
    co_return uid;
}

} // namespace

// Splits a quick-answer button id into its action and the frame it answers, or gives nothing when
// the id is of another kind. "ans_2:n17" becomes "ans_2" and "n17"; "qr_yes" without a colon and
// "snooze:n17" without a listed prefix both give nothing, and handleNotificationTap then goes on
// to its other branches.
std::optional<std::pair<QString, QString>> NotificationService::splitQuickAnswer(const QString &identifier) {
    static const QStringList prefixes{QStringLiteral("qr_"),      QStringLiteral("react_"),  QStringLiteral("ans_"),
                                      QStringLiteral("day_"),     QStringLiteral("approve:"), QStringLiteral("reject:"),
                                      QStringLiteral("reply_input:")};
    if (!identifier.contains(QLatin1Char(':'))) return std::nullopt;
    bool quick = false;
    for (const QString &p : prefixes) quick = quick || identifier.startsWith(p);
    if (!quick) return std::nullopt;
    // Only the first colon separates, so a frame id may hold colons itself: "approve:a:9" gives
    // "approve" and "a:9".
    const qsizetype colon = identifier.indexOf(QLatin1Char(':'));
    return std::make_pair(identifier.left(colon), identifier.mid(colon + 1));
}

// Decides whether a lost report must be shown to the person. Opening and dismissing come first and
// are not answers even when a loop id is present. Otherwise a loop id or typed text is enough, so
// "snooze" on a loop counts, while "react_love" with neither is dropped with only a log line.
bool NotificationService::isAnswerCarrying(const QString &action, bool hasLoopId, bool hasText) {
    if (action == u"opened" || action == u"dismiss") return false;
    return hasLoopId || hasText || action.startsWith(u"ans_") || action.startsWith(u"qr_") || action.startsWith(u"day_") ||
           action == u"approve" || action == u"reject";
}

// Finds the words shown on the button, to send along with its id. The "action_labels" map wins
// over the envelope's own action. The label is only an extra for the report, so any exception here
// ends in no label instead of stopping the report.
std::optional<QString> NotificationService::labelForAction(const Json &data, const QString &actionId) {
    try {
        Json labels = json::valueOf(data, "action_labels");
        // The map may arrive as JSON text inside a string. Parsing runs with exceptions off, so
        // malformed text becomes a discarded value, fails the is_object test below and leaves the
        // envelope to be asked.
        if (labels.is_string()) labels = Json::parse(labels.get<std::string>(), nullptr, false);
        if (labels.is_object())
            if (const Json *v = json::member(labels, actionId.toStdString()); v && v->is_string()) return json::string(v);
        if (const auto envelope = InteractiveEnvelope::fromFcmData(data))
            if (const NotificationActionModel *a = envelope->action(actionId)) return a->label;
    } catch (...) {
    }
    return std::nullopt;
}

// Turns an endpoint from a notification into a URL on the product server, or gives nothing.
// Scheme, host, port and base path must all match the base, because fireApiAction posts to
// whatever passes here. A base without a host refuses everything.
std::optional<QUrl> NotificationService::resolveApiEndpoint(const QString &endpoint, const QString &base) {
    const QUrl server(base, QUrl::StrictMode);
    if (!server.isValid() || server.host().isEmpty()) return std::nullopt;
    QString basePath = server.path();
    // The trailing slash makes the later prefix test stop at a segment border: with a base path of
    // "/api", "/api/x" passes and "/api2/x" does not.
    if (!basePath.endsWith(QLatin1Char('/'))) basePath += QLatin1Char('/');
    QUrl target;
    if (endpoint.startsWith(u"http", Qt::CaseInsensitive)) {
        target = QUrl(endpoint, QUrl::StrictMode);
    } else {
        // The endpoint is glued straight onto the base below, so it has to start a new path;
        // without the slash it would lengthen the base's host name or last segment.
        if (!endpoint.startsWith(QLatin1Char('/'))) return std::nullopt;
        target = QUrl(base + endpoint, QUrl::StrictMode);
    }
    // A user name or password inside the address is refused even when the host matches.
    if (!target.isValid() || !target.userInfo().isEmpty()) return std::nullopt;
    // Scheme and host compare without regard to case. A missing port counts as the scheme's
    // default, so an https address with port 443 written out equals one without a port.
    if (target.scheme().toLower() != server.scheme().toLower() || target.host().toLower() != server.host().toLower() ||
        target.port(server.scheme() == u"https" ? 443 : 80) != server.port(server.scheme() == u"https" ? 443 : 80))
        return std::nullopt;
    // Dot segments must not climb out of the server's base.
    const QString path = QUrl(target).adjusted(QUrl::NormalizePathSegments).path();
    // The slash added to the path lets an endpoint equal to the base itself pass: "/api" is
    // compared as "/api/".
    if (path.contains(u"/../") || path.endsWith(u"/..") || !(path + QLatin1Char('/')).startsWith(basePath)) return std::nullopt;
    target.setPath(path);
    return target;
}

// Removes one leading symbol and the spaces after it, so that a reminder made from a reminder does
// not keep the old mark: "🔔 Water the plants" becomes "Water the plants". The pattern is anchored,
// so symbols later in the title stay.
QString NotificationService::reminderTitle(const QString &title) {
    static const QRegularExpression lead(QStringLiteral("^(?:⏰|🔔|▶|\\x{FE0F})\\s*"));
    QString out = title;
    return out.remove(lead);
}

// Sorts a tap by its button id, and the order of the tests matters. Loop buttons and quick answers
// are finished first and return without the window being raised, except for a reply button that
// had no field. What remains raises the window and then runs as a body tap, an envelope action or
// a well-known action.
void NotificationService::handleNotificationTap(const platform::DesktopNotifier::Response &response) {
    QString identifier = response.actionId;
    // An id that begins with a brace is JSON and not an action name; clearing it makes the tap
    // count as one on the body.
    if (identifier.trimmed().startsWith(QLatin1Char('{'))) identifier.clear();
    const QString kind = identifier.isEmpty() ? QStringLiteral("body") : QStringLiteral("action");
    qDebug().noquote() << "📬 [NOTIFICATION] tap received: type=" + kind + " actionId=" + identifier;
    tapLog(QStringLiteral("tap type=%1 action=%2").arg(kind, identifier.isEmpty() ? QStringLiteral("(body)") : identifier));
    const QString typed = response.input.trimmed();

    if (identifier.startsWith(u"loop_") && identifier.contains(QLatin1Char(':'))) {
        platform::fireAndForget(handleLoopToastAction(identifier), QStringLiteral("📬 [ACTION]"));
        return;
    }
    if (const auto quick = splitQuickAnswer(identifier)) {
        const auto &[action, frameId] = *quick;
        NotificationRoutes *r = routes();
        // A quick answer carries only a frame id, so the data behind the buttons is fetched
        // through the route hook. Without the hook, or when it returns something other than an
        // object, an empty object lets the lookups below run and the answer is still reported,
        // without its loop, question or label.
        Json data = r && r->dataForToast ? r->dataForToast(frameId) : Json::object();
        if (!data.is_object()) data = Json::object();
        // An empty reply is never reported as an answer. With a reply field present the tap simply
        // ends here.
        if (action == u"reply_input" && typed.isEmpty()) {
            // A server without a reply field shows a plain button: it opens the thread instead.
            if (response.replyWithoutField) {
                if (r && r->surfaceWindow) r->surfaceWindow();
                handleTap(data.empty() ? response.payload : data);
            }
            return;
        }
        // A device ask's Allow and Deny answer the ask itself; the report keeps the history.
        if (const QString askId = json::text(data, "device_approval_id").trimmed();
            !askId.isEmpty() && (action == DeviceAskAllow || action == DeviceAskDeny) && r && r->answerDeviceAsk)
            platform::fireAndForget(r->answerDeviceAsk(askId, action == DeviceAskAllow), QStringLiteral("📬 [ACTION] device ask"));
        // Text goes along only for "reply_input"; for the other quick answers whatever was typed
        // is left out. The report runs on its own, so this handler returns before the server has
        // replied.
        platform::fireAndForget(reportActionToServer(action, frameId, action == u"reply_input" ? nonEmpty(typed) : std::nullopt,
                                                     nonEmpty(json::text(data, "loop_id")), nonEmpty(json::text(data, "question_id")),
                                                     labelForAction(data, action), nonEmpty(json::text(data, "conversationId"))),
                                QStringLiteral("📬 [ACTION]"));
        return;
    }
    // Raising the window is a convenience: a failure is logged and the tap is still carried out.
    if (NotificationRoutes *r = routes(); r && r->surfaceWindow) {
        try {
            r->surfaceWindow();
        } catch (const std::exception &e) {
            qDebug().noquote() << "[desktop-notify] surfacing window failed:" << QString::fromUtf8(e.what());
        }
    }
    const Json &payload = response.payload;
    if (!payload.is_object()) {
        qDebug().noquote() << "📬 [NOTIFICATION] Failed to parse tap payload: not a JSON object";
        return;
    }
    const QString notificationId = json::string(payload, "notification_id");
    // A desktop button carries "<action id>:<notification id>" so that two notifications'
    // buttons stay apart; the action itself is the part before.
    if (!notificationId.isEmpty() && identifier.endsWith(QLatin1Char(':') + notificationId))
        identifier.chop(notificationId.size() + 1);
    // Tested again after the cut, since an id made of nothing but the suffix is now empty and is
    // handled as a body tap.
    if (identifier.isEmpty()) {
        if (!notificationId.isEmpty())
            platform::fireAndForget(reportActionToServer(QStringLiteral("opened"), notificationId), QStringLiteral("📬 [ACTION]"));
        processNotificationPayload(QString::fromStdString(payload.dump()));
        return;
    }
    qDebug().noquote() << "📬 [NOTIFICATION] Action button tapped:" << identifier;
    // The report goes out before the action is looked up, so it is sent for unknown buttons too.
    // The branches below rely on this: "dismiss" and the reactions do nothing more, and
    // handleInlineReply skips replies that the report has already carried.
    if (json::present(payload, "notification_id"))
        platform::fireAndForget(reportActionToServer(identifier, json::text(payload, "notification_id"), nonEmpty(typed),
                                                     nonEmpty(json::text(payload, "loop_id")),
                                                     nonEmpty(json::text(payload, "question_id")), labelForAction(payload, identifier),
                                                     nonEmpty(json::text(payload, "conversationId"))),
                                QStringLiteral("📬 [ACTION]"));
    const auto envelope = InteractiveEnvelope::fromFcmData(payload);
    const NotificationActionModel *action = envelope ? envelope->action(identifier) : nullptr;
    // No envelope, or one that does not list this button: the id alone decides what happens.
    if (!action) {
        handleWellKnownAction(identifier, payload, typed);
        return;
    }
    switch (action->type) {
    case NotificationActionType::deeplink:
        // The first destination found wins: a link, then post creation, then the action's route,
        // and last the same handling as a tap on the body. The link is written into a copy under
        // "url", so the payload's own value is replaced only for this navigation.
        if (const auto link = action->linkFor(payload)) {
            Json copy = payload;
            copy["url"] = toStd(*link);
            navigateWhenReady(QStringLiteral("open_url"), copy);
        } else if (identifier == u"create_post") {
            if (isJournalNotification(payload)) navigateWhenReady(QStringLiteral("journal"), payload);
            else platform::fireAndForget(navigateToAgentChatForCreation(payload), QStringLiteral("📬 [BG-TASK]"));
        } else if (action->route) {
            navigateWhenReady(*action->route, payload);
        } else {
            processNotificationPayload(QString::fromStdString(payload.dump()));
        }
        break;
    case NotificationActionType::apiCall:
        if (action->submitEndpoint) platform::fireAndForget(fireApiAction(*action->submitEndpoint, payload), QStringLiteral("📬 [ACTION]"));
        break;
    case NotificationActionType::input:
        if (!typed.isEmpty()) handleInlineReply(payload, typed);
        break;
    case NotificationActionType::schedule:
        // Sixty minutes applies when the action's schedule names no delay of its own.
        platform::fireAndForget(scheduleLocalReminder(payload, action->delayMinutes(60)), QStringLiteral("📬 [ACTION]"));
        break;
    case NotificationActionType::dismiss:
        break;
    }
}

// Handles button ids that have a fixed meaning when the envelope gives none. Ids that match
// nothing behave like a tap on the notification's body.
void NotificationService::handleWellKnownAction(const QString &id, const Json &payload, const QString &typed) {
    if (id == u"reply_input") {
        if (!typed.isEmpty()) handleInlineReply(payload, typed);
    } else if (id == u"create_post") {
        executeOrDeferCreatePost(payload);
    } else if (id == u"open_chat") {
        // The payload's route is followed only when it leads to post approvals; any other route,
        // or none, opens the agent chat.
        const QString route = firstNonEmptyString(payload, {"route", "deep_link", "deepLink"}).value_or(QString());
        navigateWhenReady(routeOpensPostApprovals(route) ? route : QStringLiteral("agent_chat"), payload);
    } else if (id == u"open_journal") {
        navigateWhenReady(QStringLiteral("journal"), payload);
    } else if (id == u"preview") {
        navigateWhenReady(QStringLiteral("queue_review"), payload);
    } else if (id == u"approve") {
        handleApprovalAction(payload);
    } else if (id == u"reject" || id == u"review_drafts") {
        navigateWhenReady(QStringLiteral("approvals"), payload);
    } else if (id == u"snooze") {
        platform::fireAndForget(scheduleLocalReminder(payload, 60), QStringLiteral("📬 [ACTION]"));
    } else if (id == u"open_music") {
        navigateWhenReady(QStringLiteral("music_library"), payload);
    } else if (id == u"react_love" || id == u"react_miss" || id == u"dismiss") {
    } else {
        processNotificationPayload(QString::fromStdString(payload.dump()));
    }
}

// Approves from the notification itself, except for a scene list, which is opened for review
// instead. Without a notification id there is nothing to name to the server, and the tap ends.
void NotificationService::handleApprovalAction(const Json &payload) {
    if (json::present(payload, "sceneListId")) {
        handleDeepLinkRoute(QStringLiteral("queue_review"), payload);
        return;
    }
    if (!json::present(payload, "notification_id")) return;
    const std::optional<QString> uid = signedInUid();
    // A missing person becomes a null "user_id", but fireApiAction checks the sign-in again and
    // sends nothing in that case.
    const Json body{{"notification_id", json::valueOf(payload, "notification_id")},
                    {"action", "approve"},
                    {"user_id", uid ? Json(toStd(*uid)) : Json()}};
    platform::fireAndForget(fireApiAction(QStringLiteral("/api/v1/notifications/reviews/action"), body), QStringLiteral("📬 [ACTION]"));
}

// Starts post creation now, or keeps it for later when startup navigation is unfinished or nobody
// is signed in. Journal notifications take the journal route and are not stored here.
void NotificationService::executeOrDeferCreatePost(const Json &payload) {
    if (isJournalNotification(payload)) {
        navigateWhenReady(QStringLiteral("journal"), payload);
        return;
    }
    if (_startupNavigationComplete && signedInUid()) {
        platform::fireAndForget(navigateToAgentChatForCreation(payload), QStringLiteral("📬 [BG-TASK]"));
        return;
    }
    qDebug().noquote() << "📬 [iOS] Deferring create_post until startup completes";
    Json copy = payload;
    // The marker records which route the stored payload is for. There is a single pending slot, so
    // a later deferral replaces an earlier one.
    copy["_deepLinkRoute"] = "create_post";
    _pending = copy;
}

// Delivers a typed reply inside the app, but only when the server has not dealt with it already.
// The three early returns prevent the same words from being posted twice.
void NotificationService::handleInlineReply(const Json &payload, const QString &text) {
    // The length only: the reply is the person's own words.
    qDebug().noquote() << "📬 [ACTION] Inline reply of" << text.size() << "characters";
    if (!json::text(payload, "loop_id").isEmpty()) {
        qDebug().noquote() << "📬 [ACTION] answer belongs to a parked run — already reported";
        return;
    }
    const QString conversationId = json::text(payload, "conversationId");
    if (conversationId == u"c_legacy_chat_companion") {
        qDebug().noquote() << "📬 [ACTION] companion reply — already threaded by the server";
        return;
    }
    if (json::string(payload, "kind") == u"agent_reply") {
        qDebug().noquote() << "📬 [ACTION] watch reply — routed into its thread by the server";
        return;
    }
    if (!conversationId.isEmpty()) {
        navigateToAgentConversation(conversationId, payload);
        QPointer<NotificationService> self(this);
        // The conversation page gets 700 ms to open before the text is submitted to it. The
        // service may be gone by then, so the timer holds a guarded pointer and looks up the
        // routes only when it fires.
        platform::Clock::current().singleShot(std::chrono::milliseconds(700), [self, text] {
            NotificationRoutes *r = self ? self->routes() : nullptr;
            if (!r || !r->submitToAgentChat) return;
            try {
                r->submitToAgentChat(text);
            } catch (const std::exception &e) {
                qDebug().noquote() << "📬 [ACTION] Inline reply submit failed:" << QString::fromUtf8(e.what());
            }
        });
        return;
    }
    // Without a conversation the reply opens the drawer, with the notification's own text as the
    // seed so that the words keep their context.
    const QString seed = json::firstText(payload, {"body", "message"});
    if (NotificationRoutes *r = routes(); r && r->openDrawer) r->openDrawer(text, seed, {});
}

// Sends one tap to the server and hands any failure to failedReport. The parameters are taken by
// value because callers pass temporaries and start this without waiting; references would dangle
// at the first suspension.
QCoro::Task<> NotificationService::reportActionToServer(QString action, QString notificationId, std::optional<QString> inputText,
                                                        std::optional<QString> loopId, std::optional<QString> questionId,
                                                        std::optional<QString> actionLabel,
                                                        std::optional<QString> conversationId) {
    const bool answerCarrying = isAnswerCarrying(action, loopId.has_value(), inputText.has_value());
    QPointer<NotificationService> self(this);
    auto waiting = signedInUidWithin(std::chrono::seconds(5));
    const std::optional<QString> uid = co_await std::move(waiting);
    // The wait can last seconds, and failedReport is a member, so the service must still exist
    // before going on.
    if (!self) co_return;
    if (!uid) {
        qDebug().noquote() << "📬 [ACTION] not reported — no signed-in user (" + action + ")";
        QCoro::Task<> failing = failedReport(action, notificationId, QStringLiteral("no signed-in user"), QString(), answerCarrying,
                                             conversationId, loopId);
        co_await std::move(failing);
        co_return;
    }
    // The three ids are always sent. Optional fields are added only when they hold something, so
    // the server sees a missing key and not an empty one.
    Json body{{"notification_id", toStd(notificationId)}, {"action_id", toStd(action)}, {"user_id", toStd(*uid)}};
    if (inputText) body["input_text"] = toStd(*inputText);
    if (loopId && !loopId->isEmpty()) body["loop_id"] = toStd(*loopId);
    if (questionId && !questionId->isEmpty()) body["question_id"] = toStd(*questionId);
    if (actionLabel && !actionLabel->isEmpty()) body["action_label"] = toStd(*actionLabel);
    QString reason;
    QString detail;
    try {
        QCoro::Task<ApiClient::Response> sending =
            ApiClient::post(QStringLiteral("/api/v1/notifications/action"), body, ApiClient::Headers(), std::chrono::seconds(10));
        const ApiClient::Response response = co_await std::move(sending);
        tapLog(QStringLiteral("report action=%1 notification=%2 -> HTTP %3").arg(action, notificationId).arg(response.status));
        if (response.status >= 200 && response.status < 300) {
            qDebug().noquote() << "📬 [ACTION] Reported action " + action + " for " + notificationId;
            co_return;
        }
        // An error body need not be JSON. Parsing without exceptions leaves the detail empty in
        // that case, and the status alone becomes the reason.
        const Json answer = Json::parse(response.body.toStdString(), nullptr, false);
        if (answer.is_object()) detail = json::string(answer, "detail").trimmed();
        reason = QStringLiteral("HTTP %1").arg(response.status);
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
        tapLog(QStringLiteral("report action=%1 notification=%2 -> error %3").arg(action, notificationId, reason));
    }
    if (!self) co_return;
    QCoro::Task<> failing = failedReport(action, notificationId, reason, detail, answerCarrying, conversationId, loopId);
    co_await std::move(failing);
}

// Logs every failure but tells the person only when an answer was lost. For example, "approve" on
// "approval_7" with the server detail "Expired" shows "Expired" under the title "Couldn't send
// your answer", with a route to the approvals.
QCoro::Task<> NotificationService::failedReport(QString action, QString id, QString reason, QString detail, bool answerCarrying,
                                                std::optional<QString> conversationId, std::optional<QString> loopId) {
    qDebug().noquote() << "📬 [ACTION] answer " + action + " for " + id + " NOT delivered: " + reason;
    if (!answerCarrying) co_return;
    std::optional<QString> route;
    if (id.startsWith(u"approval_")) route = QStringLiteral("approvals");
    showTurnCompletedLocally(detail.isEmpty() ? QStringLiteral("Tap to open it and answer again.") : detail,
                             conversationId.value_or(QString()), QStringLiteral("Couldn't send your answer"), loopId, route);
    co_return;
}

// Posts a body to an endpoint named by a notification or by handleApprovalAction. The result is
// true only for a successful response; a signed-out person, a refused endpoint and an exception
// all give false.
QCoro::Task<bool> NotificationService::fireApiAction(QString endpoint, Json body) {
    if (!signedInUid()) co_return false;
    const std::optional<QUrl> url = resolveApiEndpoint(endpoint, ApiClient::baseUrl());
    if (!url) {
        // Never the token to an address that is not the product server's.
        qDebug().noquote() << "📬 [ACTION] Error firing API action: refused an endpoint outside the product server";
        co_return false;
    }
    try {
        QString path = url->path(QUrl::FullyEncoded);
        if (url->hasQuery()) path += QLatin1Char('?') + url->query(QUrl::FullyEncoded);
        const QString basePath = QUrl(ApiClient::baseUrl()).path();
        // ApiClient gets the path without the base's own path. With base path "/v2" or "/v2/",
        // three characters are dropped either way, so "/v2/x" becomes "/x" and keeps its leading
        // slash.
        const QString relative = path.mid(basePath.endsWith(QLatin1Char('/')) ? basePath.size() - 1 : basePath.size());
        QCoro::Task<ApiClient::Response> sending = ApiClient::post(relative, body, ApiClient::Headers(), std::chrono::seconds(10));
        const ApiClient::Response response = co_await std::move(sending);
        qDebug().noquote() << "📬 [ACTION] API call to " + url->path() + " completed" << response.status;
        co_return response.isSuccess();
    } catch (const std::exception &e) {
        qDebug().noquote() << "📬 [ACTION] Error firing API action:" << QString::fromUtf8(e.what());
    }
    co_return false;
}

// Snoozes the loop the notification belongs to, or creates a new one when there is no loop, no
// snooze hook, or the snooze returned false. An exception from the snooze goes to the handler
// below and creates nothing.
QCoro::Task<> NotificationService::scheduleLocalReminder(Json payload, int minutes) {
    QString title = json::text(payload, "title").trimmed();
    if (title.isEmpty()) title = QStringLiteral("Reminder");
    const QString body = json::text(payload, "body");
    NotificationRoutes *r = routes();
    try {
        const QString loopId = json::text(payload, "loop_id");
        if (!loopId.isEmpty() && r && r->snoozeLoop) {
            QCoro::Task<bool> snoozing = r->snoozeLoop(loopId, minutes);
            const bool snoozed = co_await std::move(snoozing);
            if (snoozed) {
                qDebug().noquote() << "📬 [ACTION] Snoozed loop " + loopId + " by " + QString::number(minutes) + " min";
                co_return;
            }
            // The routes are fetched again because they may have changed while the snooze was
            // awaited.
            r = routes();
        }
        // Thrown only to reach the handler below, so a missing hook ends as a log line like any
        // other failure.
        if (!r || !r->createLoop) throw std::runtime_error("activity cards are not available");
        QCoro::Task<bool> creating = r->createLoop(reminderTitle(title), body, minutes);
        const bool created = co_await std::move(creating);
        if (created) qDebug().noquote() << "📬 [ACTION] Created a loop for +" + QString::number(minutes) + " min";
    } catch (const std::exception &e) {
        qDebug().noquote() << "📬 [ACTION] Error scheduling reminder:" << QString::fromUtf8(e.what());
    }
}

// Carries out the Done and Snooze buttons of a loop's toast. The caller has checked for the colon:
// "loop_done:L5" gives "loop_done" and "L5". An empty loop id, a signed-out person, an unknown
// action or a missing hook all end without effect.
QCoro::Task<> NotificationService::handleLoopToastAction(QString identifier) {
    const qsizetype colon = identifier.indexOf(QLatin1Char(':'));
    const QString action = identifier.left(colon);
    const QString loopId = identifier.mid(colon + 1);
    if (loopId.isEmpty() || !signedInUid()) co_return;
    NotificationRoutes *r = routes();
    try {
        if (action == u"loop_done" && r && r->markLoopDone) {
            QCoro::Task<bool> marking = r->markLoopDone(loopId);
            const bool done = co_await std::move(marking);
            if (done) qDebug().noquote() << "📬 [ACTION] Loop " + loopId + " marked done from the toast";
        } else if (action == u"loop_snooze" && r && r->snoozeLoop) {
            QCoro::Task<bool> snoozing = r->snoozeLoop(loopId, 60);
            const bool snoozed = co_await std::move(snoozing);
            if (snoozed) qDebug().noquote() << "📬 [ACTION] Loop " + loopId + " snoozed an hour from the toast";
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "📬 [ACTION] Loop toast action failed:" << QString::fromUtf8(e.what());
    }
}

} // namespace qh
