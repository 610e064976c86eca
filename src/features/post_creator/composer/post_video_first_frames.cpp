/*
 * Extracts the first frame of each requested video in the background and keeps the result by video
 * id. request() records a pending entry and starts _run(), which awaits the extraction, fills the
 * entry and emits framesChanged. stateOf() and pictureOf() only read the entries; being plain
 * calls, they are asked again by a binding only if it also reads revision.
 */
#include "features/post_creator/composer/post_video_first_frames.h"
#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "platform/media/video_thumbnails.h"

namespace qh {

namespace {

// One hook is shared by all cards, created on first use.
PostVideoFirstFrames::Extract &extractHook() {
    static PostVideoFirstFrames::Extract hook;
    return hook;
}

} // namespace

PostVideoFirstFrames::PostVideoFirstFrames(QObject *parent) : QObject(parent) {}

void PostVideoFirstFrames::setExtractForTests(Extract extract) { extractHook() = std::move(extract); }

QCoro::Task<std::optional<QByteArray>> PostVideoFirstFrames::extract(QString url) {
    const QString source = url.trimmed();
    if (source.isEmpty()) co_return std::nullopt;
    try {
        auto making = platform::VideoThumbnails::jpegOfFrame(source, std::chrono::milliseconds(0), MaxWidth, Quality,
                                                             std::chrono::duration_cast<std::chrono::milliseconds>(Limit));
        QByteArray bytes = co_await std::move(making);
        if (bytes.isEmpty()) co_return std::nullopt;
        co_return bytes;
    } catch (const std::exception &) {
        // A failure becomes "no frame" here, so _run() still marks the entry done instead of
        // leaving it pending.
        co_return std::nullopt;
    }
}

void PostVideoFirstFrames::request(const QString &id, const QString &url) {
    if (_frames.contains(id)) return;
    // The entry goes in before the signal and the coroutine: a binding that reacts by requesting
    // the same id again finds it and stops there.
    _frames.insert(id, Frame{});
    ++_revision;
    emit framesChanged();
    platform::fireAndForget(_run(id, url), QStringLiteral("[PostComposerCard] first frame"));
}

QCoro::Task<> PostVideoFirstFrames::_run(QString id, QString url) {
    QPointer<PostVideoFirstFrames> self(this);
    const Extract hook = extractHook();
    std::optional<QByteArray> bytes;
    if (hook) {
        auto making = hook(url);
        bytes = co_await std::move(making);
    } else {
        auto making = extract(url);
        bytes = co_await std::move(making);
    }
    // The card may have gone while ffmpeg ran.
    if (!self) co_return;
    // Looked up after the wait, since another request may have grown the hash meanwhile and moved
    // its entries.
    Frame &frame = self->_frames[id];
    frame.done = true;
    frame.bytes = bytes.value_or(QByteArray());
    ++self->_revision;
    emit self->framesChanged();
}

QString PostVideoFirstFrames::stateOf(const QString &id) const {
    const auto it = _frames.constFind(id);
    if (it == _frames.constEnd()) return {};
    if (!it->done) return QStringLiteral("pending");
    return it->bytes.isEmpty() ? QStringLiteral("none") : QStringLiteral("ready");
}

QString PostVideoFirstFrames::pictureOf(const QString &id) const {
    const auto it = _frames.constFind(id);
    if (it == _frames.constEnd() || !it->done || it->bytes.isEmpty()) return {};
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(it->bytes.toBase64());
}

} // namespace qh
