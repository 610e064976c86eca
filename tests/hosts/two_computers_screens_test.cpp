// One person's two computers and the screen between them: B shows its X screen (an Xvfb of its
// own) and A watches it through the server's relay of the set-up and a direct WebRTC link,
// clicks and types into it, and the session ends from either side, pauses when idle and comes
// back with Reconnect; a short cut of B's network holds the session; B cut off for longer comes
// back on the device channel and is watched again.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "two_computers.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

// B's X screen: an Xvfb on a display number of its own, and what a person at B would see
// there, read with the X tools.
class BScreen {
public:
    // The display number Xvfb picks itself, so that tests running side by side, and other X
    // servers of the machine, never meet on one.
    QString display;

    bool start() {
        _xvfb = start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
        if (!_xvfb->waitForStarted(10000)) return false;
        for (int i = 0; i < 200 && !_xvfb->canReadLine() && _xvfb->state() == QProcess::Running; ++i)
            _xvfb->waitForReadyRead(100);
        const QByteArray number = _xvfb->readLine().trimmed();
        if (number.isEmpty()) return false;
        display = QStringLiteral(":") + QString::fromLatin1(number);
        for (int i = 0; i < 100; ++i) {
            if (run({"xdpyinfo"}).exitCode == 0) return true;
            QThread::msleep(100);
        }
        return false;
    }
    ~BScreen() {
        for (QProcess *p : {_keys.get(), _xvfb.get()}) {
            if (!p) continue;
            p->terminate();
            p->waitForFinished(3000);
        }
    }

    // Where B's pointer is.
    std::optional<QPoint> pointer() {
        const QString out = run({"xdotool", "getmouselocation", "--shell"}).out;
        const QRegularExpressionMatch x = QRegularExpression("X=(\\d+)").match(out), y = QRegularExpression("Y=(\\d+)").match(out);
        if (!x.hasMatch() || !y.hasMatch()) return std::nullopt;
        return QPoint(x.captured(1).toInt(), y.captured(1).toInt());
    }

    // A program over the whole of B's screen that writes down the keys it is given.
    bool openTypingProgram() {
        _keys = start("stdbuf", {"-oL", "xev", "-display", display, "-geometry", "1280x720+0+0", "-event", "keyboard"});
        if (!_keys->waitForStarted(5000)) return false;
        // No window manager gives it the keyboard on a click: it takes it, as the program the
        // person works in. Once it is mapped: xev names its window first, and the focus of a
        // window not yet shown is refused.
        return run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Event Tester", "windowfocus", "--sync"}).exitCode == 0;
    }
    // Puts B's pointer somewhere, as the person there last left it.
    bool movePointer(QPoint to) {
        return run({"xdotool", "mousemove", QString::number(to.x()), QString::number(to.y())}).exitCode == 0;
    }

    // What was typed into it so far. The test waits with its thread asleep, so xev's pipe is
    // read here: otherwise keys that did arrive stay in the pipe, unseen.
    QString typed() {
        if (!_keys) return {};
        while (_keys->waitForReadyRead(0)) {}
        _keyLog += QString::fromUtf8(_keys->readAllStandardOutput());
        QString text;
        bool press = false;
        for (const QString &line : _keyLog.split('\n')) {
            if (line.startsWith("KeyPress")) press = true;
            else if (line.startsWith("KeyRelease")) press = false;
            const QRegularExpressionMatch m = QRegularExpression("XLookupString gives 1 bytes: \\(\\w+\\) \"(.)\"").match(line);
            if (press && m.hasMatch()) text += m.captured(1);
        }
        return text;
    }

private:
    struct Ran {
        int exitCode;
        QString out;
    };
    std::unique_ptr<QProcess> start(const QString &program, const QStringList &args) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p->setProcessEnvironment(env);
        p->start(program, args);
        return p;
    }
    Ran run(const QStringList &command) {
        auto p = start(command.first(), command.mid(1));
        // One still running is no answer (its exit code would read 0).
        if (!p->waitForFinished(5000)) return {-1, {}};
        return {p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1, QString::fromUtf8(p->readAllStandardOutput())};
    }
    std::unique_ptr<QProcess> _xvfb, _keys;
    QString _keyLog;
};


