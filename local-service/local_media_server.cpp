/*
 * Answers the app over HTTP on a loopback port: JSON method calls, job progress as an event
 * stream, and media files with their thumbnails and video previews. start() binds the port and
 * listens on its own thread, while requests are handled on the HTTP library's workers, so the
 * catalogue pointer and the table of preview jobs are guarded by _mutex. /rpc passes through
 * call(), which picks the handler by method name and reports refusals by throwing RpcError. Long
 * work goes to MediaJobs, and the client follows the returned id with jobs.get or /events. Apart
 * from the health and challenge routes, requests must carry the token.
 */
#include "local-service/local_media_server.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QUrl>
#include <httplib.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include "local-service/library_scanner.h"
#include "local-service/media_catalog.h"
#include "local-service/media_jobs.h"
#include "local-service/media_kinds.h"
#include "local-service/media_tools.h"
#include "platform/json_fields.h"

namespace qh::localservice {

namespace {

// Upper bounds on what one request may ask for: assets in a search page, and pixels of thumbnail
// width.
constexpr int kMaxPage = 500;
constexpr int kMaxThumbWidth = 1600;

// This code is the one that _rpc() answers with HTTP 400; other RpcErrors travel as 200 with "ok"
// false.
RpcError bad(const QString &message) { return {QStringLiteral("BAD_REQUEST"), message}; }

RpcError noGenerations() {
    return {QStringLiteral("UNSUPPORTED"),
            QStringLiteral("Generations do not run on this computer: its Quarnhold service has no ComfyUI runner.")};
}

// Refuses a missing, non-string or empty value. The text is not trimmed, so a value of blanks gets
// through.
QString requiredText(const Json &params, const char *key) {
    const Json *v = json::member(params, key);
    if (!v || !v->is_string() || v->get<std::string>().empty())
        throw bad(QStringLiteral("\"%1\" is required.").arg(QLatin1String(key)));
    return fromStd(v->get<std::string>());
}

// Missing and null both mean an empty list, but any other non-list is refused. Items that are not
// strings are dropped silently: ["a", 3, "b"] gives "a" and "b".
QStringList textList(const Json &params, const char *key) {
    QStringList out;
    const Json *v = json::member(params, key);
    if (!v || v->is_null()) return out;
    if (!v->is_array()) throw bad(QStringLiteral("\"%1\" must be a list.").arg(QLatin1String(key)));
    for (const Json &item : *v)
        if (item.is_string()) out << fromStd(item.get<std::string>());
    return out;
}

bool flag(const Json &params, const char *key) { return json::isTrue(params, key); }

Json errorBody(const RpcError &e) {
    return Json{{"ok", false}, {"error", {{"code", toStd(e.code)}, {"message", toStd(e.message)}}}};
}

void sendJson(httplib::Response &res, int status, const Json &body) {
    res.status = status;
    res.set_content(dumpJson(body).toStdString(), "application/json");
}

// A missing parameter reads as an empty string, so callers treat it like an id that is not found.
QString query(const httplib::Request &req, const char *key) {
    return req.has_param(key) ? QString::fromStdString(req.get_param_value(key)) : QString();
}

// The extension is compared in lower case, and one that is not in the table is served as plain
// bytes. The table is built once and only read afterwards, so worker threads can share it.
std::string mimeOf(const QString &extension) {
    static const std::map<QString, std::string> types{
        {QStringLiteral("mp4"), "video/mp4"},   {QStringLiteral("m4v"), "video/mp4"},  {QStringLiteral("mov"), "video/quicktime"},
        {QStringLiteral("webm"), "video/webm"}, {QStringLiteral("mkv"), "video/x-matroska"},
        {QStringLiteral("mp3"), "audio/mpeg"},  {QStringLiteral("wav"), "audio/wav"},   {QStringLiteral("flac"), "audio/flac"},
        {QStringLiteral("ogg"), "audio/ogg"},   {QStringLiteral("opus"), "audio/ogg"},  {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("aac"), "audio/aac"},   {QStringLiteral("jpg"), "image/jpeg"},  {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("png"), "image/png"},   {QStringLiteral("gif"), "image/gif"},   {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("svg"), "image/svg+xml"}};
    const auto it = types.find(extension.toLower());
    return it == types.end() ? "application/octet-stream" : it->second;
}

// Serves a file in chunks; the HTTP library answers Range requests from the length.
void sendFile(httplib::Response &res, const QString &path) {
    // The HTTP library calls the provider after this function has returned. The shared pointer
    // captured there keeps the file open until the response is finished with.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        res.status = 404;
        return;
    }
    const qint64 size = file->size();
    res.set_header("Accept-Ranges", "bytes");
    res.set_content_provider(size_t(size), mimeOf(QFileInfo(path).suffix()),
                             [file](size_t offset, size_t length, httplib::DataSink &sink) {
                                 if (!file->seek(qint64(offset))) return false;
                                 // Sends at most 256 KiB a call; the library calls again with a
                                 // higher offset until the length is served. A 600 KiB file goes
                                 // out as 256, 256 and 88. An empty read, as when the file has
                                 // shrunk since its size was taken, ends the transfer as failed.
                                 const QByteArray chunk = file->read(qint64(std::min<size_t>(length, 256 * 1024)));
                                 if (chunk.isEmpty()) return false;
                                 sink.write(chunk.constData(), size_t(chunk.size()));
                                 return true;
                             });
}

// The library folder rules of the app: the environment, the pointer file the app names (in its
// own data folder: one in the product folder could be the agent's), then the default folder;
// the first that holds "_index" wins.
QStringList candidates(const QString &home) {
    QStringList out;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString env = environment.value(QStringLiteral("QUARNHOLD_MEDIA_LIBRARY")).trimmed();
    if (!env.isEmpty()) out << env;
    // Without a home folder only the environment can name a library, so the list may be empty.
    if (home.isEmpty()) return out;
    const QString product = home + QStringLiteral("/Quarnhold");
    const QString pointerPath = environment.value(QStringLiteral("QUARNHOLD_LIBRARY_POINTER")).trimmed();
    QFile pointer(pointerPath);
    if (!pointerPath.isEmpty() && pointer.open(QIODevice::ReadOnly)) {
        QString text = QString::fromUtf8(pointer.readAll());
        // A leading byte order mark is dropped so that it cannot become part of a plain-text path.
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        // The pointer may be a JSON string, an object with "path", or bare text: /srv/media is not
        // valid JSON and is taken as it stands. Other valid JSON, such as a number, names no
        // folder.
        const Json j = parseJson(text.toUtf8());
        QString path;
        if (j.is_string()) path = fromStd(j.get<std::string>()).trimmed();
        else if (j.is_object()) path = json::string(j, "path").trimmed();
        else if (j.is_discarded()) path = text.trimmed();
        // A relative path is taken from the product folder: "media" means Quarnhold/media under
        // home.
        if (!path.isEmpty()) out << (QDir::isRelativePath(path) ? product + QLatin1Char('/') + path : path);
    }
    // With a home folder this entry is the last one, and _catalogForImport() counts on that
    // position.
    out << product + QStringLiteral("/library");
    return out;
}

} // namespace

