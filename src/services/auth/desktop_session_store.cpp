/*
 * Keeps the desktop session's token as one keychain item under a fixed key. Failures of the
 * keychain are logged and swallowed, so callers of save, read and clear carry on without being
 * told. revokeAndClear ends the session by revoking the stored token first and removing it
 * afterwards.
 */
#include "services/auth/desktop_session_store.h"

#include <QDebug>

#include "platform/keychain/secret_store.h"
#include "services/auth/device_auth_loopback.h"

namespace qh {

using platform::keychain::SecretStore;

// The token is taken by value, so the coroutine owns it while it is suspended.
QCoro::Task<> DesktopSessionStore::save(QString token) {
    try {
        auto writing = SecretStore::current().write(QString::fromLatin1(Key), token);
        // A refusal reported as false is turned into an exception, so both kinds of failure end in
        // the same log line.
        if (!co_await std::move(writing)) throw std::runtime_error("the keychain refused the item");
    } catch (const std::exception &e) {
        qDebug().noquote() << "[desktop-session] save failed (non-fatal): " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<std::optional<QString>> DesktopSessionStore::read() {
    try {
        auto reading = SecretStore::current().read(QString::fromLatin1(Key));
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[desktop-session] read failed (non-fatal): " + QString::fromUtf8(e.what());
    }
    // Reached only after a failure, which therefore looks the same to the caller as having no
    // stored token.
    co_return std::nullopt;
}

QCoro::Task<> DesktopSessionStore::clear() {
    try {
        auto removing = SecretStore::current().remove(QString::fromLatin1(Key));
        if (!co_await std::move(removing)) throw std::runtime_error("the keychain kept the item");
    } catch (const std::exception &e) {
        qDebug().noquote() << "[desktop-session] clear failed (non-fatal): " + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> DesktopSessionStore::revokeAndClear() {
    auto reading = read();
    // The token has to be read before the item is removed, since revoking needs it.
    const std::optional<QString> token = co_await std::move(reading);
    if (token && !token->isEmpty()) {
        auto revoking = DeviceAuthLoopback::revoke(*token);
        co_await std::move(revoking);
    }
    // Runs even when no token could be read, so an empty or unreadable item is removed as well.
    auto clearing = clear();
    co_await std::move(clearing);
}

} // namespace qh
