// quarnhold-local-service: serves this computer's media library to the app on loopback.
// It writes its endpoint and token owner-only into the app's private folder
// (QUARNHOLD_PRIVATE_DIR, else $XDG_RUNTIME_DIR/quarnhold), never into a folder the agent
// writes, and ends with the app that started it (QUARNHOLD_PARENT_PID): on SIGTERM, or when
// it finds the app gone.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>
#include <cstdio>
#include <unistd.h>
#include "local-service/local_media_server.h"
#include "platform/json.h"
#include "platform/os/child_process.h"
#include "platform/os/helper_program.h"
#include "platform/os/owner_only.h"

namespace {

constexpr int kMinToken = 64;

QString homeFolder(const QProcessEnvironment &env) {
    const QString profile = env.value(QStringLiteral("USERPROFILE"));
    if (!profile.isEmpty()) return profile;
    const QString home = env.value(QStringLiteral("HOME"));
    return home.isEmpty() ? QDir::currentPath() : home;
}

bool writeOwnerOnly(const QString &path, const QByteArray &bytes) {
    if (!qh::platform::os::OwnerOnly::makeFolder(QFileInfo(path).absolutePath())) return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(bytes);
    return f.commit() && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// The token the app already reads, or a new one written where the app looks first.
QString tokenAt(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString t = QString::fromUtf8(f.readAll()).trimmed();
    return t.size() >= kMinToken ? t : QString();
}

// The app names it; run by hand, the session's own folder. Never the product folder, which
// the agent may write: the app believes what is written here.
QString privateFolder(const QProcessEnvironment &env) {
    const QString named = env.value(QStringLiteral("QUARNHOLD_PRIVATE_DIR")).trimmed();
    if (!named.isEmpty()) return named;
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR")).trimmed();
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) return QDir::cleanPath(runtime) + QStringLiteral("/quarnhold");
    return {};
}

QString makeToken() {
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    return QString::fromLatin1(raw.toHex());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarnhold-local-service"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Read first, while the app that started it is surely its parent still.
    const qh::platform::ParentWatch parent(env.value(QStringLiteral("QUARNHOLD_PARENT_PID")).toLongLong());
    const QString logPath = env.value(QStringLiteral("QUARNHOLD_LOCAL_LOG"));
    qh::platform::helper_program::sendMessagesTo(logPath.isEmpty() ? nullptr : std::fopen(QFile::encodeName(logPath).constData(), "ae"));

    const QString home = homeFolder(env);
    const QString serviceDir = privateFolder(env);
    if (serviceDir.isEmpty()) {
        qWarning("[local-service] no private folder to write the endpoint and token to");
        return 2;
    }
    const QString tokenPath = serviceDir + QStringLiteral("/token");
    QString token = tokenAt(tokenPath);
    if (token.isEmpty()) {
        token = makeToken();
        if (!writeOwnerOnly(tokenPath, token.toUtf8())) {
            qWarning("[local-service] could not write the token file");
            return 2;
        }
    }

    qh::localservice::LocalMediaServer server(home, token);
    const int port = server.start();
    if (port <= 0) {
        qWarning("[local-service] could not listen on loopback");
        return 3;
    }
    const qh::Json endpoint{{"port", port}, {"host", "127.0.0.1"}, {"pid", qint64(QCoreApplication::applicationPid())}};
    const QString endpointPath = serviceDir + QStringLiteral("/endpoint.json");
    if (!writeOwnerOnly(endpointPath, qh::dumpJson(endpoint, 2))) {
        qWarning("[local-service] could not write the endpoint file");
        return 4;
    }
    qInfo("[local-service] listening on 127.0.0.1:%d", port);

    qh::platform::helper_program::quitOnTerminationSignals();
    // The app's death signal ends it at once; this catches a platform without one.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&parent] {
        if (!parent.parentAlive()) QCoreApplication::quit();
    });
    watch.start(2000);
    const int rc = app.exec();
    server.stop();
    // The endpoint names this process only while it runs.
    QFile f(endpointPath);
    if (f.open(QIODevice::ReadOnly) && qh::parseJson(f.readAll()).value("port", 0) == port) {
        f.close();
        QFile::remove(endpointPath);
    }
    return rc;
}
