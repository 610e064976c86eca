/*
 * Downloads a web link into a temporary file and files it into the signed-in person's media
 * library. The link and sign-in are checked first, then the response head decides the extension,
 * the kind and whether the announced size is acceptable. The body arrives through signal handlers
 * that write to disk and record why they stopped; once the reply has finished, those records are
 * read in a fixed order to pick the message. Failures come back as failed results, exceptions
 * inside the download included, and the temporary file is removed on the way out.
 */
#include "services/device/dispatcher/device_tools.h"

#include <QDateTime>
#include <chrono>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include "core/media_library.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/net/reply_guard.h"
#include "platform/net/signal_latch.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

// 8 GiB, which is 8589934592 bytes and too large for 32 bits, hence the LL. It is checked against
// the announced length and again against the bytes that really arrive.
constexpr qint64 kFetchByteLimit = 8LL * 1024 * 1024 * 1024;
constexpr auto kFetchConnectWait = std::chrono::seconds(30);
constexpr auto kFetchHeadWait = std::chrono::seconds(60);
// Counted from before the request is sent, so it covers the wait for the head as well: a head that
// took 40 seconds leaves 560 for the body.
constexpr auto kFetchWholeWait = std::chrono::seconds(600);

const char *const kFetchNeedsHttp =
    "fetch_to_library needs an http(s) URL. To work with a file already on this computer, use local_files — it is "
    "the tool scoped for that.";
const char *const kFetchTooSlow =
    "The download did not finish in time. The connection may be slow or the link may have stalled — it is worth "
    "trying once more.";
const char *const kFetchNote =
    "Filed into the local library on this computer. It is NOT in the cloud — use library_promote if the user wants "
    "it there. To put it on a timeline, use start_project_from_media with the original URL.";

// Decides what the library accepts: an extension without an entry here has no kind and is refused.
// Keys are lower case without a dot, as _extensionFromUrl gives them.
const QHash<QString, QString> &fetchKindByExtension() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        for (const char *e : {"mp4", "mov", "webm", "m4v", "mkv", "avi"}) t.insert(QString::fromLatin1(e), "video");
        for (const char *e : {"png", "jpg", "jpeg", "webp", "gif", "heic", "tif", "tiff"})
            t.insert(QString::fromLatin1(e), "image");
        for (const char *e : {"mp3", "m4a", "flac", "aac", "ogg"}) t.insert(QString::fromLatin1(e), "music");
        t.insert("wav", "sfx");
        return t;
    }();
    return table;
}

// Empty for an unknown type. Each extension given here also needs an entry in
// fetchKindByExtension, or the download is refused for want of a kind.
QString fetchExtensionForMime(const QString &mime) {
    static const QHash<QString, QString> table{
        {"video/mp4", "mp4"},   {"video/quicktime", "mov"}, {"video/webm", "webm"}, {"video/x-matroska", "mkv"},
        {"image/png", "png"},   {"image/jpeg", "jpg"},      {"image/webp", "webp"}, {"image/gif", "gif"},
        {"image/heic", "heic"}, {"audio/mpeg", "mp3"},      {"audio/mp4", "m4a"},   {"audio/aac", "aac"},
        {"audio/flac", "flac"}, {"audio/ogg", "ogg"},       {"audio/wav", "wav"},   {"audio/x-wav", "wav"},
        {"audio/wave", "wav"},
    };
    return table.value(mime);
}

// The link's last path segment, percent-decoded when that gives valid UTF-8, after its last
// slash or backslash (a decoded "%2F" or "%5C" splits it too).
QString fetchLastPiece(const QString &link) {
    const QString path = QUrl(link).path(QUrl::FullyEncoded);
    if (path.isEmpty()) return {};
    const QString segment = path.section(u'/', -1);
    const QByteArray bytes = QByteArray::fromPercentEncoding(segment.toUtf8());
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = strict.decode(bytes);
    // Bytes that are not UTF-8, as in "%FF.mp4", would decode to replacement characters, so the
    // segment stays percent-encoded instead.
    if (strict.hasError()) decoded = segment;
    // With neither separator present both searches give -1, and mid(0) keeps the whole piece.
    const qsizetype cut = std::max(decoded.lastIndexOf(u'/'), decoded.lastIndexOf(u'\\'));
    return decoded.mid(cut + 1);
}

