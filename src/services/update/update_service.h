#pragma once
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/update/update_info.h"
#include "base/config/app_version.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

// Keeps the application up to date from the signed feed on the product website: checks it
// 90 s after start and then every six hours, downloads a newer disk image in the background,
// and installs it only when the person asks. Nothing is installed unless the feed entry is
// signed by the update key and the image matches the signed digest.
//
// Everything the service writes (image, install script, script log) lives in one private
// folder (mode 0700, made with mkdtemp) under the temporary directory, never at a fixed name
// other local users could plant.
class UpdateService : public QObject, public platform::RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("read it from the registry")
    // The newer UpdateInfo found by the last successful check, or null.
    Q_PROPERTY(QVariant available READ availableValue NOTIFY availableChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    // Path of the downloaded and verified disk image, "" while none is ready.
    Q_PROPERTY(QString ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    // The last check could not read a verified feed (unreachable, refused or badly signed).
    Q_PROPERTY(bool lastCheckFailed READ lastCheckFailed NOTIFY availableChanged)
    // Why the last check failed, for the person; "" after a check that read the feed.
    Q_PROPERTY(QString lastCheckProblem READ lastCheckProblem NOTIFY availableChanged)
    // Whether a feed is published for this computer at all: the feed is signed for macOS only.
    Q_PROPERTY(bool hasFeed READ hasFeed CONSTANT)

public:
    static constexpr const char *CurrentVersion = kAppVersion;
    static constexpr const char *FeedPath = "/downloads/macos/appcast.json";
    static constexpr const char *BuiltInPublicKey = "v/iMGux5gBMX4pEBsiWyGUjjcY5MoswtRagTyhDuqBY=";
    static constexpr const char *PrivateFolderPrefix = "quarnhold-update-";
    static constexpr const char *ScriptName = "quarnhold-update.sh";
    static constexpr const char *LogName = "quarnhold-update.log";
    static constexpr std::chrono::seconds FirstCheckDelay{90};
    static constexpr std::chrono::seconds CheckInterval{21600};
    static constexpr std::chrono::seconds FeedTimeout{15};
    static constexpr std::chrono::seconds DownloadTimeout{600};
    static constexpr std::chrono::milliseconds ExitDelay{600};

    struct Options {
        // The feed; empty means the website origin + FeedPath.
        QUrl feedUrl;
        // Base64 of the 32-byte Ed25519 key; empty means BuiltInPublicKey.
        QByteArray publicKey;
        // Tests serve the feed and the image over plain HTTP on the loopback interface; the
        // shipped build accepts https only.
        bool allowLoopbackHttp = false;
        // The running executable; empty means QCoreApplication::applicationFilePath().
        QString executablePath;
        // Where the private folder is made; empty means $TMPDIR, else /tmp.
        QString temporaryRoot;
        // Starts a detached process; default QProcess::startDetached.
        std::function<bool(const QString &program, const QStringList &arguments)> startDetachedForTesting;
        // Ends the application; default QCoreApplication::exit.
        std::function<void(int code)> exitApplicationForTesting;
        // The current process id handed to the script; default QCoreApplication::applicationPid().
        qint64 processId = 0;
        // Whether the feed serves this computer; unset means macOS only, or a feed given above.
        std::optional<bool> feedForThisComputer;
    };

    explicit UpdateService(QObject *parent = nullptr);
    explicit UpdateService(Options options, QObject *parent = nullptr);
    ~UpdateService() override;

    // The registered instance.
    static UpdateService &to();

    void onInit() override;
    void onClose() override;

    std::optional<UpdateInfo> available() const { return _available; }
    QVariant availableValue() const;
    bool downloading() const { return _downloading; }
    QString ready() const { return _ready; }
    bool lastCheckFailed() const { return _lastCheckFailed; }
    QString lastCheckProblem() const { return _lastCheckProblem; }
    bool hasFeed() const;
    QString currentVersion() const { return QString::fromLatin1(CurrentVersion); }

    // Checks the feed and starts a download when it offers a newer version; once an update is
    // ready it answers `available` without contacting the feed. Without a feed for this
    // computer it answers null and asks nothing.
    QCoro::Task<std::optional<UpdateInfo>> check();
    Q_INVOKABLE void checkInBackground();
    // Installs the ready update: hands the swap to the install script and quits the
    // application. False when nothing is ready, the image fails its check again, or the
    // script cannot be started (on this platform: the executable is not inside a bundle).
    // A failure to write the script is thrown to the caller.
    QCoro::Task<bool> installNow();
    // Whether installNow can swap the app in place: only when the executable sits in a bundle.
    bool canSwapInPlace() const;

    // Whether `version` is newer than `own`: numeric parts before any "+", non-digits dropped.
    static bool isNewer(const QString &version, const QString &own = QString::fromLatin1(CurrentVersion));
    // The six signed lines joined by line feeds, UTF-8; null when version, url or digest
    // holds a line break.
    static std::optional<QByteArray> canonicalFeedMessage(const QString &version, const QString &url,
                                                          const QString &sha256, const QString &notes);
    // Parses and verifies a feed document with the service's key.
    std::optional<UpdateInfo> verifySignedFeed(const QByteArray &body) const;
    static std::optional<UpdateInfo> verifySignedFeed(const QByteArray &body, const QByteArray &publicKeyBase64,
                                                      bool allowLoopbackHttp = false);
    // Whether the file's SHA-256 equals the digest (case-insensitive); false when unreadable.
    // The digest is computed on a worker thread.
    static QCoro::Task<bool> _verify(QString path, QString expectedSha256);

    // The private folder, made on first use (reused when a previous run left one that is ours).
    // Empty when it cannot be made.
    QString privateFolder();
    QUrl feedUrl() const;

signals:
    void availableChanged();
    void downloadingChanged();
    void readyChanged();

private:
    QCoro::Task<std::optional<UpdateInfo>> _fetchManifest();
    QCoro::Task<> _download(UpdateInfo info);
    QCoro::Task<> _downloadSteps(UpdateInfo info);
    bool _handOffMacSwap(const QString &diskImage, const QString &sha256);
    bool urlAllowed(const QUrl &url) const;
    void setAvailable(std::optional<UpdateInfo> info);
    void setDownloading(bool value);
    void setReady(QString path);

    Options _options;
    std::optional<UpdateInfo> _available;
    bool _downloading = false;
    QString _ready;
    bool _lastCheckFailed = false;
    QString _lastCheckProblem;
    QString _privateFolder;
    platform::TimerHandle _periodic;
};

} // namespace qh
