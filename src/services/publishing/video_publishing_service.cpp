/*
 * Publishes a loop by uploading its optional thumbnail and its video to cloud storage, adding a
 * document to the "videos" collection, and asking the server for a recommendation entry. Room for
 * an upload is reserved in StorageAccounting beforehand, then recorded once the file is stored or
 * released when the upload fails, and deleting a file reports its space as free. When publishing
 * fails, the files already uploaded are deleted and the failure becomes a message for the person.
 * Deleting a loop removes the document first and treats the files and the recommendation entry as
 * best effort.
 */
#include "services/publishing/video_publishing_service.h"

#include <QDebug>
#include <QUrl>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "base/utils/image_utils.h"
#include "core/signed_in_user.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/storage/storage_accounting.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

using cloud::CloudMap;
using cloud::CloudValue;

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// noquote keeps Qt from putting quotation marks around the text and escaping characters in it.
void info(const QString &line) { qInfo().noquote() << line; }
void warn(const QString &line) { qWarning().noquote() << QStringLiteral("⚠️ ") + line; }

// An empty uid means nobody is signed in. Stopping here keeps it out of the storage paths and the
// creatorId field built from the result.
QString requireUid() {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) throw VideoPublishingService::Error(QStringLiteral("User not authenticated"));
    return uid;
}

cloud::CloudStorage &storage() {
    cloud::CloudProject *project = cloud::CloudProject::instance();
    if (!project) throw VideoPublishingService::Error(QStringLiteral("The cloud project is not open"));
    return project->storage();
}

cloud::CloudDb &database() {
    cloud::CloudDb *db = AppCloud::db();
    if (!db) throw VideoPublishingService::Error(QStringLiteral("The library is not available"));
    return *db;
}

// Deletes the object behind a URL and tells the ledger that its space is free again.
QCoro::Task<QString> deleteStored(QString url) {
    // Both storage() and refFromURL can throw, for a project that is not open or a URL that does
    // not fit; callers catch this, since a file that cannot be deleted does not stop their work.
    const cloud::StorageReference ref = storage().refFromURL(url);
    auto deleting = ref.deleteObject();
    co_await std::move(deleting);
    // Comes after the awaited delete on purpose: if the delete throws, the file still takes up
    // room and the ledger must keep counting it. The full path is the same key storeUnder recorded
    // it under.
    StorageAccounting::released(ref.fullPath());
    co_return ref.fullPath();
}

// Both values are percent-encoded so that they cannot change the shape of the address: the loop id
// a/b and the uid u&1 give /videos/a%2Fb?creator_id=u%261. The encoded text is plain ASCII, so
// fromLatin1 loses nothing.
QString embeddingPath(const QString &loopId, const QString &uid) {
    return QStringLiteral("/videos/") + QString::fromLatin1(QUrl::toPercentEncoding(loopId)) + QStringLiteral("?creator_id=") +
           QString::fromLatin1(QUrl::toPercentEncoding(uid));
}

// Waits for the upload the grant holds room for; the room goes back when it fails or ends in
// any state but done, else the object is recorded under category.
QCoro::Task<> storeUnder(std::shared_ptr<cloud::UploadTask> task, cloud::StorageReference ref, QString category, StorageGrant grant,
                         QString stateFailure) {
    // The parameters are taken by value because this is a coroutine: they live in its frame while
    // it waits, so the task and the grant stay valid whatever the caller does meanwhile.
    try {
        auto uploading = task->result();
        co_await std::move(uploading);
    } catch (const std::exception &) {
        grant.release();
        // A bare throw passes on the original exception with its type, and the uploading method
        // then adds its own words.
        throw;
    }
    // A wait that ends without an exception is not proof of a stored file, so the final state is
    // tested too. The caller's stateFailure text goes in front of the state name, which tells a
    // video failure from a thumbnail failure.
    if (task->state() != cloud::UploadTask::State::Success) {
        grant.release();
        throw VideoPublishingService::Error(stateFailure + task->stateName());
    }
    // Recording comes last, once the file is known to be stored, and uses up the grant's place in
    // the ledger under the object's path.
    StorageAccounting::record(ref.fullPath(), category, grant);
}

} // namespace

VideoPublishingService::Error::Error(const QString &message)
    : std::runtime_error((QStringLiteral("Exception: ") + message).toStdString()), _message(message) {}