Json fetchProgress(const QString &summary, const QString &detail, const char *status) {
    return Json{{"summary", toStd(summary)}, {"detail", toStd(detail)}, {"status", status}};
}

QString fetchTooLargeAnnounced(qint64 length) {
    // 1073741824 is 2 to the power 30, so 12884901888 bytes reads as "12.0GB".
    return QStringLiteral("That file is ") + QString::number(double(length) / 1073741824.0, 'f', 1) +
           QStringLiteral("GB, which is larger than the library accepts.");
}

QString fetchTooLargeCounted() {
    return QStringLiteral("That file is larger than the library accepts (") +
           QString::number(kFetchByteLimit / 1073741824) + QStringLiteral("GB).");
}

// Removes the download's temporary file on every way out, but only a file this fetch made:
// a name someone else put in the shared temp folder is never ours to delete.
struct FetchTempFile {
    QString path;
    // Set only after the exclusive open has succeeded. If that open fails because the name is
    // taken, the destructor leaves the other file alone.
    bool created = false;
    ~FetchTempFile() {
        if (created && QFile::exists(path)) QFile::remove(path);
    }
};

} // namespace

QString DeviceTools::_extensionFromUrl(const QString &link) {
    const QString piece = fetchLastPiece(link);
    bool innerDot = false;
    // Looks for a dot with something on both sides: "clip.mp4" has one, while ".mp4" and "clip."
    // do not and give no extension.
    for (qsizetype i = 1; i + 1 < piece.size(); ++i) innerDot = innerDot || piece.at(i) == u'.';
    if (!innerDot) return {};
    QString ext = piece.mid(piece.lastIndexOf(u'.') + 1).toLower();
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]"));
    // Drops stray characters after the last dot, so "clip.mp4~" still gives "mp4".
    return ext.remove(other);
}

QString DeviceTools::_nameFromUrl(const QString &link) {
    QString piece = fetchLastPiece(link);
    // Searching from index 1 keeps a leading dot from emptying the name. "my_clip--final.mp4"
    // becomes "my clip final", while ".mp4" stays as it is.
    if (piece.indexOf(u'.', 1) >= 1) piece.truncate(piece.lastIndexOf(u'.'));
    static const QRegularExpression runs(QStringLiteral("[_-]+"));
    return piece.replace(runs, QStringLiteral(" ")).trimmed();
}

// Lets the caller refine the detected kind but not contradict it. The audio kinds are
// interchangeable because an extension cannot tell music from narration. An unknown or empty
// request is not compatible with anything.
bool DeviceTools::_fetchKindCompatible(const QString &requested, const QString &detected) {
    if (requested == u"image") return detected == u"image";
    if (requested == u"video" || requested == u"render" || requested == u"recording") return detected == u"video";
    if (requested == u"music" || requested == u"sfx" || requested == u"narration")
        return detected == u"music" || detected == u"sfx";
    return false;
}

