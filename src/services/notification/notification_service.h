#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <stdexcept>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/os/desktop_notifier.h"
#include "platform/time/clock.h"
#include "services/notification/bounded_ordered_map.h"

namespace qh {

struct NotificationActionModel;
struct NotificationRoutes;
class AvatarSwitchDialogModel;

// Why an avatar switch from a notification could not be made; the dialog prints it and closes.
class AvatarSwitchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Owns notifications on the application side: the categories and their buttons, every
// response to a notification (body, button, typed reply), the routing of a payload to a
// screen, the reports of what the person did to the product server, and the hand-over of
// history entries. Navigation waits for the start-up to show its first screen. One per
// process: the registered instance, else a permanent default.
class NotificationService : public QObject {
    Q_OBJECT
public:
    explicit NotificationService(QObject *parent = nullptr);
    ~NotificationService() override;

    static NotificationService &instance();

    // ---- Start-up
    // The seven categories, in order, as the executable's table takes them.
    struct Category {
        QString id;
        QList<platform::DesktopNotifier::Action> actions;
    };
    static QList<Category> categories();
    // Registers the categories and the one response handler. Failures are printed.
    QCoro::Task<> initialize();
    // Always false here: no platform hands over a cold-start tap on the desktop.
    QCoro::Task<bool> checkIOSPendingColdStartTap();
    void markStartupNavigationComplete() { _startupNavigationComplete = true; }
    bool isStartupNavigationComplete() const { return _startupNavigationComplete; }
    bool hasPendingNavigation() const { return _pending.has_value(); }
    // Tries now, then every 150 ms, 12 attempts in all, to route the stored navigation.
    void checkPendingNavigationWithRetry();
    // Runs the stored navigation; false when none was stored.
    bool checkAndExecutePendingNavigation();
    // At sign-out and account deletion: this computer's device record and topic go, then its
    // push token. Failures are printed; the sign-out goes on.
    static QCoro::Task<> cleanupUserTokens();
    static QCoro::Task<> unsubscribeFromTopic(QString topic);
    // The server asks where the person is: the stored position, when there is one, goes back
    // as a "probe_response" context event. Failures are printed; nothing is shown.
    static QCoro::Task<> handleContextProbe();
    static bool isContextProbe(const Json &data);

    // ---- Responses and payloads
    // Every response to a notification shown through the local notifier.
    void handleNotificationTap(const platform::DesktopNotifier::Response &response);
    // A notification opened with this payload (as a body click).
    void handleTap(const Json &payload);
    void processNotificationPayload(const QString &payloadText);
    void processNotificationData(const Json &data);
    void handleDeepLinkRoute(const QString &route, const Json &payload);
    // Opens the route now, or stores it until start-up is complete.
    void navigateWhenReady(const QString &route, const Json &payload);

    // Pure rules, one place each.
    static std::optional<QString> notificationTypeFromData(const Json &data);
    static bool isJournalNotification(const Json &data);
    static bool routeOpensPostApprovals(const QString &route);
    static bool payloadIndicatesPostApprovals(const Json &data);
    static std::optional<QString> firstNonEmptyString(const Json &data, std::initializer_list<std::string_view> keys);
    static bool isAnswerCarrying(const QString &action, bool hasLoopId, bool hasText);
    // "action:notification id" of a desktop quick answer, split; none for other identifiers.
    static std::optional<std::pair<QString, QString>> splitQuickAnswer(const QString &identifier);
    // The buttons of a device ask's notification, as the server numbers the options it was
    // sent with ("Allow", then "Deny").
    static inline const QString DeviceAskAllow = QStringLiteral("ans_1");
    static inline const QString DeviceAskDeny = QStringLiteral("ans_2");
    static std::optional<QString> labelForAction(const Json &data, const QString &actionId);
    // The address a button's endpoint may be posted to: a path under the product server's
    // base, or a full address on its scheme, host and port; none for anything else.
    static std::optional<QUrl> resolveApiEndpoint(const QString &endpoint, const QString &base);
    // The title of a reminder card: one leading alarm, bell or play sign dropped.
    static QString reminderTitle(const QString &title);

    // ---- Server side
    QCoro::Task<> reportActionToServer(QString action, QString notificationId, std::optional<QString> inputText = {},
                                       std::optional<QString> loopId = {}, std::optional<QString> questionId = {},
                                       std::optional<QString> actionLabel = {}, std::optional<QString> conversationId = {});
    // False when refused or failed (printed).
    QCoro::Task<bool> fireApiAction(QString endpoint, Json body);
    QCoro::Task<> scheduleLocalReminder(Json payload, int minutes);

    // The activity board (on the desktop its destination in the shell), no item focused.
    void openActivityBoard();