// The roles variable is read once, so a change to it is seen only by a server made later. Routes
// are registered here, before start() can let a request in.
LocalMediaServer::LocalMediaServer(QString home, QString token)
    : _home(std::move(home)), _token(std::move(token)), _nodeRoles(qEnvironmentVariable("QUARNHOLD_NODE_ROLES").trimmed()),
      _server(std::make_unique<httplib::Server>()), _jobs(std::make_unique<MediaJobs>()) {
    _routes();
}

// The thread must be joined before its member is destroyed, since destroying a joinable
// std::thread ends the program.
LocalMediaServer::~LocalMediaServer() { stop(); }

// Returns the port, or 0 when none could be bound, in which case no thread is started. Must not be
// called again before stop(), because a running std::thread cannot be assigned over.
int LocalMediaServer::start() {
    // No SO_REUSEPORT (the library's default): another socket of this user could then share
    // the port and take some of the app's connections, token and all.
    _server->set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Binding happens on the caller's thread, so the port is known when start() returns. The
    // system picks the number, and _prove() later mixes it into its answer.
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) return 0;
    _thread = std::thread([this] { _server->listen_after_bind(); });
    return _port;
}

// The listener is stopped and joined first, so no request can start a job after stopAll(). Each
// step checks its member, which lets the destructor call this again after an explicit stop.
void LocalMediaServer::stop() {
    if (_server) _server->stop();
    if (_thread.joinable()) _thread.join();
    if (_jobs) _jobs->stopAll();
}

// Looks at the disk on each call, so a library that appears, moves or goes is noticed without a
// restart. The path is cleaned so that catalog() does not take "lib/" and "lib" for two libraries.
std::optional<QString> LocalMediaServer::libraryRoot() const {
    for (const QString &c : candidates(_home))
        if (QFileInfo(c + QStringLiteral("/_index")).isDir()) return QDir::cleanPath(c);
    return std::nullopt;
}

