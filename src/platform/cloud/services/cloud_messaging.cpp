/*
 * Makes a random messaging token once, keeps it in a file in the data directory and answers later
 * calls from that file. The asynchronous calls are also appended to a call list, and for the topic
 * calls that is all that happens. storedToken() reads the same file but neither makes a token nor
 * records a call.
 */
#include "platform/cloud/services/cloud_messaging.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <openssl/rand.h>

#include "platform/cloud/cloud_error.h"
#include "platform/os/owner_only.h"

namespace qh::platform::cloud {

CloudMessaging::CloudMessaging(QString dataDirectory) : _directory(std::move(dataDirectory)) {}

QString CloudMessaging::tokenPath() const { return QDir(_directory).filePath(QStringLiteral("messaging-token")); }

QCoro::Task<QString> CloudMessaging::getToken() {
    _calls.push_back({QStringLiteral("getToken"), {}});
    QFile in(tokenPath());
    os::OwnerOnly::narrow(tokenPath());
    if (in.open(QIODevice::ReadOnly)) {
        const QString token = QString::fromLatin1(in.readAll()).trimmed();
        // An empty or blank file counts as no token and falls through to making a new one.
        if (!token.isEmpty()) co_return token;
    }
    QByteArray raw(32, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), int(raw.size())) != 1)
        throw CloudException(CloudService::Messaging, codes::Internal, QStringLiteral("no random bytes"));
    // 32 bytes become 43 URL-safe characters once the single padding sign is dropped.
    const QByteArray token = raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    os::OwnerOnly::makeFolder(_directory);
    QSaveFile out(tokenPath());
    // The permissions are set before the token is written, so it is not in the file under wider
    // ones.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(os::OwnerOnly::kFile))
        throw CloudException(CloudService::Messaging, codes::Internal, QStringLiteral("token not writable"));
    // A failed write is remembered by QSaveFile and makes commit() return false, which leaves an
    // earlier file as it was.
    out.write(token);
    if (!out.commit()) throw CloudException(CloudService::Messaging, codes::Internal, QStringLiteral("token not written"));
    co_return QString::fromLatin1(token);
}

std::optional<QString> CloudMessaging::storedToken() const {
    QFile in(tokenPath());
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString token = QString::fromLatin1(in.readAll()).trimmed();
    return token.isEmpty() ? std::nullopt : std::optional<QString>(token);
}

QCoro::Task<> CloudMessaging::deleteToken() {
    _calls.push_back({QStringLiteral("deleteToken"), {}});
    QFile::remove(tokenPath());
    co_return;
}

QCoro::Task<> CloudMessaging::subscribeToTopic(QString topic) {
    _calls.push_back({QStringLiteral("subscribeToTopic"), topic});
    co_return;
}

QCoro::Task<> CloudMessaging::unsubscribeFromTopic(QString topic) {
    _calls.push_back({QStringLiteral("unsubscribeFromTopic"), topic});
    co_return;
}

} // namespace qh::platform::cloud
