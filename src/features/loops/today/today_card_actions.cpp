/*
 * Decides which actions a card's menu offers and carries out the one picked. actionsOf() turns the
 * card's state into an ordered list of ids and labels; perform() marks the card as acting, drops
 * its old error and starts performAction(), which maps the id to a page signal, a service or a
 * controller call. An id offered by the one needs its branch in the other. A failure goes out
 * through cardError, and actionEnded() then lifts the mark.
 */
#include "features/loops/today/today_screen_state.h"

#include "features/loops/board/loops_controller.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/loop_card_detail.h"
#include "features/agent_chat/turn/cards/talk_about_card.h"
#include "platform/async/fire_and_forget.h"
#include "services/activity/action_required_service.h"
#include "services/agent/runs/contract_tables.h"
#include "services/media_tools/editor_launcher.h"
#include "services/notification/notification_service.h"

namespace qh {

namespace {

// A stored id of only spaces counts as none and falls through to the conversation of the card's
// run. An empty result means no chat at all, which is how actionsOf() chooses between "chat" and
// "talk".
QString conversationOf(const Loop &card) {
    if (card.conversationId && !card.conversationId->trimmed().isEmpty()) return card.conversationId->trimmed();
    return card.runConversationId().value_or(QString()).trimmed();
}

} // namespace

// The order of the appends is the order of the menu. For example, an open task of the person's
// own, with no run, chat, request or editor link, gets open, talk, archive if nothing blocks it,
// edit, done, assign and snooze.
QList<CardAction> TodayScreenState::actionsOf(const Loop &card) {
    if (card.id.startsWith(QLatin1String("ar_device_"))) return {};
    const bool archived = CardPresentation::isArchived(card);
    const bool virtualCard = card.isVirtual();
    const std::optional<QString> event = card.approvalEventId();
    const bool done = card.isDone();
    QList<CardAction> out;
    const bool viewDetails = card.isProposed() && !event && !archived;
    out << CardAction{QStringLiteral("open"), viewDetails ? QStringLiteral("View details") : CardPresentation::primaryLabel(card)};
    if (!card.runEditorUrl().isEmpty()) out << CardAction{QStringLiteral("editor"), CardPresentation::editorLabel(card)};
    if (!conversationOf(card).isEmpty() && !CardPresentation::chatLivesInEditor(card))
        out << CardAction{QStringLiteral("chat"), ActivityContract::word(QStringLiteral("openChat"))};
    // With no chat of its own yet, the agent can be asked about the card in a new one.
    if (conversationOf(card).isEmpty() && !archived && (!virtualCard || event))
        out << CardAction{QStringLiteral("talk"), QStringLiteral("Talk about this")};
    // Tested before the return for archived cards, so a run that goes on under an archived card
    // can still be stopped.
    if (card.runActive() || card.runNeedsDecision()) out << CardAction{QStringLiteral("stop"), ActivityContract::word(QStringLiteral("stop"))};
    if (archived) out << CardAction{QStringLiteral("restore"), QStringLiteral("Restore")};
    if (!archived && CardPresentation::archiveBlockReason(card).isEmpty()) out << CardAction{QStringLiteral("archive"), QStringLiteral("Archive")};
    // What follows works on the task itself, which an archived card offers only once it is
    // restored.
    if (archived) return out;
    if (!virtualCard && !card.runActive() && !event) out << CardAction{QStringLiteral("edit"), QStringLiteral("Edit task")};
    if (card.agentTask && !card.run && !done) out << CardAction{QStringLiteral("run"), QStringLiteral("Start task")};
    const bool suggestion = card.isProposed() && !event;
    // A proposal without a request gets these four choices. While a card with a request is not
    // done, it takes neither this branch nor the next, so the menu offers no done, assign or
    // snooze for it.
    if (suggestion) {
        out << CardAction{QStringLiteral("commit"), QStringLiteral("Add to my tasks")}
            << CardAction{QStringLiteral("completed-suggestion"), QStringLiteral("Already done")}
            << CardAction{QStringLiteral("snooze"), QStringLiteral("In 1 hour")}
            << CardAction{QStringLiteral("drop"), QStringLiteral("Dismiss suggestion")};
    } else if (!event || done) {
        // A card that is virtual or has a run is not ticked off from here; only the way back from
        // done is offered. Both branches use the id "done", since toggleDone() serves both
        // directions.
        if (virtualCard || card.run) {
            if (done) out << CardAction{QStringLiteral("done"), QStringLiteral("Reopen task")};
        } else {
            out << CardAction{QStringLiteral("done"), done ? QStringLiteral("Not done yet") : QStringLiteral("Done")};
            if (!done)
                out << CardAction{QStringLiteral("assign"), QStringLiteral("Hand to my companion")}
                    << CardAction{QStringLiteral("snooze"), QStringLiteral("In 1 hour")};
        }
    }
    if (event && !done && card.approvalKind() == QLatin1String("idea")) out << CardAction{QStringLiteral("skip"), QStringLiteral("Dismiss idea")};
    return out;
}

QVariantList TodayScreenState::actions(const QString &cardId) const {
    QVariantList out;
    if (const LoopPtr card = find(cardId))
        for (const CardAction &a : actionsOf(*card)) out << QVariantMap{{QStringLiteral("id"), a.id}, {QStringLiteral("label"), a.label}};
    return out;
}

// The words for why a card cannot be archived. They are also empty for an unknown, archived or
// virtual card, so an empty answer alone does not mean that actionsOf() lists "archive".
QString TodayScreenState::archiveBlock(const QString &cardId) const {
    const LoopPtr card = find(cardId);
    if (!card || CardPresentation::isArchived(*card) || card->isVirtual()) return {};
    return CardPresentation::archiveBlockReason(*card);
}

namespace {

const QString kCouldNotSave = QStringLiteral("Could not save this change. Please try again.");

// Takes its arguments by value because it outlives the call that started it. The page may go
// during any wait, so self is tested again before each use. No branch may leave with co_return:
// the acting mark is lifted only by the last line.
QCoro::Task<> performAction(QPointer<TodayScreenState> self, QPointer<LoopsController> c, LoopPtr card, QString id) {
    const QString cardId = card->id;
    try {
        // Thrown inside the try, so it ends like any other failure here: the card shows
        // kCouldNotSave, whatever the exception itself says.
        if (!c) throw CardStateError("Not signed in");
        if (id == QLatin1String("open")) {
            if (self) self->openCard(cardId);
        } else if (id == QLatin1String("edit")) {
            if (self) emit self->editRequested(cardId);
        } else if (id == QLatin1String("assign")) {
            if (self) emit self->assignRequested(cardId);
        } else if (id == QLatin1String("editor")) {
            std::optional<QString> link = card->runEditorUrl();
            const bool opened = co_await EditorLauncher::open(std::move(link), card->avatarId);
            if (!opened && self) emit self->toast(QStringLiteral("Couldn't open a browser for the editor."));
        } else if (id == QLatin1String("chat")) {
            const QString chat = conversationOf(*card);
            if (chat.isEmpty()) throw CardStateError("no conversation");
            // Not awaited, so the acting mark is lifted without waiting for the chat to open.
            platform::fireAndForget(NotificationService::instance().openAgentConversation(chat, CardPresentation::title(*card)),
                                    QStringLiteral("[activity] open chat"));
        } else if (id == QLatin1String("talk")) {
            const std::optional<QString> event = card->approvalEventId();
            // A card with a request is talked about as that request, by its event id; any other
            // card goes by its own id.
            QString target = event ? *event : cardId;
            QString kind = event ? QStringLiteral("approval") : QStringLiteral("loop");
            TalkAboutCard::Hooks hooks;
            hooks.snack = [self](QString text) {
                if (self) emit self->toast(text);
            };
            co_await TalkAboutCard::talkAboutCard(std::move(target), std::move(kind), false, false, std::move(hooks));
        } else if (id == QLatin1String("run")) {
            // runNow answers in words whether it queued the run or refused it.
            const QString words = co_await c->runNow(card);
            if (self && !words.isEmpty()) emit self->toast(words);
        } else if (id == QLatin1String("stop")) {
            const QString words = co_await c->stopRun(card);
            if (self) emit self->toast(words.isEmpty() ? ActivityContract::word(QStringLiteral("stopping")) : words);
        } else if (id == QLatin1String("archive")) {
            co_await c->file(card);
        } else if (id == QLatin1String("restore")) {
            co_await c->restore(card);
        } else if (id == QLatin1String("done")) {
            co_await c->toggleDone(card);
        } else if (id == QLatin1String("commit")) {
            co_await c->commit(card);
        } else if (id == QLatin1String("completed-suggestion")) {
            co_await c->completeSuggestion(card);
        } else if (id == QLatin1String("drop")) {
            co_await c->drop(card);
        } else if (id == QLatin1String("snooze")) {
            co_await c->snooze(card);
        } else if (id == QLatin1String("skip")) {
            if (const std::optional<QString> event = card->approvalEventId()) co_await ActionRequiredService::rejectIdea(*event, QString());
            else co_await c->drop(card);
        }
    } catch (...) {
        if (self) emit self->cardError(cardId, kCouldNotSave);
    }
    if (self) self->actionEnded(cardId);
}

} // namespace

void TodayScreenState::perform(const QString &cardId, const QString &actionId) {
    const LoopPtr card = find(cardId);
    // A second press while the first action still runs is dropped, so a double tap on Archive
    // files the card once.
    if (!card || _acting.contains(cardId)) return;
    // The mark must be set before the coroutine is called. A QCoro task runs at once up to its
    // first wait, and "open" has none: it reaches actionEnded() before the call returns, and a
    // mark set afterwards would never be lifted.
    _acting.insert(cardId);
    _errors.remove(cardId);
    emit actingChanged();
    platform::fireAndForget(performAction(QPointer(this), _c, card, actionId), QStringLiteral("[activity] card action"));
}

// Emits only when a mark was really removed, so a repeated call causes no extra update.
void TodayScreenState::actionEnded(const QString &cardId) {
    if (_acting.remove(cardId)) emit actingChanged();
}

void TodayScreenState::clearError(const QString &cardId) {
    if (_errors.remove(cardId)) emit actingChanged();
}

} // namespace qh
