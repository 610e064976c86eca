// The page's focus on one card: a notification or a link arms a target on the controller, and
// the page keeps looking for its card for a while (it may not have arrived yet), opens the
// group that hides it, brings it into view and highlights it; when it never shows up, the
// pending request's sheet opens instead, or the person learns that it was answered elsewhere.
#include "features/loops/today/today_screen_state.h"

#include "features/loops/board/loops_controller.h"
#include "services/loops/model/activity_snapshot.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/loop_card_detail.h"
#include "platform/async/fire_and_forget.h"
#include "platform/time/clock.h"
#include "services/agent/runs/contract_tables.h"

namespace qh {

using FocusTarget = LoopsController::ApprovalTarget;

struct TodayScreenState::Focus {
    platform::TimerHandle tick;
    platform::TimerHandle highlight;
    platform::TimerHandle queued;
    int tries = 0;

    void cancelAll() {
        tick.cancel();
        highlight.cancel();
        queued.cancel();
    }

    // By value: a try consumes the controller's target, which the caller may have passed.
    static void start(TodayScreenState &page, FocusTarget target);
    static bool tryOnce(TodayScreenState &page, const FocusTarget &target);
    static QCoro::Task<> fallback(QPointer<TodayScreenState> page, FocusTarget target);
};

namespace {

// Runs fn from the event loop after this frame, unless the page has gone by then.
void focusAfterFrame(TodayScreenState *page, std::function<void(TodayScreenState &)> fn) {
    platform::Clock::current().singleShot(platform::Micros(0), [self = QPointer(page), fn = std::move(fn)] {
        if (self) fn(*self);
    });
}

qsizetype focusPositionOf(const QList<LoopPtr> &cards, const QString &id) {
    for (qsizetype i = 0; i < cards.size(); ++i)
        if (cards[i]->id == id) return i;
    return -1;
}

} // namespace

QString TodayScreenState::goneText() {
    return QStringLiteral("That one is no longer waiting — it was answered somewhere else.");
}

int TodayScreenState::rowIndexOf(const QString &cardId) const {
    return cardId.isEmpty() ? -1 : _rows.indexOf(QStringLiteral("card:") + cardId);
}

void TodayScreenState::armFocus() {
    _focus = std::make_shared<Focus>();
    if (!_c) return;
    // A target armed before the page opened is taken up after the first frame.
    if (_c->focusTarget()) {
        const FocusTarget target = *_c->focusTarget();
        _focus->queued = platform::Clock::current().singleShot(platform::Micros(0), [self = QPointer(this), target] {
            if (self) Focus::start(*self, target);
        });
    }
    connect(_c, &LoopsController::focusTargetChanged, this, [this] {
        if (!_c || !_c->focusTarget()) return;
        const FocusTarget target = *_c->focusTarget();
        Focus::start(*this, target);
    });
}

void TodayScreenState::disarmFocus() {
    if (_focus) _focus->cancelAll();
}

void TodayScreenState::Focus::start(TodayScreenState &page, FocusTarget target) {
    Focus &f = *page._focus;
    f.tick.cancel();
    f.tries = 0;
    tryOnce(page, target);
    // Started whatever the first try gave: a card found at once is found once more on the first tick.
    f.tick = platform::Clock::current().periodic(focusRetry, [self = QPointer(&page), target] {
        if (!self) return;
        Focus &focus = *self->_focus;
        ++focus.tries;
        if (tryOnce(*self, target)) {
            focus.tick.cancel();
        } else if (focus.tries > focusTriesBeforeFallback) {
            focus.tick.cancel();
            platform::fireAndForget(fallback(self, target), QStringLiteral("[activity] focus"));
        }
    });
}

bool TodayScreenState::Focus::tryOnce(TodayScreenState &page, const FocusTarget &target) {
    if (!page._c) return false;
    LoopsController &c = *page._c;
    const LoopPtr card = c.cardFor(target);
    if (!card) return false;
    const QString id = card->id;

    // Open exactly the groups in which the list layout would hide the card; never close one.
    const std::shared_ptr<const ActivitySnapshot> snap = c.snapshot();
    const qsizetype waiting = focusPositionOf(snap->waitingOnYou(), id);
    if (waiting >= 0 && waiting >= ActivityContract::limit(QStringLiteral("phonePinned"))) page._open.waiting = true;
    if (focusPositionOf(snap->upNextAll(), id) > 3) page._open.upNext = true;
    const qsizetype working = focusPositionOf(snap->workingNow(), id);
    if (working >= 0 && working + c.liveSessions().size() >= ActivityContract::limit(QStringLiteral("workingPinned")))
        page._open.working = true;
    const bool changed = page._focusId != id;
    page._focusId = id;
    page.rebuild();
    if (changed) emit page.focusChanged();

    c.clearFocus();
    focusAfterFrame(&page, [id](TodayScreenState &p) { emit p.bringIntoView(id); });

    Focus &f = *page._focus;
    f.highlight.cancel();
    f.highlight = platform::Clock::current().singleShot(focusHighlight, [self = QPointer(&page)] {
        if (!self || self->_focusId.isEmpty()) return;
        self->_focusId.clear();
        emit self->focusChanged();
    });

    // A target naming only the card opens its detail too.
    if (!target.event && !target.review && target.loop) {
        focusAfterFrame(&page, [card](TodayScreenState &p) {
            LoopCardDetail::RunSheetOpener runSheet = [self = QPointer(&p)](LoopPtr c) {
                if (!self) return false;
                emit self->runSheetRequested(c->id);
                return true;
            };
            platform::fireAndForget(LoopCardDetail::open(card, std::move(runSheet)), QStringLiteral("[activity] focus open"));
        });
    }
    return true;
}

QCoro::Task<> TodayScreenState::Focus::fallback(QPointer<TodayScreenState> page, FocusTarget target) {
    if (!page || !page->_c) co_return;
    const std::optional<QString> eventId = page->_c->eventIdFor(target);
    page->_c->clearFocus();
    if (eventId && page) {
        const QString id = *eventId;
        const bool opened = co_await LoopCardDetail::openEvent(id);
        if (opened) co_return;
    }
    if (page) emit page->toast(goneText());
}

} // namespace qh
