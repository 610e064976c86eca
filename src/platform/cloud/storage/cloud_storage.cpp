/*
 * Keeps objects as files below a local folder with their metadata in an index, or passes the work
 * to a server when remote settings are given. The local index is SQLite, or Postgres when a store
 * is configured, and a download server on this computer serves the links. A reference carries a
 * bucket and a normalised path; objectFile() turns these into a checked file path, recordObject()
 * writes the index row, and the reading methods answer from that row. Remote calls all pass
 * through remoteRequest(), which adds the bearer token, while the methods that need local files
 * refuse to run in that mode.
 */
#include "platform/cloud/storage/cloud_storage.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QSaveFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/remote_call.h"
#include "platform/cloud/storage/download_server.h"
#include "platform/cloud/storage/storage_link_mender.h"
#include "platform/cloud/storage/storage_path.h"
#include "platform/json_fields.h"
#include "platform/net/response.h"
#include "platform/os/owner_only.h"
#include "platform/postgres/postgres.h"
#include "platform/postgres/schema.h"
#include "platform/sqlite/sqlite.h"
#include "platform/time/clock.h"

namespace qh::platform::cloud {

namespace {

// Being noreturn, this lets callers check and then go on without an else: in metadata(), the
// optional is dereferenced right after the notFound() line.
[[noreturn]] void storageFail(const QString &code, const QString &message) {
    throw CloudException(CloudService::Storage, code, message);
}

[[noreturn]] void notFound(const QString &path) {
    storageFail(QStringLiteral("object-not-found"), QStringLiteral("Object '%1' does not exist.").arg(path));
}

// What only a store on this computer can answer.
void requireLocal(const StorageSettings &settings) {
    if (settings.remote) storageFail(codes::FailedPrecondition, QStringLiteral("The objects are kept on the server."));
}

// An empty path is the root of the bucket. ref() accepts it, so operations on a single object have
// to turn it away themselves.
void requireObjectPath(const QString &path) {
    if (path.isEmpty())
        storageFail(QStringLiteral("invalid-root-operation"), QStringLiteral("The operation cannot be performed on the root."));
}

// The added slash keeps siblings apart: "/s/photos2" starts with "/s/photos" but is not inside it.
// Qt gives an empty canonical path for something that does not exist, so an empty side counts as
// outside.
bool isInside(const QString &canonicalDir, const QString &canonicalRoot) {
    return !canonicalDir.isEmpty() && !canonicalRoot.isEmpty()
        && (canonicalDir == canonicalRoot || canonicalDir.startsWith(canonicalRoot + '/'));
}

Json customToJson(const QMap<QString, QString> &custom) {
    Json j = Json::object();
    for (auto it = custom.begin(); it != custom.end(); ++it) j[toStd(it.key())] = toStd(it.value());
    return j;
}

// JSON that is not an object gives an empty map, and entries whose value is not a string are
// dropped.
QMap<QString, QString> customFromJson(const QString &text) {
    QMap<QString, QString> custom;
    const Json j = parseJson(text.toUtf8());
    if (!j.is_object()) return custom;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.value().is_string()) custom.insert(fromStd(it.key()), fromStd(it.value().get<std::string>()));
    return custom;
}

int defaultPort(const QString &scheme) { return scheme == QStringLiteral("https") ? 443 : 80; }

QString portFile(const QString &root) { return QDir(root).filePath(QStringLiteral("server-port")); }

// Gives 0 when there is no usable port: no file, text that is not a number, or a number outside 1
// to 65535. "8123" with a line break gives 8123, while "70000" gives 0.
int rememberedPort(const QString &root) {
    os::OwnerOnly::narrow(portFile(root));
    QFile file(portFile(root));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    bool ok = false;
    const int port = QString::fromLatin1(file.read(16)).trimmed().toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 0;
}

// A failure is only logged, because the store works without the kept port.
void rememberPort(const QString &root, int port) {
    QSaveFile file(portFile(root));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(os::OwnerOnly::kFile)
        || file.write(QByteArray::number(port) + '\n') < 0 || !file.commit())
        qWarning() << "storage: the download port could not be kept; links of this run will be mended at the next start";
}

