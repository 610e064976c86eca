/*
 * Answers three requests about this computer's media library: searching it, fetching one asset's
 * thumbnail, and copying chosen assets into the cloud library. Arguments arrive as loose Json and
 * are trimmed, clamped or defaulted before they reach localLibrary, which may be null and is
 * tested in each of the three handlers. Promotion asks localLibrary for an asset's path, kind and
 * name, then hands these to CloudLibrary with the signed-in user's uid. A failed search leaves as
 * an exception, while the other two handlers turn the failure of an asset into part of their
 * answer.
 */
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
#include "services/storage/cloud_library.h"
#include "services/storage/storage_accounting.h"
#include "services/storage/storage_grant.h"

namespace qh {

namespace {

// Compared with the raw bytes, before base64 lengthens them by about a third: exactly 65536 bytes
// still pass and become 87384 characters.
constexpr qint64 kLibraryThumbLimit = 65536;
// The refusal text in _libraryPromote spells this number out as 10, so the two must change
// together.
constexpr int kLibraryMaxPromoted = 10;

// Each item of a list as trimmed text, blanks dropped.
QStringList libraryTextList(const Json *list) {
    QStringList out;
    // A missing list and a value that is not an array both give an empty list, which
    // _libraryPromote reports as missing ids and _librarySearch passes on as no tags.
    if (!list || !list->is_array()) return out;
    for (const Json &item : *list) {
        const QString text = json::text(&item).trimmed();
        // Order and duplicates are kept, so an id given twice is promoted twice and counts twice
        // towards the limit.
        if (!text.isEmpty()) out << text;
    }
    return out;
}

// The fallback is clamped as well, so it has to lie between low and high to come through
// unchanged. With 24, 1 and 60 for the search limit, 500 becomes 60, 0 becomes 1, and no usable
// number gives 24.
qint64 libraryClamped(const Json &arguments, const char *key, qint64 fallback, qint64 low, qint64 high) {
    const std::optional<qint64> n = json::truncatedInt(json::member(arguments, key));
    return std::clamp(n.value_or(fallback), low, high);
}

// Unknown optional values are left out of the item rather than sent as null, so a reader has to
// test for each key.
Json librarySearchItem(const LibraryAsset &asset) {
    Json item{{"id", toStd(asset.id)}, {"name", toStd(asset.name)}, {"kind", toStd(asset.kind)}};
    if (!asset.tags.isEmpty()) {
        Json tags = Json::array();
        for (const QString &tag : asset.tags.mid(0, 6)) tags.push_back(toStd(tag));
        item["tags"] = std::move(tags);
    }
    if (asset.durationSec) item["duration_sec"] = *asset.durationSec;
    // One side alone says little, so both must be known: 1920 and 1080 give "1920x1080".
    if (asset.width && asset.height)
        item["dimensions"] = toStd(QString::number(*asset.width) + u'x' + QString::number(*asset.height));
    if (asset.orientation) item["orientation"] = toStd(*asset.orientation);
    item["size"] = toStd(DeviceTools::_sizeBand(asset.bytes));
    if (asset.capturedAt) item["captured_at"] = toStd(*asset.capturedAt);
    // A vector score wins whenever there is one, even if it is 0; items of one answer may
    // therefore carry scores from different measures.
    item["score"] = asset.vectorScore.value_or(asset.keywordScore);
    item["origin"] = "device";
    return item;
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
    // LibraryAsset::bytes starts at 0, so an asset whose size was not filled in lands here and not
    // in "<1MB".
    if (bytes <= 0) return QStringLiteral("unknown");
    // Each upper bound is exclusive and counted in units of 1024: exactly 1048576 bytes is already
    // "1-50MB", and exactly 5368709120 is ">5GB".
    if (bytes < 1048576LL) return QStringLiteral("<1MB");
    if (bytes < 52428800LL) return QStringLiteral("1-50MB");
    if (bytes < 524288000LL) return QStringLiteral("50-500MB");
    if (bytes < 5368709120LL) return QStringLiteral("0.5-5GB");
    return QStringLiteral(">5GB");
}

QString DeviceTools::_cloudType(const QString &kind) { return CloudLibrary::cloudType(kind); }

QCoro::Task<Json> DeviceTools::_librarySearch(Json arguments) {
    LibrarySearchQuery query;
    query.query = json::text(arguments, "query").trimmed();
    const QString kind = json::text(arguments, "kind").trimmed();
    // An absent or null kind means all kinds. One that is present is passed on trimmed, even when
    // that leaves it empty.
    query.kind = json::member(arguments, "kind") && !json::member(arguments, "kind")->is_null() ? kind : QStringLiteral("all");
    query.tags = libraryTextList(json::member(arguments, "tags"));
    query.orientation = json::optText(json::member(arguments, "orientation"));
    query.durationBand = json::optText(json::member(arguments, "duration_band"));
    query.limit = int(libraryClamped(arguments, "limit", 24, 1, 60));
    query.offset = int(libraryClamped(arguments, "offset", 0, 0, 100000));
    const std::optional<QString> sort = json::optText(json::member(arguments, "sort"));
    query.sort = sort ? sort->trimmed() : QStringLiteral("relevance");
    // Without a library the search fails as a whole, so that an empty result can only mean that
    // nothing matched.
    if (!localLibrary) throw std::runtime_error("The media library of this computer is not available.");
    auto searching = localLibrary->search(std::move(query));
    const LibrarySearchResult found = co_await std::move(searching);
    Json items = Json::array();
    for (const LibraryAsset &asset : found.items) items.push_back(librarySearchItem(asset));
    // total is the library's own figure, not the length of items, which holds one page. With limit
    // 24, offset 24 asks for the second page.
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
        // Only bytes is reset: a preview fetched before the failure stays, so the answer can still
        // give the asset's kind.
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
    auto uploading = CloudLibrary::uploadOwnFile(std::move(path), std::move(cloudType), std::move(uid));
    const CloudLibrary::Upload upload = co_await std::move(uploading);
    // The values go in by position, so their order has to follow that of UploadOutcome.
    co_return UploadOutcome{upload.digest, upload.storageFull, upload.url};
}

// Works through the ids one after another. Each id ends up in either promoted or failed, and one
// asset's failure does not undo or stop the others, except when the storage is full.
QCoro::Task<Json> DeviceTools::_libraryPromote(Json arguments) {
    namespace cloud = platform::cloud;
    const QStringList ids = libraryTextList(json::member(arguments, "ids"));
    if (ids.isEmpty()) co_return Json{{"error", "ids is required"}};
    cloud::CloudProject *project = cloud::CloudProject::instance();
    if (!project || !project->auth().currentUser()) co_return Json{{"error", "Not signed in."}};
    // Copied before the first co_await, so the whole batch goes to one account even if the sign-in
    // changes while the coroutine is suspended.
    const QString uid = project->auth().currentUser()->uid;
    if (ids.size() > kLibraryMaxPromoted)
        co_return Json{{"error", toStd(QStringLiteral("Too many at once (%1). Promote up to 10 per call.").arg(ids.size()))}};

    Json promoted = Json::array();
    Json failed = Json::array();
    bool full = false;
    const char *fullText = StorageFullException::Message;
    for (const QString &id : ids) {
        // Once one copy has met full storage, the rest are refused without being tried: if b of a,
        // b, c hits the limit, a is promoted while b and c fail with the same text.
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
            // A null localLibrary leaves preview empty and so ends here too.
            if (!preview || preview->path.isEmpty()) {
                failed.push_back(Json{{"id", toStd(id)}, {"error", "not found in the local library"}});
                continue;
            }
            // The library's record can outlive the file, so the disk is asked before the copy
            // starts and the caller gets a reason of its own.
            if (!QFileInfo::exists(preview->path)) {
                failed.push_back(Json{{"id", toStd(id)}, {"error", "the file has moved or been deleted"}});
                continue;
            }
            auto copying = CloudLibrary::promote(preview->path, preview->kind, preview->name, id, uid);
            const CloudLibrary::Copy copy = co_await std::move(copying);
            if (copy.storageFull) {
                full = true;
                failed.push_back(Json{{"id", toStd(id)}, {"error", fullText}});
                continue;
            }
            promoted.push_back(Json{{"id", toStd(id)},
                                    {"cloud_id", toStd(QStringLiteral("gm:") + copy.digest)},
                                    {"url", toStd(copy.url)},
                                    {"name", toStd(preview->name)},
                                    {"kind", toStd(copy.type)},
                                    {"origin", "cloud"}});
        } catch (const std::exception &e) {
            // full stays false here, so the next id is still tried.
            failed.push_back(Json{{"id", toStd(id)}, {"error", e.what()}});
        }
    }
    // Has to be read before promoted is moved into the answer below.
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
