/*
 * Downloads a finished picture, sound or video and saves it in the Downloads folder under a
 * readable name. saveToDownloads checks the link and the folder, fetches the whole body into
 * memory, lets mediaFileName build a name from title, content type and link, and has
 * mdsWriteUnique store it without replacing an existing file. Failures it detects are thrown as
 * MediaDownloadException with a text for the person; on success the saved path is returned.
 */
#include "services/publishing/media_download_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <chrono>
#include "platform/net/http.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/percent_decoding.h"

namespace qh {

namespace {

const QHash<QString, QString> &mdsTypeExtensions() {
    static const QHash<QString, QString> t{
        {"image/png", "png"},   {"image/jpeg", "jpg"},  {"image/jpg", "jpg"},   {"image/webp", "webp"},
        {"image/gif", "gif"},   {"audio/mpeg", "mp3"},  {"audio/mp3", "mp3"},   {"audio/mp4", "m4a"},
        {"audio/x-m4a", "m4a"}, {"audio/aac", "aac"},   {"audio/wav", "wav"},   {"audio/x-wav", "wav"},
        {"audio/ogg", "ogg"},   {"audio/flac", "flac"}, {"video/mp4", "mp4"},   {"video/webm", "webm"},
        {"video/quicktime", "mov"},
    };
    return t;
}

bool mdsIsSound(const QString &kind) {
    return kind == QLatin1String("audio") || kind == QLatin1String("music");
}

// Gives the extension in the link's last path segment, or an empty string when it is not an
// accepted one. The path is split while still encoded, so an encoded slash does not divide the
// segment: "/o/images%2Fcat.JPEG?alt=media" gives "images/cat.JPEG" after decoding and then "jpg".
// The query is not part of the path.
QString mdsUrlExtension(const QString &url) {
    static const QSet<QString> accepted{"png", "jpg", "jpeg", "webp", "gif", "mp3", "m4a",
                                        "aac", "wav", "ogg", "flac", "mp4", "webm", "mov"};
    const QUrl u(url, QUrl::TolerantMode);
    if (!u.isValid()) return {};
    const auto segment = platform::text::percentDecoded(u.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1));
    if (!segment) return {};
    const qsizetype dot = segment->lastIndexOf(QLatin1Char('.'));
    // Rejects a segment without a dot (-1) and one whose only dot comes first (0), such as ".png".
    if (dot < 1) return {};
    const QString ext = segment->mid(dot + 1).toLower();
    if (!accepted.contains(ext)) return {};
    return ext == QLatin1String("jpeg") ? QStringLiteral("jpg") : ext;
}

// Writes bytes beside their final place and moves them under the first free name, so a
// failed write never leaves a part file under a real name and two saves never share one.
QString mdsWriteUnique(const QString &folder, const QString &name, const QByteArray &bytes) {
    if (!QDir().mkpath(folder)) return {};
    // Being in the target folder keeps the later rename within one file system. On each early
    // return the destructor removes the temporary file.
    QTemporaryFile temp(folder + QStringLiteral("/.quarnhold-download-XXXXXX"));
    if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush()) return {};
    temp.close();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // unique only finds a free name and does not reserve it. QFile::rename refuses to
        // overwrite, so if another save takes the name in between, the rename fails and the next
        // round picks a new one.
        const QString target = MediaDownloadService::unique(folder, name);
        if (QFile::rename(temp.fileName(), target)) {
            // The content now lives under its final name, so the temporary object has nothing left
            // to remove.
            temp.setAutoRemove(false);
            // The temporary file was private; a saved download reads like any other.
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            return target;
        }
        if (!QFileInfo::exists(target)) return {};  // not a lost race: the rename itself failed
    }
    return {};
}

} // namespace

MediaDownloadService &MediaDownloadService::instance() {
    static MediaDownloadService service;
    return service;
}

std::optional<QString> MediaDownloadService::platformDownloadsFolder() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

