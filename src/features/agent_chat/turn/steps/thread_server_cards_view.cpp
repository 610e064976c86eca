/*
 * Merges the approvals streamed for one thread with records handed in from outside, filters them,
 * and keeps one gate card per remaining record in a list model for QML. Nothing is drawn until
 * open() has run and the stream has delivered once. A change of thread restarts the stream through
 * reopen(), while the other inputs only filter the last delivery again through redraw(). Cards are
 * reused between redraws by key, and they follow their own record either through listen(), fed by
 * the same stream, or through the standing-permission watch.
 */
#include "features/agent_chat/turn/steps/thread_server_cards_view.h"

#include <QJsonDocument>
#include "platform/registry/registry.h"
#include "features/agent_chat/turn/steps/thread_approvals_view.h"

#include <QJSEngine>
#include <algorithm>
#include "services/requests/request_from.h"
#include "services/requests/server_approvals.h"
#include "services/requests/standing_permission_cards.h"
#include "platform/json_fields.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"
#include "services/device/browser/browser_approval_service.h"

namespace qh {

namespace {

// Records some view drew waiting; a settled record shows only when it is here. Kept for the
// signed-in person: a new sign-in starts without it.
struct ServerCardsSeenWaiting {
    QSet<QString> ids;
};

} // namespace


QList<ThreadServerCardsView::Row> ThreadServerCardsView::rowsOf(const QList<Json> &delivered, const QList<Json> &extra,
                                                                const Options &o, const QDateTime &now) {
    QList<Row> rows;
    const auto seen = platform::personState<ServerCardsSeenWaiting>();
    QList<Json> candidates = delivered;
    candidates << extra;
    for (const Json &record : std::as_const(candidates)) {
        const QString id = json::text(record, "id").trimmed();
        if (id.isEmpty() || o.drawn.contains(id)) continue;
        if (!BrowserApprovalService::sameThread(json::text(record, "conversationId"), o.threadId)) continue;
        const std::optional<QDateTime> at = RequestFrom::date(json::member(record, "createdAt"));
        // The window includes after and excludes before: with 10:00 and 10:05, a record made at
        // 10:00 stays and one made at 10:05 goes, so two windows that share a bound never both
        // show it. A record without a readable time passes only when before is unset, which leaves
        // it to the open-ended window.
        if (at ? ((o.after && *at < *o.after) || (o.before && !(*at < *o.before))) : o.before.has_value()) continue;
        const Json gate = ServerApprovals::fromRecord(record, now);
        const bool waiting = json::text(gate, "status") == u"pending";
        if (o.waitingOnly && !waiting) continue;
        // Seen ids are shared by the views of the signed-in person, so a record drawn waiting in
        // one view may show as settled in another. The waitingOnly test above comes first, so
        // settled records never reach this point in that mode.
        if (waiting) seen->ids.insert(id);
        else if (!seen->ids.contains(id)) continue;
        rows.append(Row{id, gate, at});
    }
    // Dated records come before undated ones. Undated ones compare as equal, so the stable sort
    // leaves them in arrival order, delivered before extra.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.at && b.at) return *a.at < *b.at;
        return a.at.has_value() && !b.at.has_value();
    });
    return rows;
}

ThreadServerCardsView::ThreadServerCardsView(QObject *parent) : QObject(parent), _cards(this) {
    // The model is a member of this object, so the QML engine must never take ownership and try to
    // delete it.
    QJSEngine::setObjectOwnership(&_cards, QJSEngine::CppOwnership);
    connect(&_cards, &platform::KeyedListModelBase::countChanged, this, &ThreadServerCardsView::countChanged);
}

ThreadServerCardsView::~ThreadServerCardsView() {
    _stream.cancel();
    // The gate cards go first: their record subscriptions point back here.
    qDeleteAll(_gates);
    _gates.clear();
}

void ThreadServerCardsView::setThreadId(const QString &id) {
    if (id == _options.threadId) return;
    _options.threadId = id;
    emit inputsChanged();
    reopen();
}

void ThreadServerCardsView::setWaitingOnly(bool on) {
    if (on == _options.waitingOnly) return;
    _options.waitingOnly = on;
    emit inputsChanged();
    redraw();
}

void ThreadServerCardsView::setAfter(const QVariant &at) {
    // The parsed bounds are compared, not the raw variants, so the same moment written in another
    // form causes no signal and no redraw.
    if (ThreadApprovalsView::boundOf(at) == _options.after) return;
    _after = at;
    _options.after = ThreadApprovalsView::boundOf(at);
    emit inputsChanged();
    redraw();
}

void ThreadServerCardsView::setBefore(const QVariant &at) {
    if (ThreadApprovalsView::boundOf(at) == _options.before) return;
    _before = at;
    _options.before = ThreadApprovalsView::boundOf(at);
    emit inputsChanged();
    redraw();
}

void ThreadServerCardsView::setDrawn(const QStringList &ids) {
    const QSet<QString> next(ids.begin(), ids.end());
    if (next == _options.drawn) return;
    _options.drawn = next;
    emit inputsChanged();
    redraw();
}

void ThreadServerCardsView::setRecords(const QList<Json> &records) {
    if (records == _extra) return;
    _extra = records;
    emit inputsChanged();
    redraw();
}