// Returns the catalogue of the present library, or null when there is none. A new one replaces it
// when the root changes; requests and jobs that still hold the old shared pointer finish with the
// old catalogue.
std::shared_ptr<MediaCatalog> LocalMediaServer::catalog() {
    const auto root = libraryRoot();
    std::lock_guard lock(_mutex);
    if (!root) {
        _catalog.reset();
        return nullptr;
    }
    if (!_catalog || _catalog->root() != *root) {
        _catalog = std::make_shared<MediaCatalog>(*root);
        // Loaded under the lock, so a second request waits for the finished catalogue and does not
        // load its own or see a half-filled one.
        _catalog->load();
        // Audio catalogued before tags were read gets them once, in the background.
        if (_jobs && !_catalog->audioWithoutTags().isEmpty())
            _jobs->start(QStringLiteral("tags"), [c = _catalog](MediaJob &j) { LibraryScanner::readMissingAudioTags(*c, j); });
    }
    return _catalog;
}

// For method calls, where a missing library becomes an error reply. The media routes call
// catalog() directly and answer 404.
std::shared_ptr<MediaCatalog> LocalMediaServer::_requireCatalog() {
    auto c = catalog();
    if (!c) throw RpcError{QStringLiteral("NO_LIBRARY"), QStringLiteral("There is no media library on this computer yet.")};
    return c;
}

std::shared_ptr<MediaCatalog> LocalMediaServer::_catalogForImport() {
    if (auto c = catalog()) return c;
    // The first import makes the library: the folder the rules name first.
    const QStringList c = candidates(_home);
    if (c.isEmpty()) throw RpcError{QStringLiteral("NO_LIBRARY"), QStringLiteral("No home folder to keep a library in.")};
    // The last candidate is the default folder under home or, without a home, the one from the
    // environment.
    const QString root = c.last();
    // The "_index" folder is what makes a folder a library for libraryRoot(). None of the
    // candidates had one, so the lookup that follows finds this one.
    if (!QDir().mkpath(root + QStringLiteral("/_index")))
        throw RpcError{QStringLiteral("NO_LIBRARY"), QStringLiteral("Could not make the library folder ") + root};
    return _requireCatalog();
}

// Media URLs carry the token in the query as "t", other requests in a header. An empty token of
// our own refuses everyone. The sizes are compared first because CRYPTO_memcmp reads the same
// number of bytes from both; its running time does not depend on where they differ.
bool LocalMediaServer::_authorised(const httplib::Request &req, bool viaQuery) const {
    const std::string given = viaQuery ? req.get_param_value("t") : req.get_header_value("x-quarnhold-auth");
    const std::string want = _token.toStdString();
    return !want.empty() && given.size() == want.size() && CRYPTO_memcmp(given.data(), want.data(), want.size()) == 0;
}

// The handlers capture a bare this. That holds because the destructor stops the server and joins
// its thread before the members go.
void LocalMediaServer::_routes() {
    _server->Get("/health", [](const httplib::Request &, httplib::Response &res) {
        sendJson(res, 200, Json{{"service", "quarnhold-local-service"}, {"version", 1}});
    });
    _server->Post("/prove", [this](const httplib::Request &req, httplib::Response &res) { _prove(req, res); });
    _server->Post("/rpc", [this](const httplib::Request &req, httplib::Response &res) { _rpc(req, res); });
    _server->Get("/events", [this](const httplib::Request &req, httplib::Response &res) { _events(req, res); });
    _server->Get("/media/file", [this](const httplib::Request &req, httplib::Response &res) { _file(req, res); });
    _server->Get("/media/thumb", [this](const httplib::Request &req, httplib::Response &res) { _thumb(req, res); });
    _server->Get("/media/proxy", [this](const httplib::Request &req, httplib::Response &res) { _proxy(req, res); });
}

