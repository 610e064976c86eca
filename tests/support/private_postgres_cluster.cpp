/*
 * Sets up, runs and tears down a whole PostgreSQL server for one test. Both constructors go
 * through prepareFolder(), then fill the data folder (initdb for a new cluster, pg_basebackup for
 * a standby), then configure() and start(); the first step that fails writes _why and ends the
 * construction. The server programs are run through run(), directly or by way of pgCtl(), and it
 * is there that the environment, the account and the error text are settled. _running and _frozen
 * tell the destructor what it has to undo.
 */
#include "private_postgres_cluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Only this folder is looked in, so programs found elsewhere on the PATH do not count.
constexpr const char *kBin = "/usr/lib/postgresql/15/bin";
// The role initdb creates; a standby has it from the copy. pg_basebackup, psql and uri() log in
// with it, so they must all use the same name.
constexpr const char *kSuperuser = "qh";

// The processes whose parent is `pid`, read from /proc.
QList<int> childrenOf(int pid) {
    QList<int> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const int child = entry.toInt(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        // A process may end between the listing and this read; it is then left out.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets, so read after the last ')'.
        const QByteArray line = stat.readAll();
        // For "812 (postgres) S 800 ..." the text after ") " splits into "S", "800" and so on, so
        // the parent is rest[1]. An empty line gives a single piece and is passed over below.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toInt() == pid) out << child;
    }
    return out;
}

// The fixed part of this name must match the qh-private-pg-* pattern that stopLeftOvers() searches
// for.
QString folderTemplate() { return QDir::tempPath() + QStringLiteral("/qh-private-pg-XXXXXX"); }

