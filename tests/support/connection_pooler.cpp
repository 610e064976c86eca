/*
 * Writes a settings file and a user list into a temporary folder, runs PgBouncer on them as a
 * child process and waits until its port answers. The constructor stops at the first obstacle and
 * leaves the reason in _why, which is what makes ok() false. Folder and port stay the same for the
 * object's life, so restart() reuses the settings and URIs from through() keep their port.
 */
#include "connection_pooler.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr const char *kProgram = "/usr/sbin/pgbouncer";

} // namespace

ConnectionPooler::ConnectionPooler(int serverPort, const QString &mode, int poolSize) : _serverPort(serverPort) {
    if (!QFileInfo(QString::fromLatin1(kProgram)).isExecutable()) {
        _why = QStringLiteral("no %1 (Debian's pgbouncer package) to pool the connections").arg(QString::fromLatin1(kProgram));
        return;
    }
    if (!_root.isValid() || _port.number() <= 0) {
        _why = QStringLiteral("no folder or no port for the pooler");
        return;
    }
    const QString folder = _root.path();
    QFile users(folder + QStringLiteral("/users.txt"));
    QFile ini(folder + QStringLiteral("/pgbouncer.ini"));
    if (!users.open(QIODevice::WriteOnly) || !ini.open(QIODevice::WriteOnly)) {
        _why = QStringLiteral("cannot write the pooler's settings");
        return;
    }
    // The cluster trusts loopback, so does the pooler; the user must still be listed. A failed
    // login to a restarting cluster is tried again after 1 s, as docs/server.md says to set it.
    users.write("\"qh\" \"\"\n");
    // Closed here, as the ini is below, so that the buffered text is in the file before the pooler
    // reads it.
    users.close();
    // Each arg() fills the lowest number left: server port 5433 and claimed port 20000 become
    // port=5433 and listen_port = 20000, then folder and mode take %3 and %4 together, and the
    // pool size %5. The * entry passes on whatever database name the client asks for.
    ini.write(QStringLiteral("[databases]\n* = host=127.0.0.1 port=%1\n"
                             "[pgbouncer]\nlisten_addr = 127.0.0.1\nlisten_port = %2\nunix_socket_dir =\n"
                             "auth_type = trust\nauth_file = %3/users.txt\npool_mode = %4\ndefault_pool_size = %5\n"
                             "max_client_conn = 500\nserver_reset_query = DISCARD ALL\nserver_login_retry = 1\n"
                             "logfile = %3/log\npidfile =\n")
                  .arg(_serverPort)
                  .arg(_port.number())
                  .arg(folder, mode)
                  .arg(poolSize)
                  .toUtf8());
    ini.close();
    if (::geteuid() == 0) {
        const passwd *account = ::getpwnam("postgres");
        if (!account || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()) {
            _why = QStringLiteral("running as root, with no postgres account or no runuser to run the pooler as");
            return;
        }
        _asPostgres = true;
        // The temporary folder is open to its owner alone, so without this the postgres account
        // could neither read the settings nor write the log.
        for (const QString &path : {folder, users.fileName(), ini.fileName()})
            if (::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) != 0) {
                _why = QStringLiteral("cannot give the pooler's folder to the postgres account");
                return;
            }
    }
    start();
}

ConnectionPooler::~ConnectionPooler() { stop(); }

QString ConnectionPooler::through(const QString &uri) const {
    QString out = uri;
    static const QRegularExpression port(QStringLiteral("@127\\.0\\.0\\.1:\\d+/"));
    out.replace(port, QStringLiteral("@127.0.0.1:%1/").arg(_port.number()));
    return out;
}

bool ConnectionPooler::start() {
    // Replaces any earlier process object, so stop() has to come first, as in restart().
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::MergedChannels);
    const QString ini = _root.filePath(QStringLiteral("pgbouncer.ini"));
    if (_asPostgres)
        _process->start(QStringLiteral("runuser"), {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                                                    QString::fromLatin1(kProgram), ini});
    else
        _process->start(QString::fromLatin1(kProgram), {ini});
    if (!_process->waitForStarted(5000)) {
        _why = QStringLiteral("the pooler did not start");
        return false;
    }
    // Up once it takes a connection on its port.
    for (int tries = 0; tries < 100; ++tries) {
        // A fresh socket for each try; 100 tries of up to 200 ms plus 50 ms of sleep give the
        // pooler about 25 s at most.
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(_port.number()));
        if (s.waitForConnected(200)) return true;
        if (_process->state() == QProcess::NotRunning) break;
        QThread::msleep(50);
    }
    QFile log(_root.filePath(QStringLiteral("log")));
    log.open(QIODevice::ReadOnly);
    _why = QStringLiteral("the pooler did not listen: %1 %2").arg(QString::fromLocal8Bit(_process->readAll()), QString::fromLocal8Bit(log.readAll()));
    return false;
}

void ConnectionPooler::stop() {
    // There is nothing to stop after a constructor that gave up early or after an earlier stop, so
    // the destructor can call this without checking.
    if (!_process || _process->state() == QProcess::NotRunning) return;
    // runuser passes the signal on to the pooler it runs.
    ::kill(pid_t(_process->processId()), SIGTERM);
    if (!_process->waitForFinished(10000)) {
        _process->kill();
        _process->waitForFinished(5000);
    }
}

bool ConnectionPooler::restart() {
    stop();
    return start();
}