// HMAC-SHA256 keyed with the token, as 64 hex digits, over text such as
// "quarnhold-local-service|40123|" followed by the nonce. The app has to build exactly the same
// text. With the port in it, an answer made for one port does not fit another.
QByteArray LocalMediaServer::proof(const QString &token, int port, const QByteArray &nonce) {
    const QByteArray message = "quarnhold-local-service|" + QByteArray::number(port) + '|' + nonce;
    return QMessageAuthenticationCode::hash(message, token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// The app's challenge: the token answers it without going over the wire, so a listener that
// does not hold the token cannot pass for this service.
void LocalMediaServer::_prove(const httplib::Request &req, httplib::Response &res) {
    const Json body = parseJson(std::string_view(req.body));
    const QByteArray nonce = json::string(body, "nonce").toLatin1();
    // Asks for 32 to 128 lower-case hex digits, which is 16 to 64 bytes. This also keeps the "|"
    // separator out of the nonce, so the fields of the signed text cannot shift.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32,128}$"));
    if (!hex.match(QString::fromLatin1(nonce)).hasMatch()) {
        sendJson(res, 400, errorBody(bad(QStringLiteral("The challenge is not a nonce."))));
        return;
    }
    sendJson(res, 200, Json{{"proof", proof(_token, _port, nonce).toStdString()}});
}

void LocalMediaServer::_rpc(const httplib::Request &req, httplib::Response &res) {
    if (!_authorised(req, false)) {
        sendJson(res, 401, errorBody({QStringLiteral("UNAUTHORIZED"), QStringLiteral("The local service token did not match.")}));
        return;
    }
    const Json body = parseJson(std::string_view(req.body));
    // The order matters: on a const object, operator[] with a missing key is undefined, so the key
    // is looked up before its type is tested.
    if (!body.is_object() || !json::member(body, "method") || !body["method"].is_string()) {
        sendJson(res, 400, errorBody(bad(QStringLiteral("The request is not a method call."))));
        return;
    }
    // Missing params become an empty object, so handlers can look up fields without testing for
    // it.
    const Json *params = json::object(json::member(body, "params"));
    try {
        const Json result = call(json::string(body, "method"), params ? *params : Json::object());
        Json reply{{"ok", true}};
        // The caller's id is returned unchanged, whatever its JSON type, and only when one was
        // sent.
        if (const Json *id = json::member(body, "id")) reply["id"] = *id;
        reply["result"] = result;
        sendJson(res, 200, reply);
    } catch (const RpcError &e) {
        // Only a malformed request is an HTTP error. A refusal such as NO_LIBRARY comes back as
        // 200, and the client reads "ok" and the code.
        sendJson(res, e.code == QLatin1String("BAD_REQUEST") ? 400 : 200, errorBody(e));
    } catch (const std::exception &e) {
        sendJson(res, 500, errorBody({QStringLiteral("INTERNAL"), QString::fromUtf8(e.what())}));
    }
}

// Picks the handler by name and returns its result; refusals leave as RpcError. Whole families
// this service does not offer are matched by prefix, so any "cloud." name gets UNSUPPORTED, while
// an unknown name outside them is a bad request.
Json LocalMediaServer::call(const QString &method, const Json &params) {
    if (method == QLatin1String("media.search")) return _search(params);
    if (method == QLatin1String("media.resolve")) return _resolve(params);
    if (method == QLatin1String("media.index"))
        throw RpcError{QStringLiteral("MODEL_MISSING"),
                       QStringLiteral("Search by description needs a model that is not on this computer, so nothing can "
                                      "be indexed. Media is found by name, tags, kind and date.")};
    if (method == QLatin1String("jobs.get") || method == QLatin1String("jobs.cancel")) {
        const auto job = _jobs->find(requiredText(params, "id"));
        if (!job) throw bad(QStringLiteral("No such job."));
        if (method == QLatin1String("jobs.cancel")) {
            // Only asks the job to stop. It ends when its own code next checks, so the client
            // should keep following it until its state changes.
            job->cancel();
            return Json{{"id", toStd(job->id())}, {"cancelling", true}};
        }
        return job->snapshot();
    }
    if (method == QLatin1String("library.scan")) return _scan(params);
    if (method == QLatin1String("library.import")) return _import(params);
    if (method == QLatin1String("library.stats")) {
        if (auto c = catalog()) return c->stats();
        throw RpcError{QStringLiteral("NO_LIBRARY"), QStringLiteral("There is no media library on this computer yet.")};
    }
    if (method == QLatin1String("library.types")) return Json{{"types", MediaKinds::importTypes()}};
    if (method == QLatin1String("library.sources")) return _sources();
    if (method == QLatin1String("library.reveal")) return _reveal(params);
    if (method == QLatin1String("library.delete")) return _delete(params);
    if (method == QLatin1String("library.updateAsset")) return _updateAsset(params);
    if (method.startsWith(QLatin1String("cloud.")))
        throw RpcError{QStringLiteral("UNSUPPORTED"),
                       QStringLiteral("This service does not copy or share media with the cloud library: the app "
                                      "does that itself. Nothing was uploaded or shared.")};
    if (method.startsWith(QLatin1String("whatsapp.")))
        throw RpcError{QStringLiteral("UNSUPPORTED"), QStringLiteral("This computer's local service has no WhatsApp link.")};
    if (method.startsWith(QLatin1String("link.")))
        throw RpcError{QStringLiteral("UNSUPPORTED"), QStringLiteral("This computer's local service does not join a device mesh.")};
    if (method == QLatin1String("node.status")) return _nodeStatus();
    if (method == QLatin1String("node.setRoles")) return _setRoles(params);
    if (method == QLatin1String("gen.catalog")) throw noGenerations();
    throw bad(QStringLiteral("Unknown method ") + method);
}

// The doubled braces around "compute" matter: they make an object with one member, where a single
// pair would become the list ["compute", false].
Json LocalMediaServer::_nodeStatus() {
    // No generation runner ships here, so the compute role is never held.
    return Json{{"roles", {{"compute", false}}},
                {"managed", !_nodeRoles.isEmpty()},
                {"device", {{"name", toStd(QSysInfo::machineHostName())}}}};
}

// A malformed value is refused first, then any change while the environment manages the roles,
// then switching compute on. What is left is switching it off, which is already so; nothing is
// stored.
Json LocalMediaServer::_setRoles(const Json &params) {
    const Json *compute = json::member(params, "compute");
    if (!compute || !compute->is_boolean()) throw bad(QStringLiteral("\"compute\" must be true or false."));
    if (!_nodeRoles.isEmpty())
        throw RpcError{QStringLiteral("MANAGED"), QStringLiteral("This computer's roles are set by QUARNHOLD_NODE_ROLES.")};
    if (compute->get<bool>()) throw noGenerations();
    return Json{{"roles", {{"compute", false}}}};
}

Json LocalMediaServer::_search(const Json &params) {
    SearchQuery q;
    q.q = json::text(params, "q").trimmed();
    q.kind = json::text(params, "kind");
    // A search without a kind covers all of them.
    if (q.kind.isEmpty()) q.kind = QStringLiteral("all");
    q.tags = textList(params, "tags");
    q.orientation = json::text(params, "orientation");
    q.durationBand = json::text(params, "durationBand");
    q.sort = json::text(params, "sort");
    // Clamped as a 64-bit number before it is narrowed, so a huge limit cannot wrap: missing gives
    // 80, 10000 gives 500 and -5 gives 0.
    q.limit = int(std::clamp<qint64>(json::optInt(json::member(params, "limit")).value_or(80), 0, kMaxPage));
    q.offset = int(std::max<qint64>(json::optInt(json::member(params, "offset")).value_or(0), 0));
    return _requireCatalog()->search(q);
}

// Describes one asset with what the client needs to show it. The URLs are relative and carry no
// token: the client puts the server's address in front and adds "t", without which the media
// routes answer 401.
Json LocalMediaServer::_resolve(const Json &params) {
    const QString id = requiredText(params, "id");
    auto c = _requireCatalog();
    const auto asset = c->get(id);
    if (!asset) throw bad(QStringLiteral("That asset is not in the library."));
    const QString path = c->absolutePath(*asset);
    const QString kind = json::string(*asset, "kind");
    const QString ext = QFileInfo(path).suffix();
    const QString preview = MediaKinds::previewOf(kind, ext);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(id));
    Json out{{"kind", toStd(kind)}, {"name", toStd(json::string(*asset, "name"))}, {"path", toStd(path)}};
    out["preview"] = preview.isEmpty() ? Json(nullptr) : Json(toStd(preview));
    // An empty path means the file is no longer in the library folder, so no file link is offered.
    if (!path.isEmpty()) out["fileUrl"] = toStd(QStringLiteral("/media/file?id=") + encoded);
    if (preview == QLatin1String("image") || preview == QLatin1String("video"))
        out["thumbUrl"] = toStd(QStringLiteral("/media/thumb?id=") + encoded + QStringLiteral("&w=1280"));
    const bool video = preview == QLatin1String("video");
    if (video) out["proxyUrl"] = toStd(QStringLiteral("/media/proxy?id=") + encoded);
    // True only once the preview file exists. Until then the first request for proxyUrl starts the
    // conversion.
    out["proxyReady"] = video && QFileInfo::exists(_proxyPath(id));
    out["directPlayable"] = video && MediaKinds::directPlayable(ext);
    // The duration is passed on only when the import could measure it; the key is otherwise
    // absent.
    if (const Json *tech = json::object(json::member(*asset, "tech")))
        if (const Json *d = json::member(*tech, "durationSec")) out["durationSec"] = *d;
    out["userTags"] = asset->value("tags", Json::array());
    return out;
}

// The folder is checked before the job starts, so a wrong path is an immediate error rather than a
// failed job. A missing library is no obstacle: the root is then empty and the walk leaves nothing
// out.
Json LocalMediaServer::_scan(const Json &params) {
    const QString path = requiredText(params, "path");
    if (!QFileInfo(path).isDir()) throw bad(QStringLiteral("That folder does not exist: ") + path);
    const bool sequences = flag(params, "includeSequences");
    const QString root = libraryRoot().value_or(QString());
    // The values are captured by copy because the job outlives this call.
    const auto job = _jobs->start(QStringLiteral("scan"), [path, sequences, root](MediaJob &j) {
        LibraryScanner::scan(path, sequences, root, j);
    });
    return Json{{"id", toStd(job->id())}};
}

Json LocalMediaServer::_import(const Json &params) {
    ImportRequest r;
    r.path = requiredText(params, "path");
    if (!QFileInfo(r.path).isDir()) throw bad(QStringLiteral("That folder does not exist: ") + r.path);
    // Refused rather than ignored, because ignoring it would import for real.
    if (flag(params, "dryRun")) throw bad(QStringLiteral("Dry runs are made with library.scan."));
    r.only = textList(params, "only");
    r.collection = json::text(params, "collection").trimmed();
    r.extraTags = textList(params, "extraTags");
    r.move = flag(params, "move");
    r.includeSequences = flag(params, "includeSequences");
    r.include3d = flag(params, "include3d");
    // Comes after the checks because it may create the library folder: a refused request leaves
    // nothing behind on disk. The job holds the shared pointer, so the catalogue lives until the
    // import ends.
    auto c = _catalogForImport();
    const auto job = _jobs->start(QStringLiteral("import"), [r, c](MediaJob &j) { LibraryScanner::import(r, *c, j); });
    return Json{{"id", toStd(job->id())}};
}

// Removes the entries and their generated previews, and the media files themselves only with
// deleteFiles. Without an explicit "confirm" nothing is touched. Ids that are not in the catalogue
// add no path.
Json LocalMediaServer::_delete(const Json &params) {
    if (!flag(params, "confirm")) throw bad(QStringLiteral("Removing assets needs \"confirm\": true."));
    const QStringList ids = textList(params, "ids");
    if (ids.isEmpty()) throw bad(QStringLiteral("\"ids\" is required."));
    const bool deleteFiles = flag(params, "deleteFiles");
    auto c = _requireCatalog();
    // Paths are taken before the entries go: only files inside the library are removed.
    std::vector<QString> paths;
    for (const QString &id : ids)
        if (const auto a = c->get(id)) paths.push_back(c->absolutePath(*a));
    const std::vector<Json> removed = c->remove(ids);
    int filesDeleted = 0;
    for (const Json &a : removed) {
        const QString id = json::string(a, "id");
        QDir thumbs(c->indexDir() + QStringLiteral("/thumbs"));
        // Thumbnails are named by id and width, so the pattern takes every size made, such as
        // -360.jpg and -1280.jpg. Both they and the video preview go even when the media file
        // stays, since they can be made again.
        for (const QString &t : thumbs.entryList({id + QStringLiteral("-*.jpg")}, QDir::Files)) thumbs.remove(t);
        QFile::remove(_proxyPath(id));
    }
    // Counts only files that were really deleted, so the number can be below that of the removed
    // entries. Three assets, one with its file already gone, give "Removed 3 assets from the
    // library and deleted 2 files from this computer."
    if (deleteFiles)
        for (const QString &p : paths)
            if (!p.isEmpty() && QFile::remove(p)) ++filesDeleted;
    const int n = int(removed.size());
    QString note = n == 1 ? QStringLiteral("Removed 1 asset from the library") : QStringLiteral("Removed %1 assets from the library").arg(n);
    if (deleteFiles) note += filesDeleted == 1 ? QStringLiteral(" and deleted its file from this computer.")
                                              : QStringLiteral(" and deleted %1 files from this computer.").arg(filesDeleted);
    else note += QStringLiteral("; the files stay on this computer.");
    return Json{{"removed", n}, {"filesDeleted", filesDeleted}, {"note", toStd(note)}};
}

// Changes tags only and ignores other fields in params. Either list may be missing, which counts
// as empty.
Json LocalMediaServer::_updateAsset(const Json &params) {
    const QString id = requiredText(params, "id");
    const auto tags = _requireCatalog()->updateTags(id, textList(params, "addTags"), textList(params, "removeTags"));
    if (!tags) throw bad(QStringLiteral("That asset is not in the library."));
    Json list = Json::array();
    for (const QString &t : *tags) list.push_back(toStd(t));
    return Json{{"id", toStd(id)}, {"tags", list}};
}

Json LocalMediaServer::_reveal(const Json &params) {
    auto c = _requireCatalog();
    const auto asset = c->get(requiredText(params, "id"));
    if (!asset) throw bad(QStringLiteral("That asset is not in the library."));
    const QString path = c->absolutePath(*asset);
    if (path.isEmpty()) throw bad(QStringLiteral("The asset's file is not in the library folder any more."));
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                    QStringLiteral("/org/freedesktop/FileManager1"),
                                                    QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes file URLs and a startup id, and asks the file manager to show the file
    // selected in its folder.
    m << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Holds up this request's worker for at most three seconds.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 3000);
    // xdg-open runs only when the bus call got no proper reply. It is given the containing folder,
    // because opening the file itself would start a player or viewer.
    if (reply.type() != QDBusMessage::ReplyMessage &&
        !QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()}))
        throw RpcError{QStringLiteral("INTERNAL"), QStringLiteral("No file manager could be opened.")};
    return Json{{"revealed", true}};
}