QCoro::Task<DeviceToolResult> DeviceTools::_fetchToLibrary(Json arguments, Progress onProgress) {
    namespace net = platform::net;
    // onProgress may be empty, so events go through this check rather than being sent directly.
    const auto report = [&onProgress](const Json &event) {
        if (onProgress) onProgress(event);
    };
    const QString link = json::text(arguments, "url").trimmed();
    // StrictMode rejects a malformed link instead of quietly repairing it into a different
    // address.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only the web: file:, ftp: and the like would reach past the network into other places.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        co_return DeviceToolResult::failed(QString::fromUtf8(kFetchNeedsHttp));
    const std::optional<QString> uid = _signedInUid();
    if (!uid) co_return DeviceToolResult::failed(QStringLiteral("not signed in — there is no library to file this into"));

    QString title = json::text(arguments, "title").trimmed();
    if (title.isEmpty()) title = _nameFromUrl(link).trimmed();
    const QString requestedKind = json::text(arguments, "kind").trimmed().toLower();
    report(fetchProgress(QStringLiteral("Downloading to this computer"), title.isEmpty() ? link : title, "running"));

    // Declared outside the try block, so it outlives the QFile opened inside: the file is closed
    // before it is removed, also when an exception is thrown.
    FetchTempFile temp;
    try {
        QElapsedTimer started;
        started.start();
        net::Request request = net::Request::of("GET", url);
        request.timeout = kFetchHeadWait;
        request.connectTimeout = kFetchConnectWait;
        auto opening = net::openStream(std::move(request));
        net::StreamReply stream = co_await std::move(opening);
        const net::Response &head = stream.head;
        if (!head.ok()) {
            // A connection that never opened is a failure of its own, not a slow download.
            const bool neverConnected = head.errorString == net::connectTimeoutMessage(kFetchConnectWait);
            if (head.error == net::ErrorKind::Timeout && !neverConnected)
                co_return DeviceToolResult::failed(QString::fromUtf8(kFetchTooSlow));
            co_return DeviceToolResult::failed(QStringLiteral("The download failed: ") + head.errorString);
        }
        if (head.status < 200 || head.status > 299)
            co_return DeviceToolResult::failed(QStringLiteral("The download failed: HTTP ") + QString::number(head.status) +
                                               QStringLiteral(". The link may have expired — ask the user to send the file again."));

        QString ext = _extensionFromUrl(link);
        // The link's own extension wins when it is a known one. Otherwise the Content-Type
        // decides, without its parameters: "video/mp4; codecs=x" is looked up as "video/mp4".
        if (!fetchKindByExtension().contains(ext)) {
            const QString mime = QString::fromLatin1(head.header("Content-Type")).section(u';', 0, 0).trimmed().toLower();
            ext = fetchExtensionForMime(mime);
        }
        QString kind = fetchKindByExtension().value(ext);
        if (kind.isEmpty())
            co_return DeviceToolResult::failed(QStringLiteral("Quarnhold does not file that kind of file into the library") +
                                               QStringLiteral(". It handles video, images and audio."));
        // A request for "narration" on an mp3 is honoured; a request for "image" on an mp4 is
        // ignored and the file stays a video.
        if (!requestedKind.isEmpty() && _fetchKindCompatible(requestedKind, kind)) kind = requestedKind;

        bool lengthOk = false;
        const qint64 announced = head.header("Content-Length").trimmed().toLongLong(&lengthOk);
        // -1 stands for an unknown length, which skips both the early refusal and the percentages.
        // The running count still enforces the limit.
        const qint64 total = lengthOk ? announced : -1;
        if (total > kFetchByteLimit) co_return DeviceToolResult::failed(fetchTooLargeAnnounced(total));

        temp.path = QDir::tempPath() + QStringLiteral("/zq-fetch-") + QString::number(platform::now().micros()) + u'.' + ext;
        QFile file(temp.path);
        // The temp folder is shared with every other user: never open a name someone planted there.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            co_return DeviceToolResult::failed(QStringLiteral("The download failed: ") + file.errorString());
        temp.created = true;

        QNetworkReply *r = stream.reply.get();
        qint64 count = 0;
        int lastReported = -1;
        bool tooLarge = false;
        bool timedOut = false;
        QString writeError;
        // Runs from readyRead and also by hand before and after the wait. It does nothing when no
        // bytes are waiting or once a failure has been recorded.
        auto onData = [&] {
            const QByteArray chunk = r->readAll();
            if (chunk.isEmpty() || tooLarge || !writeError.isEmpty()) return;
            if (file.write(chunk) != chunk.size()) {
                // The reason is recorded before abort, because abort can emit finished at once and
                // end the wait below.
                writeError = file.errorString();
                r->abort();
                return;
            }
            count += chunk.size();
            if (count > kFetchByteLimit) {
                tooLarge = true;
                r->abort();
                return;
            }
            if (total > 0) {
                const int pct = int(count * 100 / total);
                if (pct >= lastReported + 10) {
                    // Rounded down to a ten so that small chunks do not flood the progress. A jump
                    // to 37 reports 30%, and the next report comes at 40 or above.
                    lastReported = pct - pct % 10;
                    report(fetchProgress(QStringLiteral("Downloading to this computer"),
                                         QString::number(lastReported) + u'%', "running"));
                }
            }
        };
        // The handlers see this frame's locals: their context goes before those do.
        auto context = std::make_unique<QObject>();
        QObject::connect(r, &QIODevice::readyRead, context.get(), onData);
        QTimer whole;
        whole.setSingleShot(true);
        QObject::connect(&whole, &QTimer::timeout, context.get(), [&] {
            timedOut = true;
            r->abort();
        });
        const auto left = std::chrono::milliseconds(kFetchWholeWait) -
                          std::chrono::milliseconds(started.elapsed());
        // Clamped at zero: if the time is already used up, the timer fires at the next turn of the
        // event loop.
        whole.start(std::max(left, std::chrono::milliseconds(0)));
        // Bytes that came with the head may already have raised their readyRead before the handler
        // was connected, so they are collected here.
        if (r->bytesAvailable() > 0) onData();
        // A reply that has already finished will not emit the signal again, and waiting for it
        // would hang. Nothing suspends between this check and the connect, so the signal cannot
        // slip between them.
        if (!r->isFinished()) {
            auto latch = std::make_shared<net::SignalLatch>();
            QObject::connect(r, &QNetworkReply::finished, context.get(), [latch] { latch->fire(); });
            co_await net::SignalLatch::wait(latch);
        }
        if (r->bytesAvailable() > 0) onData();
        whole.stop();
        // Disconnects the handlers before the results are read, so nothing changes them from here
        // on.
        context.reset();
        // Flushes what QFile still buffers, so the library finds the whole file at the path.
        file.close();

        // Our own reasons come before the reply's error, because abort leaves a cancelled error on
        // the reply that would otherwise hide why it was stopped.
        if (tooLarge) co_return DeviceToolResult::failed(fetchTooLargeCounted());
        if (timedOut) co_return DeviceToolResult::failed(QString::fromUtf8(kFetchTooSlow));
        if (!writeError.isEmpty()) co_return DeviceToolResult::failed(QStringLiteral("The download failed: ") + writeError);
        if (r->error() != QNetworkReply::NoError)
            co_return DeviceToolResult::failed(QStringLiteral("The download failed: ") + r->errorString());
        // A successful status with no body would otherwise be filed as an item that cannot be
        // opened.
        if (count == 0) co_return DeviceToolResult::failed(QStringLiteral("The download produced an empty file."));

        if (title.isEmpty()) title = QStringLiteral("Fetched ") + kind;
        SaveRenderOptions options;
        options.kind = kind;
        options.extension = ext;
        auto filing = MediaLibrary::saveRender(QDateTime::currentDateTime(), temp.path,
                                               QStringLiteral("fetch_to_library"), title, *uid, options);
        const std::optional<MediaItem> item = co_await std::move(filing);
        // The item may be missing without an exception, so it is checked before its fields are
        // used for the result.
        if (!item)
            co_return DeviceToolResult::failed(QStringLiteral("The file downloaded but could not be filed into the library."));
        report(fetchProgress(QStringLiteral("Saved to your library"), item->title, "completed"));
        co_return DeviceToolResult::success(Json{{"ok", true},
                                                 {"title", toStd(item->title)},
                                                 {"kind", toStd(item->kind)},
                                                 {"path", toStd(item->path)},
                                                 {"library_path", toStd(item->libraryPath)},
                                                 {"bytes", item->bytes},
                                                 {"note", kFetchNote}});
    } catch (const std::exception &e) {
        co_return DeviceToolResult::failed(QStringLiteral("The download failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qh