QString MediaDownloadService::mediaFileName(const std::optional<QString> &title, const std::optional<QString> &contentType,
                                            const QString &kind, const QString &url) {
    static const platform::text::EcmaRegex apostrophes(QStringLiteral("['\u2019]"), platform::text::EcmaRegex::Global);
    static const platform::text::EcmaRegex nonWord(QStringLiteral("[^a-z0-9]+"), platform::text::EcmaRegex::Global);
    // Lower-casing has to come first, because the pattern keeps only a-z and 0-9. Apostrophes are
    // removed rather than turned into spaces: "Luna's Big Day!" becomes "lunas big day", not "luna
    // s big day".
    const QString cleaned =
        nonWord.replace(apostrophes.replace(title.value_or(QString()).toLower(), QString()), QStringLiteral(" ")).trimmed();
    QString stem;
    for (const QString &word : cleaned.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString next = stem.isEmpty() ? word : stem + QLatin1Char('-') + word;
        // Cuts at whole words: a stem of 36 characters plus a hyphen and a 5-letter word would be
        // 42, so the stem stays at 36. A first word of over 40 leaves it empty.
        if (next.size() > 40) break;
        stem = next;
    }
    // Also the case for a missing title or one without Latin letters or digits.
    if (stem.isEmpty())
        stem = mdsIsSound(kind) ? QStringLiteral("quarnhold-song")
            : kind == QLatin1String("video") ? QStringLiteral("quarnhold-video")
                                             : QStringLiteral("quarnhold-picture");
    // The content type decides first, then the link, then the kind. Parameters are cut off, so
    // "audio/mpeg; charset=x" is looked up as "audio/mpeg" and gives mp3.
    QString ext = mdsTypeExtensions().value(contentType.value_or(QString()).section(QLatin1Char(';'), 0, 0).trimmed().toLower());
    if (ext.isEmpty()) ext = mdsUrlExtension(url);
    if (ext.isEmpty())
        ext = mdsIsSound(kind) ? QStringLiteral("mp3") : kind == QLatin1String("video") ? QStringLiteral("mp4") : QStringLiteral("png");
    return stem + QLatin1Char('.') + ext;
}

QString MediaDownloadService::unique(const QString &folder, const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the very start does not begin an extension, so for such a name the number goes at
    // the end.
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    QString candidate = folder + QLatin1Char('/') + name;
    // Counting starts at 2: with "song.mp3" taken the next candidate is "song (2).mp3", then "song
    // (3).mp3".
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder + QLatin1Char('/') + base + QStringLiteral(" (%1)").arg(n) + ext;
    return candidate;
}

// The parameters are taken by value because the coroutine still needs them after the download,
// when the caller's strings may be gone.
QCoro::Task<QString> MediaDownloadService::saveToDownloads(QString kind, std::optional<QString> title, QString url) {
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw MediaDownloadException(QStringLiteral("This file has no download link yet. Try again once it has finished."));
    // An unset lookup counts as no folder. Testing this before the request avoids a download that
    // could not be saved.
    const std::optional<QString> folder = _folderLookup ? _folderLookup() : std::nullopt;
    if (!folder || folder->isEmpty()) throw MediaDownloadException(QStringLiteral("Couldn't find your Downloads folder."));

    const platform::net::Response response = co_await platform::net::get(parsed, std::chrono::seconds(120));
    // Tested ahead of the general failure so that a timeout gets its own message.
    if (response.error == platform::net::ErrorKind::Timeout)
        throw MediaDownloadException(QStringLiteral("The download took too long. Check your connection and try again."));
    if (!response.ok())
        throw MediaDownloadException(QStringLiteral("Couldn't download the file. Check your connection and try again."));
    if (response.status < 200 || response.status > 299)
        throw MediaDownloadException(QStringLiteral("Couldn't download the file (the server answered %1).").arg(response.status));
    // An empty body is refused even with a good status, so no empty file is saved.
    if (response.body.isEmpty()) throw MediaDownloadException(QStringLiteral("The download came back empty."));

    const QByteArray type = response.header("content-type");
    const QString name =
        mediaFileName(title, type.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(type)), kind, url);
    const QString saved = mdsWriteUnique(*folder, name, response.body);
    if (saved.isEmpty()) throw MediaDownloadException(QStringLiteral("Couldn't save the file to your Downloads folder."));
    co_return saved;
}

} // namespace qh
