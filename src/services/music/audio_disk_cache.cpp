/*
 * Turns a song into the URL a player should open, backed by a folder of files named by hash.
 * sourceFor answers at once from what is on disk; on a miss it hands back the given URL and leaves
 * two detached tasks behind, a trim of the folder and a copy for the next play. A file's
 * modification time is its play record: a hit rewrites it, and sweep deletes in that order. The
 * copy list and the sweep flag are function-local statics, shared by every caller in the process.
 */
#include "services/music/audio_disk_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include "platform/async/fire_and_forget.h"
#include "platform/net/download.h"

namespace qh {

QSet<QString> &AudioDiskCache::copying() {
    static QSet<QString> files;
    return files;
}

bool &AudioDiskCache::sweepFlag() {
    static bool running = false;
    return running;
}

bool AudioDiskCache::sweeping() { return sweepFlag(); }

QString AudioDiskCache::fileName(const QString &key) {
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex()) + QStringLiteral(".audio");
}

QString AudioDiskCache::cacheDir() {
    // Looked up on each use: it follows the data folder the app (or a test) points at.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/audio_cache");
    if (!QDir().mkpath(dir)) return {};
    return dir;
}

QUrl AudioDiskCache::sourceFor(const QString &playableUrl, const QString &key) {
    const QUrl url(playableUrl);
    const QString dir = cacheDir();
    if (dir.isEmpty()) return url;
    const QString file = dir + u'/' + fileName(key);
    if (QFileInfo::exists(file)) {
        QFile f(file);
        // Setting the time needs an open file, and ReadWrite keeps the song's bytes where
        // WriteOnly alone would truncate them.
        if (f.open(QIODevice::ReadWrite)) f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        return QUrl::fromLocalFile(file);
    }
    platform::fireAndForget(sweep(), QStringLiteral("[audio cache]"));
    // Other schemes, such as a local file, are returned without a copy. The set stops a second
    // request for the same song from starting a second download.
    if ((url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) && !copying().contains(file)) {
        copying().insert(file);
        platform::fireAndForget(copy(url, file), QStringLiteral("[audio cache]"));
    }
    return url;
}

QCoro::Task<> AudioDiskCache::copy(QUrl url, QString file) {
    // The file is committed only when the whole body arrived.
    auto downloading = platform::net::download(platform::net::Request::of("GET", url), file);
    try {
        // A failure is swallowed so that the entry below is still removed; left in the set, the
        // song would not be copied again in this run.
        co_await std::move(downloading);
    } catch (const std::exception &) {
    }
    copying().remove(file);
}

QCoro::Task<> AudioDiskCache::sweep() {
    if (sweepFlag()) co_return;
    sweepFlag() = true;
    // Lowers the flag on every way out, the early returns and an exception included; left up, it
    // would turn away all later sweeps.
    struct Clear {
        ~Clear() { sweepFlag() = false; }
    } clear;
    const QString dir = cacheDir();
    if (dir.isEmpty()) co_return;
    QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    qint64 total = 0;
    for (const QFileInfo &f : files) total += f.size();
    if (total <= Cap) co_return;
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    for (const QFileInfo &f : files) {
        if (total <= Cap) break;
        // A file that cannot be removed still counts, and the loop goes on to the next. With 450
        // MiB and oldest files of 30 and 40, both go: 420 is still over 400, 380 is not.
        if (QFile::remove(f.absoluteFilePath())) total -= f.size();
    }
}

} // namespace qh