// Picks the message by words in the nested failure text, with case mattering and "upload" tested
// first. "Exception: Failed to upload video: ..." gives the connection message and "Exception:
// Failed to create loop document: ..." the second one. "Exception: User not authenticated" matches
// neither and is appended as it is. Rewording the errors thrown below therefore changes what the
// person reads.
QString VideoPublishingService::publishMessage(const QString &failure) {
    if (failure.contains(QLatin1String("upload"))) return QStringLiteral("Upload failed. Please check your internet connection and try again.");
    if (failure.contains(QLatin1String("document")))
        return QStringLiteral("Failed to publish loop. The video was uploaded but could not be saved. Please try again.");
    return QStringLiteral("Failed to publish loop: ") + failure;
}

// A Firebase download URL carries an access token in its query, so the log gets the storage path
// instead. When no reference can be made from the URL, loggableUrl supplies the text.
QString VideoPublishingService::loggable(const QString &url) {
    try {
        return storage().refFromURL(url).fullPath();
    } catch (const std::exception &) {
        return cloud::CloudStorage::loggableUrl(url);
    }
}

QCoro::Task<QString> VideoPublishingService::publishLoop(QString description, QString sceneText,
                                                         std::optional<QString> thumbnailFile, QString videoFile) {
    // Declared outside the try because the cleanup below needs them, and co_await is not allowed
    // in a catch handler. An address is set once its upload has finished, so it also tells the
    // cleanup which files exist.
    std::optional<QString> thumbnailUrl;
    std::optional<QString> videoUrl;
    QString failure;
    try {
        // Asked before any upload, so a person who is not signed in causes no traffic; the value
        // is used again for the recommendation entry.
        const QString uid = requireUid();
        if (thumbnailFile) {
            info(QStringLiteral("🖼️ Uploading thumbnail to Firebase Storage..."));
            auto uploading = uploadThumbnailToStorage(*thumbnailFile);
            thumbnailUrl = co_await std::move(uploading);
            info(QStringLiteral("✅ Thumbnail uploaded successfully: ") + loggable(*thumbnailUrl));
        }
        info(QStringLiteral("📤 Uploading video to Firebase Storage..."));
        auto uploading = uploadVideoToStorage(videoFile);
        videoUrl = co_await std::move(uploading);
        info(QStringLiteral("✅ Video uploaded successfully: ") + loggable(*videoUrl));
        info(QStringLiteral("📝 Creating loop document in Firestore..."));
        auto creating = createLoopDocument(description, sceneText, thumbnailUrl, *videoUrl);
        const QString loopId = co_await std::move(creating);
        info(QStringLiteral("✅ Loop published successfully with ID: ") + loopId);
        // Comes after the document because the entry needs its id. The bool is ignored: a loop
        // without a recommendation entry is still published, and its files must not be cleaned up
        // for that.
        auto indexing = generateEmbedding(uid, loopId, sceneText, thumbnailUrl, *videoUrl);
        co_await std::move(indexing);
        co_return loopId;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // Success has returned by now, so this point means failure. If the video upload failed after
    // the thumbnail went through, videoUrl is empty and the thumbnail alone is deleted. If the
    // document failed, both files are.
    if (videoUrl) {
        warn(QStringLiteral("Upload succeeded but document creation failed. Cleaning up orphaned video..."));
        auto cleaning = deleteOrphanedVideo(*videoUrl);
        co_await std::move(cleaning);
    }
    if (thumbnailUrl) {
        warn(QStringLiteral("Cleaning up orphaned thumbnail..."));
        // Despite its name the helper deletes whatever object the URL points to, so it serves for
        // the thumbnail as well.
        auto cleaning = deleteOrphanedVideo(*thumbnailUrl);
        co_await std::move(cleaning);
    }
    throw Error(publishMessage(failure));
}

QCoro::Task<QString> VideoPublishingService::uploadVideoToStorage(QString videoFile) {
    try {
        const QString uid = requireUid();
        // The time in milliseconds keeps one person's files apart: uid u1 at 1700000000000 gives
        // videos/u1/1700000000000.mp4.
        const QString path = QStringLiteral("videos/%1/%2.mp4").arg(uid).arg(platform::now().millis());
        auto reserving = StorageAccounting::reserveFile(videoFile);
        std::optional<StorageGrant> grant = co_await std::move(reserving);
        // An empty grant means there is no room for the file, and this stops before anything is
        // sent.
        if (!grant) throw StorageFullException();
        const cloud::StorageReference ref = storage().ref(path);
        const auto task = ref.putFile(videoFile);
        auto storing = storeUnder(task, ref, QStringLiteral("video"), *grant, QStringLiteral("Upload failed with state: "));
        co_await std::move(storing);
        auto asking = ref.getDownloadURL();
        co_return co_await std::move(asking);
    } catch (const StorageFullException &) {
        // Passed on without the "Failed to upload video" wrapper, so a caller of this method can
        // still catch full storage by its own type. The handler has to stand before the general
        // one for that.
        throw;
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to upload video: ") + errorText(e));
    }
}

QCoro::Task<QString> VideoPublishingService::uploadThumbnailToStorage(QString imageFile) {
    try {
        const QString uid = requireUid();
        // Compression comes before the reservation, so room is asked for the smaller file that is
        // really uploaded and not for the original picture.
        auto compressing = ImageUtils::compressImage(imageFile);
        const QString file = co_await std::move(compressing);
        const QString path = QStringLiteral("videos/%1/thumbnails/%2.jpg").arg(uid).arg(platform::now().millis());
        cloud::SettableMetadata metadata;
        metadata.contentType = QStringLiteral("image/jpeg");
        // 31536000 seconds are 365 days. Such a long cache time fits because the path holds the
        // upload time, so a later thumbnail gets a new address instead of replacing this one.
        metadata.cacheControl = QStringLiteral("public, max-age=31536000");
        metadata.customMetadata.insert(QStringLiteral("public"), QStringLiteral("true"));
        auto reserving = StorageAccounting::reserveFile(file);
        std::optional<StorageGrant> grant = co_await std::move(reserving);
        if (!grant) throw StorageFullException();
        cloud::CloudStorage &store = storage();
        const cloud::StorageReference ref = store.ref(path);
        const auto task = ref.putFile(file, metadata);
        auto storing = storeUnder(task, ref, QStringLiteral("image"), *grant, QStringLiteral("Thumbnail upload failed with state: "));
        co_await std::move(storing);
        // The address is worked out from the path with no further request, unlike the video's,
        // which is asked from storage.
        const QString url = store.publicUrlFor(ref.fullPath());
        info(QStringLiteral("📸 Thumbnail uploaded with public URL: ") + url);
        co_return url;
    } catch (const StorageFullException &) {
        throw;
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to upload thumbnail: ") + errorText(e));
    }
}

// The id is chosen when the document is added, so publishing the same files twice gives two loops.
// The wrapper text below contains "document", the word publishMessage looks for.
QCoro::Task<QString> VideoPublishingService::createLoopDocument(QString description, QString sceneText,
                                                                std::optional<QString> thumbnailUrl, QString videoUrl) {
    try {
        const QString uid = requireUid();
        QString avatarId, avatarName;
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            // A failed avatar lookup is logged and the loop is stored with empty avatar fields; no
            // other name is put in their place.
            try {
                auto reading = home->getCurrentAvatar(false);
                const std::optional<Json> avatar = co_await std::move(reading);
                if (avatar) {
                    avatarId = json::scalarText(*avatar, "id");
                    avatarName = json::scalarText(*avatar, "name");
                }
                info(QStringLiteral("📝 User avatar ID: %1, Name: %2").arg(avatarId, avatarName));
            } catch (const std::exception &e) {
                warn(QStringLiteral("Could not fetch user avatar: ") + errorText(e));
            }
        }
        CloudMap doc;
        doc.insert(QStringLiteral("creatorId"), uid);
        doc.insert(QStringLiteral("avatarId"), avatarId);
        doc.insert(QStringLiteral("avatarName"), avatarName);
        doc.insert(QStringLiteral("videoUrl"), videoUrl);
        // A loop without a thumbnail stores empty text, and deleteLoop reads an empty address as
        // no file to delete.
        doc.insert(QStringLiteral("thumbnailUrl"), thumbnailUrl.value_or(QString()));
        doc.insert(QStringLiteral("sceneText"), sceneText);
        doc.insert(QStringLiteral("description"), description);
        doc.insert(QStringLiteral("createdAt"), CloudValue::serverTimestamp());
        // The counts start as real zeros, so a reader finds numbers under these keys from the
        // first moment.
        doc.insert(QStringLiteral("likeCount"), CloudValue(0));
        doc.insert(QStringLiteral("viewCount"), CloudValue(0));
        doc.insert(QStringLiteral("commentCount"), CloudValue(0));
        auto adding = database().collection(QStringLiteral("videos")).add(doc);
        const auto ref = co_await std::move(adding);
        co_return ref.id();
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to create loop document: ") + errorText(e));
    }
}