QString joined(const std::vector<QStringList> &items) {
    QStringList rows;
    for (const QStringList &item : items) rows << item.join(" | ");
    return rows.join("\n");
}

class TwoComputersScreens : public TwoComputers {
protected:
    void SetUp() override {
        if (GetParam() == TwoComputersWiring::Namespaces && NetHosts::unavailable())
            GTEST_SKIP() << "no network namespaces here";
        // B's window is on a real X screen; a process in B's namespace reaches the display by
        // its socket file.
        ASSERT_TRUE(screen.start()) << "Xvfb did not start";
        peerOptions["b"] = {"--display", screen.display};
        TwoComputers::SetUp();
    }

    // A's device list, and in it B's row: its Watch opens B's screen.
    void watchB() {
        ASSERT_TRUE(a.clickIn("titleBarPresence", "presencePill"));
        ASSERT_TRUE(a.wait("rosterHeader"));
        ASSERT_TRUE(a.clickInRow("rosterDevice", computerName("b"), "rosterDeviceWatch"))
            << joined(a.texts("rosterDevice")).toStdString();
        ASSERT_TRUE(a.wait("cloudScreenPage"));
    }

    BScreen screen;
};

TEST_P(TwoComputersScreens, AWatchesAndWorksOnBsScreenAndEitherEndsIt) {
    enterBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(screen.openTypingProgram());

    // Live on A, with the picture's size from B; B's banner says it is operated remotely.
    watchB();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a.waitText("Live  ·  1280×720", 60s)) << a.errors().toStdString();
    ASSERT_TRUE(b.wait("remoteSessionText"));
    EXPECT_TRUE(b.shows("This computer is being operated remotely"));
    a.shot("live");
    b.shot("banner");

    // A click in the middle of the picture puts B's pointer in the middle of B's screen, and
    // what is typed on A is typed into the program there. The pointer starts in a corner: X
    // itself starts it in the middle.
    ASSERT_TRUE(screen.movePointer(QPoint(20, 20)));
    ASSERT_TRUE(a.click("cloudScreenPointer"));
    std::optional<QPoint> at;
    for (int i = 0; i < 100; ++i) {
        at = screen.pointer();
        if (at && std::abs(at->x() - 640) <= 3 && std::abs(at->y() - 360) <= 3) break;
        QThread::msleep(100);
    }
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->x(), 640, 3);
    EXPECT_NEAR(at->y(), 360, 3);
    ASSERT_TRUE(a.keys("hello b"));
    for (int i = 0; i < 100 && screen.typed() != QLatin1String("hello b"); ++i) QThread::msleep(100);
    EXPECT_EQ(screen.typed(), "hello b");

    // B ends it: A says so and offers Reconnect, which opens it again.
    ASSERT_TRUE(b.click("remoteSessionStop"));
    EXPECT_TRUE(b.waitGone("remoteSessionText"));
    ASSERT_TRUE(a.waitText("The session was ended on " + computerName("b")));
    ASSERT_TRUE(a.click("cloudScreenReconnect"));
    ASSERT_TRUE(a.waitText("Live  ·  ", 60s));
    ASSERT_TRUE(b.wait("remoteSessionText"));

    // Twenty minutes with nothing sent to B: A pauses it and B's share ends.
    ASSERT_TRUE(a.ahead(std::chrono::minutes(21)));
    ASSERT_TRUE(a.waitText("Paused to save data. Reconnect when you need it."));
    EXPECT_TRUE(b.waitGone("remoteSessionText"));
    a.shot("paused");
    ASSERT_TRUE(a.click("cloudScreenReconnect"));
    ASSERT_TRUE(a.waitText("Live  ·  ", 60s));
    ASSERT_TRUE(b.wait("remoteSessionText"));

    // A ends it by closing the page.
    ASSERT_TRUE(a.click("cloudScreenClose"));
    EXPECT_TRUE(a.waitGone("cloudScreenPage"));
    EXPECT_TRUE(b.waitGone("remoteSessionText"));
}

