/*
 * Checks how the time since the last user input is found and judged. Sources are asked in order
 * until one gives a sane number, which is cut to whole seconds and compared with a two-minute
 * limit. The app's own input is timed with a manual clock, and the X11 reader runs against a
 * private Xvfb server or is skipped where there is none.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <unistd.h>
#include <QStandardPaths>
#include <cmath>
#include <limits>

#include "platform/time/clock.h"
#include "run_task.h"
#include "services/device/channel/user_activity.h"
#include "services/device/channel/x_screen_saver_idle.h"

using namespace qh;
using namespace qh::test;

namespace {

using Source = std::function<std::optional<double>()>;
// Makes a source with a fixed answer. The counter is held by pointer, so it has to outlive the
// source.
Source answers(std::optional<double> seconds, int *asked = nullptr) {
    return [seconds, asked] {
        if (asked) ++*asked;
        return seconds;
    };
}

TEST(UserActivity, AsksTheSourcesInOrderUntilOneAnswers) {
    int x11 = 0, logind = 0, own = 0;
    EXPECT_EQ(UserActivity::idleSecondsFrom({answers(12.9, &x11), answers(0, &logind), answers(5, &own)}), 12);
    EXPECT_EQ(std::tie(x11, logind, own), std::make_tuple(1, 0, 0)) << "an answer ends the search";
    EXPECT_EQ(UserActivity::idleSecondsFrom({answers(std::nullopt), answers(300.2), answers(5)}), 300);
    EXPECT_EQ(UserActivity::idleSecondsFrom({answers(-1), answers(std::nullopt), answers(5)}), 5)
        << "a source giving nonsense counts as not answering";
    // Empty functions are passed over; calling one would throw std::bad_function_call.
    EXPECT_EQ(UserActivity::idleSecondsFrom({{}, {}, {}}), std::nullopt);
}

TEST(UserActivity, KeepsWholeSecondsOfSaneValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fractions are dropped, not rounded, so 59.5 gives 59. Infinity and NaN have to be sorted out
    // before the conversion, as turning them into an int is undefined.
    struct Case {
        std::optional<double> in;
        std::optional<int> out;
    } cases[] = {{0.0, 0}, {0.999, 0}, {59.5, 59}, {-0.5, std::nullopt}, {inf, std::nullopt}, {nan, std::nullopt}, {std::nullopt, std::nullopt}};
    for (const Case &c : cases) EXPECT_EQ(UserActivity::wholeSeconds(c.in), c.out) << (c.in ? *c.in : -999);
}

TEST(UserActivity, CountsAsActiveForTwoMinutes) {
    // The limit is inclusive, and an unknown idle time stays unknown instead of counting as active
    // or away.
    EXPECT_EQ(UserActivity::isActive(0), true);
    EXPECT_EQ(UserActivity::isActive(120), true);
    EXPECT_EQ(UserActivity::isActive(121), false);
    EXPECT_EQ(UserActivity::isActive(std::nullopt), std::nullopt);
}

TEST(UserActivity, TheAppsOwnInputResetsItsIdleTime) {
    platform::ScopedManualClock clock;
    UserActivity::watchOwnInput();
    // A bare QObject will do as the receiver, because the watch isn't tied to a particular window.
    QObject window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(UserActivity::wholeSeconds(UserActivity::ownInputIdleSeconds()), 30);
    QEvent other(QEvent::User);
    QCoreApplication::sendEvent(&window, &other);
    // 30 + 5 gives 35: the User event in between did not restart the count.
    clock->advance(std::chrono::seconds(5));
    EXPECT_EQ(UserActivity::wholeSeconds(UserActivity::ownInputIdleSeconds()), 35) << "only input counts";
    QCoreApplication::sendEvent(&window, &press);
    EXPECT_EQ(UserActivity::wholeSeconds(UserActivity::ownInputIdleSeconds()), 0);
}

TEST(UserActivity, AlwaysGivesANumberOnThisComputer) {
    // This asks the real machine, so only the presence and the sign of the number can be checked.
    const std::optional<int> idle = UserActivity::idleSeconds();
    ASSERT_TRUE(idle.has_value()) << "the loop scheduler never fires without one";
    EXPECT_GE(*idle, 0);
    EXPECT_TRUE(UserActivity::isActive().has_value());
}

// A display server of its own, when this machine has Xvfb.
class OwnXServer {
public:
    OwnXServer() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        _process.setProgram(xvfb);
        // With -displayfd the server picks a free display number itself and writes it to the pipe,
        // so it can't clash with one already running.
        _process.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // The child inherits both ends of the pipe but only writes, so it closes its copy of the
        // read end.
        _process.setChildProcessModifier([fd = fds[0]] { ::close(fd); });
        _process.start();
        ::close(fds[1]);
        // The parent's write end has to be closed before this loop. Otherwise a server that dies
        // early would leave read() waiting instead of giving end of file.
        QByteArray number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.isEmpty()) display = ':' + number;
    }
    ~OwnXServer() {
        _process.terminate();
        _process.waitForFinished(5000);
    }
    // A name such as ":5", or empty when no server came up, which makes the test skip.
    QByteArray display;

private:
    QProcess _process;
};

TEST(XScreenSaverIdle, ReadsTheIdleTimeOfAnX11Display) {
    OwnXServer server;
    if (server.display.isEmpty()) GTEST_SKIP() << "no Xvfb on this machine";
    std::optional<qint64> ms;
    {
        XScreenSaverIdle reader(server.display);
        ms = reader.idleMs();
        EXPECT_TRUE(reader.usable());
    }  // closed before its server goes
    ASSERT_TRUE(ms.has_value()) << "libXss is loaded at run time";
    EXPECT_GE(*ms, 0);
}

TEST(XScreenSaverIdle, GivesUpForGoodWithoutADisplay) {
    // No server is expected on this display. One failed attempt makes the reader unusable, and
    // asking again still gives nothing.
    XScreenSaverIdle reader("127.0.0.1:99.0");
    EXPECT_FALSE(reader.idleMs());
    EXPECT_FALSE(reader.usable());
    EXPECT_FALSE(reader.idleMs());
}

} // namespace