// Status 200 alone decides success; the body is read just for the log line on failure. Exceptions
// are logged and become false, so publishLoop can call this after the document exists without
// risking its cleanup.
QCoro::Task<bool> VideoPublishingService::generateEmbedding(QString creatorId, QString loopId, QString sceneText,
                                                            std::optional<QString> thumbnailUrl, QString videoUrl) {
    info(QStringLiteral("🧠 Generating embedding for recommendations..."));
    try {
        const Json body{{"video_id", loopId.toStdString()},
                        {"loop_id", loopId.toStdString()},
                        {"creator_id", creatorId.toStdString()},
                        {"scene_text", sceneText.toStdString()},
                        {"video_url", videoUrl.toStdString()},
                        {"thumbnail_url", thumbnailUrl.value_or(QString()).toStdString()}};
        auto posting = ApiClient::post(QStringLiteral("/videos/embedding/generate"), body, {},
                                       std::chrono::milliseconds(EmbeddingTimeout));
        const ApiClient::Response response = co_await std::move(posting);
        if (response.status == 200) {
            info(QStringLiteral("✅ Embedding generated successfully"));
            co_return true;
        }
        warn(QStringLiteral("Embedding generation failed: %1 - %2").arg(response.status).arg(QString::fromUtf8(response.body)));
    } catch (const std::exception &e) {
        warn(QStringLiteral("Failed to generate embedding (non-critical): ") + errorText(e));
    }
    co_return false;
}

