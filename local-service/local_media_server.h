#pragma once
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include "platform/json.h"

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace qh::localservice {

class MediaCatalog;
class MediaJobs;

// A failure of one RPC method: the service's error code and a text for the person.
struct RpcError {
    QString code;
    QString message;
};

// The local service's HTTP side on loopback: GET /health, POST /prove (the app's challenge,
// answered with the token's HMAC of the nonce and this port), POST /rpc (JSON-RPC of the media
// and library methods and this node's status), GET /events?job= (a job's states as data: lines) and the media files
// under /media/ (file, thumb, proxy; byte ranges answered). Every request but /health and /prove carries
// the token: the "x-quarnhold-auth" header, or "t" for /media/ (players cannot set headers).
class LocalMediaServer {
public:
    // `home` is the person's home folder; the library is found under it unless
    // QUARNHOLD_MEDIA_LIBRARY names one.
    LocalMediaServer(QString home, QString token);
    ~LocalMediaServer();

    // Listens on 127.0.0.1 at a port the system picks; the port, or 0 on failure.
    int start();
    void stop();
    int port() const { return _port; }

    // The answer to the app's challenge: hex HMAC-SHA256, keyed by the token, of
    // "quarnhold-local-service|<port>|<nonce>".
    static QByteArray proof(const QString &token, int port, const QByteArray &nonce);

    // One RPC call, as /rpc runs it (tests and benches call it directly).
    Json call(const QString &method, const Json &params);

    // The library folder in force: an existing one holding _index, else none.
    std::optional<QString> libraryRoot() const;
    // The catalogue of the library in force, or null when there is no library.
    std::shared_ptr<MediaCatalog> catalog();

private:
    void _routes();
    bool _authorised(const httplib::Request &req, bool viaQuery) const;
    void _prove(const httplib::Request &req, httplib::Response &res);
    void _rpc(const httplib::Request &req, httplib::Response &res);
    void _events(const httplib::Request &req, httplib::Response &res);
    // The asset a media request names and its file; none, with the answer's status set, when the
    // request is not allowed or names nothing on disk.
    struct OpenedAsset {
        std::shared_ptr<MediaCatalog> catalog;
        QString id;
        Json asset;
        QString path;
    };
    std::optional<OpenedAsset> _openAsset(const httplib::Request &req, httplib::Response &res);
    void _file(const httplib::Request &req, httplib::Response &res);
    void _thumb(const httplib::Request &req, httplib::Response &res);
    void _proxy(const httplib::Request &req, httplib::Response &res);

    Json _search(const Json &params);
    Json _resolve(const Json &params);
    Json _scan(const Json &params);
    Json _import(const Json &params);
    Json _delete(const Json &params);
    Json _updateAsset(const Json &params);
    Json _reveal(const Json &params);
    Json _sources();
    Json _nodeStatus();
    Json _setRoles(const Json &params);
    std::shared_ptr<MediaCatalog> _requireCatalog();
    std::shared_ptr<MediaCatalog> _catalogForImport();
    QString _proxyPath(const QString &id) const;

    QString _home;
    QString _token;
    // QUARNHOLD_NODE_ROLES: roles fixed by configuration, so never changed over RPC.
    QString _nodeRoles;
    std::unique_ptr<httplib::Server> _server;
    std::unique_ptr<MediaJobs> _jobs;
    std::thread _thread;
    int _port = 0;
    std::mutex _mutex;
    std::shared_ptr<MediaCatalog> _catalog;
    std::map<QString, QString> _proxyJobs;  // asset id -> job id
};

} // namespace qh::localservice
