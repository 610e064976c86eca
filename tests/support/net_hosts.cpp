/*
 * Builds a small network out of Linux namespaces by running the ip tool: a bridge in the root
 * namespace and, for each host, a namespace joined to it by a veth pair. The constructor first
 * clears what dead processes left, then works step by step and returns at the first failure with
 * _error set, so callers check ok() before using the hosts. Names carry the pid, which keeps
 * concurrent tests apart and lets a later run recognise leftovers. The destructor takes down
 * whatever had been made, also after a partial setup.
 */
#include "net_hosts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <csignal>
#include <unistd.h>

namespace qh::test {

namespace {

const QString Prefix = QStringLiteral("qht");

// Standard error is merged into the output so that a failing command's own message can be
// reported. The result is -1 when the program did not start or crashed, else its exit code.
int runQuiet(const QStringList &command, QString *output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    if (!p.waitForStarted(5000)) return -1;
    p.waitForFinished(20000);
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Searches just these folders and not PATH, which may lack the sbin ones.
QString ipTool() { return QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}); }

} // namespace

std::optional<QString> NetHosts::unavailable() {
    if (ipTool().isEmpty()) return QStringLiteral("iproute2's ip is not installed");
    if (geteuid() != 0) return QStringLiteral("making network namespaces needs root (CI runs as root)");
    // Root alone may not be enough, in a container for example, so a namespace is really made and
    // deleted. Its name, such as qht1234p, also fits the pattern in removeLeftovers(), which
    // clears it if the test dies in between.
    const QString probe = QStringLiteral("%1p%2").arg(Prefix).arg(getpid());
    QString out;
    if (runQuiet({ipTool(), "netns", "add", probe}, &out) != 0)
        return QStringLiteral("ip netns add failed: %1").arg(out.trimmed());
    runQuiet({ipTool(), "netns", "del", probe});
    return std::nullopt;
}

// Namespaces and bridges are named after the pid of the test that made them; a pid that no
// longer runs left them behind.
void NetHosts::removeLeftovers() {
    QString out;
    runQuiet({ipTool(), "netns", "list"}, &out);
    static const QRegularExpression name(QStringLiteral("^%1(\\d+)[a-z]").arg(Prefix));
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        // A line may read "qht1234a (id: 0)"; the name is what precedes the first space.
        const QString ns = line.section(' ', 0, 0);
        const auto m = name.match(ns);
        // Signal 0 delivers nothing and only tells whether the pid exists. For qht1234a the
        // captured pid is 1234.
        if (m.hasMatch() && ::kill(pid_t(m.captured(1).toInt()), 0) != 0) runQuiet({ipTool(), "netns", "del", ns});
    }
    runQuiet({ipTool(), "-o", "link", "show", "type", "bridge"}, &out);
    // With -o each link is one line, such as "7: qht1234br: ...": group 1 is the bridge's name,
    // group 2 the pid.
    static const QRegularExpression bridge(QStringLiteral("\\d+: (%1(\\d+)br)").arg(Prefix));
    for (auto it = bridge.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (::kill(pid_t(m.captured(2).toInt()), 0) != 0) runQuiet({ipTool(), "link", "del", m.captured(1)});
    }
}

NetHosts::NetHosts(const QStringList &hosts) : _hosts(hosts) {
    // Returns while _tag is still empty, which tells the destructor that there is nothing to
    // remove.
    if (auto why = unavailable()) {
        _error = *why;
        return;
    }
    removeLeftovers();
    // Interface names hold at most 15 characters: prefix, pid, one letter and a number.
    _tag = QStringLiteral("%1%2").arg(Prefix).arg(getpid());
    _bridge = _tag + QStringLiteral("br");
    const QString ip = ipTool();
    if (!run({ip, "link", "add", _bridge, "type", "bridge"})) return;
    // Links are recorded only once they exist, so the destructor covers every early return below.
    _links.push_back(_bridge);
    // The bridge's address is the root namespace's route to the hosts: a /24 no other test
    // here holds, or the root namespace could not tell the two bridges apart.
    QString used;
    runQuiet({ip, "-o", "-4", "addr", "show"}, &used);
    // The pid picks the starting point so that concurrent tests tend to try different subnets
    // first: pid 1234 starts at 1 + 1234 % 250 = 235, then 236, wrapping from 250 to 1. A _subnet
    // of 0 means none found yet.
    for (int i = 0; i < 250 && !_subnet; ++i) {
        const int candidate = 1 + (int(getpid()) + i) % 250;
        // The space before and the dot after make the match exact: 10.88.1. is not found in
        // 10.88.12.254.
        if (!used.contains(QStringLiteral(" 10.88.%1.").arg(candidate))) _subnet = candidate;
    }
    if (!_subnet) {
        _error = QStringLiteral("no free 10.88.x.0/24 for the bridge");
        return;
    }
    if (!run({ip, "addr", "add", testAddress() + "/24", "dev", _bridge}) || !run({ip, "link", "set", _bridge, "up"})) return;
    for (int i = 0; i < hosts.size(); ++i) {
        const QString ns = namespaceOf(hosts[i]);
        const QString outer = QStringLiteral("%1v%2").arg(_tag).arg(i + 1);
        const QString inner = QStringLiteral("%1w%2").arg(_tag).arg(i + 1);
        if (!run({ip, "netns", "add", ns})) return;
        if (!run({ip, "link", "add", outer, "type", "veth", "peer", "name", inner})) return;
        _links.push_back(outer);
        // Both ends of the pair start in the root namespace, so they need distinct names there.
        // The inner end becomes eth0 only after the move, since each namespace has its own eth0.
        if (!run({ip, "link", "set", inner, "netns", ns})) return;
        if (!run({ip, "link", "set", outer, "master", _bridge}) || !run({ip, "link", "set", outer, "up"})) return;
        if (!run({ip, "-n", ns, "link", "set", inner, "name", "eth0"})) return;
        if (!run({ip, "-n", ns, "addr", "add", address(hosts[i]) + "/24", "dev", "eth0"})) return;
        if (!run({ip, "-n", ns, "link", "set", "eth0", "up"}) || !run({ip, "-n", ns, "link", "set", "lo", "up"})) return;
    }
}

