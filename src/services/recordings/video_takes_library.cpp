/*
 * Gathers the takes of all scripts into one list, makes and remembers their poster frames, and
 * copies take videos into a desktop album. The library holds no list of its own: it reads the
 * TeleprompterStore on each call and sends removal and starring back to it. A poster request looks
 * first in a memo of settled answers, then joins or starts a job for that id. The store's
 * deleteTake() calls forget(), which clears both the memo and the poster file. Export copies on a
 * worker thread and turns failures into text to show.
 */
#include "services/recordings/video_takes_library.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtConcurrent>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <qcorofuture.h>

#include "services/media_tools/ffmpeg_wrapper.h"
#include "services/recordings/teleprompter_store.h"

namespace qh {

// ---- library

VideoTakesLibrary::VideoTakesLibrary(TeleprompterStore *store) : _store(store) {}

TeleprompterStore &VideoTakesLibrary::store() { return _store ? *_store : TeleprompterStore::instance(); }

QList<VideoTakeEntry> VideoTakesLibrary::all() {
    QList<VideoTakeEntry> out;
    for (const TeleprompterScript &script : std::as_const(store().all())) {
        const int n = int(script.takes.size());
        // Numbers run downwards: in a script of three takes the indexes 0, 1 and 2 become takes 3,
        // 2 and 1. They are fixed here because the sort below mixes the scripts together.
        for (int i = 0; i < n; ++i) out.append(VideoTakeEntry{script.takes[i], script.id, script.title, n - i, n});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const VideoTakeEntry &a, const VideoTakeEntry &b) { return a.take.createdAt > b.take.createdAt; });
    return out;
}

