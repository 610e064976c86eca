// What the notification routing reaches above its own layer.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QUrl>
#include "app/app_bindings.h"
#include "kit/agent/agent_dock_controller.h"
#include "kit/core/desktop_window_service.h"
#include "kit/notifications/desktop_notification_service.h"
#include "shell/shell_controller.h"
#include "features/loops/board/loops_controller.h"
#include "features/requests/device_ask_focus.h"
#include "features/agent_chat/controller/search_agent_controller.h"
#include "features/music/music_library_controller.h"
#include "features/avatar_chat/schat_bot_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/loops/loop_due_notifier.h"
#include "services/loops/loops_repository.h"
#include "services/notification/notification_routes.h"
#include "widgets/zq_toast.h"

namespace qh {

namespace {

std::optional<ZqDest> destinationNamed(const QString &name) {
    static const QHash<QString, ZqDest> table{
        {QStringLiteral("journal"), ZqDest::journal},     {QStringLiteral("agent"), ZqDest::agent},
        {QStringLiteral("music"), ZqDest::music},         {QStringLiteral("videoStudio"), ZqDest::videoStudio},
        {QStringLiteral("reminders"), ZqDest::reminders}, {QStringLiteral("notifications"), ZqDest::notifications},
        {QStringLiteral("approvals"), ZqDest::approvals}, {QStringLiteral("scheduler"), ZqDest::scheduler},
    };
    const auto it = table.constFind(name);
    if (it == table.cend()) return std::nullopt;
    return *it;
}

std::shared_ptr<SearchAgentController> agentChat() {
    return platform::Registry::instance().tryFind<SearchAgentController>();
}

// Due reminders through the desktop's notifications, only while a notification server answers.
class DesktopLoopDueNotifier final : public LoopDueNotifier {
public:
    bool canShow() const override {
        if (!DesktopNotificationService::instance().isReady()) return false;
        const QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() && bus.interface()
               && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    }
    QCoro::Task<> showLoopDue(QString body, QString loopId, QString title) override {
        co_await DesktopNotificationService::instance().showLoopDue(std::move(loopId), std::move(title), std::move(body));
    }
};

} // namespace

void AppBindings::bindNotificationRoutes() {
    platform::Registry &registry = platform::Registry::instance();
    if (registry.isRegistered<NotificationRoutes>()) return;
    NotificationRoutes r;
    r.go = [](const QString &name) {
        const std::optional<ZqDest> dest = destinationNamed(name);
        if (!dest || !platform::Registry::instance().isRegistered<DesktopShellController>()) return false;
        DesktopShellController::to().go(*dest);
        return true;
    };
    r.focusMusic = [](const QVariantMap &arguments) {
        platform::fireAndForget(MusicLibraryController::getOrCreate().handleNavigationArguments(arguments),
                                QStringLiteral("📬 [NAVIGATION]"));
    };
    r.surfaceWindow = [] {
        if (auto window = platform::Registry::instance().tryFind<DesktopWindowService>()) window->showFromAnywhere();
    };
    r.dataForToast = [](const QString &frameId) {
        return DesktopNotificationService::instance().dataForToast(frameId).value_or(Json::object());
    };
    r.loadConversation = [](QString conversationId, QString title) -> QCoro::Task<> {
        auto chat = agentChat();
        if (!chat) co_return;
        QCoro::Task<> loading = chat->loadConversation(conversationId, title);
        co_await std::move(loading);
    };
    r.seedAgentChat = [](const QString &text) {
        if (auto chat = agentChat()) chat->seedConversationWithInitialMessages(text, QString());
    };
    r.submitToAgentChat = [](const QString &text) {
        if (auto chat = agentChat()) chat->submit(text);
    };
    // The desktop's drawer is the agent destination: a query starts a new thread with it.
    r.openDrawer = [go = r.go](const QString &query, const QString &assistantText, const QString &conversationId) {
        if (!go(QStringLiteral("agent"))) return false;
        auto chat = agentChat();
        if (!chat) return true;
        if (!conversationId.isEmpty()) {
            chat->openConversation(conversationId);
            return true;
        }
        chat->startNewConversation();
        if (!assistantText.trimmed().isEmpty()) chat->seedConversationWithInitialMessages(assistantText.trimmed(), QString());
        if (!query.trimmed().isEmpty()) chat->submit(query.trimmed());
        return true;
    };
    r.openDeviceAsk = [go = r.go](const QString &askId) {
        if (!go(QStringLiteral("agent"))) return false;
        DeviceAskFocus::instance().open(askId);
        return true;
    };
    r.answerDeviceAsk = [](QString askId, bool approve) -> QCoro::Task<bool> {
        QCoro::Task<bool> deciding = BrowserApprovalService::decide(std::move(askId), approve);
        const bool stored = co_await std::move(deciding);
        co_return stored;
    };
    r.showNotice = [](const QString &title, const QString &text) {
        platform::fireAndForget(ZqToast::show(title + QStringLiteral(" — ") + text), QStringLiteral("[notify] notice"));
    };
    r.refreshThreads = []() -> QCoro::Task<> {
        if (auto chat = agentChat()) {
            co_await chat->loadChatHistory(true);
            co_return;
        }
        (void)co_await AgentChatStorageService::loadConversations(true, 10);
    };
    r.openUrl = [](const QString &link) { return QDesktopServices::openUrl(QUrl(link)); };
    r.markLoopDone = [](QString loopId) -> QCoro::Task<bool> {
        LoopsRepository repo;
        const LoopPtr card = co_await repo.fetchLoop(loopId);
        if (!card) co_return false;  // deleted elsewhere: nothing left to close
        co_return co_await repo.markDone(*card);
    };
    r.snoozeLoop = [](QString loopId, int minutes) -> QCoro::Task<bool> {
        LoopsRepository repo;
        const LoopPtr card = co_await repo.fetchLoop(loopId);
        if (!card) co_return false;
        co_return co_await repo.snooze(*card, std::chrono::minutes(minutes));
    };
    // A reminder with no card of its own becomes one, due at that clock time.
    r.createLoop = [](QString title, QString note, int minutesFromNow) -> QCoro::Task<bool> {
        LoopsRepository::NewCard card;
        card.due = platform::Timestamp::fromMicros(platform::now().micros()
                                                   + std::chrono::microseconds(std::chrono::minutes(minutesFromNow)).count());
        card.hasTime = true;
        card.text = title;
        card.note = note;
        card.origin = QStringLiteral("chat");
        LoopsRepository repo;
        const LoopPtr created = co_await repo.create(std::move(card));
        co_return created != nullptr;
    };
    r.prepareAvatarChat = [] {
        // Registered (not permanently) when missing; one already there is kept.
        platform::Registry::instance().obtain<SchatBotController>()->clearConversationState();
    };
    // The Activity page takes the target up when it opens, or at once when it is showing.
    r.focusApproval = [](const QString &eventId, const QString &loopId, const QString &reviewId) {
        platform::Registry::instance().obtain<LoopsController>()->focusApproval(eventId, loopId, reviewId);
    };
    r.reloadApprovals = []() -> QCoro::Task<std::optional<QList<std::pair<QString, QString>>>> {
        const std::shared_ptr<SearchAgentController> chat = agentChat();
        if (!chat) co_return std::nullopt;
        co_await chat->loadPendingActionRequired();
        QList<std::pair<QString, QString>> ids;
        for (const ActionRequiredItem &item : chat->pendingActionRequired()) ids.append({item.eventId, item.reviewId});
        co_return ids;
    };
    registry.put(std::make_shared<NotificationRoutes>(std::move(r)), {.permanent = true});
    registry.put<LoopDueNotifier>(std::make_shared<DesktopLoopDueNotifier>(), {.permanent = true});
    // Where the agent opens when no shell destination takes it.
    AgentDockController::ensureRegistered();
}

} // namespace qh
