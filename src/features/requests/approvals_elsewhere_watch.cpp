/*
 * Holds the last delivered list of waiting asks and derives from it those outside the current
 * thread, again on each delivery and on each change of threadId or liveTurnHere. The stream opens
 * once, when QML has finished setting the properties. Viewing emits openThread or fills a dialog
 * with cards that this object owns, and followers update those cards when their records settle. An
 * ask wanted by id waits in _wanted until a delivery contains it.
 */
#include "features/requests/approvals_elsewhere_watch.h"
#include "base/cloud/app_cloud.h"
#include <QPointer>
#include "features/requests/approvals_elsewhere.h"
#include "features/requests/device_ask_focus.h"
#include "features/requests/request_card_controller.h"
#include "features/requests/thread_approvals.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/time/clock.h"
#include "services/device/browser/browser_approval_service.h"

namespace qh {

ApprovalsElsewhereWatch::ApprovalsElsewhereWatch(QObject *parent) : QObject(parent) {
    // start reads the source once, so a replacement must be set before it runs. The answer and
    // follow functions are read each time a dialog opens.
    _source = [](std::function<void(const Cards &)> onCards) {
        return BrowserApprovalService::instance().pending(std::move(onCards));
    };
    _answer = [](QString id, QString value) { return ThreadApprovals::send(std::move(id), std::move(value), {}); };
    _follow = [](QString id, std::function<void(const std::optional<platform::cloud::CloudMap> &)> onRecord) {
        return BrowserApprovalService::instance().card(std::move(id), std::move(onRecord));
    };
}

ApprovalsElsewhereWatch::~ApprovalsElsewhereWatch() {
    _followed.clear();
    _stream.cancel();
}

void ApprovalsElsewhereWatch::setThreadId(const QString &id) {
    if (_threadId == id) return;
    _threadId = id;
    emit inputsChanged();
    recompute();
}

void ApprovalsElsewhereWatch::setLiveTurnHere(bool live) {
    if (_liveTurnHere == live) return;
    _liveTurnHere = live;
    emit inputsChanged();
    recompute();
}

void ApprovalsElsewhereWatch::start() {
    if (_started || !_source) return;
    _started = true;
    DeviceAskFocus &focus = DeviceAskFocus::instance();
    connect(&focus, &DeviceAskFocus::wanted, this, [this] {
        // take empties the slot, so with several watches connected only the first to run opens the
        // ask.
        if (const std::optional<QString> id = DeviceAskFocus::instance().take()) viewAsk(*id);
    });
    // Picks up an ask chosen before this watch was connected. It is stored before the stream
    // opens, so that even a delivery made during that call finds it.
    _wanted = focus.take();
    QPointer<ApprovalsElsewhereWatch> self(this);
    _stream = _source([self](const Cards &cards) {
        if (self) self->deliver(cards);
    });
}

void ApprovalsElsewhereWatch::deliver(const Cards &cards) {
    _delivered = cards;
    // The notice is brought up to date before openWanted emits anything.
    recompute();
    openWanted();
}

void ApprovalsElsewhereWatch::viewAsk(const QString &id) {
    _wanted = id.trimmed();
    openWanted();
}

void ApprovalsElsewhereWatch::openWanted() {
    if (!_wanted) return;
    // Searches all delivered asks, not just those elsewhere, so an ask of the thread on screen is
    // found too.
    for (const platform::cloud::CloudMap &record : std::as_const(_delivered)) {
        if (record.value(QStringLiteral("id")).toString() != *_wanted) continue;
        // Cleared before the signals, so a delivery they trigger does not open the same ask again.
        _wanted.reset();
        const QString thread = record.value(QStringLiteral("conversationId")).toString().trimmed();
        if (!thread.isEmpty()) emit openThread(thread);
        else openDialogWith({record});
        return;
    }
}

void ApprovalsElsewhereWatch::recompute() {
    _elsewhere = ApprovalsElsewhere::elsewhere(_delivered, _threadId, _liveTurnHere, AppCloud::agreedNow().toDateTime());
    emit changed();
}

QString ApprovalsElsewhereWatch::noticeText() const {
    if (_elsewhere.isEmpty()) return {};
    // The first ask is named and the rest are counted: three asks pass 2, giving "(and 2 more)".
    return ApprovalsElsewhere::noticeText(platform::cloud::toJson(_elsewhere.front()), int(_elsewhere.size()) - 1);
}

QList<QObject *> ApprovalsElsewhereWatch::dialogCards() const {
    QList<QObject *> out;
    for (RequestCardController *c : _dialog) out << c;
    return out;
}

void ApprovalsElsewhereWatch::view() {
    if (_elsewhere.isEmpty()) return;
    if (const std::optional<QString> thread = ApprovalsElsewhere::viewThread(_elsewhere)) {
        emit openThread(*thread);
        return;
    }
    // The first ask has no thread at this point, so the list holds at least that one.
    openDialogWith(ApprovalsElsewhere::dialogAsks(_elsewhere));
}

void ApprovalsElsewhereWatch::openDialogWith(const Cards &asks) {
    // Drops the cards and followers of an earlier dialog, so the two sets never mix.
    closeDialog();
    const bool single = asks.size() == 1;
    QPointer<ApprovalsElsewhereWatch> self(this);
    for (const auto &record : asks) {
        auto *card = new RequestCardController(this);
        ThreadApprovalCard ask{platform::cloud::toJson(record), std::nullopt, std::nullopt, {}};
        card->setRequest(ask.model());
        const QString id = record.value(QStringLiteral("id")).toString();
        const Answer answer = _answer;
        card->setOnAnswer([self, id, answer, single](RequestButton button, std::optional<QString>) -> QCoro::Task<bool> {
            bool taken = false;
            if (answer) {
                auto answering = answer(id, button.id);
                taken = co_await std::move(answering);
            }
            // self is tested after the await because the watch may be gone by the time the answer
            // is stored. With several cards the dialog is not reported done, as others may still
            // wait.
            if (taken && single && self) emit self->dialogDone();
            co_return taken;
        });
        _dialog << card;
        if (!_follow) continue;
        // A weak pointer, since a record could arrive after the card was deleted.
        QPointer<RequestCardController> shown(card);
        _followed.push_back(_follow(id, [shown](const std::optional<platform::cloud::CloudMap> &stored) {
            if (!shown || !stored) return;
            // Settled here or elsewhere: the card shows the answer that was taken.
            const Json record = platform::cloud::toJson(*stored);
            const QDateTime now = AppCloud::agreedNow().toDateTime();
            const std::optional<ApprovalCardAnswer> settled = ThreadApprovals::outcome(record, now);
            // A record without an outcome leaves the card as it is, still asking.
            if (!settled) return;
            std::optional<QDateTime> at;
            // A lapsed ask was never answered, so it gets no answer time.
            if (*settled != ApprovalCardAnswer::lapsed) at = ThreadApprovals::answeredAt(record);
            shown->setRequest(ThreadApprovalCard{record, settled, at, {}}.model());
        }));
    }
    // Sent before openDialog, so the view has the new cards when it opens.
    emit dialogCardsChanged();
    emit openDialog();
}

void ApprovalsElsewhereWatch::closeDialog() {
    // Followers end before their cards are deleted.
    _followed.clear();
    if (_dialog.isEmpty()) return;
    // Deletion is deferred because dialogDone is emitted from inside a card's answer handler, and
    // closing in response must not destroy that card while it runs.
    for (RequestCardController *c : std::as_const(_dialog)) c->deleteLater();
    _dialog.clear();
    emit dialogCardsChanged();
}

} // namespace qh
