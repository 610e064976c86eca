#pragma once
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/cloud/storage/storage_metadata.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/net/request.h"

namespace qh::platform::sqlite { class Database; }
namespace qh::platform::postgres { class Connection; }

namespace qh::platform::cloud {

class DownloadServer;
class StorageLinkMender;

// A server elsewhere that keeps the objects (its /cloud/v1/storage/… routes) and serves their
// download links under its origin, so that links stored in documents work on every computer.
struct RemoteStorageSettings {
    QUrl origin;
    // The signed-in person's fresh ID token; empty: nobody signed in.
    std::function<QCoro::Task<QString>()> idToken;
};

struct StorageSettings {
    QString bucket = QStringLiteral("quarnhold-app.storage.test");
    // Scheme, host, port (and optional path) that download URLs start with. Empty: the loopback
    // server's own address. URL checks of storage addresses are written against this value.
    QUrl downloadBase;
    // Host of the two address forms without the download path, "<host>/<bucket>/<object>" and
    // "<bucket>.<host>/<object>", on the download base's scheme and port. Empty: the download
    // base's host.
    QString objectHost;
    // Loopback port of the download server. 0: the port this data folder served on before
    // (kept beside the index), else one the system picks and that is then kept. Links are
    // stored in documents, so the port must outlive the run.
    int port = 0;
    // Objects under these are served without a token.
    QStringList publicPrefixes = {QStringLiteral("character_display_images/"),
                                  QStringLiteral("public/social-post/routines.json")};
    // Set: nothing is stored or served on this computer, and the download base is its origin.
    std::optional<RemoteStorageSettings> remote;
    // A postgresql:// URI: the index of objects is kept there, shared by the server's processes
    // (the files stay under the data folder). Empty: the SQLite index beside the files.
    QString store;
};

// Object storage: files under <data>/storage/<bucket>/<path>, an index of metadata and download
// tokens (SQLite, or PostgreSQL when the settings name a store), and a loopback server that answers download URLs. Errors are
// CloudException(CloudService::Storage, code, …) with codes such as "object-not-found",
// "invalid-argument", "invalid-url", "invalid-root-operation", "canceled".
class CloudStorage : public QObject {
    Q_OBJECT
public:
    enum class Operation { Put, Delete, Metadata, DownloadUrl };

    explicit CloudStorage(QString dataDirectory, StorageSettings settings = {}, QObject *parent = nullptr);
    ~CloudStorage() override;
    // Starts opening the index of dataDirectory's storage on a worker thread, so that making a
    // new home's file (which waits for the disk) overlaps the caller's own work; the storage
    // made next for that directory takes it.
    static void openIndexAhead(const QString &dataDirectory);

    const QString &bucket() const { return _settings.bucket; }
    // Where download URLs point (the configured base, else serverAddress()).
    QUrl downloadBase() const;
    // The configured object host, else the download base's host.
    QString objectHost() const;
    // The loopback server's own address, e.g. http://127.0.0.1:41234
    QUrl serverAddress() const;
    // Points download links that an earlier run made on another loopback port at
    // downloadBase(); false when the text holds none.
    bool mendLinks(QString &text) const;

    // Throws CloudException(Storage, "invalid-argument") for a refused path.
    StorageReference ref(const QString &path = {});
    // Accepts gs://bucket/path and download URLs (with or without token) under the download
    // base; throws "invalid-url" for anything else.
    StorageReference refFromURL(const QString &url);
    // The token-less URL of an object in the default bucket; no check that it exists or is public.
    QString publicUrlFor(const QString &path) const;

    // The download server answers Range requests with the whole object when set.
    void setIgnoreRange(bool ignore);
    // The next operation of that kind fails with code (test seam).
    void failNext(Operation operation, const QString &code = QStringLiteral("unknown"));

    // A URL with its query removed, for logs: download URLs carry tokens.
    static QString loggableUrl(const QString &url);

    // Behind StorageReference and UploadTask.
    QCoro::Task<QString> downloadUrl(QString bucket, QString path);
    QCoro::Task<StorageMetadata> metadata(QString bucket, QString path);
    QCoro::Task<> remove(QString bucket, QString path);
    // The objects of a bucket whose path starts with prefix (a folder ends with "/"), as kept here.
    QList<StorageMetadata> objectsUnder(const QString &bucket, const QString &prefix);
    // The same, wherever the objects are kept.
    QCoro::Task<QList<StorageMetadata>> list(QString bucket, QString prefix);
    bool isRemote() const { return _settings.remote.has_value(); }
    // A call to the server's storage route, with the person's token (remote only).
    QCoro::Task<net::Request> remoteRequest(QByteArray method, QString route, QUrlQuery query);
    // Whether token is the download token of a stored object.
    bool tokenMatches(const QString &bucket, const QString &path, const QString &token);
    bool isPublic(const QString &path) const;
    std::optional<QString> takeFailure(Operation operation);
    // The file that holds an object, its folder created; throws when it would leave the bucket.
    QString objectFile(const QString &bucket, const QString &path);
    StorageMetadata recordObject(const QString &bucket, const QString &path, qint64 size, const QString &md5,
                                 const SettableMetadata &settable);

private:
    std::optional<StorageMetadata> readMetadata(const QString &bucket, const QString &path);
    std::optional<QString> readToken(const QString &bucket, const QString &path);
    QString objectUrl(const QString &bucket, const QString &path) const;

    QString _root;
    StorageSettings _settings;
    std::unique_ptr<sqlite::Database> _index;
    // Set instead of _index when the settings name a store.
    std::unique_ptr<postgres::Connection> _pg;
    std::unique_ptr<DownloadServer> _server;
    std::unique_ptr<StorageLinkMender> _mender;
    std::map<Operation, QString> _failures;
};

} // namespace qh::platform::cloud
