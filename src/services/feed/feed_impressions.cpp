/*
 * Turns visibility reports into batched server posts. A post goes from a running dwell timer in
 * _pending to _counted and _queue, and _send() takes batches off the queue through _flight, which
 * holds one request at a time. The public entry points for posts first compare the signed-in
 * account with the remembered one, and a change wipes all three collections. Losing focus or
 * leaving the screen flushes the queue early.
 */
#include "services/feed/feed_impressions.h"

#include <QGuiApplication>
#include <QPointer>
#include <cmath>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/registry/process_instance.h"

namespace qh {

namespace {

FeedImpressions::Lifecycle fromQt(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationSuspended: return FeedImpressions::Lifecycle::Paused;
    case Qt::ApplicationHidden: return FeedImpressions::Lifecycle::Hidden;
    case Qt::ApplicationInactive: return FeedImpressions::Lifecycle::Inactive;
    case Qt::ApplicationActive: break;
    }
    return FeedImpressions::Lifecycle::Resumed;
}

} // namespace

FeedImpressions &FeedImpressions::instance() { return platform::processInstance<FeedImpressions>(); }

// Runs its body once, on the first post reported. The account is noted here so that the comparison
// that follows has something to match.
void FeedImpressions::_start() {
    if (_started) return;
    _started = true;
    _account = AppCloud::signedInUid();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { onLifecycleChanged(fromQt(state)); });
}

// Signing out counts as a change too, since an absent uid differs from a present one. The wipe
// comes first, so nothing gathered under the old account is sent under the new one.
void FeedImpressions::_adoptCurrentAccount() {
    std::optional<QString> uid = AppCloud::signedInUid();
    if (uid == _account) return;
    _reset();
    _account = std::move(uid);
}

void FeedImpressions::onVisibilityChanged(const QString &postId, double fraction) {
    if (postId.isEmpty()) return;
    _start();
    _adoptCurrentAccount();
    if (_counted.contains(postId)) return;
    // NaN takes the same way as a share below half: it ends a running dwell.
    if (!std::isnan(fraction) && fraction >= 0.5) {
        // A dwell already running is not restarted: 0.6 at 0 ms and 0.9 at 400 ms still count at
        // 1000 ms.
        if (_pending.contains(postId)) return;
        // The timer keeps the account it began under, and a post whose account has changed by the
        // time it fires is dropped instead of counted.
        const std::optional<QString> account = _account;
        QPointer self(this);
        platform::TimerHandle timer = platform::Clock::current().singleShot(Dwell, [self, postId, account] {
            if (!self) return;
            if (account == self->_account) self->_count(postId);
            else self->_pending.remove(postId);
        });
        _pending.insert(postId, Pending{timer, account});
        return;
    }
    if (auto it = _pending.find(postId); it != _pending.end()) {
        it->timer.cancel();
        _pending.erase(it);
    }
}

void FeedImpressions::recordSeen(const QString &postId) {
    if (postId.isEmpty()) return;
    _start();
    _adoptCurrentAccount();
    if (_counted.contains(postId)) return;
    if (auto it = _pending.find(postId); it != _pending.end()) {
        it->timer.cancel();
        _pending.erase(it);
    }
    _count(postId);
}

// Takes the post out of _pending first, as its timer has fired or been cancelled. The 30th queued
// post sends at once; fewer wait for the timer.
void FeedImpressions::_count(const QString &postId) {
    _pending.remove(postId);
    if (_counted.contains(postId)) return;
    _counted.insert(postId);
    _queue.append(postId);
    if (_queue.size() >= SendAtOnce) platform::fireAndForget(_send(), QStringLiteral("[FeedImpressions]"));
    else _scheduleSend();
}

void FeedImpressions::_scheduleSend() {
    // A running timer is left alone, so a steady stream of posts cannot keep pushing the send
    // back.
    if (_sendTimer.isActive()) return;
    _sendTimer = platform::Clock::current().singleShot(SendDelay, [self = QPointer(this)] {
        if (!self) return;
        self->_sendTimer = {};
        platform::fireAndForget(self->_send(), QStringLiteral("[FeedImpressions]"));
    });
}

QCoro::Task<> FeedImpressions::_send() {
    _sendTimer.cancel();
    _sendTimer = {};
    // While a request is running this call does nothing; the send that owns the request sees to
    // the rest of the queue when it ends.
    if (_flight.isRunning() || _queue.isEmpty()) co_return;
    _adoptCurrentAccount();
    // Adopting another account may just have emptied the queue.
    if (_queue.isEmpty()) co_return;
    if (!_account) {
        // Counted while signed in, but the person has gone: these are never sent.
        _queue.clear();
        co_return;
    }
    // The batch leaves the queue before the wait, so posts counted meanwhile are neither lost nor
    // sent twice. With 130 queued, 100 go now and 30 stay for the next send.
    QStringList batch = _queue.mid(0, BatchSize);
    _queue.remove(0, batch.size());
    QPointer self(this);
    auto posting = _flight.run([batch = std::move(batch)] { return _post(batch); });
    co_await std::move(posting);
    if (self && !_queue.isEmpty()) _scheduleSend();
}

QCoro::Task<> FeedImpressions::_post(QStringList batch) {
    try {
        Json ids = Json::array();
        for (const QString &id : batch) ids.push_back(id.toStdString());
        Json body = {{"postIds", std::move(ids)}};
        auto posting = ApiClient::post(QStringLiteral("/api/v1/feed/impressions"), std::move(body), {},
                                       std::chrono::milliseconds(RequestTimeout));
        co_await std::move(posting);
    } catch (const std::exception &) {
        // A lost report stays counted: those posts are not reported again this run.
    }
}

// Each pass either joins the running request or sends one batch, and joining uses up a pass too.
// With 250 queued and nothing running, three passes send 100, 100 and 50, and the fourth finds the
// queue empty.
QCoro::Task<> FeedImpressions::flush() {
    QPointer self(this);
    for (int pass = 0; pass < FlushPasses; ++pass) {
        if (_flight.isRunning()) {
            // Joins the request already running; the work given here is never started.
            auto joining = _flight.run([]() -> QCoro::Task<> { co_return; });
            co_await std::move(joining);
            if (!self) co_return;
        } else if (_queue.isEmpty()) {
            co_return;
        } else {
            auto sending = _send();
            co_await std::move(sending);
            if (!self) co_return;
        }
    }
}

QCoro::Task<> FeedImpressions::flushAndReset() {
    QPointer self(this);
    try {
        auto flushing = platform::withTimeout(flush(), ResetLimit);
        co_await std::move(flushing);
    } catch (const std::exception &) {
        // What could not leave in time is dropped with the rest.
    }
    if (!self) co_return;
    _reset();
    _account.reset();
}

void FeedImpressions::cancelDwells() {
    for (Pending &p : _pending) p.timer.cancel();
    _pending.clear();
}

// Leaves _account and a request in flight untouched; callers set the account themselves
// afterwards.
void FeedImpressions::_reset() {
    cancelDwells();
    _counted.clear();
    _queue.clear();
    _sendTimer.cancel();
    _sendTimer = {};
}

void FeedImpressions::onLifecycleChanged(Lifecycle state) {
    switch (state) {
    case Lifecycle::Resumed: return;
    // Losing focus alone keeps the dwells running, as the posts may still be in view.
    case Lifecycle::Inactive: break;
    case Lifecycle::Hidden:
    case Lifecycle::Paused:
    case Lifecycle::Detached: cancelDwells(); break;
    }
    platform::fireAndForget(flush(), QStringLiteral("[FeedImpressions]"));
}

} // namespace qh
