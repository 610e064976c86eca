#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/document_store_choice.h"
#include "platform/cloud/db/cloud_db.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/auth/remote_auth_gateway.h"
#include "platform/cloud/services/analytics.h"
#include "platform/cloud/services/app_check.h"
#include "platform/cloud/services/app_events.h"
#include "platform/cloud/services/cloud_messaging.h"
#include "platform/os/owner_only.h"

namespace qh::platform::cloud {

namespace {
std::unique_ptr<CloudProject> g_project;
std::optional<bool> g_configuredOverride;

// The signed-in person's fresh ID token for the stream and the stored files; empty when nobody
// is signed in or the sign-in no longer holds. A token the server could not give just now (it or
// its database away, the network down) throws, so that the caller tries again later instead of
// taking the person for signed out.
QCoro::Task<QString> projectIdToken(QPointer<CloudAuth> auth) {
    if (!auth || !auth->currentUser()) co_return QString();
    try {
        co_return co_await auth->getIdToken();
    } catch (const CloudException &e) {
        qWarning().noquote() << "[cloud] no ID token for the server:" << e.code();
        if (e.code() == QLatin1String("user-not-found") || e.code() == QLatin1String("user-token-expired") || !auth ||
            !auth->currentUser())
            co_return QString();
        throw;
    }
}
} // namespace

QString CloudProject::Settings::persistenceText() const {
    return persistenceEnabled ? QStringLiteral("true") : QStringLiteral("false");
}

QString CloudProject::Settings::toString() const {
    return QStringLiteral("Settings(persistenceEnabled: %1, cacheSizeBytes: %2)")
        .arg(persistenceText())
        .arg(cacheSizeBytes);
}

CloudProject::CloudProject(Options options, QObject *parent)
    : QObject(parent), _root(this), _name(QString::fromLatin1(CloudAuth::DefaultAppName)),
      _dataDirectory(!options.dataDirectory.isEmpty() ? options.dataDirectory
                     : options.serverOrigin.isEmpty() ? defaultDataDirectory()
                                                      : remoteDataDirectory(options.serverOrigin)),
      _serverOrigin(options.serverOrigin) {
    os::OwnerOnly::makeFolder(_dataDirectory);
    // A server whose documents are in PostgreSQL keeps its accounts and its stored files' index
    // there too, shared with its other processes.
    const QString store = DocumentStoreChoice::postgresUriFor(DocumentStoreChoice::databaseFolderOf(_dataDirectory));
    // With a server elsewhere its accounts are the only ones: none are kept here, nor its key.
    if (_serverOrigin.isEmpty()) _authBackend = AuthBackend::open(_dataDirectory, store);
    if (_serverOrigin.isEmpty()) options.storage.store = store;
    _auth = makeAuth(_name);
    if (!_serverOrigin.isEmpty())
        options.storage.remote = RemoteStorageSettings{_serverOrigin, [auth = QPointer<CloudAuth>(_auth.get())] {
                                                           return projectIdToken(auth);
                                                       }};
    _storage = std::make_unique<CloudStorage>(_dataDirectory, std::move(options.storage));
    _messaging = std::make_unique<CloudMessaging>(_dataDirectory);
    _analytics = std::make_unique<Analytics>();
    _appEvents = std::make_unique<AppEvents>();
    _appCheck = std::make_unique<AppCheck>();
}

CloudProject::CloudProject(CloudProject *root, QString name)
    : QObject(nullptr), _root(root), _name(std::move(name)), _dataDirectory(root->_dataDirectory),
      _settings(root->_settings), _authBackend(root->_authBackend), _auth(root->makeAuth(_name)) {}

CloudProject::~CloudProject() = default;

std::unique_ptr<CloudAuth> CloudProject::makeAuth(const QString &name) const {
    if (_serverOrigin.isEmpty()) return std::make_unique<CloudAuth>(_authBackend, name);
    return std::make_unique<CloudAuth>(std::make_shared<RemoteAuthGateway>(_serverOrigin, _dataDirectory, name), name);
}

QString CloudProject::remoteDataDirectory(const QUrl &origin) {
    // One cache per server, named by its host and port only.
    QString name = origin.host(QUrl::FullyEncoded) + u'-' + QString::number(origin.port(origin.scheme() == QLatin1String("https") ? 443 : 80));
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.\\-]")), QStringLiteral("_"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("cloud-servers/") + name);
}

QUrl CloudProject::streamUrlOf(const QUrl &origin) {
    QUrl url = origin;
    url.setScheme(origin.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/cloud/v1/db"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

CloudDb &CloudProject::db() {
    if (_root != this) return _root->db();
    if (!_db) {
        CloudDbSettings settings;
        settings.cacheSizeBytes = _settings.cacheSizeBytes;
        // Documents written by earlier runs may hold download links on a port that is gone.
        settings.mendText = [storage = _storage.get()](QString &text) { return storage->mendLinks(text); };
        if (isRemote())
            settings.remote = RemoteDbSettings{streamUrlOf(_serverOrigin),
                                               [auth = QPointer<CloudAuth>(_auth.get())] { return projectIdToken(auth); }};
        _db = std::make_unique<CloudDb>(DocumentStoreChoice::databaseFolderOf(_dataDirectory), settings);
        if (isRemote()) {
            // The first state is the one the stream starts with; every later one is a new person or none.
            auto first = std::make_shared<bool>(true);
            _streamFollowsSignIn = _auth->authStateChanges([this, first](const std::optional<CloudUser> &user) {
                if (std::exchange(*first, false)) return;
                if (!_db) return;
                if (user) _db->takeUpKeptWrites(user->uid);
                _db->reconnect();
            });
        }
    }
    return *_db;
}

CloudProject &CloudProject::initializeApp(Options options) {
    if (!g_project) g_project = std::make_unique<CloudProject>(std::move(options));
    return *g_project;
}

bool CloudProject::isInitialized() { return g_project != nullptr; }
CloudProject *CloudProject::instance() { return g_project.get(); }
void CloudProject::shutdown() { g_project.reset(); }

bool CloudProject::isConfigured() { return g_configuredOverride.value_or(true); }
void CloudProject::setConfiguredForTesting(std::optional<bool> configured) { g_configuredOverride = configured; }

QString CloudProject::defaultDataDirectory() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("cloud"));
}

CloudProject &CloudProject::app(const QString &name) {
    if (_root != this) return _root->app(name);
    if (name.isEmpty() || name == _name) return *this;
    auto &slot = _apps[name];
    if (!slot) slot.reset(new CloudProject(this, name));
    return *slot;
}

Json CloudProject::verifyIdToken(const QString &token) const {
    // Only the server's key can check its tokens, and it is not here.
    if (!_authBackend)
        throw CloudException(CloudService::Auth, QStringLiteral("invalid-id-token"),
                             QStringLiteral("The ID tokens of a server elsewhere are checked there."));
    return CloudAuth::verifyIdToken(token, _authBackend->signingKey());
}

} // namespace qh::platform::cloud