QString indexPathOf(const QString &root) { return QDir(root).filePath(QStringLiteral("index.sqlite")); }

// The index's user_version from which every stored file and folder is known to be owner-only.
constexpr int kOwnerOnlyVersion = 1;

std::unique_ptr<sqlite::Database> openIndex(const QString &path) {
    auto index = std::make_unique<sqlite::Database>(path);
    index->exec("PRAGMA journal_mode=WAL");
    {
        sqlite::Statement version = index->prepare("PRAGMA user_version");
        // A new database reports version 0, so it takes this branch once too. The version is
        // written only after the whole storage folder has been narrowed, so a pass that was
        // interrupted runs again at the next opening.
        if (version.step() && version.int64(0) < kOwnerOnlyVersion) {
            // Files stored by an earlier version were made by the umask: narrowed once, in place.
            os::OwnerOnly::narrowTree(QFileInfo(path).absolutePath());
            index->exec(("PRAGMA user_version = " + QByteArray::number(kOwnerOnlyVersion)).constData());
        }
    }
    index->exec("PRAGMA synchronous=NORMAL");
    index->exec("CREATE TABLE IF NOT EXISTS objects("
                " bucket TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL, content_type TEXT NOT NULL,"
                " cache_control TEXT, custom TEXT NOT NULL, md5 TEXT NOT NULL, token TEXT NOT NULL,"
                " created INTEGER NOT NULL, updated INTEGER NOT NULL, generation INTEGER NOT NULL,"
                " PRIMARY KEY(bucket, path))");
    return index;
}

// Has the same columns as the SQLite table. BIGINT is needed because a Postgres INTEGER has 32
// bits, too few for the microsecond times stored here.
constexpr const char *kStorageSchema =
    "CREATE TABLE IF NOT EXISTS storage_objects("
    " bucket TEXT NOT NULL, path TEXT NOT NULL, size BIGINT NOT NULL, content_type TEXT NOT NULL,"
    " cache_control TEXT, custom TEXT NOT NULL, md5 TEXT NOT NULL, token TEXT NOT NULL,"
    " created BIGINT NOT NULL, updated BIGINT NOT NULL, generation BIGINT NOT NULL,"
    " PRIMARY KEY(bucket, path))";

// The path is kept beside the future so that takeIndex() can tell whether the opened index is the
// one it was asked for.
struct IndexAhead {
    QString path;
    QFuture<std::shared_ptr<sqlite::Database>> opening;
};

// One slot for the whole process, made on first use. It has no lock, so openIndexAhead() and
// takeIndex() must not run at the same time.
IndexAhead &indexAhead() {
    static IndexAhead slot;
    return slot;
}

// The index opened ahead for path, or a new one. A failure ahead is left to this open, which
// reports it on the caller's thread.
std::unique_ptr<sqlite::Database> takeIndex(const QString &path) {
    IndexAhead &slot = indexAhead();
    if (slot.opening.isValid()) {
        // Waits here if the worker is still opening the index, so that the same file is not opened
        // twice side by side.
        std::shared_ptr<sqlite::Database> opened = slot.opening.result();
        // Compared before the slot is cleared, since clearing it also wipes the path. An index
        // opened for another path is dropped, and the right one is opened below.
        const bool same = slot.path == path;
        slot = {};
        if (opened && same) return std::make_unique<sqlite::Database>(std::move(*opened));
    }
    return openIndex(path);
}

} // namespace