    // ---- Agent conversations
    static void openAgent();
    QCoro::Task<> openAgentConversation(QString conversationId, QString title = {});
    void navigateToAgentConversation(const QString &conversationId, const Json &payload);
    void navigateToAgentChat(const Json &payload, const QString &conversationId = {});
    QCoro::Task<> navigateToAgentChatForCreation(Json payload);
    // The "user-id" of a post made for the person: the home's combined id, else the payload's
    // avatar, else the current avatar, joined to the person's id; the bare id with no avatar.
    static QCoro::Task<QString> actingIdentity(QString uid, Json payload);
    // Post idea → (mode, prompt), as sent to the server.
    static std::pair<QString, QString> postCreationRequest(const Json &payload);
    QCoro::Task<bool> routeToOriginThread(Json payload);

    // ---- Avatar conversations
    // Opens the avatar conversation, first offering to switch to the avatar of the person's
    // that took part in it when that is not the current one.
    QCoro::Task<> navigateToAvatarChat(std::optional<QString> conversationId);
    // The switch dialog over the current screen; without one, tried again 300 ms later, then
    // 600, 900, 1200 and 1500 ms; after the fifth try the conversation opens without asking.
    void showAvatarSwitchDialog(const QString &conversationId, const QString &otherName, const QString &avatarId,
                                const QString &imageUrl, const QString &avatarName, int retryCount = 0);
    // Makes the avatar current, closes the dialog and opens the conversation. Throws
    // AvatarSwitchError when the switch cannot be made.
    QCoro::Task<> switchAvatarAndNavigate(QPointer<AvatarSwitchDialogModel> dialog, QString conversationId, QString avatarId);
    // Clears the avatar chat's previous conversation and opens this one on top.
    void performAvatarChatNavigation(const QString &conversationId);
    // The person's current avatar ("id", "name", …): the home controller's, else the user
    // document's "currentAvatar"; none when neither has one.
    static QCoro::Task<std::optional<Json>> resolveCurrentAvatar(QString uid);

    // A finished agent turn the person did not watch: one notification per thread (a newer
    // one replaces it). Failures are logged.
    static void showTurnCompletedLocally(const QString &body, const QString &conversationId, const QString &title,
                                         const std::optional<QString> &loopId = std::nullopt,
                                         const std::optional<QString> &route = std::nullopt);
    static Json turnCompletedPayload(const QString &conversationId, const std::optional<QString> &loopId,
                                     const std::optional<QString> &route);
    // The one-at-a-time hash of the thread id, low 30 bits: the same thread, the same key.
    static quint32 turnNotificationKey(const QString &conversationId);
    // Where local notifications go; the desktop's notification server unless set.
    void setLocalNotifier(platform::DesktopNotifier *notifier);
    platform::DesktopNotifier &localNotifier();

    // ---- History entries
    static Json buildHistoryNotificationPayload(const Json &entry);
    void triggerActionFromHistory(const Json &entry, const NotificationActionModel &action);
    void triggerOpenChatFromHistory(const Json &entry);
    void triggerCreatePostFromHistory(const Json &entry);

    // The tap log's file (for tests and support).
    static QString tapLogPath();
    static void tapLog(const QString &message);

protected:
    virtual void openAgentNow();

private:
    void attempt(int number, int generation);
    bool isDuplicateTap(const Json &data);
    void trackNotificationClick(const Json &data);
    void handleNotificationType(const QString &type, const Json &data);
    // The avatar conversation named by the payload's "conversationId".
    void openAvatarConversation(const Json &payload);
    void handleWellKnownAction(const QString &actionId, const Json &payload, const QString &typed);
    void handleApprovalAction(const Json &payload);
    void executeOrDeferCreatePost(const Json &payload);
    void handleInlineReply(const Json &payload, const QString &text);
    QCoro::Task<> handleLoopToastAction(QString identifier);
    QCoro::Task<> failedReport(QString action, QString id, QString reason, QString detail, bool answerCarrying,
                               std::optional<QString> conversationId, std::optional<QString> loopId);
    bool routeOnDesktop(const QString &destination);
    void navigateToJournal();
    void navigateToApprovals(const Json &payload);
    // Up to four reloads of the pending approvals, 250, 500 and 750 ms apart, until the tapped one is there.
    QCoro::Task<> preloadApprovals(QString eventId, QString reviewId);
    void navigateToActivity();
    void navigateToMusicLibrary(const Json &payload);
    void openUrlRoute(const Json &payload);
    // A story's conversation on its story screen; the journal without a character or scene id.
    void openStoryConversation(bool character, const QString &conversationId, const QString &storyId);
    NotificationRoutes *routes() const;

    bool _startupNavigationComplete = false;
    std::optional<Json> _pending;
    int _generation = 0;
    platform::TimerHandle _retry;
    platform::DesktopNotifier *_localNotifier = nullptr;
    BoundedOrderedSet _processedTapIds{100};
    QStringList _pendingBackgroundTasks;
};

} // namespace qh
