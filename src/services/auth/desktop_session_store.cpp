#include "services/auth/desktop_session_store.h"

#include <QDebug>

#include "platform/keychain/secret_store.h"

namespace qh {

using platform::keychain::SecretStore;

QCoro::Task<std::optional<QString>> DesktopSessionStore::read() {
    try {
        auto reading = SecretStore::current().read(QString::fromLatin1(Key));
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[desktop-session] read failed (non-fatal): " + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DesktopSessionStore::write(QString token) {
    co_return co_await SecretStore::current().write(QString::fromLatin1(Key), token);
}

QCoro::Task<> DesktopSessionStore::clear() {
    try {
        co_await SecretStore::current().remove(QString::fromLatin1(Key));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[desktop-session] clear failed (non-fatal): " + QString::fromUtf8(e.what());
    }
}

} // namespace qh