// Starts opening the index on a worker thread, to be picked up by a later constructor that uses
// SQLite. While the slot is filled a further call does nothing, even for another directory. The
// root must be built as the constructor builds it, or the paths will not match.
void CloudStorage::openIndexAhead(const QString &dataDirectory) {
    IndexAhead &slot = indexAhead();
    if (slot.opening.isValid()) return;
    const QString root = QDir(dataDirectory).filePath(QStringLiteral("storage"));
    slot.path = indexPathOf(root);
    // The root and the path are captured by value because the worker can outlive this call. The
    // result is a shared_ptr because QFuture::result() returns a copy, which a unique_ptr would
    // not allow.
    slot.opening = QtConcurrent::run([root, path = slot.path]() -> std::shared_ptr<sqlite::Database> {
        try {
            os::OwnerOnly::makeFolder(root);
            return openIndex(path);
        } catch (...) {
            return nullptr;
        }
    });
}

// In remote mode this returns early, leaving the server and both index pointers null; other
// methods rely on that to tell the modes apart. Locally the order matters: folders first, then the
// index inside them, then the server that is given the index path, and last the link mender, which
// needs the server's final address.
CloudStorage::CloudStorage(QString dataDirectory, StorageSettings settings, QObject *parent)
    : QObject(parent), _root(QDir(dataDirectory).filePath(QStringLiteral("storage"))), _settings(std::move(settings)) {
    if (!StoragePath::isValidBucket(_settings.bucket))
        storageFail(codes::InvalidArgument, QStringLiteral("The bucket name is not valid."));
    if (_settings.remote) {
        // Links are the server's own; ones an earlier run made on this computer's port point there.
        _settings.downloadBase = _settings.remote->origin;
        _mender = std::make_unique<StorageLinkMender>(downloadBase());
        return;
    }
    os::OwnerOnly::makeFolder(_root);
    os::OwnerOnly::makeFolder(_root + '/' + _settings.bucket);
    const QString indexPath = indexPathOf(_root);
    if (!_settings.store.isEmpty()) {
        _pg = std::make_unique<postgres::Connection>(_settings.store);
        postgres::createSchema(*_pg, kStorageSchema);
    } else {
        _index = takeIndex(indexPath);
    }
    // Stored documents keep download links, so the server comes back on the port it had.
    const int remembered = rememberedPort(_root);
    // A configured port wins over the remembered one. With neither, this is 0, and the port the
    // server reports is remembered below.
    const int wanted = _settings.port > 0 ? _settings.port : remembered;
    _server = std::make_unique<DownloadServer>(DownloadServer::Config{_root, indexPath, _settings.store, _settings.publicPrefixes, wanted});
    const int port = _server->port();
    if (port == 0) {
        qWarning() << "storage: the download server could not start";
    } else if (wanted > 0 && port != wanted) {
        // Links of this run get mended when a later run on the kept port reads them.
        qWarning().noquote() << QStringLiteral("storage: port %1 is taken, serving downloads on %2").arg(wanted).arg(port);
    } else if (_settings.port == 0 && remembered == 0) {
        // Only a first, freely chosen port is kept. If 8123 is remembered but taken and the server
        // ends up on 9000, the file still says 8123, so the next start tries the port that stored
        // links name.
        rememberPort(_root, port);
    }
    _mender = std::make_unique<StorageLinkMender>(downloadBase());
}

// Destroying a unique_ptr needs the complete type it points to, and this file includes those
// types.
CloudStorage::~CloudStorage() = default;

// Without a server this falls back to downloadBase(), which itself falls back to this method when
// no base is set. A store without a server therefore needs a base that is not empty; the
// constructor takes it from the remote origin.
QUrl CloudStorage::serverAddress() const {
    if (!_server) return downloadBase();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(_server->port());
    return url;
}

bool CloudStorage::mendLinks(QString &text) const { return _mender->mend(text); }

QUrl CloudStorage::downloadBase() const {
    return _settings.downloadBase.isEmpty() ? serverAddress() : _settings.downloadBase;
}

QString CloudStorage::objectHost() const {
    return _settings.objectHost.isEmpty() ? downloadBase().host() : _settings.objectHost;
}

// Raises invalid-argument for a path that cannot be normalised. The reference holds the normalised
// form, which is the form objectFile() insists on.
StorageReference CloudStorage::ref(const QString &path) {
    const auto p = StoragePath::normalize(path);
    if (!p) storageFail(codes::InvalidArgument, QStringLiteral("The object path is not allowed."));
    return StorageReference(this, _settings.bucket, *p);
}