// Suggests folders to import from: the user's media folders first, then mounted drives. Only
// folders that exist are listed.
Json LocalMediaServer::_sources() {
    Json sources = Json::array();
    const auto add = [&](const QString &path, const QString &label, const char *kind) {
        if (!path.isEmpty() && QFileInfo(path).isDir())
            sources.push_back(Json{{"path", toStd(path)}, {"label", toStd(label)}, {"kind", kind}});
    };
    const std::pair<QStandardPaths::StandardLocation, const char *> homes[] = {
        {QStandardPaths::PicturesLocation, "Pictures"}, {QStandardPaths::MoviesLocation, "Videos"},
        {QStandardPaths::MusicLocation, "Music"},       {QStandardPaths::DownloadLocation, "Downloads"},
        {QStandardPaths::DesktopLocation, "Desktop"}};
    QStringList seen;
    for (const auto &[loc, label] : homes) {
        const QString p = QStandardPaths::writableLocation(loc);
        // A standard folder can be set to the home folder itself, which is left out, and two that
        // share one path are listed once, under the first label.
        if (p == _home || seen.contains(p)) continue;
        seen << p;
        add(p, QString::fromLatin1(label), "home");
    }
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
        const QString root = v.rootPath();
        // Volumes that are not ready or are read-only are passed over.
        if (!v.isValid() || !v.isReady() || v.isReadOnly()) continue;
        // Only drives mounted under the usual places for extra volumes count, which keeps the
        // system's own partitions out of the list.
        if (!(root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/mnt/")) ||
              root.startsWith(QLatin1String("/run/media/"))))
            continue;
        add(root, v.displayName().isEmpty() ? root : v.displayName(), "drive");
    }
    return Json{{"sources", sources}};
}

