/*
 * Opens the agent's thread for an item in the chat and reports a failure as a snack. A call fills
 * the hooks it was not given, asks for the thread, closes the sheet if told to, opens the thread,
 * waits briefly and then settles the chat. One flag shared by the whole process keeps two attempts
 * from overlapping.
 */
#include "features/agent_chat/turn/cards/talk_about_card.h"

#include <QDebug>
#include "services/requests/action_required_item.h"
#include "platform/async/sleep_for.h"
#include "platform/registry/message_host.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/agent/delegation/card_threads.h"
#include "platform/registry/snack.h"

namespace qh {

namespace {

// One for the whole application: overlapping taps from any caller collapse into the first.
bool talkOpening = false;

// Ties the flag to the coroutine's lifetime, so every way out, an exception included, lets the
// next tap through.
struct OpeningGuard {
    OpeningGuard() { talkOpening = true; }
    ~OpeningGuard() { talkOpening = false; }
};

} // namespace

TalkAboutCard::Target TalkAboutCard::talkTargetFor(const ActionRequiredItem &item) {
    const QString eventId = item.eventId.trimmed();
    if (!eventId.isEmpty()) return {QStringLiteral("approval"), eventId};
    return {QStringLiteral("post_draft"), item.reviewId.trimmed()};
}

bool TalkAboutCard::opening() { return talkOpening; }

QCoro::Task<> TalkAboutCard::talkAboutCard(QString id, QString kind, bool closeSheet, bool inSheet, Hooks hooks) {
    // Tested before the guard exists: a guard made by an ignored call would clear the flag of the
    // attempt still running.
    if (talkOpening) co_return;
    OpeningGuard guard;
    if (!hooks.threadFor) hooks.threadFor = &CardThreads::open;
    if (!hooks.snack)
        hooks.snack = [](QString text) {
            platform::showSnack(text, std::chrono::seconds(4));
        };
    if (!hooks.closeSheet) hooks.closeSheet = [] { platform::Navigator::instance().modals().closeTop(); };
    // The caller's hooks win over the registered chat. With neither, openThread stays empty and
    // the attempt ends in the snack below.
    if (auto chat = platform::Registry::instance().tryFind<Chat>()) {
        if (!hooks.openThread && chat->openThread) hooks.openThread = chat->openThread;
        if (!hooks.settle && chat->settle) hooks.settle = chat->settle;
    }

    auto asking = hooks.threadFor(id.trimmed(), kind);
    const std::optional<QString> conversation = co_await std::move(asking);
    if (!conversation || conversation->isEmpty() || !hooks.openThread) {
        if (conversation && !hooks.openThread) qDebug().noquote() << "[talk-about-card] no agent chat to open the thread in";
        hooks.snack(QStringLiteral("Couldn't open the chat. Try again."));
        co_return;
    }
    // Either flag closes one sheet, and only at this point, so a failed attempt leaves the sheet
    // up for another try.
    if (closeSheet || inSheet) hooks.closeSheet();
    const QString opened = *conversation;
    auto showing = hooks.openThread(opened);
    co_await std::move(showing);
    // A chat screen may still be taking its place while the navigation runs.
    co_await platform::sleepFor(std::chrono::milliseconds(450));
    // The flag is still set during the wait above, so taps in that time are ignored too.
    if (hooks.settle) hooks.settle(opened);
}

} // namespace qh