// B cut off the network notices the silence on its device channel, goes offline, and once its
// network is back connects again through the server, where A reaches it at once.
TEST_P(TwoComputersScreens, BCutOffComesBackOnItsChannelAndIsWatchedAgain) {
    enterBoth();
    if (HasFatalFailure()) return;
    // B's own word on its channel: its device list's label, "Offline" or "Connecting…" without one.
    const auto connected = [&] {
        const std::vector<QStringList> labels = b.texts("presenceLabel");
        const QString label = labels.empty() || labels.front().isEmpty() ? QString() : labels.front().front();
        return !label.isEmpty() && label != QLatin1String("Offline") && label != QStringLiteral("Connecting…");
    };
    ASSERT_TRUE(connected()) << joined(b.texts("presenceLabel")).toStdString();
    ASSERT_TRUE(hosts->setLinkUp("b", false));
    // Its pings go unanswered: the channel is given up within the pong limit of the first one
    // (real time), or at the next ping at the latest.
    for (int i = 0; i < 4 && connected(); ++i) ASSERT_TRUE(b.ahead(21s));
    EXPECT_FALSE(connected());
    ASSERT_TRUE(hosts->setLinkUp("b", true));
    // Its retries back off up to 30 s; the clock moves through them a second at a time, so
    // that an attempt on its way has the real time to open before its own 30-s limit passes.
    for (int i = 0; i < 120 && !connected(); ++i) {
        ASSERT_TRUE(b.ahead(1s));
        QThread::msleep(300);
    }
    ASSERT_TRUE(connected()) << joined(b.texts("presenceLabel")).toStdString() << "\n" << b.errors().toStdString();

    // A reaches B again through the server, on the channel B came back on.
    watchB();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(a.waitText("Live  ·  ", 30s)) << joined(a.texts("cloudScreenStatus")).toStdString();
    EXPECT_TRUE(b.wait("remoteSessionText"));
}

// A short cut of B's network while it is watched: the session holds on, and once the network is
// back the picture flows again by itself, with B still sharing the same session.
TEST_P(TwoComputersScreens, AShortCutHoldsTheSessionAndThePictureFlowsAgain) {
    enterBoth();
    if (HasFatalFailure()) return;
    watchB();
    if (HasFatalFailure()) return;
    const auto status = [&] {
        const std::vector<QStringList> items = a.texts("cloudScreenStatus");
        return items.empty() ? QString() : items.front().join(u' ');
    };
    // The pictures of B's screen A has painted so far. B's banner counts the seconds, so new
    // ones keep coming while the picture flows, however many a second the machine manages.
    const auto painted = [&] {
        return a.call({{"op", "property"}, {"name", "cloudScreenFrames"}, {"property", "framesShown"}}).value("value", qint64(-1));
    };
    const auto flows = [&]() -> ::testing::AssertionResult {
        const qint64 from = painted();
        qint64 now = from;
        for (int i = 0; i < 300 && now < from + 10; ++i) {
            QThread::msleep(100);
            now = painted();
        }
        if (from >= 0 && now >= from + 10) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "painted " << from << ", then " << now << "; " << status().toStdString();
    };
    ASSERT_TRUE(a.waitText("Live  ·  ", 60s));
    ASSERT_TRUE(flows());
    ASSERT_TRUE(b.wait("remoteSessionText"));

    ASSERT_TRUE(hosts->setLinkUp("b", false));
    QThread::sleep(10);
    ASSERT_TRUE(hosts->setLinkUp("b", true));
    EXPECT_TRUE(flows()) << "the picture did not flow again";
    EXPECT_TRUE(status().startsWith(QStringLiteral("Live"))) << status().toStdString();
    // B's banner still counts the session that began before the cut.
    ASSERT_TRUE(b.wait("remoteSessionText"));
    const std::vector<QStringList> banner = b.texts("remoteSessionText");
    const QString text = banner.empty() ? QString() : banner.front().join(u' ');
    const QRegularExpressionMatch elapsed = QRegularExpression(QStringLiteral("(\\d+):(\\d\\d)<")).match(text);
    ASSERT_TRUE(elapsed.hasMatch()) << text.toStdString();
    EXPECT_GE(elapsed.captured(1).toInt() * 60 + elapsed.captured(2).toInt(), 10) << text.toStdString();
}

// Only computers of their own tell each other apart (one host name each), so only namespaces.
INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersScreens, ::testing::Values(TwoComputersWiring::Namespaces),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