// A test process killed outright leaves its cluster running: the next one stops the clusters
// whose test process is gone.
void stopLeftOvers(const QString &bin, bool asPostgres) {
    const QDir temp(QDir::tempPath());
    for (const QString &name : temp.entryList({QStringLiteral("qh-private-pg-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = temp.filePath(name);
        QFile owner(folder + QStringLiteral("/owner"));
        // Without an owner file nothing tells whose folder it is, so it stays; another test may be
        // just creating it.
        if (!owner.open(QIODevice::ReadOnly)) continue;
        const int pid = owner.readAll().trimmed().toInt();
        // Signal 0 only asks whether the process exists. ESRCH alone means it is gone; EPERM would
        // mean it lives under another account. Zero and negative numbers are ruled out first,
        // because kill() takes them for groups of processes.
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        QStringList stop{bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), folder + QStringLiteral("/data"), QStringLiteral("stop"),
                         QStringLiteral("-m"), QStringLiteral("immediate")};
        if (asPostgres) stop = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + stop;
        // execute() takes the list by reference, so without runuser it sees the arguments with the
        // program already taken off the front.
        QProcess::execute(asPostgres ? QStringLiteral("runuser") : stop.takeFirst(), stop);
        // Done whatever pg_ctl answered, since a server that is already down cannot be stopped but
        // its folder still has to go.
        QDir(folder).removeRecursively();
    }
}

} // namespace

PrivatePostgresCluster::PrivatePostgresCluster() : _bin(QString::fromLatin1(kBin)), _root(folderTemplate()) {
    if (!prepareFolder()) return;
    // Trust authentication is why uri() needs no password. Skipping the sync to disk saves time on
    // data that is thrown away anyway.
    if (!run(_bin + QStringLiteral("/initdb"), {QStringLiteral("-D"), _data, QStringLiteral("-U"), QString::fromLatin1(kSuperuser),
                                                QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"), QStringLiteral("-E"),
                                                QStringLiteral("UTF8"), QStringLiteral("--locale=C")}))
        return;
    if (!configure({})) return;
    start();
}

PrivatePostgresCluster::PrivatePostgresCluster(StandbyOf standby) : _bin(QString::fromLatin1(kBin)), _root(folderTemplate()) {
    // The primary has to be running already, as the base backup is taken over a connection to its
    // port. It is not kept after construction.
    if (!standby.primary.ok()) {
        _why = standby.primary.why();
        return;
    }
    if (!prepareFolder()) return;
    // -R: it follows the primary (standby.signal and primary_conninfo) once started.
    if (!run(_bin + QStringLiteral("/pg_basebackup"),
             {QStringLiteral("-D"), _data, QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
              QString::number(standby.primary.port()), QStringLiteral("-U"), QString::fromLatin1(kSuperuser), QStringLiteral("-R"),
              QStringLiteral("-X"), QStringLiteral("stream"), QStringLiteral("--no-sync"), QStringLiteral("--checkpoint=fast")}))
        return;
    // The primary's settings came along; the later lines win.
    if (!configure(QStringLiteral("hot_standby = on\n"))) return;
    start();
}

bool PrivatePostgresCluster::prepareFolder() {
    // Looked at first, so that a machine without PostgreSQL 15 gets a reason to skip the test and
    // not a failed command.
    if (!QFileInfo(_bin + QStringLiteral("/initdb")).isExecutable() || !QFileInfo(_bin + QStringLiteral("/pg_ctl")).isExecutable()) {
        _why = QStringLiteral("no PostgreSQL 15 programs in %1 for a cluster of the test's own (Debian's postgresql-15)").arg(_bin);
        return false;
    }
    if (!_root.isValid() || _port.number() <= 0) {
        _why = QStringLiteral("no folder or no port for a cluster of the test's own");
        return false;
    }
    // Only a path so far: initdb or pg_basebackup creates the folder. It lies below _root because
    // initdb wants an empty folder, and _root also holds the owner file, the log and the socket.
    _data = _root.filePath(QStringLiteral("data"));
    // Written before any server starts, so a test killed at any later point leaves a cluster that
    // stopLeftOvers() can tell is abandoned.
    QFile owner(_root.filePath(QStringLiteral("owner")));
    if (!owner.open(QIODevice::WriteOnly) || owner.write(QByteArray::number(::getpid())) <= 0) {
        _why = QStringLiteral("cannot write the cluster's folder");
        return false;
    }
    // Closing writes the buffered number out, so that other test processes can read it.
    owner.close();
    if (::geteuid() == 0) {
        const passwd *account = ::getpwnam("postgres");
        if (!account || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()) {
            _why = QStringLiteral("running as root, with no postgres account or no runuser to make a cluster as");
            return false;
        }
        // From here on run() goes through runuser.
        _asPostgres = true;
        stopLeftOvers(_bin, _asPostgres);
        // The postgres account must be able to create the data folder in here, and a temporary
        // folder is open to its owner only.
        if (::chown(QFile::encodeName(_root.path()).constData(), account->pw_uid, account->pw_gid) != 0) {
            _why = QStringLiteral("cannot give the cluster's folder to the postgres account");
            return false;
        }
    }
    // This test's own folder already matches the pattern too, but its owner is alive, so it is
    // passed over.
    if (!_asPostgres) stopLeftOvers(_bin, false);
    return true;
}

bool PrivatePostgresCluster::configure(const QString &extra) {
    // Appended, because PostgreSQL takes the last value given for a setting: a standby's copied
    // file still names the primary's port and socket folder further up.
    QFile conf(_data + QStringLiteral("/postgresql.conf"));
    if (!conf.open(QIODevice::Append)) {
        _why = QStringLiteral("cannot write the cluster's settings");
        return false;
    }
    // Loopback only, its socket in its own folder, and light: the machine runs other tests.
    conf.write(QStringLiteral("\nport = %1\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '%2'\n"
                              "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\nshared_buffers = 16MB\n"
                              "max_connections = 60\n%3")
                   .arg(_port.number())
                   .arg(_root.path(), extra)
                   .toUtf8());
    return true;
}

PrivatePostgresCluster::~PrivatePostgresCluster() {
    // Stopped processes cannot act on a shutdown request, so pg_ctl would wait for its whole time
    // limit.
    if (_frozen) thaw();
    // Immediate skips the orderly shutdown, as the data is about to go: _root removes the folder
    // once this body is done.
    if (_running) pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")});
}

QString PrivatePostgresCluster::uri() const {
    // The query part is already there, so PostgresTestDatabase can take this URI as its cluster
    // and add its database with &.
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/postgres?sslmode=disable").arg(QString::fromLatin1(kSuperuser)).arg(_port.number());
}

bool PrivatePostgresCluster::restart() { return pgCtl({QStringLiteral("restart"), QStringLiteral("-m"), QStringLiteral("fast")}); }

bool PrivatePostgresCluster::stop() {
    const bool stopped = pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")});
    // After a failed stop the flag stays set, and the destructor tries again.
    if (stopped) _running = false;
    return stopped;
}

bool PrivatePostgresCluster::start() {
    // With -l the server writes to a file in the cluster's folder and not into the pipe that run()
    // reads.
    _running = pgCtl({QStringLiteral("start"), QStringLiteral("-l"), _root.filePath(QStringLiteral("log"))});
    return _running;
}

bool PrivatePostgresCluster::promote() { return pgCtl({QStringLiteral("promote")}); }

// ALTER SYSTEM writes to a file that PostgreSQL reads after postgresql.conf, so it wins over the
// synchronous_commit = off from configure(). Each command has a -c of its own because ALTER SYSTEM
// cannot run inside a transaction block.
bool PrivatePostgresCluster::commitOnStandbyToo() {
    // After any standby was made: it would copy the setting and then wait for a standby of its own.
    return run(_bin + QStringLiteral("/psql"),
               {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port()), QStringLiteral("-U"),
                QString::fromLatin1(kSuperuser), QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = '*'"),
                QStringLiteral("-c"), QStringLiteral("ALTER SYSTEM SET synchronous_commit = 'on'"), QStringLiteral("-c"),
                QStringLiteral("SELECT pg_reload_conf()")});
}