// The one place that names a preview file: resolving, serving and deleting must agree on it. Empty
// when there is no library.
QString LocalMediaServer::_proxyPath(const QString &id) const {
    const auto root = libraryRoot();
    return root ? *root + QStringLiteral("/_index/proxies/") + id + QStringLiteral(".mp4") : QString();
}

// Streams a job's snapshots as server-sent events until it leaves the "running" state. An unknown
// job gets 404 before any stream is opened.
void LocalMediaServer::_events(const httplib::Request &req, httplib::Response &res) {
    if (!_authorised(req, false)) {
        res.status = 401;
        return;
    }
    const auto job = _jobs->find(query(req, "job"));
    if (!job) {
        res.status = 404;
        return;
    }
    res.set_header("Cache-Control", "no-store");
    // "seen" lives in the lambda between calls, hence mutable. Starting at -1 with no wait sends
    // the current state at once; later calls wait up to a second for a change.
    res.set_chunked_content_provider("text/event-stream", [job, seen = -1](size_t, httplib::DataSink &sink) mutable {
        const int now = job->waitPast(seen, std::chrono::milliseconds(seen < 0 ? 0 : 1000));
        // Returning false once the client has gone ends the stream, which would otherwise go on
        // polling for a reader that is not there.
        if (now == seen) return sink.is_writable();  // nothing new: keep the stream open
        seen = now;
        const Json state = job->snapshot();
        // The blank line is what ends an event in this format.
        const std::string line = "data: " + dumpJson(state).toStdString() + "\n\n";
        if (!sink.write(line.data(), line.size())) return false;
        // Closed only after the final state has been written, so the client learns how the job
        // ended.
        if (json::string(state, "state") != QLatin1String("running")) sink.done();
        return true;
    });
}

