#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace qh::test {

// Computers of their own on this one: a network namespace per host, each with one veth link
// into a bridge, addresses on a private /24, nothing else reachable but the test itself, which
// has an address of its own on the bridge (testAddress()) for the fakes it serves the hosts.
// Needs root (CI runs as root); unavailable() says why not, so a test can skip with the reason.
// Everything made is removed with the object, and what a killed test left behind is removed by
// the next one. Tests running at once each take a /24 of their own.
class NetHosts {
public:
    // Hosts are numbered from 1 in the order named ("server", "a", "b" -> .1, .2, .3).
    explicit NetHosts(const QStringList &hosts);
    ~NetHosts();
    NetHosts(const NetHosts &) = delete;
    NetHosts &operator=(const NetHosts &) = delete;

    // Why namespaces cannot be made here; nullopt when they can.
    static std::optional<QString> unavailable();

    bool ok() const { return _error.isEmpty(); }
    const QString &error() const { return _error; }

    QString address(const QString &host) const;
    // The test's own address on the bridge (the root namespace): what a host dials to reach a
    // server of the test bound to it.
    QString testAddress() const;
    QString namespaceOf(const QString &host) const;

    // A process to start inside a host's namespace (ip netns exec) under the host's own name
    // (its host name is the name given here), with the caller's environment; set its channels,
    // then start() it.
    std::unique_ptr<QProcess> prepare(const QString &host, const QString &program, const QStringList &arguments,
                                      const QStringList &extraEnvironment = {}) const;
    // The same, started.
    std::unique_ptr<QProcess> start(const QString &host, const QString &program, const QStringList &arguments,
                                    const QStringList &extraEnvironment = {}) const;
    // Cuts a host off the network and brings it back (its link goes down and up).
    bool setLinkUp(const QString &host, bool up) const;
    // Runs a command in a host's namespace and gives its exit code.
    int exec(const QString &host, const QStringList &command) const;

private:
    bool run(const QStringList &command, QString *output = nullptr);
    static void removeLeftovers();

    QString _tag;
    QString _bridge;
    QStringList _hosts;
    QString _error;
    int _subnet = 0;
    std::vector<QString> _links;
};

} // namespace qh::test