int PrivatePostgresCluster::postmasterPid() const {
    QFile pidFile(_data + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) return 0;
    // The first line of the file is the process id. A server that shut down normally has removed
    // the file, which gives 0 above.
    return pidFile.readLine().trimmed().toInt();
}

bool PrivatePostgresCluster::freeze() {
    const int postmaster = postmasterPid();
    if (postmaster <= 0) return false;
    // The postmaster first, so that it starts no process after its children were counted.
    ::kill(postmaster, SIGSTOP);
    // One level is enough: PostgreSQL's server processes are direct children of the postmaster.
    for (int child : childrenOf(postmaster)) ::kill(child, SIGSTOP);
    _frozen = true;
    return true;
}

void PrivatePostgresCluster::thaw() {
    const int postmaster = postmasterPid();
    if (postmaster <= 0) return;
    // The postmaster is woken last, so it cannot start or lose track of processes while the list
    // is read.
    for (int child : childrenOf(postmaster)) ::kill(child, SIGCONT);
    ::kill(postmaster, SIGCONT);
    _frozen = false;
}

bool PrivatePostgresCluster::pgCtl(const QStringList &arguments) {
    // pg_ctl waits up to 60 seconds, less than the 90 that run() allows, so it gives up first and
    // its own message reaches why().
    return run(_bin + QStringLiteral("/pg_ctl"), QStringList{QStringLiteral("-D"), _data, QStringLiteral("-w"), QStringLiteral("-t"),
                                                             QStringLiteral("60")} +
                                                     arguments);
}

bool PrivatePostgresCluster::run(const QString &program, const QStringList &arguments) {
    QProcess p;
    // Errors go to stderr; merged, they end up in the text put into _why below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The run's own cluster settings (pg_virtualenv's) must not steer this one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("PG"))) env.remove(name);
    p.setProcessEnvironment(env);
    // The postgres account may have no right to enter the folder the test was started in.
    p.setWorkingDirectory(_root.path());
    if (_asPostgres)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + arguments);
    else
        p.start(program, arguments);
    // A program that did not start, ran out of time, crashed or returned an error code all count
    // as failure.
    if (!p.waitForFinished(90000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (p.state() != QProcess::NotRunning) p.kill();
        // No later success clears this, so ok() stays false once any command has failed.
        _why = QStringLiteral("%1 %2 failed: %3").arg(QFileInfo(program).fileName(), arguments.join(QLatin1Char(' ')),
                                                      QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}