StorageReference CloudStorage::refFromURL(const QString &url) {
    const auto invalid = [] {
        storageFail(QStringLiteral("invalid-url"), QStringLiteral("The URL is not a storage address of this project."));
    };
    if (url.startsWith(QStringLiteral("gs://"))) {
        const QString rest = url.mid(5);
        const qsizetype slash = rest.indexOf('/');
        const QString bucket = slash < 0 ? rest : rest.left(slash);
        const auto path = StoragePath::normalize(slash < 0 ? QString() : rest.mid(slash + 1));
        if (!StoragePath::isValidBucket(bucket) || !path) invalid();
        return StorageReference(this, bucket, *path);
    }

    const QUrl u(url, QUrl::StrictMode);
    const QUrl base = downloadBase();
    // The link must belong to this store's download base: same scheme, host and effective port,
    // and no user name or password in front of the host.
    if (!u.isValid() || u.scheme() != base.scheme() || u.host() != base.host()
        || u.port(defaultPort(u.scheme())) != base.port(defaultPort(base.scheme())) || !u.userInfo().isEmpty())
        invalid();
    QString basePath = base.path(QUrl::FullyEncoded);
    while (basePath.endsWith('/')) basePath.chop(1);
    const QString prefix = basePath + QStringLiteral("/v0/b/");
    // The path stays encoded until it has been split, so that slashes within the object path do
    // not add parts. "photos/o/a%2Fc.png" after the prefix splits into "photos", "o" and
    // "a%2Fc.png", and only then is the last part decoded to "a/c.png".
    const QString path = u.path(QUrl::FullyEncoded);
    if (!path.startsWith(prefix)) invalid();
    const QStringList parts = path.mid(prefix.size()).split('/');
    if (parts.size() != 3 || parts[1] != QStringLiteral("o") || parts[2].isEmpty()) invalid();
    const QString bucket = QUrl::fromPercentEncoding(parts[0].toUtf8());
    const QString decoded = QUrl::fromPercentEncoding(parts[2].toUtf8());
    const auto objectPath = StoragePath::normalize(decoded);
    if (!StoragePath::isValidBucket(bucket) || !objectPath || objectPath->isEmpty() || *objectPath != decoded) invalid();
    return StorageReference(this, bucket, *objectPath);
}

// Trailing slashes are cut from the base so that the joined path has no double slash. The result
// already ends in a query, so further parameters are added with "&", as downloadUrl() does.
QString CloudStorage::objectUrl(const QString &bucket, const QString &path) const {
    QString base = downloadBase().toString(QUrl::FullyEncoded);
    while (base.endsWith('/')) base.chop(1);
    return base + QStringLiteral("/v0/b/") + StoragePath::encodeUriComponent(bucket) + QStringLiteral("/o/")
        + StoragePath::encodeUriComponent(path) + QStringLiteral("?alt=media");
}

// Adds no token. A path that cannot be normalised is used as given instead of raising an error.
QString CloudStorage::publicUrlFor(const QString &path) const {
    return objectUrl(_settings.bucket, StoragePath::normalize(path).value_or(path));
}

// Has no effect in remote mode, where there is no download server.
void CloudStorage::setIgnoreRange(bool ignore) {
    if (_server) _server->setIgnoreRange(ignore);
}

// Plans a failure for the next call of this operation. Each operation has one pending code, so a
// second call before it is used replaces the first.
void CloudStorage::failNext(Operation operation, const QString &code) { _failures[operation] = code; }

// Removes the code as it hands it out, so one planned failure hits one call and the following call
// runs normally.
std::optional<QString> CloudStorage::takeFailure(Operation operation) {
    auto it = _failures.find(operation);
    if (it == _failures.end()) return std::nullopt;
    QString code = it->second;
    _failures.erase(it);
    return code;
}