QCoro::Task<QList<VideoTakeEntry>> VideoTakesLibrary::allExisting() {
    QList<VideoTakeEntry> kept;
    for (const VideoTakeEntry &entry : all()) {
        const QString path = TeleprompterStore::resolveTakePath(entry.take.storedPath);
        struct stat st {};
        // stat() leaves the reason in errno. ENOENT and ENOTDIR only mean that the file is gone
        // and pass silently; other errors, such as a folder that may not be searched, are logged.
        // Either way the entry is left out.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
            kept.append(entry);
        } else if (errno != ENOENT && errno != ENOTDIR) {
            qDebug().noquote() << QStringLiteral("[video-library] could not stat ") + path + QStringLiteral(": ") +
                                      QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    co_return kept;
}

qint64 VideoTakesLibrary::totalBytes(const QList<VideoTakeEntry> &entries) {
    qint64 sum = 0;
    for (const VideoTakeEntry &e : entries) sum += e.take.sizeBytes;
    return sum;
}

QCoro::Task<> VideoTakesLibrary::remove(VideoTakeEntry entry) {
    // The store looks for the take inside the script named here, so it must be the holding
    // script's id.
    co_await store().deleteTake(entry.scriptId, entry.take.id);
}

void VideoTakesLibrary::setFavourite(const VideoTakeEntry &entry, bool favourite) {
    store().setTakeFavourite(entry.scriptId, entry.take.id, favourite);
}

// ---- poster frames

TakeThumbnails &TakeThumbnails::instance() {
    static TakeThumbnails thumbnails;
    return thumbnails;
}

// An empty std::function tests false, so a default-made object falls back to ffmpegFrame.
TakeThumbnails::TakeThumbnails(FrameMaker maker) : _maker(maker ? std::move(maker) : FrameMaker(&TakeThumbnails::ffmpegFrame)) {}

// The two optionals say different things: an empty outer one means the id was never answered, an
// empty inner one means the answer was that there is no poster.
std::optional<std::optional<QString>> TakeThumbnails::remembered(const QString &takeId) const {
    const auto it = _memo.constFind(takeId);
    if (it == _memo.constEnd()) return std::nullopt;
    return *it;
}

QCoro::Task<std::optional<QString>> TakeThumbnails::forTake(TeleprompterTake take) {
    // A remembered failure returns here as well, so it starts no new job.
    if (const auto it = _memo.constFind(take.id); it != _memo.constEnd()) {
        std::optional<QString> known = *it;
        co_return known;
    }
    const QString id = take.id;
    // Every caller that asks meanwhile joins the one flight; its entry goes when it has ended.
    auto work = [this, take]() { return _generate(take); };
    std::optional<QString> answer;
    try {
        // The first caller creates the map entry. std::map keeps an entry's address while other
        // ids come and go, which matters because the task in it is awaited across suspensions.
        answer = co_await _inflight[id].run(std::move(work));
    } catch (...) {
        if (auto it = _inflight.find(id); it != _inflight.end() && !it->second.isRunning()) _inflight.erase(it);
        throw;
    }
    // Joined callers wake one after another, so an earlier one may have erased the entry already,
    // or a new flight may have begun under the same id. The lookup covers the first case and
    // isRunning() the second.
    if (auto it = _inflight.find(id); it != _inflight.end() && !it->second.isRunning()) _inflight.erase(it);
    co_return answer;
}

QCoro::Task<QString> TakeThumbnails::_dir() {
    // co_await binds tighter than +, so the suffix is added to the folder that was awaited.
    const QString dir = co_await TeleprompterStore::takesDir() + QStringLiteral("/thumbs");
    if (!QDir().mkpath(dir)) throw std::runtime_error(("cannot make " + dir).toStdString());
    co_return dir;
}

QCoro::Task<std::optional<QString>> TakeThumbnails::_generate(TeleprompterTake take) {
    try {
        const QString poster = TeleprompterStore::posterPath(take.id);
        if (poster.isEmpty()) throw std::runtime_error("the take id names no poster file");
        // The frame maker writes straight to the poster path, so the folder has to exist by then.
        co_await _dir();
        // A poster left by an earlier run is taken as it is, before the video is looked at, so it
        // still serves when the video is gone.
        if (QFileInfo(poster).isFile()) {
            _memo.insert(take.id, poster);
            co_return poster;
        }
        const QString video = TeleprompterStore::resolveTakePath(take.storedPath);
        if (!QFileInfo(video).isFile()) {
            _memo.insert(take.id, std::nullopt);
            co_return std::nullopt;
        }
        std::optional<QString> made = co_await _maker(video, poster);
        _memo.insert(take.id, made);
        co_return made;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[thumbs] ") + take.id + QStringLiteral(" failed: ") + QString::fromUtf8(e.what());
    }
    // Reached only after a caught exception, since each path through the try block returns.
    // Storing none is what keeps a failed take from being tried again.
    _memo.insert(take.id, std::nullopt);
    co_return std::nullopt;
}

void TakeThumbnails::forget(const QString &takeId) {
    // The memo goes first, so a later forTake() looks at the disk again even when there is no
    // poster file to delete.
    _memo.remove(takeId);
    const QString poster = TeleprompterStore::posterPath(takeId);
    if (poster.isEmpty() || !QFileInfo(poster).isFile()) return;
    QFile file(poster);
    if (!file.remove())
        qDebug().noquote() << QStringLiteral("[thumbs] could not remove ") + takeId + QStringLiteral(": ") + file.errorString();
}

// The seek stands before -i, so it applies to the input. The width is the smaller of 480 and the
// video's own, so small videos are not enlarged, and -2 picks an even height that keeps the
// aspect: 1080x1920 becomes 480x854, while a 320 wide video stays 320 wide. The inner quotes keep
// the comma in min() from ending the filter.
QCoro::Task<std::optional<QString>> TakeThumbnails::ffmpegFrame(QString video, QString poster) {
    // The mjpeg scale runs 2 (best) to 31; 8 is about 70 on the 0 to 100 scale.
    QStringList args{QStringLiteral("-y"), QStringLiteral("-ss"), QStringLiteral("0.25"), QStringLiteral("-i"), video,
                     QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
                     QStringLiteral("scale='min(480,iw)':-2"), QStringLiteral("-q:v"), QStringLiteral("8"), poster};
    const FFmpegResult run = co_await FFmpegWrapper::execute(std::move(args));
    if (!run.success) throw std::runtime_error("ffmpeg could not read a frame of the video");
    // ffmpeg can end with success and write nothing when the seek lands past the end of a very
    // short video, so the file itself is checked.
    if (!QFileInfo(poster).isFile()) throw std::runtime_error("the video has no frame at 250 ms");
    co_return poster;
}

// ---- export

QString TakeExport::albumDir() {
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty()) videos = QDir::homePath() + QStringLiteral("/Videos");
    return videos + QLatin1Char('/') + Album;
}

