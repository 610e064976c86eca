/*
 * Shrinks one image or video, stores it under the signed-in person's id and hands back its
 * download URL. Both public upload calls run the same coroutine, which tells the two kinds apart
 * by an enum value. A missing user, a missing file and a refused size come back without a URL and
 * without the failed flag. An exception while compressing or storing sets that flag instead of
 * reaching the caller.
 */
#include "services/journal/journal_media_upload.h"

#include <QDebug>
#include <QFileInfo>

#include "base/cloud/app_cloud.h"
#include "base/utils/image_utils.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/time/clock.h"
#include "services/media_tools/ffmpeg_wrapper.h"
#include "services/storage/storage_accounting.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

enum class Kind { image, video };

// The download URL, or empty when the ledger refused the size.
QCoro::Task<QString> store(QString file, QString objectPath, cloud::SettableMetadata metadata, QString category) {
    auto uploading = StorageAccounting::uploadFile(std::move(file), std::move(objectPath), std::move(category), std::move(metadata));
    const std::optional<QString> url = co_await std::move(uploading);
    co_return url.value_or(QString());
}

// The path is taken by value, so the coroutine frame owns it across suspensions. It is not moved
// into the compressors because the error message at the end still needs it.
QCoro::Task<JournalMediaUpload::Result> upload(QString path, Kind kind) {
    const bool video = kind == Kind::video;
    const std::optional<QString> uid = AppCloud::signedInUid();
    if (!uid) {
        qWarning().noquote() << (video ? "No authenticated user for video upload" : "No authenticated user for image upload");
        co_return JournalMediaUpload::Result{};
    }
    if (!QFileInfo::exists(path)) {
        qWarning().noquote() << (video ? "Video file does not exist at path: " : "Image file does not exist at path: ") + path;
        co_return JournalMediaUpload::Result{};
    }
    try {
        QString file;
        QString objectPath;
        cloud::SettableMetadata metadata;
        if (video) {
            auto compressing = FFmpegWrapper::compressForUpload(path);
            file = co_await std::move(compressing);
            // Taken from the compressed file, not the picked one, so that object name and content
            // type follow what is sent: if clip.mov comes back as out.mp4, the object ends in .mp4
            // and is labelled video/mp4.
            const QString ext = JournalMediaUpload::videoExtension(file);
            objectPath = QStringLiteral("journal_videos/%1/%2.%3").arg(*uid).arg(platform::now().millis()).arg(ext);
            metadata.contentType = ext == QLatin1String("mov") ? QStringLiteral("video/quicktime") : QStringLiteral("video/mp4");
        } else {
            auto compressing = ImageUtils::compressImage(path);
            file = co_await std::move(compressing);
            objectPath = QStringLiteral("journal_images/%1/%2.jpg").arg(*uid).arg(platform::now().millis());
        }
        auto storing = store(file, objectPath, std::move(metadata), video ? QStringLiteral("video") : QStringLiteral("image"));
        const QString url = co_await std::move(storing);
        JournalMediaUpload::Result result;
        // An empty URL stands for the refused size; url then stays unset and failed stays false,
        // which lets the caller tell it from a broken upload.
        if (!url.isEmpty()) result.url = url;
        co_return result;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error uploading %1 from path %2: %3").arg(video ? "video" : "image", path, QString::fromUtf8(e.what()));
    }
    co_return JournalMediaUpload::Result{std::nullopt, true};
}

} // namespace

QString JournalMediaUpload::videoExtension(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    // The directory is already cut off, so a dot in a folder name is not taken for the suffix.
    // "Clip.MOV" gives "mov"; "clip.webm" and a name without a dot both give "mp4".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    return ext == QLatin1String("mov") || ext == QLatin1String("mp4") ? ext : QStringLiteral("mp4");
}

QCoro::Task<JournalMediaUpload::Result> JournalMediaUpload::uploadImageFromPath(QString path) {
    auto uploading = upload(std::move(path), Kind::image);
    const Result result = co_await std::move(uploading);
    co_return result;
}

QCoro::Task<JournalMediaUpload::Result> JournalMediaUpload::uploadVideoFromPath(QString path) {
    auto uploading = upload(std::move(path), Kind::video);
    const Result result = co_await std::move(uploading);
    co_return result;
}

} // namespace qh
