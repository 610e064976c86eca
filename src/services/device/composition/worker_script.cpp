/*
 * Fetches a signed script from the website and keeps it in a folder beside its ETag. fetch first
 * checks the stored copy, asks the site whether there is a newer one, and stores a download only
 * if it carries the marker and a valid signature. An authentic stored copy also serves when the
 * site is unreachable or gives an unusable answer. Every decision rests on authentic, which
 * storedIsAuthentic applies to a file on disk.
 */
#include "services/device/composition/worker_script.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include "platform/crypto/signature.h"
#include "platform/net/http.h"

#ifndef QH_WORKER_SCRIPT_KEY
#define QH_WORKER_SCRIPT_KEY ""
#endif

namespace qh {

namespace {
constexpr QByteArrayView kSignaturePrefix = "// quarnhold-signature: ";
} // namespace

QByteArray WorkerScript::builtInPublicKey() { return QByteArray::fromBase64(QByteArray(QH_WORKER_SCRIPT_KEY)); }

bool WorkerScript::authentic(const QByteArray &script, const QByteArray &publicKey) {
    // A key of any other length refuses every script. The prefix must be the very first bytes.
    if (publicKey.size() != 32 || !script.startsWith(kSignaturePrefix)) return false;
    const qsizetype lineEnd = script.indexOf('\n');
    if (lineEnd < 0) return false;
    // The prefix is 24 bytes long, so with the line feed at offset 112 the 88 characters between
    // are the base64 of a 64-byte signature. Trimming also drops a carriage return.
    const QByteArray signature =
        QByteArray::fromBase64(script.mid(kSignaturePrefix.size(), lineEnd - kSignaturePrefix.size()).trimmed());
    return platform::crypto::ed25519Verify(publicKey, script.mid(lineEnd + 1), signature);
}

bool WorkerScript::storedIsAuthentic(const QString &path, const QByteArray &publicKey) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && authentic(file.readAll(), publicKey);
}

QCoro::Task<QString> WorkerScript::fetch(Source source, QString site, QByteArray publicKey) {
    QDir().mkpath(source.folder);
    const QString script = source.folder + QLatin1Char('/') + source.scriptName;
    const QString tag = source.folder + QLatin1Char('/') + source.tagName;
    // Only an authentic stored copy counts as one to fall back on.
    const bool stored = storedIsAuthentic(script, publicKey);
    platform::net::Headers headers;
    // The tag is sent only with an authentic copy at hand; otherwise a 304 answer would leave
    // nothing to run.
    if (stored && QFileInfo::exists(tag)) {
        QFile tagFile(tag);
        if (tagFile.open(QIODevice::ReadOnly)) headers.append({"if-none-match", tagFile.readAll().trimmed()});
    }
    // The address begins with a slash, so slashes at the end of the site are cut to avoid a double
    // one.
    QString base = site;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    auto request = platform::net::Request::of("GET", QUrl(base + source.address), headers);
    request.timeout = std::chrono::seconds(30);
    auto asking = platform::net::request(std::move(request));
    const platform::net::Response response = co_await std::move(asking);
    if (!response.ok()) {
        // Only an unreachable site falls back on the stored copy; a failed TLS handshake or a
        // garbled answer is passed on.
        const bool unreachable = response.error == platform::net::ErrorKind::Connection ||
                                 response.error == platform::net::ErrorKind::Timeout;
        if (stored && unreachable) co_return script;
        throw WorkerScriptError(response.errorString.isEmpty() ? std::string("the website could not be reached")
                                                               : response.errorString.toStdString());
    }
    if (response.status == 304 && stored) co_return script;
    if (response.status == 200) {
        if (!response.body.contains(source.marker.toUtf8()) || !authentic(response.body, publicKey)) {
            if (stored) co_return script;
            throw WorkerScriptError(source.notTheScript.toStdString());
        }
        // Written under another name first, so an interrupted write never leaves half a script
        // under the real name.
        QFile part(script + QStringLiteral(".part"));
        if (!part.open(QIODevice::WriteOnly) || part.write(response.body) != response.body.size() || !part.flush())
            throw WorkerScriptError("could not store the script");
        part.close();
        // QFile::rename does not overwrite an existing file, so the old script has to go first.
        QFile::remove(script);
        if (!QFile::rename(script + QStringLiteral(".part"), script)) throw WorkerScriptError("could not store the script");
        // The tag is stored last. Beside an older script, the new tag would draw 304 answers and
        // keep that script in use.
        const QByteArray etag = response.header("etag");
        if (!etag.isEmpty()) {
            QFile tagFile(tag);
            if (tagFile.open(QIODevice::WriteOnly)) tagFile.write(etag);
        }
        co_return script;
    }
    if (stored) co_return script;
    throw WorkerScriptError(source.unavailable.arg(response.status).toStdString());
}

} // namespace qh