QVariantList ThreadServerCardsView::recordsList() const {
    QVariantList out;
    for (const Json &r : _extra)
        out << QJsonDocument::fromJson(QByteArray::fromStdString(r.dump())).toVariant();
    return out;
}

void ThreadServerCardsView::setRecordsList(const QVariantList &records) {
    QList<Json> next;
    for (const QVariant &r : records) {
        // Parsing is told not to throw: text that fails gives a discarded value, which is_object()
        // rejects along with arrays and scalars. One bad entry is therefore dropped without losing
        // the rest.
        const Json j = Json::parse(QJsonDocument::fromVariant(r).toJson(QJsonDocument::Compact).toStdString(), nullptr, false);
        if (j.is_object()) next << j;
    }
    setRecords(next);
}

void ThreadServerCardsView::open() {
    if (_opened) return;
    _opened = true;
    reopen();
}

void ThreadServerCardsView::reopen() {
    if (!_opened) return;
    _stream.cancel();
    // Forgetting the last delivery makes the redraw below empty the list, so the old thread's
    // cards don't stay up while the new stream is on its way.
    _delivered.reset();
    // Each reopen gets its own number, captured by the callback. If the thread changes from number
    // 4 to number 5, a late delivery still carrying 4 is ignored and can't put the old thread's
    // records into the new one.
    const quint64 generation = ++_generation;
    if (_options.threadId.trimmed().isEmpty()) {
        redraw();
        return;
    }
    QPointer self(this);
    auto delivered = [self, generation](QList<Json> records) {
        if (!self || self->_generation != generation) return;
        self->deliver(records);
    };
    _stream = ServerApprovals::ofThread(
        _options.threadId, StreamSink<QList<Json>>{.data = [delivered](const QList<Json> &records) { delivered(records); }, .error = nullptr, .done = nullptr});
    redraw();
}

void ThreadServerCardsView::deliver(const QList<Json> &records) {
    // Stored before the redraw, because a card created there may call listen(), which answers from
    // this value.
    _delivered = records;
    redraw();
    // The loop runs over a copy, since a callback may add or remove listeners and that would
    // invalidate iterators into the live hash. A listener whose record is absent from the delivery
    // is called with an empty optional, which is how it learns that the record is gone.
    const auto listeners = _listeners;
    for (auto it = listeners.cbegin(); it != listeners.cend(); ++it) {
        std::optional<Json> match;
        for (const Json &r : records)
            if (json::text(r, "id").trimmed() == it.key()) match = r;
        it.value()(match);
    }
}

platform::Subscription ThreadServerCardsView::listen(const QString &id, AgentFlowGateCardController::RecordFn fn) {
    _listeners.insert(id, fn);
    // A listener that joins after a delivery gets the current state at once and need not wait for
    // the next one. Before the first delivery it hears nothing, so an empty optional always means
    // that the record was absent from a delivery.
    if (_delivered) {
        std::optional<Json> match;
        for (const Json &r : *_delivered)
            if (json::text(r, "id").trimmed() == id) match = r;
        fn(match);
    }
    QPointer self(this);
    return platform::Subscription([self, id] {
        if (self) self->_listeners.remove(id);
    });
}

void ThreadServerCardsView::redraw() {
    std::vector<ThreadServerCardRow> rows;
    QHash<QString, AgentFlowGateCardController *> kept;
    if (_delivered && !_options.threadId.trimmed().isEmpty()) {
        QPointer self(this);
        for (const Row &row : rowsOf(*_delivered, _extra, _options, platform::now().toDateTime())) {
            const QString key = QStringLiteral("gate_") + row.id;
            // Taking the card out of _gates both reuses it, so its state and subscription survive
            // the redraw, and leaves behind only the cards that no longer have a row. The record
            // source is set just once, when the card is created; later redraws only pass it a
            // fresh event.
            AgentFlowGateCardController *gate = _gates.take(key);
            if (!gate) {
                gate = new AgentFlowGateCardController(this);
                QJSEngine::setObjectOwnership(gate, QJSEngine::CppOwnership);
                const QString id = row.id;
                if (StandingPermissionCards::isCardId(id)) {
                    gate->setRecordSource([id](AgentFlowGateCardController::RecordFn fn) {
                        return StandingPermissionCards::watch(
                            id, StreamSink<std::optional<Json>>{.data = [fn](const std::optional<Json> &r) { fn(r); }, .error = nullptr, .done = nullptr});
                    });
                } else {
                    // The source outlives this call inside the card, so it holds a guarded pointer
                    // and gives an empty subscription once the view is gone.
                    gate->setRecordSource([self, id](AgentFlowGateCardController::RecordFn fn) {
                        return self ? self->listen(id, std::move(fn)) : platform::Subscription();
                    });
                }
            }
            gate->setEvent(row.gate);
            kept.insert(key, gate);
            rows.push_back(ThreadServerCardRow{key, gate});
        }
    }
    // The model drops its rows before the leftover cards are released, so it never lists a card
    // that is due for deletion. deleteLater() is used because a redraw can be reached from a
    // card's own callback, where an immediate delete would destroy an object still in use.
    _cards.replaceAll(std::move(rows));
    for (AgentFlowGateCardController *gone : std::as_const(_gates)) gone->deleteLater();
    _gates = std::move(kept);
}

} // namespace qh
