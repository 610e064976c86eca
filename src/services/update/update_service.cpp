/*
 * Asks a signed feed for a newer version, downloads the disk image it names and hands the checked
 * image to a detached script that replaces the bundle. A check runs through _fetchManifest and
 * verifySignedFeed; a newer version goes into _available, and _downloadSteps then sets _ready,
 * which installNow needs. While _ready is set, a check sends no request. Coroutines that use the
 * service after a co_await hold a QPointer and test it first, because the service can be destroyed
 * while they are suspended.
 */
#include "services/update/update_service.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "base/config/env_config.h"
#include "services/update/install_script.h"
#include "platform/crypto/signature.h"
#include "platform/async/fire_and_forget.h"
#include "platform/log/output.h"
#include "platform/net/http.h"

namespace qh {

namespace {

constexpr auto Tag = "[update]";

// Malformed base64 gives an empty array, which the length checks in verifySignedFeed then reject.
QByteArray decodeBase64(const QByteArray &text) {
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// Writes bytes to a new file; fails when anything (a file, a link) already sits at the path.
bool writeExclusively(const QString &path, const QByteArray &bytes, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    // The mode is given at creation, so the file never exists with wider permissions. O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    QFile file;
    // AutoCloseHandle passes the descriptor to QFile only when open succeeds; on failure it still
    // has to be closed by hand.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // The flush brings buffered write errors to light before the result is decided; a partly
    // written file is removed.
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!ok) QFile::remove(path);
    return ok;
}

// A folder we made earlier: a real directory (not a link), ours, and closed to everyone else.
bool isOwnPrivateFolder(const QString &path) {
    struct stat st {};
    // lstat describes a link itself, not its target, so a link to a suitable folder fails the
    // S_ISDIR test.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

} // namespace

UpdateService::UpdateService(QObject *parent) : UpdateService(Options{}, parent) {}

UpdateService::UpdateService(Options options, QObject *parent) : QObject(parent), _options(std::move(options)) {}

UpdateService::~UpdateService() { _periodic.cancel(); }

UpdateService &UpdateService::to() { return *platform::Registry::instance().find<UpdateService>(); }

// A value set in the options wins. Otherwise macOS always has a feed, through the default address
// in feedUrl(), and other systems need a configured one.
bool UpdateService::hasFeed() const {
    if (_options.feedForThisComputer) return *_options.feedForThisComputer;
#ifdef Q_OS_MACOS
    return true;
#else
    return !_options.feedUrl.isEmpty();
#endif
}

void UpdateService::onInit() {
    // Nothing to look for: the card says so, and no request goes out every six hours for nothing.
    if (!hasFeed()) return;
    // The timers can fire after the service is gone, so the callbacks hold a QPointer and do
    // nothing once it is null.
    QPointer self(this);
    // The first check is deliberately not cancelled by onClose.
    platform::Clock::current().singleShot(FirstCheckDelay, [self] {
        if (self) self->checkInBackground();
    });
    _periodic = platform::Clock::current().periodic(CheckInterval, [self] {
        if (self) self->checkInBackground();
    });
}

void UpdateService::onClose() { _periodic.cancel(); }

// An invalid QVariant stands for no update.
QVariant UpdateService::availableValue() const {
    return _available ? QVariant::fromValue(*_available) : QVariant();
}

void UpdateService::checkInBackground() { platform::fireAndForget(check(), QStringLiteral("[update] check")); }

// Returns the offered update, or null both when the check failed and when nothing newer exists;
// _lastCheckFailed tells the two apart.
QCoro::Task<std::optional<UpdateInfo>> UpdateService::check() {
    if (!_ready.isEmpty()) {
        std::optional<UpdateInfo> offered = _available;  // returned as a copy: QCoro moves what it is given
        co_return offered;
    }
    if (!hasFeed()) co_return std::nullopt;
    QPointer self(this);
    // Kept from before the request, so the signal goes out only when the outcome changes: the
    // first of two timeouts in a row emits, the second does not.
    const QString before = _lastCheckProblem;
    std::optional<UpdateInfo> info = co_await _fetchManifest();
    if (!self) co_return std::nullopt;
    if (info) self->_lastCheckProblem.clear();
    if (self->_lastCheckFailed != !info || self->_lastCheckProblem != before) {
        self->_lastCheckFailed = !info;
        emit self->availableChanged();
    }
    if (!info || !isNewer(info->version)) co_return std::nullopt;
    setAvailable(info);
    // The download runs on its own; the caller gets the info without waiting for it.
    platform::fireAndForget(_download(*info), QStringLiteral("[update] download"));
    co_return info;
}

QUrl UpdateService::feedUrl() const {
    if (!_options.feedUrl.isEmpty()) return _options.feedUrl;
    return QUrl(EnvConfig::websiteOrigin() + QLatin1String(FeedPath));
}

bool UpdateService::urlAllowed(const QUrl &url) const {
    if (!url.isValid()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    return _options.allowLoopbackHttp && url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

// Each failure stores its own text in _lastCheckProblem and returns null; check() clears the text
// after a success.
QCoro::Task<std::optional<UpdateInfo>> UpdateService::_fetchManifest() {
    const QUrl url = feedUrl();
    if (!urlAllowed(url)) {
        _lastCheckProblem = QStringLiteral("The update address is not a secure one, so it was not asked.");
        co_return std::nullopt;
    }
    QPointer self(this);
    const platform::net::Response response = co_await platform::net::get(url, FeedTimeout);
    if (!self) co_return std::nullopt;
    if (!response.ok()) {
        self->_lastCheckProblem = response.error == platform::net::ErrorKind::Timeout
                                      ? QStringLiteral("The update site did not answer within %1 s.").arg(FeedTimeout.count())
                                      : QStringLiteral("The update site could not be reached.");
        co_return std::nullopt;
    }
    if (response.status != 200) {
        self->_lastCheckProblem = QStringLiteral("The update site answered with error %1.").arg(response.status);
        co_return std::nullopt;
    }
    std::optional<UpdateInfo> info = verifySignedFeed(response.body);
    if (!info) self->_lastCheckProblem = QStringLiteral("The update feed is not signed by Quarnhold's update key, so it was not used.");
    co_return info;
}

// Runs the static check with the configured key, or the built-in one when none is set, then
// applies this service's own address rule to the image URL.
std::optional<UpdateInfo> UpdateService::verifySignedFeed(const QByteArray &body) const {
    const QByteArray key = _options.publicKey.isEmpty() ? QByteArray(BuiltInPublicKey) : _options.publicKey;
    auto info = verifySignedFeed(body, key, _options.allowLoopbackHttp);
    if (info && !urlAllowed(QUrl(info->url))) return std::nullopt;
    return info;
}

// Returns the info only if every step passes: fields, digest form, image address, then the Ed25519
// signature. An exception on the way counts as a rejected feed.
std::optional<UpdateInfo> UpdateService::verifySignedFeed(const QByteArray &body, const QByteArray &publicKeyBase64,
                                                          bool allowLoopbackHttp) {
    try {
        const Json doc = parseJson(body);
        if (!doc.is_object()) return std::nullopt;
        const std::optional<UpdateInfo> info = UpdateInfo::fromJson(doc);
        if (!info) return std::nullopt;
        // Lower case is enough here because fromJson has already lower-cased the digest.
        static const QRegularExpression digestPattern(QStringLiteral("^[0-9a-f]{64}$"));
        if (!digestPattern.match(info->sha256).hasMatch()) return std::nullopt;
        const QUrl imageUrl(info->url, QUrl::StrictMode);
        const bool loopbackHttp = allowLoopbackHttp && imageUrl.scheme() == QLatin1String("http")
                                  && QHostAddress(imageUrl.host()).isLoopback();
        if (!imageUrl.isValid() || (imageUrl.scheme() != QLatin1String("https") && !loopbackHttp)) return std::nullopt;
        const auto signatureMember = doc.find("signature");
        if (signatureMember == doc.end() || !signatureMember->is_string()) return std::nullopt;
        const QByteArray signatureText = QByteArray::fromStdString(signatureMember->get<std::string>()).trimmed();
        if (signatureText.isEmpty()) return std::nullopt;
        const QByteArray signature = decodeBase64(signatureText);
        const QByteArray key = decodeBase64(publicKeyBase64);
        // An Ed25519 signature is 64 bytes and a raw public key 32.
        if (signature.size() != 64 || key.size() != 32) return std::nullopt;
        // The signed message is rebuilt from the parsed, trimmed fields, not taken from the raw
        // body. Member order and spacing in the JSON therefore don't matter, but the signer has to
        // sign the same trimmed values.
        const auto message = canonicalFeedMessage(info->version, info->url, info->sha256, info->notes);
        if (!message) return std::nullopt;
        if (!platform::crypto::ed25519Verify(key, *message, signature)) return std::nullopt;
        return info;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QByteArray> UpdateService::canonicalFeedMessage(const QString &version, const QString &url,
                                                              const QString &sha256, const QString &notes) {
    // A line break in one of these fields could shift text into the next one and let two different
    // feeds share one message. The notes may contain breaks because they come last.
    for (const QString *field : {&version, &url, &sha256}) {
        if (field->contains(u'\n') || field->contains(u'\r')) return std::nullopt;
    }
    // The order and the two fixed leading lines are part of what is signed; changing either makes
    // existing signatures fail.
    const QStringList lines{QStringLiteral("quarnhold-desktop-update/v1"), QStringLiteral("macos"), version, url,
                            sha256.toLower(), notes};
    return lines.join(u'\n').toUtf8();
}

// Compares dotted numbers from left to right, ignoring anything after a plus sign. 1.10.0 is newer
// than 1.9.3 because 10 > 9 as numbers, and missing parts count as 0, so 1.2 equals 1.2.0 and is
// not newer.
bool UpdateService::isNewer(const QString &version, const QString &own) {
    const auto parts = [](const QString &text) {
        QList<qint64> numbers;
        const QString head = text.section(u'+', 0, 0);
        for (const QString &part : head.split(u'.')) {
            QString digits;
            for (QChar c : part) {
                if (c >= u'0' && c <= u'9') digits.append(c);
            }
            bool ok = false;
            // A part with no digits, or too large for 64 bits, counts as 0.
            const qint64 n = digits.toLongLong(&ok);
            numbers.append(ok ? n : 0);
        }
        return numbers;
    };
    const QList<qint64> offered = parts(version);
    const QList<qint64> current = parts(own);
    const qsizetype length = std::max(offered.size(), current.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 a = i < offered.size() ? offered[i] : 0;
        const qint64 b = i < current.size() ? current[i] : 0;
        if (a != b) return a > b;
    }
    return false;
}

// The parameters are taken by value so they live in the coroutine while it is suspended. Hashing
// runs on a pool thread and keeps the event loop free; a missing digest counts as a mismatch.
QCoro::Task<bool> UpdateService::_verify(QString path, QString expectedSha256) {
    QFuture<std::optional<QString>> digest = QtConcurrent::run(&platform::crypto::sha256OfFile, path);
    const std::optional<QString> actual = co_await digest;
    co_return actual && *actual == expectedSha256.toLower();
}

// Returns the remembered folder, else one from an earlier run, else a new one; empty when none can
// be made. The remembered folder is tested on every call, as it may have been deleted or changed
// since.
QString UpdateService::privateFolder() {
    if (!_privateFolder.isEmpty() && isOwnPrivateFolder(_privateFolder)) return _privateFolder;
    _privateFolder.clear();
    QString root = _options.temporaryRoot;
    if (root.isEmpty()) root = qEnvironmentVariable("TMPDIR");
    if (root.isEmpty()) root = QStringLiteral("/tmp");
    const QDir dir(root);
    // A folder from an earlier run keeps a verified image for reuse; only one that is ours.
    const QStringList earlier = dir.entryList({QLatin1String(PrivateFolderPrefix) + u'*'},
                                              QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &name : earlier) {
        const QString path = dir.filePath(name);
        if (isOwnPrivateFolder(path)) return _privateFolder = path;
    }
    // mkdtemp replaces the six X characters in this buffer with the chosen name and creates the
    // folder with mode 0700, which isOwnPrivateFolder asks for later.
    QByteArray pattern = QFile::encodeName(dir.filePath(QLatin1String(PrivateFolderPrefix) + QLatin1String("XXXXXX")));
    if (::mkdtemp(pattern.data()) == nullptr) {
        platform::log::debugLine(QString::fromLatin1(Tag)) << "could not make the private folder:" << strerror(errno);
        return {};
    }
    return _privateFolder = QFile::decodeName(pattern);
}

QCoro::Task<> UpdateService::_download(UpdateInfo info) {
    // One download at a time; a second call returns at once.
    if (_downloading) co_return;
    setDownloading(true);
    QPointer self(this);
    try {
        co_await _downloadSteps(std::move(info));
    } catch (...) {
        // A failed download leaves nothing ready; the next check tries again.
    }
    // Reached after an exception too, so the flag can't stay set and block later downloads.
    if (self) setDownloading(false);
}

QCoro::Task<> UpdateService::_downloadSteps(UpdateInfo info) {
    QPointer self(this);
    const QString folder = privateFolder();
    if (folder.isEmpty()) co_return;
    // A version of 1/2 would make Quarnhold-1 the parent folder, which differs from the private
    // folder, so the download stops below.
    const QString target = QDir(folder).filePath(QStringLiteral("Quarnhold-%1.dmg").arg(info.version));
    // The version comes from the feed and names a file: it must stay inside the private folder.
    if (QFileInfo(target).absolutePath() != QFileInfo(folder).absoluteFilePath()) co_return;
    if (QFileInfo::exists(target)) {
        // An image left by an earlier run is used again only if its digest matches; otherwise it
        // is downloaded anew.
        const bool reusable = co_await _verify(target, info.sha256);
        if (!self) co_return;
        if (reusable) {
            setReady(target);
            co_return;
        }
    }
    const QUrl url(info.url);
    if (!urlAllowed(url)) co_return;
    const platform::net::Response response = co_await platform::net::get(url, DownloadTimeout);
    if (!self || !response.ok() || response.status != 200) co_return;
    // writeExclusively refuses an existing path, so a stale image has to go first.
    QFile::remove(target);
    if (!writeExclusively(target, response.body, 0600)) co_return;
    // Hashes the file on disk rather than the bytes in memory, so the check covers the write as
    // well.
    const bool matches = co_await _verify(target, info.sha256);
    if (!self) co_return;
    if (!matches) {
        QFile::remove(target);
        co_return;
    }
    setReady(target);
}

// Returns true once the script has been started, and false when nothing is ready, the image fails
// its check or the hand-off reports failure. Exceptions from _handOffMacSwap reach the awaiting
// caller.
QCoro::Task<bool> UpdateService::installNow() {
    if (_ready.isEmpty() || !_available) co_return false;
    if (!QFileInfo::exists(_ready)) co_return false;
    // Local copies, since the members can change during the co_await.
    const QString image = _ready;
    const QString digest = _available->sha256;
    QPointer self(this);
    const bool intact = co_await _verify(image, digest);
    if (!self) co_return false;
    if (!intact) {
        // With _ready empty again, the next check can ask the feed and download a new image.
        setReady({});
        QFile::remove(image);
        co_return false;
    }
    if (!_handOffMacSwap(image, digest)) co_return false;
    co_await platform::sleep(ExitDelay);
    // The script is already running by now, so the hand-off counts as done even if the service is
    // gone.
    if (!self) co_return true;
    if (_options.exitApplicationForTesting) {
        _options.exitApplicationForTesting(0);
    } else {
        QCoreApplication::exit(0);
    }
    co_return true;
}

namespace {
// From Contents/MacOS/<executable> up to the bundle; empty when the executable is not in one.
QString bundleOf(const QString &executable) {
    QString bundle = QFileInfo(executable).absoluteFilePath();
    // Three steps up: /Applications/App.app/Contents/MacOS/App goes to MacOS, then Contents, then
    // App.app.
    for (int i = 0; i < 3; ++i) bundle = QFileInfo(bundle).absolutePath();
    if (!bundle.endsWith(QLatin1String(".app")) || !QFileInfo(bundle).isDir()) return {};
    return bundle;
}
} // namespace

// Makes the same bundle test as _handOffMacSwap, so a caller can ask beforehand.
bool UpdateService::canSwapInPlace() const {
    return !bundleOf(_options.executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : _options.executablePath).isEmpty();
}

// Returns false when the app is not running from a bundle or the script doesn't start, and throws
// when the folder or the script can't be created.
bool UpdateService::_handOffMacSwap(const QString &diskImage, const QString &sha256) {
    const QString executable =
        _options.executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : _options.executablePath;
    const QString bundle = bundleOf(executable);
    if (bundle.isEmpty()) return false;

    const QString folder = privateFolder();
    if (folder.isEmpty()) throw std::runtime_error("no private folder for the install script");
    const QString script = QDir(folder).filePath(QLatin1String(ScriptName));
    QFile::remove(script);
    // Created executable for the owner only, in one step.
    if (!writeExclusively(script, InstallScript::text().toUtf8(), 0700)) {
        throw std::runtime_error("could not write the install script");
    }
    const QString log = QDir(folder).filePath(QLatin1String(LogName));
    const qint64 pid = _options.processId != 0 ? _options.processId : QCoreApplication::applicationPid();
    // After the script path, the order must match $1 to $5 in InstallScript.
    const QStringList arguments{script, diskImage, bundle, QString::number(pid), sha256, log};
    // Detached, because the script has to outlive this process: it waits for the process id to
    // disappear before swapping.
    const bool started = _options.startDetachedForTesting ? _options.startDetachedForTesting(QStringLiteral("/bin/sh"), arguments)
                                                : QProcess::startDetached(QStringLiteral("/bin/sh"), arguments);
    return started;
}

// Emits even when the value is unchanged, unlike the two setters below.
void UpdateService::setAvailable(std::optional<UpdateInfo> info) {
    _available = std::move(info);
    emit availableChanged();
}

void UpdateService::setDownloading(bool value) {
    if (_downloading == value) return;
    _downloading = value;
    emit downloadingChanged();
}

// An empty path means that no image is ready to install.
void UpdateService::setReady(QString path) {
    if (_ready == path) return;
    _ready = std::move(path);
    emit readyChanged();
}

} // namespace qh