NetHosts::~NetHosts() {
    if (_tag.isEmpty()) return;
    const QString ip = ipTool();
    // Hosts that were never set up make these commands fail, which is ignored. Deleting a
    // namespace can also take its veth pair along, so a link may be gone already.
    for (const QString &host : _hosts) runQuiet({ip, "netns", "del", namespaceOf(host)});
    for (const QString &link : _links) runQuiet({ip, "link", "del", link});
}

bool NetHosts::run(const QStringList &command, QString *output) {
    QString out;
    if (runQuiet(command, &out) == 0) {
        if (output) *output = out;
        return true;
    }
    // A non-empty _error is what makes ok() false.
    _error = QStringLiteral("%1: %2").arg(command.join(' '), out.trimmed());
    return false;
}

QString NetHosts::address(const QString &host) const {
    const qsizetype i = _hosts.indexOf(host);
    return i < 0 ? QString() : QStringLiteral("10.88.%1.%2").arg(_subnet).arg(i + 1);
}

QString NetHosts::testAddress() const { return _subnet ? QStringLiteral("10.88.%1.254").arg(_subnet) : QString(); }

QString NetHosts::namespaceOf(const QString &host) const {
    const qsizetype i = _hosts.indexOf(host);
    // Host 0 of pid 1234 is qht1234a; the letter after the pid is what removeLeftovers() looks
    // for.
    return i < 0 ? QString() : QStringLiteral("%1%2").arg(_tag).arg(QChar(u'a' + int(i)));
}

std::unique_ptr<QProcess> NetHosts::prepare(const QString &host, const QString &program, const QStringList &arguments,
                                            const QStringList &extraEnvironment) const {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted over the inherited environment, so a pair here wins. Only the first = splits: A=b=c
    // sets A to b=c.
    for (const QString &pair : extraEnvironment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    p->setProcessEnvironment(env);
    p->setProgram(ipTool());
    // Its own host name too (a UTS namespace), as another computer has: apps name themselves
    // after it.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        p->setArguments(QStringList{"netns", "exec", namespaceOf(host), program} + arguments);
    } else {
        // For sh -c the first argument after the script is $0, here the host name, and the rest
        // are "$@", the program with its arguments. exec then replaces the shell, so signals and
        // the exit code are the program's own.
        p->setArguments(QStringList{"netns", "exec", namespaceOf(host), unshare, "--uts", "--", "/bin/sh", "-c",
                                    "hostname \"$0\" && exec \"$@\"", host, program} + arguments);
    }
    return p;
}

std::unique_ptr<QProcess> NetHosts::start(const QString &host, const QString &program, const QStringList &arguments,
                                          const QStringList &extraEnvironment) const {
    auto p = prepare(host, program, arguments, extraEnvironment);
    p->start();
    return p;
}

bool NetHosts::setLinkUp(const QString &host, bool up) const {
    // Acts on the host's own end of the pair, so the bridge and the other hosts stay up.
    return runQuiet({ipTool(), "-n", namespaceOf(host), "link", "set", "eth0", up ? "up" : "down"}) == 0;
}

int NetHosts::exec(const QString &host, const QStringList &command) const {
    return runQuiet(QStringList{ipTool(), "netns", "exec", namespaceOf(host)} + command);
}

} // namespace qh::test
