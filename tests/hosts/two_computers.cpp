/*
 * Runs two whole applications and the server between them as child processes, and steers the
 * applications by JSON commands. Commands pass through AppPeer::call, which keeps the last answer;
 * most helpers go on through `checked`, which turns the answer into a gtest result with the screen
 * or stderr in its message. SetUp brings up the model endpoint, the server and the two
 * applications in that order, each needing the one before, and TearDown goes the other way. A null
 * `hosts` means loopback, and the steps that depend on the network branch on it.
 */
#include "two_computers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <optional>
#include <signal.h>

#include "walk/walk.h"

namespace qh::test {

using namespace std::chrono_literals;

std::string twoComputersWiringName(const ::testing::TestParamInfo<TwoComputersWiring> &info) {
    return info.param == TwoComputersWiring::Namespaces ? "Namespaces" : "Loopback";
}

// ---- one computer

AppPeer::~AppPeer() = default;

// PeerProcess takes ownership; the raw pointer is kept beside it for what is asked of the process
// itself, its state, its id and its end. It has to be taken before the move empties `process`.
void AppPeer::attach(std::unique_ptr<QProcess> process) {
    _raw = process.get();
    _process = std::make_unique<PeerProcess>(std::move(process));
}

// The raw pointer is cleared along with its owner. After this running() is false and errors() is
// empty, so stderr has to be read before.
void AppPeer::stop() {
    _process.reset();
    _raw = nullptr;
}

// A process that is still starting counts as running.
bool AppPeer::running() const { return _raw && _raw->state() != QProcess::NotRunning; }

QString AppPeer::errors() const { return _process ? _process->errors() : QString(); }

::testing::AssertionResult AppPeer::ready() {
    if (!_process) return ::testing::AssertionFailure() << _name.toStdString() << " was never started";
    // A whole application starts: its first window can take a while on a loaded machine.
    if (_process->ready(60s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << _name.toStdString() << " never said ready; its stderr:\n"
                                         << errors().right(4000).toStdString();
}

// A peer that was never started, or was stopped, gives a failed answer of the same shape, so
// callers need no check of their own. `_last` is set in both cases.
Json AppPeer::call(Json command, std::chrono::milliseconds limit) {
    if (!_process) return _last = Json{{"ok", false}, {"error", "not started"}};
    return _last = _process->call(std::move(command), limit);
}

::testing::AssertionResult AppPeer::checked(Json command, std::chrono::milliseconds limit) {
    const Json answer = call(command, limit);
    if (answer.value("ok", false)) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "computer " << _name.toStdString() << ": " << command.dump() << " failed: " << answer.value("error", "")
            << "\n  screen: " << answer.value("screen", "");
    // An answer without a screen did not come with the application's view of things, so the end of
    // its stderr is shown in its place.
    if (!answer.contains("screen")) failure << "\n  stderr: " << errors().right(3000).toStdString();
    return failure;
}

::testing::AssertionResult AppPeer::enter(const QString &email, const QString &password, bool create, const QString &avatar) {
    // Gets five minutes, as one command covers the whole way in.
    return checked({{"op", "enter"}, {"email", email.toStdString()}, {"password", password.toStdString()}, {"create", create},
                    {"avatar", avatar.toStdString()}},
                   300s);
}

::testing::AssertionResult AppPeer::click(const QString &name) { return checked({{"op", "click"}, {"name", name.toStdString()}}); }

::testing::AssertionResult AppPeer::click(const QString &name, std::chrono::milliseconds within) {
    // The application gets `within` to find the item, and this side waits 30 s longer. With 10 s,
    // ms is 10000 and the call's limit 40 s, so the application's own failure arrives before the
    // call gives up. The waits below do the same.
    return checked({{"op", "click"}, {"name", name.toStdString()}, {"ms", within.count()}}, within + 30s);
}

::testing::AssertionResult AppPeer::clickText(const QString &text) {
    return checked({{"op", "clickText"}, {"text", text.toStdString()}});
}

::testing::AssertionResult AppPeer::type(const QString &name, const QString &text) {
    return checked({{"op", "type"}, {"name", name.toStdString()}, {"text", text.toStdString()}});
}

::testing::AssertionResult AppPeer::key(const QString &key) { return checked({{"op", "key"}, {"key", key.toStdString()}}); }

::testing::AssertionResult AppPeer::wait(const QString &name, std::chrono::milliseconds limit) {
    return checked({{"op", "wait"}, {"name", name.toStdString()}, {"ms", limit.count()}}, limit + 30s);
}

::testing::AssertionResult AppPeer::waitGone(const QString &name, std::chrono::milliseconds limit) {
    return checked({{"op", "waitGone"}, {"name", name.toStdString()}, {"ms", limit.count()}}, limit + 30s);
}

::testing::AssertionResult AppPeer::waitText(const QString &text, std::chrono::milliseconds limit) {
    return checked({{"op", "waitText"}, {"text", text.toStdString()}, {"ms", limit.count()}}, limit + 30s);
}

::testing::AssertionResult AppPeer::clickAt(const QString &name, int index) {
    // clickAt, clickIn and clickInRow send the same click op as click(name), and differ only in
    // the fields they add: index, under, or under with saying.
    return checked({{"op", "click"}, {"name", name.toStdString()}, {"index", index}});
}

::testing::AssertionResult AppPeer::clickIn(const QString &under, const QString &name) {
    return checked({{"op", "click"}, {"under", under.toStdString()}, {"name", name.toStdString()}});
}

::testing::AssertionResult AppPeer::clickInRow(const QString &under, const QString &saying, const QString &name) {
    return checked({{"op", "click"}, {"under", under.toStdString()}, {"saying", saying.toStdString()}, {"name", name.toStdString()}});
}

::testing::AssertionResult AppPeer::keys(const QString &text) { return checked({{"op", "keys"}, {"text", text.toStdString()}}); }

// One entry for each item, holding that item's texts. The answer's "ok" is not looked at, so a
// failed command gives an empty list, just as no item does.
std::vector<QStringList> AppPeer::texts(const QString &name) {
    const Json answer = call({{"op", "texts"}, {"name", name.toStdString()}});
    std::vector<QStringList> items;
    for (const Json &item : answer.value("items", Json::array())) {
        QStringList texts;
        for (const Json &t : item) texts << QString::fromStdString(t.get<std::string>());
        items.push_back(texts);
    }
    return items;
}

::testing::AssertionResult AppPeer::waitTextGone(const QString &text, std::chrono::milliseconds limit) {
    return checked({{"op", "waitTextGone"}, {"text", text.toStdString()}, {"ms", limit.count()}}, limit + 30s);
}

// False also when the command itself fails; where that matters, waitText tells the two apart.
bool AppPeer::shows(const QString &text) {
    const Json answer = call({{"op", "shows"}, {"text", text.toStdString()}});
    return answer.value("shows", false);
}

QString AppPeer::screen() { return QString::fromStdString(call({{"op", "screen"}}).value("screen", "")); }

QString AppPeer::route() { return QString::fromStdString(call({{"op", "route"}}).value("route", "")); }

::testing::AssertionResult AppPeer::shot(const QString &name) {
    return checked({{"op", "shot"}, {"name", name.toStdString()}});
}

::testing::AssertionResult AppPeer::ahead(std::chrono::milliseconds by) { return checked({{"op", "ahead"}, {"ms", by.count()}}); }

::testing::AssertionResult AppPeer::quit() {
    ::testing::AssertionResult answered = checked({{"op", "quit"}}, 60s);
    // `quit` is answered while the application still runs, so the answer alone does not show that
    // it ended.
    if (!answered) return answered;
    // At most 200 rounds with up to 50 ms of waiting in each, about ten seconds, while this side's
    // events are still handled.
    for (int i = 0; i < 200 && running(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        _raw->waitForFinished(50);
    }
    if (running()) return ::testing::AssertionFailure() << _name.toStdString() << " answered quit but kept running";
    return ::testing::AssertionSuccess();
}

namespace {

// The processes under pid, each after those under it.
void collectTree(qint64 pid, QList<qint64> &out) {
    // Linux keeps the children by the thread that started them, so every thread of the process is
    // read, not only the main one.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        // A thread may have ended since the folder was listed; it is passed over.
        if (!children.open(QIODevice::ReadOnly)) continue;
        // The file holds ids separated by spaces. "4321 4330 " splits into two ids and an empty
        // piece, which converts to 0 and is dropped.
        for (const QByteArray &child : children.readAll().split(' '))
            if (const qint64 c = child.trimmed().toLongLong(); c > 0) collectTree(c, out);
    }
    out << pid;
}

} // namespace

::testing::AssertionResult AppPeer::crash() {
    // Ends the application with no chance to clean up. The peer stays attached, so its stderr can
    // still be read until stop() or a new start.
    if (!running()) return ::testing::AssertionFailure() << _name.toStdString() << " is not running";
    QList<qint64> tree;
    // The process started here may be dbus-run-session with the application beneath it, so the
    // whole tree is killed. It is collected first, because children of a killed parent move to
    // another one and could not be found from here.
    collectTree(_raw->processId(), tree);
    for (const qint64 pid : tree) ::kill(pid_t(pid), SIGKILL);
    if (!_raw->waitForFinished(10000)) return ::testing::AssertionFailure() << _name.toStdString() << " outlived SIGKILL";
    return ::testing::AssertionSuccess();
}

// ---- the two computers and their server

TwoComputers::TwoComputers() = default;
TwoComputers::~TwoComputers() = default;

// Also run for a skip or failure halfway: gtest calls TearDown after either, and each step there
// accepts what was never started.
void TwoComputers::SetUp() {
    if (GetParam() == TwoComputersWiring::Namespaces) {
        if (auto why = NetHosts::unavailable()) GTEST_SKIP() << "no network namespaces here: " << why->toStdString();
        hosts = std::make_unique<NetHosts>(QStringList{"server", "a", "b"});
        ASSERT_TRUE(hosts->ok()) << hosts->error().toStdString();
        _serverHost = hosts->address("server");
        _port = 8443;
        _scheme = QStringLiteral("https");
    } else {
        _serverHost = QStringLiteral("127.0.0.1");
        _port = _claimed.number();
        ASSERT_GT(_port, 0);
        _scheme = QStringLiteral("http");
    }
    ASSERT_TRUE(_root.isValid());
    // The person's model endpoint, on the server's own host: the fake's socket is made inside
    // it, so the server reaches it on its loopback. Named to the server through the environment
    // it starts with.
    {
        // Lives to the end of this block, so this process is in the server's host only while the
        // endpoint is made.
        std::optional<NetHosts::Inside> inside;
        if (hosts) {
            inside.emplace(*hosts, QStringLiteral("server"));
            ASSERT_TRUE(inside->ok()) << "cannot enter the server's host";
        }
        model = std::make_unique<ConfiguredModelEndpoint>();
    }
    if (hosts) {
        const QUrl endpoint(model->provider().baseUrl());
        // Tries the endpoint from where the server will run, so that a wrong setup shows here and
        // not as a model that never answers.
        ASSERT_EQ(hosts->exec(QStringLiteral("server"), {"bash", "-c", QStringLiteral("exec 3<>/dev/tcp/%1/%2").arg(endpoint.host()).arg(endpoint.port())}), 0)
            << "the server's host cannot reach the model endpoint at " << endpoint.toString().toStdString();
    }
    startServer();
    // An ASSERT inside startServer returns only from startServer; without this check the
    // applications would start with no server.
    if (HasFatalFailure()) return;
    // Both are started before either is waited for, so they load side by side.
    start(a);
    start(b);
    ASSERT_TRUE(a.ready());
    ASSERT_TRUE(b.ready());
}

// Needs the namespaces, as it uses `hosts` unchecked. A /32 route is more specific than the
// network's own and wins, so traffic between computer a and the server is dropped both ways while
// b keeps its connection. Cutting twice returns false, since the route exists already.
bool TwoComputers::cut(bool on) {
    // Recorded before the commands run, so TearDown takes the routes away even when only one of
    // them was added.
    _cut = on;
    const char *verb = on ? "add" : "del";
    const QString server = hosts->address(QStringLiteral("server")), computer = hosts->address(QStringLiteral("a"));
    const bool fromA = hosts->exec(QStringLiteral("a"), {"ip", "route", verb, "blackhole", server + QStringLiteral("/32")}) == 0;
    // Run whatever the first command gave, so that one failure does not leave the other direction
    // untouched.
    const bool toA = hosts->exec(QStringLiteral("server"), {"ip", "route", verb, "blackhole", computer + QStringLiteral("/32")}) == 0;
    return fromA && toA;
}

void TwoComputers::TearDown() {
    // The routes go first, so the applications and the server are stopped with the way between
    // them open again.
    if (hosts && _cut) cut(false);
    // The apps go first (closing their input ends them), then the server, then the endpoint.
    a.stop();
    b.stop();
    stopServer();
    model.reset();
}

QString TwoComputers::origin() const { return QStringLiteral("%1://%2:%3").arg(_scheme, _serverHost).arg(_port); }

// Also serves serverUp: folder, port and origin are the same each time, so running applications
// find the server where they left it.
void TwoComputers::startServer() {
    const QString listen = QStringLiteral("%1:%2").arg(hosts ? QStringLiteral("0.0.0.0") : _serverHost).arg(_port);
    const QStringList args{"--listen", listen, "--data", _root.filePath("server"), "--public-origin", origin()};
    if (hosts) {
        _server = hosts->prepare(QStringLiteral("server"), QStringLiteral(QH_SERVER_BIN), args);
    } else {
        _server = std::make_unique<QProcess>();
        _server->setProgram(QStringLiteral(QH_SERVER_BIN));
        _server->setArguments(args);
    }
    _server->setProcessChannelMode(QProcess::MergedChannels);
    _server->start();
    ASSERT_TRUE(_server->waitForStarted(5000));
    // At most 100 pauses of 100 ms. The probe is a bare TCP connection, made from computer a when
    // there are namespaces.
    for (int i = 0; i < 100 && !serverAnswers(); ++i) QThread::msleep(100);
    ASSERT_TRUE(serverAnswers()) << QString::fromUtf8(_server->readAll()).toStdString();
}

// Ten seconds to end by itself, then a kill. Does nothing when no server runs, so a test may leave
// it down at its end.
void TwoComputers::stopServer() {
    if (!_server) return;
    _server->terminate();
    if (!_server->waitForFinished(10000)) _server->kill();
    _server.reset();
}

bool TwoComputers::serverAnswers() {
    if (hosts)
        return hosts->exec(QStringLiteral("a"), {"bash", "-c", QStringLiteral("exec 3<>/dev/tcp/%1/%2").arg(_serverHost).arg(_port)}) == 0;
    QTcpSocket s;
    s.connectToHost(_serverHost, quint16(_port));
    return s.waitForConnected(200);
}

void TwoComputers::start(AppPeer &peer) {
    // A session bus of its own, or the apps would meet on this one's (notifications, the
    // single-instance hand-over); none when this machine has no dbus-run-session.
    QString program = QStringLiteral(QH_APP_PEER_BIN);
    QStringList args{"--home", homeOf(peer.name()), "--server", origin()};
    // Read at each start, so options for the first one must be there before SetUp, and later
    // changes take effect with restart().
    if (const auto more = peerOptions.find(peer.name()); more != peerOptions.end()) args += more->second;
    const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (!bus.isEmpty()) {
        // Gives `dbus-run-session -- <app> <its options>`. The arguments take in the application's
        // path before `program` is replaced.
        args = QStringList{"--", program} + args;
        program = bus;
    }
    std::unique_ptr<QProcess> process;
    if (hosts) {
        process = hosts->prepare(peer.name(), program, args);
    } else {
        process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(args);
    }
    // QProcess reports an empty environment when none was set. Setting an edited copy of that
    // would drop the inherited variables, so the system's is taken instead; one that `prepare`
    // filled is kept.
    QProcessEnvironment env = process->processEnvironment().isEmpty() ? QProcessEnvironment::systemEnvironment()
                                                                       : process->processEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the app's own: the walks' desktop screen
    env.remove(QStringLiteral("DISPLAY"));
    // Each computer gets a folder of its own, /tmp/s becoming /tmp/s/two-computers-a, so that
    // shots of one name do not overwrite each other.
    if (const QString shots = qEnvironmentVariable("QH_WALK_SHOTS"); !shots.isEmpty())
        env.insert(QStringLiteral("QH_WALK_SHOTS"), shots + QStringLiteral("/two-computers-") + peer.name());
    // Applied last, so a test's own values win over what was set or removed above.
    if (const auto more = peerEnvironment.find(peer.name()); more != peerEnvironment.end())
        for (const auto &[name, value] : more->second) env.insert(name, value);
    // Takes effect only at the start, so it has to come before it.
    process->setProcessEnvironment(env);
    process->start();
    peer.attach(std::move(process));
}

// Depends on the name alone, so a restarted application finds the home it left, for example home-a
// under the test's folder.
QString TwoComputers::homeOf(const QString &peer) const { return _root.filePath(QStringLiteral("home-") + peer); }

// On loopback both applications run on this machine and share its name, so it does not tell them
// apart there.
QString TwoComputers::computerName(const QString &peer) const { return hosts ? peer : QSysInfo::machineHostName(); }

// Looks for a card containing `text` in up to 60 rounds, leaving and reopening the screen between
// them so that it is read anew. An empty name in the result means not found, and `seen` then holds
// what the last look showed.
TwoComputers::HistoryRow TwoComputers::historyRow(AppPeer &peer, const QString &text) {
    HistoryRow found;
    for (int i = 0; i < 60; ++i) {
        // When the screen cannot be opened the search ends at once, with the words of the round
        // before still in `seen`.
        if (!peer.click(QStringLiteral("railItem_14")) || !peer.wait(QStringLiteral("notificationHistoryScreen"))) return found;
        // The first read may still be on its way.
        peer.waitGone(QStringLiteral("notificationsFirstLoad"), 10s);
        found.seen.clear();
        // Gives only the names of the cards; the texts of each are then asked for by name.
        const Json answer = peer.call(Json{{"op", "namedTexts"}, {"pattern", "^notificationCard_"}});
        for (const Json &item : answer.value("items", Json::array())) {
            const QString name = QString::fromStdString(item.value("name", std::string()));
            for (const QStringList &row : peer.texts(name)) {
                // Texts are joined by spaces, so `text` may also match across two neighbouring
                // ones.
                const QString words = row.join(u' ');
                if (words.contains(text)) {
                    found.name = name;
                    found.words = words;
                    return found;
                }
                found.seen << words;
            }
        }
        peer.click(QStringLiteral("railItem_0"));
        QThread::msleep(500);
    }
    return found;
}

QString TwoComputers::logLines(const AppPeer &peer, const QStringList &marks) {
    QStringList kept;
    for (const QString &line : peer.errors().split(u'\n'))
        for (const QString &mark : marks)
            if (line.contains(mark)) {
                kept << line;
                // A line that carries several marks is kept once.
                break;
            }
    // Keeps the last 60 lines: of 75 the first 15 are dropped, while with 40 the start would be
    // -20 and is held at 0.
    return kept.mid(std::max<qsizetype>(0, kept.size() - 60)).join(u'\n');
}

// Works on a running application as well as after crash() or quit(), as stop() lets go of the old
// process either way. The home is kept.
void TwoComputers::restart(AppPeer &peer) {
    peer.stop();
    start(peer);
    ASSERT_TRUE(peer.ready());
}

void TwoComputers::serverDown() { stopServer(); }

void TwoComputers::serverUp() { startServer(); }

void TwoComputers::enterBoth() {
    // Computer a makes the account and b enters the existing one, so the order matters. If a
    // fails, the assertion returns before b is tried.
    ASSERT_TRUE(a.enter(QString::fromLatin1(Email), QString::fromLatin1(Password), true));
    ASSERT_TRUE(b.enter(QString::fromLatin1(Email), QString::fromLatin1(Password), false));
}

} // namespace qh::test