QString CloudStorage::loggableUrl(const QString &url) {
    const qsizetype cut = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return cut < 0 ? url : url.left(cut);
}

// Gives the file path for an object and makes the folders leading to it; the file itself need not
// exist. It raises an error for a path that would end up outside the bucket folder, also by way of
// a link.
QString CloudStorage::objectFile(const QString &bucket, const QString &path) {
    requireLocal(_settings);
    const auto normal = StoragePath::normalize(path);
    // The path must equal its normal form, so that the index row and the file on disk are found
    // under the same name.
    if (!StoragePath::isValidBucket(bucket) || !normal || normal->isEmpty() || *normal != path)
        storageFail(codes::InvalidArgument, QStringLiteral("The object path is not allowed."));
    const QString bucketDir = _root + '/' + bucket;
    os::OwnerOnly::makeFolder(bucketDir);
    // Resolved only after the folder is made, since the canonical path of a missing folder is
    // empty and would fail the check below.
    const QString canonicalBucket = QFileInfo(bucketDir).canonicalFilePath();
    const QString file = bucketDir + '/' + path;
    const QString folder = QFileInfo(file).absolutePath();

    // The deepest folder that exists must already be inside (a link could lead out), and so
    // must the folder once made.
    QString existing = folder;
    while (!QFileInfo::exists(existing) && existing.size() > bucketDir.size()) existing = QFileInfo(existing).absolutePath();
    // For "a/b/c.txt" with only "a" present, the loop climbs from "a/b" to "a", and that folder is
    // checked. Doing this before makeFolder() keeps folders from being made outside the bucket
    // through a link.
    if (!isInside(QFileInfo(existing).canonicalFilePath(), canonicalBucket))
        storageFail(codes::InvalidArgument, QStringLiteral("The object path leaves the bucket."));
    if (!os::OwnerOnly::makeFolder(folder)) storageFail(codes::Unknown, QStringLiteral("The object folder cannot be made."));
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // The folder check says nothing about the last name, so a link standing in place of the file
    // itself is refused separately.
    if (!isInside(canonicalFolder, canonicalBucket) || QFileInfo(file).isSymLink())
        storageFail(codes::InvalidArgument, QStringLiteral("The object path leaves the bucket."));
    return canonicalFolder + '/' + QFileInfo(file).fileName();
}

// Writes the index row for an object, new or overwritten, and gives back what is then stored. On
// an overwrite the creation time and the token are left out of the update and so keep their first
// values, while every settable field is replaced, with unset ones going back to their defaults.
StorageMetadata CloudStorage::recordObject(const QString &bucket, const QString &path, qint64 size, const QString &md5,
                                           const SettableMetadata &settable) {
    requireLocal(_settings);
    // Read once, so that a new object has the same value as its creation time, update time and
    // generation. An overwrite moves the last two.
    const Timestamp now = Clock::current().now();
    const QString contentType = settable.contentType.value_or(StoragePath::contentTypeFor(path));
    // An overwrite keeps the token, so URLs handed out earlier keep working.
    const QString token = readToken(bucket, path).value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (_pg) {
        // Parameters are matched by position, so they must be added in the order of the column
        // list. An unset cache control is stored as NULL, which readMetadata() turns back into an
        // unset value.
        postgres::Params p = postgres::Params::of(bucket, path, std::int64_t(size), contentType);
        if (settable.cacheControl) p.add(*settable.cacheControl);
        else p.null();
        p.addUtf8(dumpJson(customToJson(settable.customMetadata)));
        p.add(md5).add(token).add(std::int64_t(now.micros())).add(std::int64_t(now.micros())).add(std::int64_t(now.micros()));
        // The token of a row another process wrote in between is kept, as an overwrite here keeps it.
        _pg->query("INSERT INTO storage_objects(bucket, path, size, content_type, cache_control, custom, md5, token,"
                   " created, updated, generation) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"
                   " ON CONFLICT(bucket, path) DO UPDATE SET size = excluded.size, content_type = excluded.content_type,"
                   " cache_control = excluded.cache_control, custom = excluded.custom, md5 = excluded.md5,"
                   " updated = excluded.updated, generation = excluded.generation",
                   p);
        // Read back instead of built from the arguments, because an overwritten row keeps its
        // older creation time.
        return *readMetadata(bucket, path);
    }
    auto &q = _index->cached(
        "INSERT INTO objects(bucket, path, size, content_type, cache_control, custom, md5, token, created, updated, generation)"
        " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT(bucket, path) DO UPDATE SET size = excluded.size, content_type = excluded.content_type,"
        " cache_control = excluded.cache_control, custom = excluded.custom, md5 = excluded.md5,"
        " updated = excluded.updated, generation = excluded.generation");
    // SQLite counts bound parameters from 1, whereas the result columns read elsewhere count from
    // 0.
    q.bind(1, bucket).bind(2, path).bind(3, std::int64_t(size)).bind(4, contentType);
    if (settable.cacheControl) q.bind(5, *settable.cacheControl);
    else q.bind(5, nullptr);
    q.bindText(6, dumpJson(customToJson(settable.customMetadata)));
    q.bind(7, md5).bind(8, token).bind(9, now.micros()).bind(10, now.micros()).bind(11, now.micros());
    q.run();
    return *readMetadata(bucket, path);
}

