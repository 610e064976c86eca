#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <map>
#include <memory>
#include <optional>
#include "platform/async/subscription.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/json.h"

namespace qh::platform::cloud {

class AuthBackend;
class CloudDb;
class CloudAuth;
class CloudMessaging;
class Analytics;
class AppEvents;
class AppCheck;

// The product's cloud project: one per process, opened once at start-up, owning the
// services. Named app instances (app("phone-verify")) share the project's data and have
// their own sign-in state.
class CloudProject : public QObject {
    Q_OBJECT
public:
    // The document store's settings as the start-up code logs them.
    struct Settings {
        static constexpr qint64 DefaultCacheSizeBytes = 104857600;
        bool persistenceEnabled = true;
        qint64 cacheSizeBytes = DefaultCacheSizeBytes;
        // "true" or "false", for the log line.
        QString persistenceText() const;
        QString toString() const;
    };

    struct Options {
        // defaultDataDirectory() when empty, or remoteDataDirectory(serverOrigin) with an origin.
        QString dataDirectory;
        StorageSettings storage;
        // A server on another computer that holds the accounts, documents and stored files;
        // empty: all of them are kept in this process, as the server on this computer's.
        QUrl serverOrigin;
    };

    explicit CloudProject(Options options = {}, QObject *parent = nullptr);
    ~CloudProject() override;

    // The process-wide project. initializeApp() opens it unless it is already open and gives it
    // back either way; shutdown() closes it (at exit, and between tests).
    static CloudProject &initializeApp(Options options = {});
    static bool isInitialized();
    static CloudProject *instance();
    static void shutdown();

    // Whether the build carries a cloud configuration. Always true, except when a test says otherwise.
    static bool isConfigured();
    static void setConfiguredForTesting(std::optional<bool> configured);

    static QString defaultDataDirectory();
    // The cache of a server elsewhere, apart from what this computer keeps for itself, so that
    // going back to "this computer" finds its own data as it was.
    static QString remoteDataDirectory(const QUrl &origin);
    // The document stream of a server: its origin as ws(s) with "/cloud/v1/db".
    static QUrl streamUrlOf(const QUrl &origin);

    const QUrl &serverOrigin() const { return _root->_serverOrigin; }
    bool isRemote() const { return !_root->_serverOrigin.isEmpty(); }

    const QString &name() const { return _name; }
    const QString &dataDirectory() const { return _dataDirectory; }
    bool isDefaultApp() const { return _root == this; }

    const Settings &settings() const { return _settings; }
    void setSettings(const Settings &settings) { _settings = settings; }

    // A named app instance of this project, made on first use.
    CloudProject &app(const QString &name);

    CloudAuth &auth() { return *_auth; }
    // The document database, opened on first use with the settings of that moment, in the
    // project's folder "firestore" (shared by named apps).
    CloudDb &db();
    CloudStorage &storage() { return *_root->_storage; }
    CloudMessaging &messaging() { return *_root->_messaging; }
    Analytics &analytics() { return *_root->_analytics; }
    AppEvents &appEvents() { return *_root->_appEvents; }
    AppCheck &appCheck() { return *_root->_appCheck; }

    // Checks a bearer ID token with this project's key and gives its claims (throws CloudException).
    Json verifyIdToken(const QString &token) const;

    // The accounts kept in this process (not there when the project is a server's elsewhere).
    AuthBackend &authBackend() { return *_authBackend; }
    std::shared_ptr<AuthBackend> sharedAuthBackend() const { return _authBackend; }

private:
    CloudProject(CloudProject *root, QString name);
    std::unique_ptr<CloudAuth> makeAuth(const QString &name) const;

    CloudProject *_root;
    QString _name;
    QString _dataDirectory;
    QUrl _serverOrigin;
    Settings _settings;
    // The document stream is the signed-in person's: it starts again at every sign-in and sign-out.
    Subscription _streamFollowsSignIn;
    std::shared_ptr<AuthBackend> _authBackend;
    std::unique_ptr<CloudAuth> _auth;
    std::unique_ptr<CloudStorage> _storage;
    std::unique_ptr<CloudDb> _db;
    std::unique_ptr<CloudMessaging> _messaging;
    std::unique_ptr<Analytics> _analytics;
    std::unique_ptr<AppEvents> _appEvents;
    std::unique_ptr<AppCheck> _appCheck;
    std::map<QString, std::unique_ptr<CloudProject>> _apps;
};

} // namespace qh::platform::cloud
