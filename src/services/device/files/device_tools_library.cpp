#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/files/library_access.h"
#include "services/storage/storage_accounting.h"
#include "services/storage/storage_grant.h"

namespace qh {

namespace {

constexpr qint64 kLibraryThumbLimit = 65536;
constexpr int kLibraryMaxPromoted = 10;

// Each item of a list as trimmed text, blanks dropped.
QStringList libraryTextList(const Json *list) {
    QStringList out;
    if (!list || !list->is_array()) return out;
    for (const Json &item : *list) {
        const QString text = json::text(&item).trimmed();
        if (!text.isEmpty()) out << text;
    }
    return out;
}

qint64 libraryClamped(const Json &arguments, const char *key, qint64 fallback, qint64 low, qint64 high) {
    const std::optional<qint64> n = json::truncatedInt(json::member(arguments, key));
    return std::clamp(n.value_or(fallback), low, high);
}

Json librarySearchItem(const LibraryAsset &asset) {
    Json item{{"id", toStd(asset.id)}, {"name", toStd(asset.name)}, {"kind", toStd(asset.kind)}};
    if (!asset.tags.isEmpty()) {
        Json tags = Json::array();
        for (const QString &tag : asset.tags.mid(0, 6)) tags.push_back(toStd(tag));
        item["tags"] = std::move(tags);
    }
    if (asset.durationSec) item["duration_sec"] = *asset.durationSec;
    if (asset.width && asset.height)
        item["dimensions"] = toStd(QString::number(*asset.width) + u'x' + QString::number(*asset.height));
    if (asset.orientation) item["orientation"] = toStd(*asset.orientation);
    item["size"] = toStd(DeviceTools::_sizeBand(asset.bytes));
    if (asset.capturedAt) item["captured_at"] = toStd(*asset.capturedAt);
    item["score"] = asset.vectorScore.value_or(asset.keywordScore);
    item["origin"] = "device";
    return item;
}

QString libraryContentType(const QString &extension) {
    static const QHash<QString, QString> types = {
        {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},       {"png", "image/png"},
        {"webp", "image/webp"},      {"gif", "image/gif"},         {"bmp", "image/bmp"},
        {"heic", "image/heic"},      {"heif", "image/heif"},       {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},  {"m4v", "video/x-m4v"},       {"webm", "video/webm"},
        {"avi", "video/x-msvideo"},  {"mkv", "video/x-matroska"},  {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},        {"m4a", "audio/mp4"},         {"aac", "audio/aac"},
        {"ogg", "audio/ogg"},        {"flac", "audio/flac"},
    };
    return types.value(extension);
}

// The thumbnail's bytes from the local service, a file:// address or a plain path; none on
// any failure.
QCoro::Task<std::optional<QByteArray>> libraryThumbnailBytes(QString address) {
    if (address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"))) {
        auto getting = platform::net::get(QUrl(address), std::chrono::seconds(20));
        const platform::net::Response response = co_await std::move(getting);
        if (!response.isSuccess()) co_return std::nullopt;
        co_return response.body;
    }
    const QString path = address.startsWith(QLatin1String("file://")) ? QUrl(address).toLocalFile() : address;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
    co_return file.readAll();
}

} // namespace

QString DeviceTools::_sizeBand(qint64 bytes) {
    if (bytes <= 0) return QStringLiteral("unknown");
    if (bytes < 1048576LL) return QStringLiteral("<1MB");
    if (bytes < 52428800LL) return QStringLiteral("1-50MB");
    if (bytes < 524288000LL) return QStringLiteral("50-500MB");
    if (bytes < 5368709120LL) return QStringLiteral("0.5-5GB");
    return QStringLiteral(">5GB");
}

QString DeviceTools::_cloudType(const QString &kind) {
    QString k = kind.trimmed().toLower();
    // The local library names its kinds "visual-image", "visual-video", …: the table reads what follows.
    if (k.startsWith(QLatin1String("visual-"))) k = k.mid(7);
    if (k.startsWith(QLatin1String("vid"))) return QStringLiteral("video");
    if (k.startsWith(QLatin1String("aud")) || k == QLatin1String("music") || k == QLatin1String("sfx"))
        return QStringLiteral("audio");
    if (k.startsWith(QLatin1String("img")) || k == QLatin1String("image") || k == QLatin1String("render") || k.isEmpty())
        return QStringLiteral("image");
    return k;
}

QCoro::Task<Json> DeviceTools::_librarySearch(Json arguments) {
    LibrarySearchQuery query;
    query.query = json::text(arguments, "query").trimmed();
    const QString kind = json::text(arguments, "kind").trimmed();
    query.kind = json::member(arguments, "kind") && !json::member(arguments, "kind")->is_null() ? kind : QStringLiteral("all");
    query.tags = libraryTextList(json::member(arguments, "tags"));
    query.orientation = json::optText(json::member(arguments, "orientation"));
    query.durationBand = json::optText(json::member(arguments, "duration_band"));
    query.limit = int(libraryClamped(arguments, "limit", 24, 1, 60));
    query.offset = int(libraryClamped(arguments, "offset", 0, 0, 100000));
    const std::optional<QString> sort = json::optText(json::member(arguments, "sort"));
    query.sort = sort ? sort->trimmed() : QStringLiteral("relevance");
    if (!localLibrary) throw std::runtime_error("The media library of this computer is not available.");
    auto searching = localLibrary->search(std::move(query));
    const LibrarySearchResult found = co_await std::move(searching);
    Json items = Json::array();
    for (const LibraryAsset &asset : found.items) items.push_back(librarySearchItem(asset));
    Json answer{{"total", found.total}, {"vector_active", found.vectorActive}, {"fused", found.fused}};
    if (found.note) answer["note"] = toStd(*found.note);
    answer["items"] = std::move(items);
    co_return answer;
}

QCoro::Task<Json> DeviceTools::_libraryThumb(Json arguments) {
    const QString id = json::text(arguments, "id").trimmed();
    if (id.isEmpty()) co_return Json{{"error", "id is required"}};
    std::optional<LibraryPreview> preview;
    std::optional<QByteArray> bytes;
    try {
        if (localLibrary) {
            auto previewing = localLibrary->preview(id);
            preview = co_await std::move(previewing);
        }
        if (preview && preview->thumbnail && !preview->thumbnail->isEmpty()) {
            auto reading = libraryThumbnailBytes(*preview->thumbnail);
            bytes = co_await std::move(reading);
        }
    } catch (const std::exception &) {
        bytes.reset();  // a thumbnail that cannot be had is an answer without one
    }
    const Json kind = preview ? Json(toStd(preview->kind)) : Json();
    if (!bytes) co_return Json{{"id", toStd(id)}, {"thumb", nullptr}, {"kind", kind}};
    if (bytes->size() > kLibraryThumbLimit)
        co_return Json{{"id", toStd(id)}, {"thumb", nullptr}, {"kind", kind}, {"note", "thumbnail too large"}};
    co_return Json{{"id", toStd(id)}, {"kind", kind},
                   {"thumb", "data:image/jpeg;base64," + bytes->toBase64().toStdString()}};
}

QCoro::Task<DeviceTools::UploadOutcome> DeviceTools::_uploadOwnFile(QString path, QString cloudType, QString uid) {
    namespace cloud = platform::cloud;
    UploadOutcome outcome;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the file could not be read");
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file)) throw std::runtime_error("the file could not be read");
        outcome.digest = QString::fromLatin1(hash.result().toHex());
    }
    const QString name = QFileInfo(path).fileName();
    const QString extension = name.contains(u'.') ? name.section(u'.', -1).toLower() : QString();
    cloud::CloudProject *project = cloud::CloudProject::instance();
    if (!project) throw std::runtime_error("Not signed in.");
    const cloud::StorageReference ref =
        project->storage().ref(QStringLiteral("users/") + uid + QStringLiteral("/library/") + outcome.digest + u'.' + extension);
    // The object is named by its content: one that is already there is reused as it is.
    try {
        auto existing = ref.getDownloadURL();
        outcome.url = co_await std::move(existing);
        co_return outcome;
    } catch (const std::exception &) {
    }
    auto reserving = StorageAccounting::reserveFile(path);
    const std::optional<StorageGrant> grant = co_await std::move(reserving);
    if (!grant) {
        outcome.storageFull = true;
        co_return outcome;
    }
    cloud::SettableMetadata metadata;
    if (const QString type = libraryContentType(extension); !type.isEmpty()) metadata.contentType = type;
    const auto task = ref.putFile(path, metadata);
    auto settling = StorageAccounting::settle(task, ref, cloudType, *grant);
    co_await std::move(settling);
    auto addressing = ref.getDownloadURL();
    outcome.url = co_await std::move(addressing);
    co_return outcome;
}