// Gives nothing when there is no row. It needs one of the two local indexes to be open, so callers
// must deal with remote mode before coming here.
std::optional<StorageMetadata> CloudStorage::readMetadata(const QString &bucket, const QString &path) {
    if (_pg) {
        const postgres::Result r = _pg->query("SELECT size, content_type, cache_control, custom, md5, created, updated, generation"
                                              " FROM storage_objects WHERE bucket = $1 AND path = $2",
                                              postgres::Params::of(bucket, path));
        if (r.rows() == 0) return std::nullopt;
        StorageMetadata m;
        m.bucket = bucket;
        m.fullPath = path;
        m.name = StoragePath::lastSegment(path);
        m.size = r.int64(0, 0);
        m.contentType = r.text(0, 1);
        if (!r.isNull(0, 2)) m.cacheControl = r.text(0, 2);
        m.customMetadata = customFromJson(r.text(0, 3));
        m.md5Hash = r.text(0, 4);
        m.timeCreated = Timestamp::fromMicros(r.int64(0, 5));
        m.updated = Timestamp::fromMicros(r.int64(0, 6));
        m.generation = r.int64(0, 7);
        return m;
    }
    auto &q = _index->cached("SELECT size, content_type, cache_control, custom, md5, created, updated, generation"
                             " FROM objects WHERE bucket = ? AND path = ?");
    q.bindAll(bucket, path);
    std::optional<StorageMetadata> m;
    if (q.step()) {
        m.emplace();
        m->bucket = bucket;
        m->fullPath = path;
        m->name = StoragePath::lastSegment(path);
        m->size = q.int64(0);
        m->contentType = q.text(1);
        if (!q.isNull(2)) m->cacheControl = q.text(2);
        m->customMetadata = customFromJson(q.text(3));
        m->md5Hash = q.text(4);
        m->timeCreated = Timestamp::fromMicros(q.int64(5));
        m->updated = Timestamp::fromMicros(q.int64(6));
        m->generation = q.int64(7);
    }
    // The statement is cached and outlives this call. Resetting it ends its read and makes it
    // ready for the next use, so the values have to be copied out first.
    q.reset();
    return m;
}

