// The journal embedding on the product server, removed when an entry is deleted.
#include <QUrl>
#include "app/http/api_client.h"
#include "platform/net/http.h"
#include "services/storage/storage_prefs.h"
#include "services/storage/storage_prefs_detail.h"

namespace qh {

// Sends an HTTP DELETE for one entry's embedding and reports the outcome only in the log. A
// failure while building the address, fetching the headers or sending the request ends in the
// handler at the bottom when it is a std::exception, so the awaiting caller goes on with its own
// clean-up either way.
QCoro::Task<> StoragePrefs::_deleteJournalEmbedding(QString uid, QString embeddingId) {
    qCInfo(lcStoragePrefs).noquote() << QString::fromUtf8("\U0001F5D1\uFE0F Deleting journal embedding from Redis for entry: ") + embeddingId;
    try {
        // Sent directly, without ApiClient's time-out. The ids come from stored data, so each
        // is one encoded path segment.
        const QString path = QStringLiteral("/journal/embedding/") + QString::fromUtf8(QUrl::toPercentEncoding(uid)) +
                             QLatin1Char('/') + QString::fromUtf8(QUrl::toPercentEncoding(embeddingId));
        const QUrl url = ApiClient::address(path);
        const auto headers = co_await ApiClient::getAuthHeaders();
        const auto response = co_await platform::net::request(QByteArrayLiteral("DELETE"), url, headers);
        // A response that is not ok() becomes an exception carrying its error text, so the status
        // is judged only for an ok() one. Of those, 200 alone counts as deleted; another status is
        // logged with its body.
        if (!response.ok()) throw std::runtime_error(response.errorString.toStdString());
        if (response.status == 200) {
            qCInfo(lcStoragePrefs).noquote() << QString::fromUtf8("\u2705 Successfully deleted journal embedding from Redis");
        } else {
            qCWarning(lcStoragePrefs).noquote() << QString::fromUtf8("\u26A0\uFE0F Failed to delete journal embedding: ") +
                                                       QString::number(response.status) + " - " + QString::fromUtf8(response.body);
        }
    } catch (const std::exception &e) {
        qCWarning(lcStoragePrefs).noquote() << QString::fromUtf8("\u26A0\uFE0F Error calling embedding deletion API: ") +
                                                   QString::fromUtf8(e.what());
    }
}

} // namespace qh