QString TakeExport::failureMessage(Failure kind) {
    switch (kind) {
    case Failure::AccessDenied: return QStringLiteral("Permission to access the gallery is denied.");
    case Failure::NotEnoughSpace: return QStringLiteral("Not enough space for storage.");
    case Failure::UnsupportedFormat: return QStringLiteral("Unsupported file formats.");
    case Failure::Unexpected: break;
    }
    return QStringLiteral("An unexpected error has occurred.");
}

namespace {

// Neither field set means the copy succeeded. A failure has its own fixed text; error carries the
// system's wording for the rest.
struct CopyOutcome {
    std::optional<TakeExport::Failure> failure;
    QString error;
};

// A name in the album that nothing holds yet: "take.mp4", then "take (2).mp4" and on.
QString freeName(const QDir &album, const QFileInfo &source) {
    const QString base = source.completeBaseName();
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    QString name = source.fileName();
    // completeBaseName() cuts only the last suffix, so a second "clip.final.mp4" becomes
    // "clip.final (2).mp4".
    for (int n = 2; album.exists(name); ++n) name = base + QStringLiteral(" (%1)").arg(n) + suffix;
    return album.filePath(name);
}

CopyOutcome copyInto(const QString &video, const QString &albumPath) {
    const QFileInfo source(video);
    if (!QMimeDatabase().mimeTypeForFile(source).name().startsWith(QLatin1String("video/")))
        return {TakeExport::Failure::UnsupportedFormat, {}};
    const QStorageInfo volume(albumPath);
    // An unknown volume or a negative figure skips this test, and the copy itself then shows
    // whether there is room.
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < source.size())
        return {TakeExport::Failure::NotEnoughSpace, {}};
    const QString target = freeName(QDir(albumPath), source);
    QFile in(video);
    if (in.copy(target)) return {};
    if (in.error() == QFile::PermissionsError || !QFileInfo(albumPath).isWritable()) return {TakeExport::Failure::AccessDenied, {}};
    // Clears whatever a broken copy may have left under the new name, so the album shows no
    // partial video.
    QFile::remove(target);
    return {std::nullopt, in.errorString()};
}

} // namespace

QCoro::Task<std::optional<QString>> TakeExport::saveToGallery(TeleprompterTake take) {
    try {
        const QString video = TeleprompterStore::resolveTakePath(take.storedPath);
        // Tested before the album is made, so a missing take does not leave a new empty folder
        // behind.
        if (!QFileInfo(video).isFile()) co_return QStringLiteral("That take's file is missing.");
        // On this computer the permission to add to the album is being able to make its folder.
        const QString album = albumDir();
        if (!QDir().mkpath(album) || !QFileInfo(album).isWritable())
            co_return QStringLiteral("Quarnhold needs permission to save to your photos.");
        // A video may be large: copied off the interface's thread.
        QFuture<CopyOutcome> copying = QtConcurrent::run([video, album] { return copyInto(video, album); });
        const CopyOutcome outcome = co_await copying;
        if (outcome.failure) co_return QStringLiteral("Could not save to your photos: ") + failureMessage(*outcome.failure);
        if (!outcome.error.isEmpty()) co_return QStringLiteral("Could not save to your photos: ") + outcome.error;
        co_return std::nullopt;
    } catch (const std::exception &e) {
        co_return QStringLiteral("Could not save to your photos: ") + QString::fromUtf8(e.what());
    }
}

} // namespace qh
