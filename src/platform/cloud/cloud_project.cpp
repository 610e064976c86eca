#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/services/analytics.h"
#include "platform/cloud/services/app_check.h"
#include "platform/cloud/services/app_events.h"
#include "platform/cloud/services/cloud_messaging.h"
#include "platform/os/owner_only.h"

namespace qh::platform::cloud {

namespace {
std::unique_ptr<CloudProject> g_project;
std::optional<bool> g_configuredOverride;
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
      _dataDirectory(options.dataDirectory.isEmpty() ? defaultDataDirectory() : options.dataDirectory) {
    os::OwnerOnly::makeFolder(_dataDirectory);
    _authBackend = AuthBackend::open(_dataDirectory);
    _auth = std::make_unique<CloudAuth>(_authBackend, _name);
    _storage = std::make_unique<CloudStorage>(_dataDirectory, std::move(options.storage));
    _messaging = std::make_unique<CloudMessaging>(_dataDirectory);
    _analytics = std::make_unique<Analytics>();
    _appEvents = std::make_unique<AppEvents>();
    _appCheck = std::make_unique<AppCheck>();
}

CloudProject::CloudProject(CloudProject *root, QString name)
    : QObject(nullptr), _root(root), _name(std::move(name)), _dataDirectory(root->_dataDirectory),
      _settings(root->_settings), _authBackend(root->_authBackend),
      _auth(std::make_unique<CloudAuth>(_authBackend, _name)) {}

CloudProject::~CloudProject() = default;

CloudDb &CloudProject::db() {
    if (_root != this) return _root->db();
    if (!_db) {
        CloudDbSettings settings;
        settings.cacheSizeBytes = _settings.cacheSizeBytes;
        // Documents written by earlier runs may hold download links on a port that is gone.
        settings.mendText = [storage = _storage.get()](QString &text) { return storage->mendLinks(text); };
        _db = std::make_unique<CloudDb>(_dataDirectory + QStringLiteral("/firestore"), settings);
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
    return CloudAuth::verifyIdToken(token, _authBackend->signingKey());
}

} // namespace qh::platform::cloud