// The prefix is compared as plain text: "a" also matches "ab/c.png", and an empty prefix matches
// the whole bucket.
QList<StorageMetadata> CloudStorage::objectsUnder(const QString &bucket, const QString &prefix) {
    requireLocal(_settings);
    QStringList paths;
    // Compared here, not in SQL: substr counts code points where QString counts UTF-16 units.
    if (_pg) {
        // Ordered as SQLite orders text (by bytes), whatever the database's collation.
        const postgres::Result r = _pg->query("SELECT path FROM storage_objects WHERE bucket = $1 ORDER BY path COLLATE \"C\"",
                                              postgres::Params::of(bucket));
        for (int i = 0; i < r.rows(); ++i)
            if (const QString path = r.text(i, 0); path.startsWith(prefix)) paths << path;
    } else {
        auto &q = _index->cached("SELECT path FROM objects WHERE bucket = ? ORDER BY path");
        q.bindAll(bucket);
        while (q.step())
            if (const QString path = q.text(0); path.startsWith(prefix)) paths << path;
        q.reset();
    }
    // The metadata is read in a second pass, after the path query has finished. A row that has
    // gone in the meantime is skipped.
    QList<StorageMetadata> out;
    for (const QString &path : paths)
        if (auto m = readMetadata(bucket, path)) out << *m;
    return out;
}

std::optional<QString> CloudStorage::readToken(const QString &bucket, const QString &path) {
    if (_pg) {
        const postgres::Result r =
            _pg->query("SELECT token FROM storage_objects WHERE bucket = $1 AND path = $2", postgres::Params::of(bucket, path));
        if (r.rows() == 0) return std::nullopt;
        return r.text(0, 0);
    }
    // In remote mode there is no index, so the answer is "no token" instead of an error, and
    // tokenMatches() then gives false.
    if (!_index) return std::nullopt;
    auto &q = _index->cached("SELECT token FROM objects WHERE bucket = ? AND path = ?");
    q.bindAll(bucket, path);
    std::optional<QString> token;
    if (q.step()) token = q.text(0);
    q.reset();
    return token;
}

// Builds a request for the server with the user's bearer token. The token is asked for on each
// request, not stored here. Without a token source, or with an empty token, it raises
// "unauthenticated" before anything is sent.
QCoro::Task<net::Request> CloudStorage::remoteRequest(QByteArray method, QString route, QUrlQuery query) {
    if (!_settings.remote) storageFail(codes::FailedPrecondition, QStringLiteral("The objects are kept on this computer."));
    // Copied because the coroutine may be suspended while the token is fetched, and the callback
    // and the origin are needed across that wait.
    const RemoteStorageSettings remote = *_settings.remote;
    QString token;
    if (remote.idToken) {
        QCoro::Task<QString> fetching = remote.idToken();
        token = co_await std::move(fetching);
    }
    if (token.isEmpty()) storageFail(QStringLiteral("unauthenticated"), QStringLiteral("Sign in to reach the stored files."));
    QUrl url = RemoteCall::url(remote.origin, route);
    url.setQuery(query);
    net::Request request = net::Request::of(std::move(method), std::move(url), {{"Authorization", "Bearer " + token.toUtf8()}});
    co_return request;
}

namespace {
// The values are encoded beforehand because QUrlQuery leaves "+" alone, which many servers read as
// a space, and takes "%20" as already encoded. "a+b" is therefore passed on as "a%2Bb".
QUrlQuery objectQuery(const QString &bucket, const QString &path) {
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("bucket"), QString::fromUtf8(QUrl::toPercentEncoding(bucket)));
    q.addQueryItem(QStringLiteral("path"), QString::fromUtf8(QUrl::toPercentEncoding(path)));
    return q;
}

// Sends an authorised request and gives the answer's JSON object. Refusals are raised by send(),
// so only 2xx answers reach the parsing. The arguments are taken by value so that the coroutine
// owns them while it is suspended.
QCoro::Task<Json> remoteJson(CloudStorage *storage, QByteArray method, QString route, QUrlQuery query) {
    net::Request request = co_await storage->remoteRequest(std::move(method), std::move(route), std::move(query));
    const net::Response response = co_await RemoteCall::send(CloudService::Storage, std::move(request));
    Json answer = parseJson(response.body);
    if (!answer.is_object()) storageFail(codes::Internal, QStringLiteral("The server's answer is not readable."));
    co_return answer;
}
} // namespace

