/*
 * Decides what a tap on a loop card leads to and starts it. open() asks liveEventId() which
 * request stands behind the card, findItem() fetches that request, and its stage then picks the
 * web editor, a chat or the review sheet; a card without a live request is left to the caller's
 * run sheet opener. Each way out goes through a small helper that prefers the hook set with
 * setHooks() over the built-in service. The hooks and the busy flag are shared by the whole
 * process.
 */
#include "features/loops/view/loop_card_detail.h"

#include "features/loops/model/card_presentation.h"
#include "features/loops/model/loop.h"
#include "features/main/view/search_agent/widgets/approval_sheet_routing.h"
#include "features/requests/action_required_item.h"
#include "services/action_required_service.h"
#include "services/editor_launcher.h"
#include "services/notification/notification_service.h"

namespace qh {

namespace {

bool openBusy = false;

LoopCardDetail::Hooks &hooks() {
    static LoopCardDetail::Hooks h;
    return h;
}

// With a findEvent hook its answer is final, even when it finds nothing. Without one, the single
// document is tried first and the pending list is searched by id after that; an absent pending
// list counts as not found.
QCoro::Task<std::optional<ActionRequiredItem>> findItem(QString eventId) {
    if (hooks().findEvent) {
        std::optional<ActionRequiredItem> found = co_await hooks().findEvent(eventId);
        co_return found;
    }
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

QCoro::Task<> openSheet(ActionRequiredItem item) {
    if (hooks().openSheet) co_await hooks().openSheet(std::move(item));
    else co_await ApprovalSheetRouting::openApprovalSheet(std::move(item));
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

// Lives in the coroutine frame of open(), so the flag also falls on an early return or an
// exception.
struct BusyMark {
    BusyMark() { openBusy = true; }
    ~BusyMark() { openBusy = false; }
};

} // namespace

void LoopCardDetail::setHooks(Hooks h) { hooks() = std::move(h); }

bool LoopCardDetail::busy() { return openBusy; }

std::optional<QString> LoopCardDetail::liveEventId(const Loop &card) {
    // A done or filed card still counts as live while its run is active or awaits a decision.
    const bool live = (!card.isDone() && !card.filed) || card.runNeedsDecision() || card.runActive();
    if (!live) return std::nullopt;
    // The approval id wins; failing that, a virtual card with the id "ar_x1" gives "x1".
    if (const std::optional<QString> id = card.approvalEventId()) return id;
    // A synthesised request card is its request: its id carries the event's.
    if (card.isVirtual() && card.id.size() > 3) return card.id.mid(3);
    return std::nullopt;
}

QCoro::Task<bool> LoopCardDetail::open(std::shared_ptr<const Loop> card, RunSheetOpener openRunSheet) {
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
            // When the editor does not open, the event's chat is tried, and without one the checks
            // below decide.
            const bool opened = co_await openEditor(url, card->avatarId);
            if (opened) co_return true;
            if (!eventChat.isEmpty()) {
                co_await openChat(eventChat, title);
                co_return true;
            }
        }
        // An active run leads to its chat unless the stage is "review", which needs the sheet. The
        // event's own conversation wins over the run's, and with neither the sheet opens.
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

} // namespace qh
