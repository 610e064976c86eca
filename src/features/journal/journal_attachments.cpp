/*
 * Keeps the picture path, the video path and the video's thumbnail, and tells the view of a change
 * to any of them through one shared signal. A pick goes from the media sheet into apply, which
 * stores the path and, for a video, starts a second coroutine that makes the thumbnail. Both
 * coroutines can outlast this object, so they check a guarded pointer after each wait before
 * touching a member.
 */
#include "features/journal/journal_attachments.h"

#include <QDebug>
#include <QPointer>
#include <chrono>

#include "platform/async/fire_and_forget.h"
#include "platform/media/video_thumbnails.h"
#include "platform/registry/navigator.h"
#include "widgets/dialogs/image_popup.h"

namespace qh {

JournalAttachments::JournalAttachments(QObject *parent) : QObject(parent) {}

QString JournalAttachments::thumbnailUrl() const {
    // Without this an empty thumbnail would give a bare data prefix, which is not an empty string
    // to the view.
    if (_thumbnail.isEmpty()) return {};
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(_thumbnail.toBase64());
}

void JournalAttachments::selectMedia() { platform::fireAndForget(_selectMedia(), QStringLiteral("[journal] media")); }

QCoro::Task<> JournalAttachments::_selectMedia() {
    QPointer<JournalAttachments> self(this);
    try {
        auto asking = ImagePopup::showMediaBottomSheet();
        const std::optional<MediaResult> picked = co_await std::move(asking);
        // Closing the sheet without a pick leaves the attachments as they were and emits nothing.
        if (!picked || !self) co_return;
        apply(*picked);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[journal] media selection failed: " + QString::fromUtf8(e.what());
        if (self) emit self->errorToast(SelectFailed);
    }
}

void JournalAttachments::apply(const MediaResult &picked) {
    if (picked.isVideo) {
        _videoPath = picked.path;
        // The old thumbnail shows the previous video, so it goes before the signal lets the view
        // read the new path.
        _thumbnail.clear();
    } else {
        _imagePath = picked.path;
    }
    emit changed();
    qDebug().noquote() << (picked.isVideo ? "[journal] video selected: " : "[journal] image selected: ") + picked.path;
    if (picked.isVideo) platform::fireAndForget(_generateVideoThumb(picked.path), QStringLiteral("[journal] thumbnail"));
}

// The path is taken by value because the coroutine still compares it after the wait, when the
// caller's string may be gone.
QCoro::Task<> JournalAttachments::_generateVideoThumb(QString videoPath) {
    QPointer<JournalAttachments> self(this);
    try {
        auto making = platform::VideoThumbnails::jpegOfFrame(videoPath, std::chrono::milliseconds(0), ThumbnailWidth, ThumbnailQuality);
        const QByteArray jpeg = co_await std::move(making);
        // A thumbnail of a video that was replaced or removed meanwhile is thrown away.
        if (!self || self->_videoPath != videoPath) co_return;
        self->_thumbnail = jpeg;
        emit self->changed();
    } catch (const std::exception &e) {
        // The thumbnail stays empty after a failure, and the video itself remains attached.
        qWarning().noquote() << "Video thumbnail generation failed: " + QString::fromUtf8(e.what());
    }
}

void JournalAttachments::openVideoPreview(const QString &videoPath) {
    platform::Modal options;
    options.dismissible = false;
    options.style.insert(QStringLiteral("barrierColor"), QStringLiteral("black"));
    auto showing = platform::Navigator::instance().showDialog(
        QUrl(QStringLiteral("qrc:/Quarnhold/features/journal/JournalVideoPreview.qml")),
        QVariantMap{{QStringLiteral("videoPath"), videoPath}}, std::move(options));
    platform::fireAndForget(std::move(showing), QStringLiteral("[journal] video preview"));
}

void JournalAttachments::removeImage() {
    if (_imagePath.isEmpty()) return;
    _imagePath.clear();
    emit changed();
}

void JournalAttachments::removeVideo() {
    if (_videoPath.isEmpty() && _thumbnail.isEmpty()) return;
    // Emptying the path also makes a thumbnail still in the making fail its path comparison, so it
    // cannot reappear after the removal.
    _videoPath.clear();
    _thumbnail.clear();
    emit changed();
}

// Unlike the two removals, this emits even when nothing was attached.
void JournalAttachments::clear() {
    _imagePath.clear();
    _videoPath.clear();
    _thumbnail.clear();
    emit changed();
}

} // namespace qh