QCoro::Task<QList<StorageMetadata>> CloudStorage::list(QString bucket, QString prefix) {
    if (!_settings.remote) co_return objectsUnder(bucket, prefix);
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("bucket"), QString::fromUtf8(QUrl::toPercentEncoding(bucket)));
    q.addQueryItem(QStringLiteral("prefix"), QString::fromUtf8(QUrl::toPercentEncoding(prefix)));
    const Json answer = co_await remoteJson(this, "GET", QStringLiteral("/cloud/v1/storage/list"), q);
    QList<StorageMetadata> out;
    // An answer without an "items" array gives an empty list, not an error.
    if (const Json *items = json::member(answer, "items"); items && items->is_array())
        for (const Json &item : *items) out << StorageMetadata::fromJson(item);
    co_return out;
}

// An empty token is refused outright, and an object without an index row matches nothing.
bool CloudStorage::tokenMatches(const QString &bucket, const QString &path, const QString &token) {
    const auto kept = readToken(bucket, path);
    return kept && !token.isEmpty() && *kept == token;
}

// A plain text comparison: the prefix "pub" would also cover "public/x.png", so a prefix meant for
// one folder needs its closing slash.
bool CloudStorage::isPublic(const QString &path) const {
    for (const QString &prefix : _settings.publicPrefixes)
        if (path.startsWith(prefix)) return true;
    return false;
}

// Checks the path first, then a planned failure, and only then chooses server or local index, so
// both modes fail alike. The local link depends on the index row alone; the file is not looked at.
QCoro::Task<QString> CloudStorage::downloadUrl(QString bucket, QString path) {
    requireObjectPath(path);
    if (auto code = takeFailure(Operation::DownloadUrl)) storageFail(*code, QStringLiteral("The download URL could not be made."));
    if (_settings.remote) {
        const Json answer = co_await remoteJson(this, "GET", QStringLiteral("/cloud/v1/storage/url"), objectQuery(bucket, path));
        co_return json::string(answer, "url");
    }
    const auto token = readToken(bucket, path);
    if (!token) notFound(path);
    co_return objectUrl(bucket, path) + QStringLiteral("&token=") + *token;
}

// Goes through the same steps as downloadUrl(), and a missing row is raised as object-not-found
// instead of being returned as empty.
QCoro::Task<StorageMetadata> CloudStorage::metadata(QString bucket, QString path) {
    requireObjectPath(path);
    if (auto code = takeFailure(Operation::Metadata)) storageFail(*code, QStringLiteral("The metadata could not be read."));
    if (_settings.remote) {
        const Json answer = co_await remoteJson(this, "GET", QStringLiteral("/cloud/v1/storage/metadata"), objectQuery(bucket, path));
        co_return StorageMetadata::fromJson(answer);
    }
    auto m = readMetadata(bucket, path);
    if (!m) notFound(path);
    co_return *m;
}

QCoro::Task<> CloudStorage::remove(QString bucket, QString path) {
    requireObjectPath(path);
    if (auto code = takeFailure(Operation::Delete)) storageFail(*code, QStringLiteral("The object could not be deleted."));
    if (_settings.remote) {
        // The content of the answer is not used, but it must still be a JSON object, or
        // remoteJson() raises an error.
        co_await remoteJson(this, "DELETE", QStringLiteral("/cloud/v1/storage/objects"), objectQuery(bucket, path));
        co_return;
    }
    // Comes before objectFile(), which would otherwise make folders for an object that does not
    // exist.
    if (!readToken(bucket, path)) notFound(path);
    const QString file = objectFile(bucket, path);
    // The file path has been checked by now, so a refused path leaves the row alone. The row goes
    // before the file: if the database raises an error, both are still there.
    if (_pg) _pg->query("DELETE FROM storage_objects WHERE bucket = $1 AND path = $2", postgres::Params::of(bucket, path));
    else _index->cached("DELETE FROM objects WHERE bucket = ? AND path = ?").bindAll(bucket, path).run();
    QFile::remove(file);
    co_return;
}

} // namespace qh::platform::cloud
