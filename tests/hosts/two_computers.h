#pragma once
// Two of one person's computers, each the whole application with its window (offscreen) in a
// process of its own, signed in to one quarnhold-server: in network namespaces of their own when
// this machine can make them (as root), else over loopback. A test drives both as a person
// would, through the app_peer line protocol.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <memory>

#include "claimed_port.h"
#include "net_hosts.h"
#include "peer_process.h"

namespace qh::test {

class ConfiguredModelEndpoint;

enum class TwoComputersWiring { Namespaces, Loopback };

std::string twoComputersWiringName(const ::testing::TestParamInfo<TwoComputersWiring> &info);

// One computer: an app_peer process and its commands. Each check answers with the peer's
// error and what its screen showed when it fails.
class AppPeer {
public:
    AppPeer() = default;
    explicit AppPeer(QString name) : _name(std::move(name)) {}
    ~AppPeer();

    void attach(std::unique_ptr<QProcess> process);
    // Ends the process (its input closed, as when the test goes) and forgets it.
    void stop();
    bool running() const;
    ::testing::AssertionResult ready();

    // The sign-in of a person: a new account (create) or the one made on another computer.
    // last()["onboarded"] says whether onboarding was on the way.
    ::testing::AssertionResult enter(const QString &email, const QString &password, bool create,
                                     const QString &avatar = QStringLiteral("Nova"));
    ::testing::AssertionResult click(const QString &name);
    // Only if it shows within `within`: a button that may already have gone.
    ::testing::AssertionResult click(const QString &name, std::chrono::milliseconds within);
    ::testing::AssertionResult clickText(const QString &text);
    ::testing::AssertionResult type(const QString &name, const QString &text);
    // "Return", "Escape", "Ctrl+Q", …
    ::testing::AssertionResult key(const QString &key);
    ::testing::AssertionResult wait(const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(20));
    ::testing::AssertionResult waitGone(const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(20));
    ::testing::AssertionResult waitText(const QString &text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // A click on the `index`th shown item named `name` (from 0, in the screen's order).
    ::testing::AssertionResult clickAt(const QString &name, int index);
    // A click on the first shown `name` inside the first shown `under`.
    ::testing::AssertionResult clickIn(const QString &under, const QString &name);
    // The same inside the first shown `under` holding a text that reads `saying` (a list's row).
    ::testing::AssertionResult clickInRow(const QString &under, const QString &saying, const QString &name);
    // Types `text` on the keyboard into whatever has the focus.
    ::testing::AssertionResult keys(const QString &text);
    ::testing::AssertionResult waitTextGone(const QString &text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool shows(const QString &text);
    // What each shown item named `name` says, item by item (the rows of a list).
    std::vector<QStringList> texts(const QString &name);
    QString screen();
    QString route();
    // Into QH_WALK_SHOTS/two-computers-<name>.
    ::testing::AssertionResult shot(const QString &name);
    // Moves the app's clock ahead: its timers (a heartbeat, a retry) fire without real waiting.
    ::testing::AssertionResult ahead(std::chrono::milliseconds by);
    // Quits as a person quits (Ctrl+Q) and waits for the process to end.
    ::testing::AssertionResult quit();
    // Ends the app as a crash or kill -9 does: SIGKILL to its process and every process under
    // it, nothing saved on the way.
    ::testing::AssertionResult crash();

    // Any command; the answer line, or {"ok":false,"error":…} when none came in time.
    Json call(Json command, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The answer of the last command.
    const Json &last() const { return _last; }
    const QString &name() const { return _name; }
    // What the app printed on stderr so far (for a failure's message).
    QString errors() const;

private:
    ::testing::AssertionResult checked(Json command, std::chrono::milliseconds limit = std::chrono::seconds(60));

    QString _name;
    Json _last;
    std::unique_ptr<PeerProcess> _process;
    QProcess *_raw = nullptr;
};

class TwoComputers : public ::testing::TestWithParam<TwoComputersWiring> {
protected:
    static constexpr const char *Email = "ada@example.org";
    static constexpr const char *Password = "correct horse battery 42";

    TwoComputers();
    ~TwoComputers() override;
    void SetUp() override;
    void TearDown() override;

    QString origin() const;
    // Signs the one person in on A (a new account, onboarded) and then on B (the same account).
    void enterBoth();
    // Starts a computer's app again over its home folder (after it quit).
    void restart(AppPeer &peer);
    // Packets between A and the server go nowhere, each way, without a word (a blackhole route on
    // both hosts), as a cable pulled; undone at TearDown if the test did not. Namespaces only.
    bool cut(bool on);
    // The server goes away (its process ends) and comes back over the same data, same address.
    void serverDown();
    void serverUp();
    // The server's --data folder (its store under "cloud"), to be read once the server is down.
    QString serverDataFolder() const { return _root.filePath(QStringLiteral("server")); }
    // The computer's home folder: a test may put the person's files there before SetUp starts it.
    QString homeOf(const QString &peer) const;
    // The name a computer's app gives itself (its host's name).
    QString computerName(const QString &peer) const;
    // A row of the computer's notification history whose words hold `text`: its item's name and
    // words, or none, with the rows that were there. The page reads the history when it is
    // shown, so it is opened again until the row is there.
    struct HistoryRow {
        QString name, words;
        QStringList seen;
    };
    HistoryRow historyRow(AppPeer &peer, const QString &text);
    // The lines of the computer's log that hold any of `marks` (for a failure's message).
    static QString logLines(const AppPeer &peer, const QStringList &marks);

    AppPeer a{QStringLiteral("a")}, b{QStringLiteral("b")};
    // More app_peer options for a computer ("--display", ":80"), set before SetUp starts it.
    std::map<QString, QStringList> peerOptions;
    // More environment for a computer's processes (a library preloaded), set before SetUp.
    std::map<QString, std::map<QString, QString>> peerEnvironment;
    std::unique_ptr<NetHosts> hosts;
    std::unique_ptr<ConfiguredModelEndpoint> model;

private:
    void startServer();
    void stopServer();
    bool serverAnswers();
    void start(AppPeer &peer);

    bool _cut = false;
    ClaimedPort _claimed;
    QTemporaryDir _root;
    QString _serverHost, _scheme;
    int _port = 0;
    std::unique_ptr<QProcess> _server;
};

} // namespace qh::test