// The common first step of the media routes. On failure it has already set the status, 401 for the
// token and 404 for a missing library, asset or file, so callers just return.
std::optional<LocalMediaServer::OpenedAsset> LocalMediaServer::_openAsset(const httplib::Request &req, httplib::Response &res) {
    if (!_authorised(req, true)) {
        res.status = 401;
        return std::nullopt;
    }
    auto c = catalog();
    const QString id = query(req, "id");
    auto asset = c ? c->get(id) : std::nullopt;
    const QString path = asset ? c->absolutePath(*asset) : QString();
    if (path.isEmpty()) {
        res.status = 404;
        return std::nullopt;
    }
    // The catalogue travels with the asset, so the handler goes on with the same library even if
    // another replaces it meanwhile.
    return OpenedAsset{std::move(c), id, std::move(*asset), path};
}

void LocalMediaServer::_file(const httplib::Request &req, httplib::Response &res) {
    if (const auto opened = _openAsset(req, res)) sendFile(res, opened->path);
}

// Serves a thumbnail from the index folder and makes it on first request. Each width is a file of
// its own, so asking for many widths fills the folder with as many files.
void LocalMediaServer::_thumb(const httplib::Request &req, httplib::Response &res) {
    const auto opened = _openAsset(req, res);
    if (!opened) return;
    const QString &id = opened->id, &path = opened->path;
    const QString preview = MediaKinds::previewOf(json::string(opened->asset, "kind"), QFileInfo(path).suffix());
    if (preview != QLatin1String("image") && preview != QLatin1String("video")) {
        res.status = 404;
        return;
    }
    bool ok = false;
    // w=5000 gives 1600 and w=4 gives 16. When w is missing or not a number, ok is false and the
    // width used below is 360.
    const int width = std::clamp(query(req, "w").toInt(&ok), 16, kMaxThumbWidth);
    const QString target = opened->catalog->indexDir() + QStringLiteral("/thumbs/%1-%2.jpg").arg(id).arg(ok ? width : 360);
    // The file is made only when it does not exist yet; a failed attempt answers 404, and the next
    // request tries again.
    if (!QFileInfo::exists(target) && !MediaTools::thumbnail(path, target, ok ? width : 360, preview == QLatin1String("video"))) {
        res.status = 404;
        return;
    }
    // The client may keep the image for a day (86400 seconds). The id stands for the file's
    // content, so the same URL keeps meaning the same picture.
    res.set_header("Cache-Control", "private, max-age=86400");
    sendFile(res, target);
}