// Swallows its own failure because publishLoop calls it while already handling one: an exception
// from here would hide the reason the person should see and skip the thumbnail's cleanup.
QCoro::Task<> VideoPublishingService::deleteOrphanedVideo(QString url) {
    try {
        auto deleting = deleteStored(url);
        const QString path = co_await std::move(deleting);
        info(QStringLiteral("✅ Deleted orphaned video: ") + path);
    } catch (const std::exception &e) {
        info(QStringLiteral("❌ Failed to delete orphaned video: ") + errorText(e));
    }
}

QCoro::Task<> VideoPublishingService::deleteLoop(QString loopId, QString videoUrl, QString thumbnailUrl) {
    // Kept outside the try because the recommendation call at the end needs it as creator_id.
    QString uid;
    try {
        uid = requireUid();
        info(QStringLiteral("🗑️ Deleting loop ") + loopId + QStringLiteral("..."));
        // The document goes first, and this is the one step whose failure is thrown. If it fails,
        // the files are untouched and the loop still works; once it has succeeded, the later steps
        // log their failures and go on.
        auto removing = database().collection(QStringLiteral("videos")).doc(loopId).remove();
        co_await std::move(removing);
        info(QStringLiteral("✅ Deleted Firestore document"));
    } catch (const std::exception &e) {
        throw Error(QStringLiteral("Failed to delete loop: ") + errorText(e));
    }
    // The files go through the ledger too: space freed by a deleted loop would otherwise stay
    // counted against the person's storage for good.
    if (!videoUrl.isEmpty()) {
        // Each file has its own try, so a video that is already gone does not keep the thumbnail
        // or the recommendation entry from being removed.
        try {
            auto deleting = deleteStored(videoUrl);
            co_await std::move(deleting);
            info(QStringLiteral("✅ Deleted video file"));
        } catch (const std::exception &e) {
            warn(QStringLiteral("Failed to delete video file (might be already gone): ") + errorText(e));
        }
    }
    if (!thumbnailUrl.isEmpty()) {
        try {
            auto deleting = deleteStored(thumbnailUrl);
            co_await std::move(deleting);
            info(QStringLiteral("✅ Deleted thumbnail file"));
        } catch (const std::exception &e) {
            warn(QStringLiteral("Failed to delete thumbnail file (might be already gone): ") + errorText(e));
        }
    }
    // Runs whether or not the files could be deleted. A refused status and a failed call both end
    // in a warning, since the loop's document is already gone and the person has nothing to
    // repeat.
    try {
        auto deleting = ApiClient::del(embeddingPath(loopId, uid), std::chrono::milliseconds(EmbeddingTimeout));
        const ApiClient::Response response = co_await std::move(deleting);
        if (response.status == 200)
            info(QStringLiteral("✅ Deleted embedding from Redis"));
        else
            warn(QStringLiteral("Failed to delete embedding: %1 - %2").arg(response.status).arg(QString::fromUtf8(response.body)));
    } catch (const std::exception &e) {
        warn(QStringLiteral("Failed to call delete API: ") + errorText(e));
    }
}

} // namespace qh
