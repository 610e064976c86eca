/*
 * Chooses the waiting line under a turn from two flags, slow and offline, and probes the network
 * to keep the second one current. A single timer sets slow and starts the polling, so no probe
 * runs for turns that answer sooner. The probe asks the database link first and then looks up the
 * server's host name under a time limit, with errors and timeouts counting as unreachable.
 */
#include "features/agent_chat/turn/steps/waiting_phrases.h"

#include <QPointer>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "services/storage/host_lookup.h"

namespace qh {

namespace {

QCoro::Task<bool> wpResolves(QString host) {
    try {
        const QList<QHostAddress> addresses = co_await HostLookup::current().lookup(host);
        co_return !addresses.isEmpty() && !addresses.first().isNull();
    } catch (...) {
        co_return false;
    }
}

// The server's name resolves wherever it is written down (an address, the hosts file) even
// with the network gone, so the app's own link to its server is asked first when it knows.
QCoro::Task<bool> wpServerReachable() {
    const platform::cloud::CloudDb *db = AppCloud::db();
    // Only a link known to be down settles the answer; with no database, or with a link that is
    // up, the name lookup decides.
    if (db && !db->isOnline()) co_return false;
    co_return co_await WaitingPhrases::reachable();
}

} // namespace

QCoro::Task<bool> WaitingPhrases::reachable() {
    return reachable(QUrl(EnvConfig::serverOrigin()).host());
}

QCoro::Task<bool> WaitingPhrases::reachable(QString host) {
    if (host.isEmpty()) co_return false;
    auto lookup = wpResolves(host);
    co_return co_await platform::withTimeoutOr(std::move(lookup), std::chrono::seconds(3), false);
}

WaitingPhrase::WaitingPhrase(QObject *parent) : QObject(parent), _probe([] { return wpServerReachable(); }) {
    _slowTimer = platform::Clock::current().singleShot(std::chrono::seconds(30), [this] { becomeSlow(); });
}

WaitingPhrase::~WaitingPhrase() {
    _slowTimer.cancel();
    _pollTimer.cancel();
}

QString WaitingPhrase::phrase(int index) {
    switch (index) {
    case 1: return QStringLiteral("The model is taking longer than usual.");
    case 2: return QStringLiteral("You're offline. It will carry on when you're back online.");
    default: return QStringLiteral("Waiting for your companion.");
    }
}

void WaitingPhrase::becomeSlow() {
    _slow = true;
    emit textChanged();
    // The first probe runs at once because the periodic timer fires only after its first interval:
    // checks start at about 30 s, 40 s and 50 s.
    platform::fireAndForget(check(), QStringLiteral("[waiting]"));
    _pollTimer = platform::Clock::current().periodic(std::chrono::seconds(10),
                                                     [this] { platform::fireAndForget(check(), QStringLiteral("[waiting]")); });
}

QCoro::Task<> WaitingPhrase::check() {
    QPointer self(this);
    auto probe = _probe();
    const bool up = co_await std::move(probe);
    // The flags have opposite senses, so equal values mean a change: up false with _offline false
    // has just gone offline, and up true with _offline true has just come back. Coming back shows
    // the slow wording again, as _slow is never reset. self is tested first because the object may
    // be destroyed during the await.
    if (!self || up != _offline) co_return;
    _offline = !up;
    emit textChanged();
}

} // namespace qh