QCoro::Task<Json> DeviceTools::_libraryPromote(Json arguments) {
    namespace cloud = platform::cloud;
    const QStringList ids = libraryTextList(json::member(arguments, "ids"));
    if (ids.isEmpty()) co_return Json{{"error", "ids is required"}};
    cloud::CloudProject *project = cloud::CloudProject::instance();
    if (!project || !project->auth().currentUser()) co_return Json{{"error", "Not signed in."}};
    const QString uid = project->auth().currentUser()->uid;
    if (ids.size() > kLibraryMaxPromoted)
        co_return Json{{"error", toStd(QStringLiteral("Too many at once (%1). Promote up to 10 per call.").arg(ids.size()))}};

    Json promoted = Json::array();
    Json failed = Json::array();
    bool full = false;
    const char *fullText = StorageFullException::Message;
    for (const QString &id : ids) {
        if (full) {
            failed.push_back(Json{{"id", toStd(id)}, {"error", fullText}});
            continue;
        }
        try {
            std::optional<LibraryPreview> preview;
            if (localLibrary) {
                auto previewing = localLibrary->preview(id);
                preview = co_await std::move(previewing);
            }
            if (!preview || preview->path.isEmpty()) {
                failed.push_back(Json{{"id", toStd(id)}, {"error", "not found in the local library"}});
                continue;
            }
            if (!QFileInfo::exists(preview->path)) {
                failed.push_back(Json{{"id", toStd(id)}, {"error", "the file has moved or been deleted"}});
                continue;
            }
            const QString type = _cloudType(preview->kind);
            auto uploading = _uploadOwnFile(preview->path, type, uid);
            const UploadOutcome upload = co_await std::move(uploading);
            if (upload.storageFull) {
                full = true;
                failed.push_back(Json{{"id", toStd(id)}, {"error", fullText}});
                continue;
            }
            const QString url = upload.url.value_or(QString());
            cloud::CloudMap doc{{QStringLiteral("status"), QStringLiteral("completed")},
                                {QStringLiteral("url"), url},
                                {QStringLiteral("type"), type},
                                {QStringLiteral("title"), preview->name},
                                {QStringLiteral("created_at"), cloud::CloudValue::serverTimestamp()},
                                {QStringLiteral("workflow_type"), QStringLiteral("library_promote")},
                                {QStringLiteral("source_device_asset_id"), id},
                                {QStringLiteral("sha256"), upload.digest}};
            const auto ref = project->db().doc(QStringLiteral("users/") + uid + QStringLiteral("/generated_media/") + upload.digest);
            auto writing = ref.set(std::move(doc), cloud::SetOptions{true});
            co_await std::move(writing);
            promoted.push_back(Json{{"id", toStd(id)},
                                    {"cloud_id", toStd(QStringLiteral("gm:") + upload.digest)},
                                    {"url", toStd(url)},
                                    {"name", toStd(preview->name)},
                                    {"kind", toStd(type)},
                                    {"origin", "cloud"}});
        } catch (const std::exception &e) {
            failed.push_back(Json{{"id", toStd(id)}, {"error", e.what()}});
        }
    }
    const auto n = promoted.size();
    const QString note = n == 0 ? QStringLiteral("Nothing was promoted.")
                                : QString::number(n) + (n == 1 ? QStringLiteral(" asset") : QStringLiteral(" assets")) +
                                      QStringLiteral(" now in the cloud library — searchable and usable in any editor.");
    Json answer{{"promoted", std::move(promoted)}};
    if (!failed.empty()) answer["failed"] = std::move(failed);
    answer["note"] = toStd(note);
    co_return answer;
}

} // namespace qh
