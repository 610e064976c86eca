/*
 * Shows the search agent in a sheet, one at a time for the whole app. show() sets the open flag,
 * gives the sheet a number and starts showSheet(), which waits for the sheet to end and then
 * clears the flag. ask() offers the request to the agent page first and uses the sheet only if the
 * page does not take it. The hooks are looked up on each call, so a hook registered later counts
 * from the next call on.
 */
#include "features/agent_chat/search_agent_drawer.h"

#include <QDebug>
#include <QUrl>
#include "platform/async/fire_and_forget.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/activity/user_activity_service.h"

namespace qh {

namespace {

// The registered hooks; a missing one reads as not there.
SearchAgentDrawer::Hooks drawerHooks() {
    const auto hooks = platform::Registry::instance().tryFind<SearchAgentDrawer::Hooks>();
    // Returned by value, so the callers hold their own copy of the hooks while they run.
    return hooks ? *hooks : SearchAgentDrawer::Hooks{};
}

QCoro::Task<> drawerNavigatorSheet(SearchAgentDrawer::Options o) {
    platform::Modal modal;
    modal.kind = platform::Modal::Kind::Sheet;
    modal.source = QUrl(QStringLiteral("qrc:/Quarnhold/features/agent_chat/page/SearchAgentSheet.qml"));
    modal.properties = {{QStringLiteral("initialQuery"), o.initialQuery},
                        {QStringLiteral("initialUserMessage"), o.initialUserMessage},
                        {QStringLiteral("initialAssistantMessage"), o.initialAssistantMessage},
                        {QStringLiteral("initialConversationId"), o.initialConversationId},
                        {QStringLiteral("contextTitle"), o.contextTitle},
                        {QStringLiteral("analysisContext"),
                         o.analysisContext ? QString::fromUtf8(dumpJson(o.analysisContext->toJson())) : QString()}};
    modal.style = {{QStringLiteral("barrierColor"), QStringLiteral("#80000000")}, {QStringLiteral("fullWidth"), true}};
    auto shown = platform::Navigator::instance().modals().open(std::move(modal));
    // showSheet() clears the open flag when this coroutine ends, so it has to wait for the modal
    // here.
    co_await std::move(shown);
}

} // namespace

SearchAgentDrawer &SearchAgentDrawer::instance() {
    return *platform::Registry::instance().obtain<SearchAgentDrawer>(
        [] { return std::shared_ptr<SearchAgentDrawer>(new SearchAgentDrawer); }, {.permanent = true});
}

SearchAgentDrawer *SearchAgentDrawer::create(QQmlEngine *, QJSEngine *) { return &instance(); }

bool SearchAgentDrawer::isOpen() { return instance()._open; }

void SearchAgentDrawer::whenAnswered(const QString &question, QObject *context, std::function<void(const QString &)> answered) {
    const Hooks hooks = drawerHooks();
    // Without the hook the callback is dropped and never runs.
    if (hooks.whenAnswered) hooks.whenAnswered(question, context, std::move(answered));
}

void SearchAgentDrawer::ask(const QString &request) {
    const Hooks hooks = drawerHooks();
    // The hook answers true when the page took the request. False, or no hook, leads to the sheet.
    if (hooks.askOnAgentPage && hooks.askOnAgentPage(request)) return;
    Options options;
    options.initialQuery = request;
    show(options);
}

void SearchAgentDrawer::show(const Options &options) {
    SearchAgentDrawer &self = instance();
    const Hooks hooks = drawerHooks();
    // With a sheet already up, only the conversation id is used and the other options are ignored.
    // A blank id or a missing hook leaves the sheet as it is.
    if (self._open) {
        const QString id = options.initialConversationId.trimmed();
        if (!id.isEmpty() && hooks.loadConversation) {
            try {
                hooks.loadConversation(id);
            } catch (...) {
                qDebug().noquote() << "[SearchAgentDrawer] could not hand the thread to the open chat";
            }
        }
        return;
    }
    // Set before the signal goes out, so a handler that calls show() again takes the branch above
    // and opens no second sheet.
    self._open = true;
    const quint64 handle = ++self._handle;
    emit self.openChanged();
    UserActivityService::trackAgentChatInitiated(options.initialQuery.isEmpty() ? std::nullopt
                                                                                : std::optional<QString>(options.initialQuery));
    platform::fireAndForget(showSheet(options, handle), QStringLiteral("[SearchAgentDrawer] sheet"));
}

QCoro::Task<> SearchAgentDrawer::showSheet(Options options, quint64 handle) {
    const auto open = drawerHooks().openSheet;
    std::exception_ptr failure;
    try {
        auto showing = open ? open(options) : drawerNavigatorSheet(options);
        co_await std::move(showing);
    } catch (...) {
        // Kept until the flag has been cleared. Thrown on at once, it would leave the drawer
        // marked as open, and later calls to show() would open nothing.
        failure = std::current_exception();
    }
    // Only the sheet that set the flag clears it.
    SearchAgentDrawer &self = instance();
    if (self._handle == handle && self._open) {
        self._open = false;
        emit self.openChanged();
    }
    if (failure) std::rethrow_exception(failure);
}

// A double holds whole milliseconds exactly up to 2^53, far beyond present times.
double SearchAgentDrawer::nowMs() { return static_cast<double>(platform::Clock::current().now().millis()); }

bool SearchAgentDrawer::closesOnRelease(double dragged, double height, double velocity) {
    if (dragged <= 0) return false;
    // At a height of 400 a drag of 101 closes and one of 100 does not, unless it is fast enough.
    // With no height known, only the speed decides.
    return velocity >= FlingVelocity || (height > 0 && dragged > height / 4);
}

} // namespace qh