// Sends the preview when it exists. Otherwise it makes sure one job is making it and answers 202,
// so the client has to ask again later.
void LocalMediaServer::_proxy(const httplib::Request &req, httplib::Response &res) {
    const auto opened = _openAsset(req, res);
    if (!opened) return;
    const QString &id = opened->id, &path = opened->path;
    // The extension is left empty on purpose here: the kind alone decides whether the asset counts
    // as video.
    if (MediaKinds::previewOf(json::string(opened->asset, "kind"), QString()) != QLatin1String("video")) {
        res.status = 404;
        return;
    }
    const QString target = _proxyPath(id);
    if (QFileInfo::exists(target)) {
        sendFile(res, target);
        return;
    }
    // Held over both the lookup and the start, so two requests at once cannot start two jobs for
    // one clip. _openAsset(), which takes the same lock through catalog(), has already returned.
    std::lock_guard lock(_mutex);
    const auto running = _proxyJobs.find(id);
    const auto job = running == _proxyJobs.end() ? nullptr : _jobs->find(running->second);
    if (!job || job->snapshot()["state"] != "running") {
        // While the last job for this clip is known to have failed, the answer is 422 and no new
        // attempt is made. With no job, or one that ended otherwise without leaving a file, a new
        // one starts.
        if (job && job->snapshot()["state"] == "failed") {
            res.status = 422;
            return;
        }
        const auto started = _jobs->start(QStringLiteral("proxy"), [path, target](MediaJob &j) {
            j.progress(0, 1, QStringLiteral("Making a preview"));
            const bool done = MediaTools::proxy(path, target, j.cancelFlag());
            j.finish(done ? QStringLiteral("done") : QStringLiteral("failed"),
                     done ? QString() : QStringLiteral("ffmpeg could not make a preview of this clip."));
        });
        // Replaces any earlier job of this clip, so later requests follow the newest attempt.
        _proxyJobs[id] = started->id();
    }
    res.status = 202;
}

} // namespace qh::localservice
