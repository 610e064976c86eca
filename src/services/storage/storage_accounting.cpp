/*
 * Accounts for cloud uploads with the product server. uploadFile runs the whole sequence: reserve
 * room, upload, then settle, which records the object; record attests it in the background and the
 * grant is released afterwards. A set of attested paths, held per signed-in person, is shared by
 * record, attest, released and isAttested, and keeps a path from being attested twice. Paths are
 * normalized before they enter the set, so a download URL and a plain path can meet in one entry.
 * Failed server calls are logged at debug level and do not stop an upload.
 */
#include "services/storage/storage_accounting.h"
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>
#include "base/http/api_client.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json.h"
#include "platform/registry/process_instance.h"
#include "platform/text/text_forms.h"

Q_LOGGING_CATEGORY(lcStorageAccounting, "StorageAccounting")

namespace qh {

namespace {

// The paths attested during the signed-in person's session; dropped at sign-out.
struct AttestedStoragePaths {
    // Holds paths as _normalize returns them, without a leading "/".
    QSet<QString> paths;
};

// Call this again after each suspension instead of keeping the reference, since the state behind
// it is dropped at sign-out.
QSet<QString> &attestedSet() { return platform::personState<AttestedStoragePaths>()->paths; }

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

Json reserveBody(std::int64_t declared) {
    Json body = Json::object();
    body["declared_bytes"] = declared;
    body["purpose"] = "upload";
    return body;
}

Json textBody(const char *key, const QString &value) {
    Json body = Json::object();
    body[key] = value.toStdString();
    return body;
}

Json attestBody(const QString &path, const QString &category) {
    Json body = textBody("path", path);
    body["category"] = category.toStdString();
    body["source"] = StorageAccounting::AttestSource.toStdString();
    return body;
}

QString decodedJoin(const QStringList &rawSegments) {
    return QUrl::fromPercentEncoding(rawSegments.join(QLatin1Char('/')).toUtf8());
}

} // namespace

const QString StorageAccounting::DirectObjectHost = QStringLiteral("storage.googleapis.com");
const QString StorageAccounting::AttestSource = QStringLiteral("quarnhold-desktop");

// Plain paths only lose surrounding blanks and leading slashes. URLs are reduced to the part after
// an "o" segment, or after the bucket on the direct host.
QString StorageAccounting::_normalize(const QString &pathOrUrl) {
    QString text = pathOrUrl.trimmed();
    if (text.isEmpty()) return {};
    if (text.startsWith(QLatin1String("http"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid()) return {};
        // Split the encoded path, so an encoded "/" ("%2F") stays inside its segment; the
        // object path is decoded once, after joining.
        QStringList raw = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        // The path starts with "/", so the split yields an empty first piece. Dropping it puts the
        // bucket at index 0 in direct URLs.
        if (!raw.isEmpty() && raw.first().isEmpty()) raw.removeFirst();
        QStringList decoded;
        // The decoded copies serve only to find the "o" segment; the raw ones are joined later, so
        // nothing is decoded twice.
        for (const QString &s : raw) decoded << QUrl::fromPercentEncoding(s.toUtf8());
        const qsizetype o = decoded.indexOf(QStringLiteral("o"));
        // A path of "/v0/b/bucket/o/a%2Fb.png" has "o" at index 3, and the one segment after it
        // decodes to "a/b.png". An "o" in last place has no object after it and does not count.
        if (o >= 0 && o + 1 < raw.size()) {
            text = decodedJoin(raw.mid(o + 1));
        } else if (url.host().compare(DirectObjectHost, Qt::CaseInsensitive) == 0 && raw.size() >= 2) {
            // The first segment is the bucket: "/bucket/a/b.png" gives "a/b.png".
            text = decodedJoin(raw.mid(1));
        } else {
            // The empty result makes released do nothing and record only release its grant.
            return {};
        }
    }
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('/')) ++start;
    return text.mid(start);
}

QCoro::Task<std::optional<StorageGrant>> StorageAccounting::reserve(std::int64_t bytes) {
    // A negative size is declared as 0.
    const std::int64_t declared = bytes < 0 ? 0 : bytes;
    try {
        const auto response = co_await ApiClient::post(QStringLiteral("/api/v2/storage/reserve"),
                                                       reserveBody(declared), ApiClient::Headers(),
                                                       ReserveTimeout);
        // This status and a 200 body with "allowed" set to false are the two refusals, and both
        // give none. Every other outcome ends in a grant.
        if (response.status == 402) {
            qCDebug(lcStorageAccounting).noquote()
                << QStringLiteral("storage reserve refused (%1 bytes): ").arg(declared) + QString::fromUtf8(response.body);
            co_return std::nullopt;
        }
        if (response.status == 200) {
            const Json body = parseJsonOrThrow(response.body);
            if (!body.is_object()) co_return StorageGrant();
            // Only an explicit false refuses; a missing or null "allowed" lets the upload go
            // ahead.
            if (const auto allowed = body.find("allowed"); allowed != body.end() && *allowed == false) co_return std::nullopt;
            const auto id = body.find("reservation_id");
            // Without an id there is nothing to give back, so releasing such a grant sends no
            // request.
            if (id == body.end() || id->is_null()) co_return StorageGrant();
            co_return StorageGrant(platform::text::defaultText(*id));
        }
        qCDebug(lcStorageAccounting).noquote() << QStringLiteral("storage reserve -> HTTP %1; allowing").arg(response.status);
    } catch (const std::exception &e) {
        qCDebug(lcStorageAccounting).noquote() << "storage reserve unreachable; allowing: " + errorText(e);
    }
    // Reached after an unexpected status or a caught failure, such as a timeout or a body that
    // does not parse.
    co_return StorageGrant();
}

QCoro::Task<std::optional<StorageGrant>> StorageAccounting::reserveFile(QString filePath) {
    const QFileInfo info(filePath);
    // A folder or a missing file counts as 0 bytes, so the reservation is still asked for.
    const std::int64_t size = info.exists() && info.isFile() ? info.size() : 0;
    return reserve(size);
}

QCoro::Task<std::optional<QString>> StorageAccounting::uploadFile(QString filePath, QString objectPath, QString category,
                                                                 platform::cloud::SettableMetadata metadata) {
    platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
    // Checked before reserving, so this throw leaves no reservation behind.
    if (!project) throw std::runtime_error("the cloud storage is not open");
    auto reserving = reserveFile(filePath);
    std::optional<StorageGrant> grant = co_await std::move(reserving);
    if (!grant) co_return std::nullopt;
    const platform::cloud::StorageReference ref = project->storage().ref(objectPath);
    // settle takes over the grant: from here it is released by settle on failure, or through
    // record on success.
    auto settling = settle(ref.putFile(filePath, std::move(metadata)), ref, category, *grant);
    co_await std::move(settling);
    // Asked for only once the upload has been recorded, so a failure here throws although the file
    // is already stored.
    auto addressing = ref.getDownloadURL();
    const QString url = co_await std::move(addressing);
    co_return url;
}

QCoro::Task<> StorageAccounting::settle(std::shared_ptr<platform::cloud::UploadTask> task, platform::cloud::StorageReference ref,
                                        QString category, StorageGrant grant) {
    try {
        auto uploading = task->result();
        co_await std::move(uploading);
    } catch (...) {
        // The catch takes every exception type, because any failed upload must give its room back
        // before the error goes on to the caller.
        grant.release();
        throw;
    }
    record(ref.fullPath(), category, grant);
}

void StorageAccounting::record(const QString &pathOrUrl, const QString &category, StorageGrant grant) {
    const QString path = _normalize(pathOrUrl);
    // Nothing to attest: the path is unusable, or it is already attested or on its way. The grant
    // must still be released, or its reservation would stay open.
    if (path.isEmpty() || attestedSet().contains(path)) {
        grant.release();
        return;
    }
    // In the set before the request goes out: a second record during this one only releases.
    attestedSet().insert(path);
    // The grant moves into attest, so the reservation is held while the request runs.
    platform::fireAndForget(attest(path, category, std::move(grant)), QStringLiteral("[StorageAccounting] attest"));
}

QCoro::Task<> StorageAccounting::attest(QString path, QString category, StorageGrant grant) {
    try {
        const auto response =
            co_await ApiClient::post(QStringLiteral("/api/v2/storage/attest"),
                                     attestBody(path, category),
                                     ApiClient::Headers(), AttestTimeout);
        // Statuses other than 200 and 404 leave the path in the set, so a later record of it only
        // releases its grant.
        if (response.status != 200) {
            // 404: the server does not know the object yet; a later record may attest it again.
            if (response.status == 404) attestedSet().remove(path);
            qCDebug(lcStorageAccounting).noquote() << QStringLiteral("storage attest %1 -> HTTP %2").arg(path).arg(response.status);
        }
    } catch (const std::exception &e) {
        // The path leaves the set again, so that a later record can retry the attest.
        attestedSet().remove(path);
        qCDebug(lcStorageAccounting).noquote() << QStringLiteral("storage attest failed for %1: ").arg(path) + errorText(e);
    }
    // Runs after success, a bad status and a caught failure alike.
    grant.release();
}

void StorageAccounting::released(const QString &pathOrUrl) {
    const QString path = _normalize(pathOrUrl);
    if (path.isEmpty()) return;
    // Forgetting the path lets a new upload to the same place be attested again.
    attestedSet().remove(path);
    platform::fireAndForget(sendDelete(path), QStringLiteral("[StorageAccounting] delete"));
}

// Called by StorageGrant::release, which marks the grant as released beforehand; a failure here is
// therefore logged and not retried.
QCoro::Task<> StorageAccounting::sendRelease(QString reservationId) {
    try {
        co_await ApiClient::post(QStringLiteral("/api/v2/storage/release"),
                                 textBody("reservation_id", reservationId), ApiClient::Headers(), ReleaseTimeout);
    } catch (const std::exception &e) {
        qCDebug(lcStorageAccounting).noquote() << "storage release of reservation failed: " + errorText(e);
    }
}

QCoro::Task<> StorageAccounting::sendDelete(QString path) {
    try {
        co_await ApiClient::post(QStringLiteral("/api/v2/storage/delete"), textBody("path", path),
                                 ApiClient::Headers(), DeleteTimeout);
    } catch (const std::exception &e) {
        qCDebug(lcStorageAccounting).noquote() << QStringLiteral("storage release failed for %1: ").arg(path) + errorText(e);
    }
}

// Compares the text as given, without _normalize, so pass a bare object path; a URL or a leading
// "/" will not match.
bool StorageAccounting::isAttested(const QString &objectPath) { return attestedSet().contains(objectPath); }


} // namespace qh
