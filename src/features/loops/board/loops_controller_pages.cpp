// LoopsController: the live window of stored cards, the older pages behind it, and the
// loading, offline and error flags the page shows.
#include "features/loops/board/loops_controller.h"
#include "platform/async/error_text.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/activity_merge.h"
#include "services/loops/model/loop.h"
#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/text/text_forms.h"
#include "services/agent/runs/contract_tables.h"
#include "services/device/browser/browser_approval_service.h"

namespace qh {

void LoopsController::_listenLoops() {
    // The old stream ends first, so a call from retryLoad does not leave two streams feeding
    // receiveView.
    _cardsSub.cancel();
    LoopsRepository repo;
    QPointer<LoopsController> self(this);
    _cardsSub = repo.streamLoopsView(
        [self](const LoopsView &view) {
            if (self) self->receiveView(view);
        },
        [self](std::exception_ptr e) {
            if (!self) return;
            // Both loading flags drop, so the page does not go on waiting for a stream that
            // failed. The cards already shown are left alone.
            self->_loadingOlder = false;
            self->_loading = false;
            self->_loadError = ActivityContract::word(QStringLiteral("loadError"));
            qDebug().noquote() << "LoopsController: stream error: " + platform::errorText(e);
            emit self->pagingChanged();
        });
}

// The person's social post drafts that wait for approval, following whoever is signed in.
void LoopsController::_listenPostDrafts() {
    _draftsAuthSub.cancel();
    auto *auth = AppCloud::auth();
    if (!auth) return;
    QPointer<LoopsController> self(this);
    _draftsAuthSub = auth->authStateChanges([self](const std::optional<platform::cloud::CloudUser> &user) {
        if (!self) return;
        // The former user's stream and drafts go before the new user is looked at, so signing out,
        // or having no database, leaves an empty set.
        self->_draftsSub.cancel();
        self->setPostDrafts(Json::object());
        auto *db = AppCloud::db();
        if (!user || !db) return;
        self->_draftsSub =
            db->collection(QStringLiteral("users/") + user->uid + QStringLiteral("/social_post_drafts"))
                .where("status", "==", "pending_approval")
                .limit(200)
                .onSnapshot(
                    [self](const platform::cloud::QuerySnapshot &snap) {
                        if (!self) return;
                        // Built afresh from each snapshot, so a draft that no longer matches the
                        // query drops out. The document id is the key requestFor uses to find a
                        // draft.
                        Json drafts = Json::object();
                        for (const auto &doc : snap.docs()) drafts[toStd(doc.id())] = platform::cloud::toJson(doc.data());
                        self->setPostDrafts(std::move(drafts));
                    },
                    [](const platform::cloud::CloudException &e) {
                        qDebug().noquote() << QStringLiteral("LoopsController: post drafts stream error: ") +
                                                  QString::fromUtf8(e.what());
                    });
    });
}

// The person's pending computer asks: a card's ask marks its run, the rest become cards.
void LoopsController::_listenComputerAsks() {
    _asksSub.cancel();
    QPointer<LoopsController> self(this);
    _asksSub = BrowserApprovalService::instance().pending(
        [self](const BrowserApprovalService::Cards &cards) {
            if (!self) return;
            QList<Json> records;
            for (const auto &card : cards) records << platform::cloud::toJson(card);
            // Uses ActivityClock, the same clock requestFor reads, turned into local time for
            // splitAsks.
            const QDateTime now = QDateTime::fromMSecsSinceEpoch(ActivityClock::now().millis(), Qt::LocalTime);
            self->setComputerAsks(splitAsks(records, now));
        },
        [](std::exception_ptr e) { qDebug().noquote() << "LoopsController: computer asks: " + platform::errorText(e); });
}

// An explicit floor wins. Otherwise the floor is the updated_at of the document at the paging
// cursor, the oldest point loaded so far. With no older pages left there is no floor.
std::optional<platform::Timestamp> LoopsController::historyFloor() const {
    if (_historyFloor) return _historyFloor;
    if (!_hasOlder || !_olderCursor) return std::nullopt;
    const platform::cloud::CloudValue *at = _olderCursor->data().find(QStringLiteral("updated_at"));
    if (!at) return std::nullopt;
    // The field may hold a timestamp or ISO text; any other type gives no floor.
    if (at->type() == platform::cloud::CloudValue::Type::Timestamp) return at->toTimestamp();
    if (at->type() == platform::cloud::CloudValue::Type::String) return platform::text::parseIso(at->toString());
    return std::nullopt;
}

void LoopsController::retryLoad() {
    _loadError.clear();
    // Besides showing the loading state, this makes receiveView treat the next view as new.
    // Without it, a view equal to the current page would return early and leave the error cleared
    // but nothing refreshed.
    _loading = true;
    emit pagingChanged();
    _listenLoops();
}

// Changes _offline without a signal when a server view arrives; receiveView compares the flag
// before and after and emits.
void LoopsController::_noteSource(bool fromCache) {
    if (!fromCache) {
        _offlineTimer.cancel();
        _offlineTimer = {};
        _offline = false;
        return;
    }
    // Later cache views do not restart a running timer, so offlineAfter counts from the first of
    // them.
    if (_offlineTimer.isActive()) return;
    QPointer<LoopsController> self(this);
    _offlineTimer = platform::Clock::current().singleShot(offlineAfter, [self] {
        if (!self) return;
        self->_offlineTimer = {};
        self->_offline = true;
        // The timer has to signal by itself, since no view need arrive at that moment.
        emit self->pagingChanged();
    });
}

void LoopsController::receiveView(const LoopsView &view) {
    // Must be read before _noteSource, which may clear the flag.
    const bool wasOffline = _offline;
    _noteSource(view.fromCache);
    // While loading, no view counts as the same, so the first one always reaches the code that
    // ends loading. Cards are compared position by position, so a new order is a change too.
    bool same = !_loading && view.cards.size() == _livePage.size() && view.hasMore == _hasOlder;
    for (qsizetype i = 0; same && i < view.cards.size(); ++i) same = view.cards[i] == _livePage[i];
    if (same) {
        if (wasOffline != _offline) emit pagingChanged();
        return;
    }
    // Older pages belong to the user who loaded them. They are dropped before the next test, so a
    // changed user takes the branch that adopts the new view's cursor.
    if (_olderLoaded && LoopsRepository().uid() != _olderUid) {
        _older.clear();
        _olderLoaded = false;
        _olderExhausted = false;
    }
    if (_olderLoaded) {
        // A card pushed out of the newest window stays on the board while older pages are shown.
        QSet<QString> inPage;
        for (const LoopPtr &c : view.cards)
            if (c) inPage.insert(c->id);
        // With A, B, C on the live page and a new view of D, A, B, card C moves into _older. This
        // needs the previous _livePage, so it runs before the page is replaced.
        for (const LoopPtr &c : _livePage)
            if (c && !inPage.contains(c->id) && !_older.contains(c->id)) _older.insert(c->id, c);
    } else {
        // The live view sets the cursor only until an older page has loaded. After that loadOlder
        // owns it, and resetting it here would fetch the same pages again.
        _olderCursor = view.lastDoc;
        _hasOlder = view.hasMore;
    }
    _livePage = view.cards;
    _publishLoops();
    _loading = false;
    _loadError.clear();
    _olderNote.clear();
    emit pagingChanged();
}

void LoopsController::_publishLoops() {
    if (_older.isEmpty()) {
        _setLoops(_livePage);
        return;
    }
    // The map's order says nothing of age, so the cards are sorted newest first. A card without
    // updatedAt counts as 0 and goes last.
    QList<LoopPtr> older = _older.values();
    const auto updated = [](const LoopPtr &c) { return c && c->updatedAt ? c->updatedAt->micros() : 0; };
    std::stable_sort(older.begin(), older.end(), [&](const LoopPtr &a, const LoopPtr &b) { return updated(a) > updated(b); });
    _setLoops(mergeActivitySnapshots({_livePage, older}));
}

QCoro::Task<> LoopsController::loadOlder() {
    if (_loadingOlder || !_hasOlder || _olderExhausted) co_return;
    // Without a cursor there is no place to read on from, so the offer of older cards is
    // withdrawn.
    if (!_olderCursor) {
        _hasOlder = false;
        emit pagingChanged();
        co_return;
    }
    // Set before the first await, so a second call during the fetch returns at the guard above.
    _loadingOlder = true;
    emit pagingChanged();
    QPointer<LoopsController> self(this);
    // A copy, because receiveView may replace _olderCursor while the fetch waits.
    const platform::cloud::DocumentSnapshot cursor = *_olderCursor;
    try {
        LoopsView page;
        if (fetchOlderPageForTesting) {
            page = co_await fetchOlderPageForTesting(cursor);
        } else {
            LoopsRepository repo;
            page = co_await repo.fetchOlder(cursor);
        }
        if (!self) co_return;
        // From here on receiveView keeps cards that leave the live window and no longer moves the
        // cursor.
        self->_olderLoaded = true;
        self->_olderUid = LoopsRepository().uid();
        for (const LoopPtr &c : page.cards)
            if (c) self->_older.insert(c->id, c);
        // A page without a last document keeps the old cursor.
        if (page.lastDoc) self->_olderCursor = page.lastDoc;
        self->_olderExhausted = !page.hasMore;
        self->_hasOlder = page.hasMore;
        self->_publishLoops();
        self->_olderNote.clear();
    } catch (const std::exception &e) {
        if (!self) co_return;
        // The cursor and _hasOlder are unchanged, so trying again asks for the same page.
        self->_olderNote = QStringLiteral("Could not load older cards. Try again.");
        qDebug().noquote() << QStringLiteral("LoopsController: older page failed: ") + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // Success and failure both end here; if the flag stayed set, the guard at the top would refuse
    // later calls.
    self->_loadingOlder = false;
    emit self->pagingChanged();
}

} // namespace qh
