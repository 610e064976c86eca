/*
 * Turns a tap on a card into one place to go, by looking up the event behind the card and
 * branching on its stage and on the card's run. open() asks liveEventId() for the event,
 * findItem() fetches it, and the result leads to the web editor, a chat or the review sheet;
 * without an event, the caller's run sheet opener is tried. The sheet's callbacks start
 * generation, discussion or rejection as separate tasks. Steps that leave this code look in
 * hooks() first, and open() holds a shared busy flag while it runs.
 */
#include "features/loops/today/loop_card_detail.h"

#include "services/loops/model/card_presentation.h"
#include "services/loops/model/loop.h"
#include "features/agent_chat/turn/sheets/approval_sheet_routing.h"
#include "features/agent_chat/turn/cards/talk_about_card.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "features/requests/action_required_item.h"
#include "services/activity/action_required_service.h"
#include "services/media_tools/editor_launcher.h"
#include "services/notification/notification_service.h"

namespace qh {

namespace {

bool openBusy = false;

// A function-local static, built on first use and returned by reference, so that
// setHooksForTesting() replaces the one set that the helpers read.
LoopCardDetail::HooksForTesting &hooks() {
    static LoopCardDetail::HooksForTesting h;
    return h;
}

QCoro::Task<std::optional<ActionRequiredItem>> findItem(QString eventId) {
    if (hooks().findEvent) {
        std::optional<ActionRequiredItem> found = co_await hooks().findEvent(eventId);
        co_return found;
    }
    // The single event is asked for first, and the pending list is fetched only when that gives
    // nothing. A pending list that could not be had ends like an id that is not in it: with none.
    std::optional<ActionRequiredItem> doc = co_await ActionRequiredService::getEvent(eventId);
    if (doc) co_return doc;
    const std::optional<QList<ActionRequiredItem>> pending = co_await ActionRequiredService::getPendingEvents();
    if (!pending) co_return std::nullopt;
    for (const ActionRequiredItem &item : *pending)
        if (item.eventId == eventId) {
            std::optional<ActionRequiredItem> hit = item;
            co_return hit;
        }
    co_return std::nullopt;
}

const QUrl kIdeaReasonSheet(QStringLiteral("qrc:/Quarnhold/features/loops/today/activity/IdeaRejectReasonSheet.qml"));

QCoro::Task<> openSheet(ActionRequiredItem item) {
    if (hooks().openSheet) co_await hooks().openSheet(std::move(item));
    else co_await LoopCardDetail::openSheetFor(std::move(item));
}

void say(const QString &text, bool failure) {
    if (hooks().say) return hooks().say(text, failure);
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.text = text;
    m.duration = failure ? std::chrono::seconds(4) : std::chrono::seconds(2);
    platform::Navigator::instance().snackbar().show(std::move(m));
}

QCoro::Task<bool> openEditor(QString url, std::optional<QString> avatarId) {
    if (hooks().openEditor) {
        const bool opened = co_await hooks().openEditor(std::move(url), std::move(avatarId));
        co_return opened;
    }
    std::optional<QString> link = url;
    const bool opened = co_await EditorLauncher::open(std::move(link), std::move(avatarId));
    co_return opened;
}

QCoro::Task<> openChat(QString conversationId, QString title) {
    if (hooks().openChat) co_await hooks().openChat(std::move(conversationId), std::move(title));
    else co_await NotificationService::instance().openAgentConversation(std::move(conversationId), std::move(title));
}

// Ties the flag to a scope. Inside a coroutine the mark lives in its frame, so the flag stays set
// across each co_await and is cleared on every way out, an exception included.
struct BusyMark {
    BusyMark() { openBusy = true; }
    ~BusyMark() { openBusy = false; }
};

} // namespace

void LoopCardDetail::setHooksForTesting(HooksForTesting h) { hooks() = std::move(h); }

bool LoopCardDetail::busy() { return openBusy; }

std::optional<QString> LoopCardDetail::liveEventId(const Loop &card) {
    // A finished card still counts while its run needs attention: a done card with
    // runNeedsDecision() true is live, while a done card with an idle run gives none and open()
    // goes on to the run sheet.
    const bool live = (!card.isDone() && !card.filed) || card.runNeedsDecision() || card.runActive();
    if (!live) return std::nullopt;
    // Synthesised request cards carry their kind and event in the source ref like any other.
    return card.approvalEventId();
}

QCoro::Task<bool> LoopCardDetail::open(std::shared_ptr<const Loop> card, RunSheetOpener openRunSheet) {
    // A second tap during an open is reported as handled; false here would make the caller open
    // the card editor on top of the first one. This check comes before the mark, whose destructor
    // would otherwise clear the flag of the open still running.
    if (openBusy) co_return true;
    if (!card) co_return false;
    BusyMark mark;
    const std::optional<QString> eventId = liveEventId(*card);
    if (eventId) {
        const std::optional<ActionRequiredItem> item = co_await findItem(*eventId);
        if (!item) co_return false;
        const QString stage = item->widgetConfig.stage.value_or(QString()).trimmed();
        const QString eventChat = item->widgetConfig.conversationId.value_or(QString()).trimmed();
        const QString title = CardPresentation::title(*card);
        if (stage == QLatin1String("storyboarding")) {
            const QString url = item->widgetConfig.editorUrl.value_or(QString());
            // When the editor does not open, the event's chat is the next choice. With no chat
            // either, control falls out of this block: an active run may still lead to the run's
            // own chat below, otherwise the review sheet is shown.
            const bool opened = co_await openEditor(url, card->avatarId);
            if (opened) co_return true;
            if (!eventChat.isEmpty()) {
                co_await openChat(eventChat, title);
                co_return true;
            }
        }
        // An active run leads to its chat at any stage but "review", where the sheet must appear
        // even though the run goes on. The event's conversation wins over the run's, and if both
        // are blank the sheet is the fallback.
        if (stage == QLatin1String("generating") || (card->runActive() && stage != QLatin1String("review"))) {
            const QString chat = !eventChat.isEmpty() ? eventChat : card->runConversationId().value_or(QString()).trimmed();
            if (!chat.isEmpty()) {
                co_await openChat(chat, title);
                co_return true;
            }
        }
        ActionRequiredItem shown = *item;
        co_await openSheet(std::move(shown));
        co_return true;
    }
    // The opener is tested before it is called, as an empty std::function throws when invoked. It
    // comes last, so it runs only for a card that has a run and is not virtual.
    if (card->run && !card->isVirtual() && openRunSheet && openRunSheet(card)) co_return true;
    co_return false;
}

QCoro::Task<bool> LoopCardDetail::openEvent(QString eventId) {
    const std::optional<ActionRequiredItem> item = co_await findItem(eventId);
    if (!item) co_return false;
    ActionRequiredItem shown = *item;
    co_await openSheet(std::move(shown));
    co_return true;
}

QCoro::Task<> LoopCardDetail::openSheetFor(ActionRequiredItem item) {
    ApprovalSheetRouting::Callbacks ways;
    // Each callback captures its own copy of the item, which has to happen before the item is
    // moved into the sheet call below. The tasks take the item by value too, so they don't depend
    // on the sheet or its callbacks staying alive.
    ways.onGenerate = [item] { platform::fireAndForget(startGeneration(item), QStringLiteral("[activity] idea generate")); };
    ways.onDiscuss = [item] { platform::fireAndForget(discussIdea(item), QStringLiteral("[activity] idea discuss")); };
    ways.onReject = [item] { platform::fireAndForget(rejectIdea(item), QStringLiteral("[activity] idea reject")); };
    co_await ApprovalSheetRouting::openApprovalSheet(std::move(item), std::move(ways));
}

QCoro::Task<> LoopCardDetail::startGeneration(ActionRequiredItem item) {
    IdeaStartResult started;
    if (hooks().generate) started = co_await hooks().generate(std::move(item));
    else started = co_await ActionRequiredService::generateFromIdea(std::move(item));
    if (!started.ok) {
        say(QStringLiteral("Couldn't start that one. Tap it and try again."), true);
        co_return;
    }
    // Only a storyboard has an editor to open; anything else ends with the short message. If the
    // editor does not open, the storyboard still exists, so that message is not marked as a
    // failure and stays 2 seconds, not 4.
    if (!started.isStoryboard()) {
        say(QStringLiteral("Making it — the card will show you when it's ready."), false);
        co_return;
    }
    const bool opened = co_await openEditor(started.editorUrl.value_or(QString()), std::nullopt);
    say(opened ? QStringLiteral("Storyboard open — block out the shots and the video follows.")
               : QStringLiteral("Storyboard ready — open Quarnhold in your browser to lay it out."),
        false);
}

QCoro::Task<> LoopCardDetail::discussIdea(ActionRequiredItem item) {
    // An item without an event id is discussed under its review id, and the kind must change along
    // with it: "approval" goes with an event id, "post_draft" with a review id.
    const bool byEvent = !item.eventId.isEmpty();
    QString id = byEvent ? item.eventId : item.reviewId;
    QString kind = byEvent ? QStringLiteral("approval") : QStringLiteral("post_draft");
    if (hooks().discuss) co_await hooks().discuss(std::move(id), std::move(kind));
    else co_await TalkAboutCard::talkAboutCard(std::move(id), std::move(kind));
}

QStringList LoopCardDetail::ideaRejectReasons() {
    return {QStringLiteral("Not their voice"), QStringLiteral("Seen it before"), QStringLiteral("Too generic"),
            QStringLiteral("Wrong topic"), QStringLiteral("Wrong format")};
}

QCoro::Task<std::optional<QString>> LoopCardDetail::askIdeaRejectReason() {
    if (hooks().askRejectReason) {
        std::optional<QString> reason = co_await hooks().askRejectReason();
        co_return reason;
    }
    auto asking = platform::Navigator::instance().showBottomSheet(kIdeaReasonSheet, {{QStringLiteral("reasons"), ideaRejectReasons()}});
    // The sheet closes with {reason}; dismissed, it gives nothing.
    const QVariantMap answer = (co_await std::move(asking)).toMap();
    // Tests for the key, not for an empty text: a dismissed sheet yields an empty map and so none,
    // while an empty reason is a real answer.
    if (!answer.contains(QStringLiteral("reason"))) co_return std::nullopt;
    co_return answer.value(QStringLiteral("reason")).toString();
}

QCoro::Task<> LoopCardDetail::rejectIdea(ActionRequiredItem item) {
    const std::optional<QString> reason = co_await askIdeaRejectReason();
    // Only a dismissed question stops the rejection. An empty reason still holds a value, so it
    // passes this check and is sent.
    if (!reason) co_return;
    // What the rejection answers is not shown.
    if (hooks().reject) co_await hooks().reject(item.eventId, *reason);
    else co_await ActionRequiredService::rejectIdea(item.eventId, *reason);
}

} // namespace qh
