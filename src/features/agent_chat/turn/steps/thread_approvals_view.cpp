/*
 * Keeps a list of request cards in step with the asks streamed for one thread. Opening a stream
 * replaces the stored records, and every delivery, changed input, stored answer or lapse leads to
 * redraw, which rebuilds the rows from those records. Controllers are carried over by card key, so
 * a card keeps its state across redraws. Each redraw also replaces the single lapse timer, whose
 * firing draws again and so arms the next one.
 */
#include "features/agent_chat/turn/steps/thread_approvals_view.h"

#include <QJSEngine>
#include <QTimer>
#include "services/requests/request_from.h"
#include "features/requests/thread_approvals.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/browser/browser_approval_service.h"

namespace qh {

ThreadApprovalsView::ThreadApprovalsView(QObject *parent) : QObject(parent), _cards(this) {
    // The model is a member of this object, so the QML engine must never delete it.
    QJSEngine::setObjectOwnership(&_cards, QJSEngine::CppOwnership);
    connect(&_cards, &platform::KeyedListModelBase::countChanged, this, &ThreadApprovalsView::countChanged);
}

ThreadApprovalsView::~ThreadApprovalsView() {
    _lapseTimer.cancel();
    _stream.cancel();
}

void ThreadApprovalsView::setThreadId(const QString &id) {
    if (id == _threadId) return;
    _threadId = id;
    emit inputsChanged();
    reopen();
}

void ThreadApprovalsView::setWaitingOnly(bool on) {
    if (on == _waitingOnly) return;
    _waitingOnly = on;
    emit inputsChanged();
    redraw();
}

void ThreadApprovalsView::setLiveTurnHere(bool on) {
    if (on == _liveTurnHere) return;
    _liveTurnHere = on;
    emit inputsChanged();
    redraw();
}

void ThreadApprovalsView::setAfter(const QVariant &at) {
    // Bounds are compared as parsed dates, so going from null to a value that is no date changes
    // nothing and draws nothing.
    if (boundOf(at) == boundOf(_after)) return;
    _after = at;
    emit inputsChanged();
    redraw();
}

void ThreadApprovalsView::setBefore(const QVariant &at) {
    if (boundOf(at) == boundOf(_before)) return;
    _before = at;
    emit inputsChanged();
    redraw();
}

std::optional<QDateTime> ThreadApprovalsView::boundOf(const QVariant &at) {
    if (!at.isValid() || at.isNull()) return std::nullopt;
    const QDateTime t = at.toDateTime();
    if (!t.isValid()) return std::nullopt;
    return t;
}

void ThreadApprovalsView::open() {
    if (_opened) return;
    _opened = true;
    reopen();
}

void ThreadApprovalsView::reopen() {
    // Before open, a new thread id is only stored; open then subscribes once with the latest one.
    if (!_opened) return;
    _stream.cancel();
    // Dropped at once, so the redraw below cannot show the previous thread's asks while the new
    // stream has delivered nothing.
    _records.clear();
    // If one thread opened as generation 1 and the next as 2, a late delivery for the first
    // compares 1 with 2 and is ignored.
    const quint64 generation = ++_generation;
    QPointer self(this);
    // Deliveries may come inside the call that opens the stream; they land after it returns.
    _stream = BrowserApprovalService::instance().forThreadView(
        _threadId, [self, generation](const BrowserApprovalService::Cards &cards) {
            if (!self || self->_generation != generation) return;
            self->_records = cards;
            self->redraw();
        });
    redraw();
}

void ThreadApprovalsView::redraw() {
    ThreadApprovals::Options options{.threadId = _threadId,
                                     .waitingOnly = _waitingOnly,
                                     .liveTurnHere = _liveTurnHere,
                                     .after = boundOf(_after),
                                     .before = boundOf(_before)};
    // One reading of the clock serves both the choice of cards and the timer's wait, so the two
    // agree on what has lapsed.
    const QDateTime now = platform::now().toDateTime();
    const QList<ThreadApprovalCard> shown = ThreadApprovals::cards(_records, options, now);

    std::vector<ThreadApprovalRow> rows;
    QHash<QString, RequestCardController *> kept;
    QPointer self(this);
    for (const ThreadApprovalCard &card : shown) {
        const QString key = card.key();
        // The first card with a key wins; a repeat would otherwise find its controller already
        // taken and create a second one.
        if (kept.contains(key)) continue;
        // Taking the controller out leaves in _controllers only those whose card is no longer
        // shown, which are deleted below.
        RequestCardController *controller = _controllers.take(key);
        if (!controller) {
            controller = new RequestCardController(this);
            QJSEngine::setObjectOwnership(controller, QJSEngine::CppOwnership);
        }
        controller->setRequest(card.model());
        const QString id = json::text(card.record, "id");
        auto remember = card.onAnswered;
        // Set again on reused controllers too, so the handler holds the current card's id and
        // callback.
        controller->setOnAnswer([self, id, remember](RequestButton button, std::optional<QString>) {
            // The answer is remembered for asks raised outside a thread; drawn again once stored.
            auto answered = [self, remember](ApprovalCardAnswer answer, QDateTime at) {
                // Runs even if the view is gone by now, so the answer is still remembered; only
                // the redraw needs the view.
                if (remember) remember(answer, at);
                // Put off to the event loop, so the list is not rebuilt, nor a controller retired,
                // inside the answer callback.
                if (self) QTimer::singleShot(0, self.data(), [self] {
                    if (self) self->redraw();
                });
            };
            return ThreadApprovals::send(id, button.id, std::move(answered));
        });
        kept.insert(key, controller);
        rows.push_back(ThreadApprovalRow{key, controller});
    }
    _cards.replaceAll(std::move(rows));
    // The rows were replaced first, so none still names these controllers. Deferred deletion lets
    // one that is still on the call stack finish.
    for (RequestCardController *gone : std::as_const(_controllers)) gone->deleteLater();
    _controllers = std::move(kept);

    // A waiting ask turns lapsed by itself: draw again when the first one does.
    std::optional<QDateTime> nextLapse;
    for (const ThreadApprovalCard &card : shown) {
        // An answered card has no lapse left to wait for.
        if (card.answer) continue;
        const auto asked = ThreadApprovals::askedAt(card.record);
        if (!asked) continue;
        const QDateTime lapse = asked->addSecs(RequestFrom::deviceAskLapse().count());
        if (!nextLapse || lapse < *nextLapse) nextLapse = lapse;
    }
    _lapseTimer.cancel();
    if (nextLapse) {
        // An ask lapsing 5 s from now gives 5000 ms, passed on as 5,000,000 microseconds. A lapse
        // already past gives 0 rather than a negative wait.
        const qint64 waitMs = std::max<qint64>(0, now.msecsTo(*nextLapse));
        _lapseTimer = platform::Clock::current().singleShot(platform::Micros(waitMs * 1000), [self] {
            if (self) self->redraw();
        });
    }
}

} // namespace qh
