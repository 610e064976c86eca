/*
 * Starts a throwaway X server, registers shortcuts on it and sends real key presses with xdotool,
 * so the desktop's own display and its shortcuts stay out of the test. The server's display name
 * ties the parts together: PrivateX learns it at start, GlobalHotKeys is built with it and press()
 * hands it to xdotool. Without Xvfb or xdotool the key press test is skipped, while the test of an
 * absent display needs neither.
 */
#include <gtest/gtest.h>
#include <QProcess>
#include <QStandardPaths>

#include "platform/os/global_hot_keys.h"
#include "run_task.h"

using namespace qh;
using platform::os::GlobalHotKeys;

namespace {

// A private X server for the test, on a display number it picks itself.
class PrivateX {
public:
    // With -displayfd 1 the server writes the number it picked to its standard output once it is
    // ready, so "99\n" becomes ":99". On any failure display stays empty, which the test takes as
    // its cue to skip.
    PrivateX() {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty()) return;
        _server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        if (!_server.waitForStarted(10'000)) return;
        // Also ends when the server exits, so a failed start does not use up the whole 20 seconds.
        test::waitUntil([&] { return _server.canReadLine() || _server.state() != QProcess::Running; }, std::chrono::seconds(20));
        const QByteArray number = _server.readLine().trimmed();
        if (!number.isEmpty()) display = ":" + number;
    }
    ~PrivateX() {
        _server.terminate();
        _server.waitForFinished(5'000);
    }
    // xdotool types the keys on this display; true when it ran.
    bool press(const QString &keys) const {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(display));
        tool.setProcessEnvironment(env);
        tool.start("xdotool", {"key", keys});
        return tool.waitForFinished(10'000) && tool.exitCode() == 0;
    }
    QByteArray display;

private:
    QProcess _server;
};

} // namespace

TEST(GlobalHotKeys, FiresOnThePressFromAnyWindowAndRefusesATakenKey) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    // Declared before the GlobalHotKeys objects, hence destroyed after them: the server outlives
    // its users.
    PrivateX x;
    if (x.display.isEmpty()) GTEST_SKIP() << "no X server could be started";

    GlobalHotKeys keys(x.display);
    int summoned = 0;
    int talked = 0;
    ASSERT_EQ(keys.registerKey("summon", 'a', GlobalHotKeys::Control | GlobalHotKeys::Shift, [&] { ++summoned; }), "");
    ASSERT_EQ(keys.registerKey("talk", 'm', GlobalHotKeys::Control | GlobalHotKeys::Shift, [&] { ++talked; }), "");

    ASSERT_TRUE(x.press("ctrl+shift+a"));
    // xdotool may exit before the callback has run, so the count is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return summoned == 1; }));
    ASSERT_TRUE(x.press("ctrl+shift+m"));
    ASSERT_TRUE(test::waitUntil([&] { return talked == 1; }));
    EXPECT_EQ(summoned, 1) << "one press, one call; the release does nothing";

    // A second object on the same display plays the other program.
    GlobalHotKeys other(x.display);
    EXPECT_EQ(other.registerKey("summon", 'a', GlobalHotKeys::Control | GlobalHotKeys::Shift, [] {}),
              "another program already uses this key");
    keys.unregisterKey("summon");
    EXPECT_EQ(other.registerKey("summon", 'a', GlobalHotKeys::Control | GlobalHotKeys::Shift, [] {}), "")
        << "free again once let go";
}

TEST(GlobalHotKeys, NoDisplayMeansNotAvailable) {
    GlobalHotKeys keys(":987");
    EXPECT_EQ(keys.registerKey("summon", 'a', GlobalHotKeys::Control, [] {}), GlobalHotKeys::Unavailable);
    // A refused registration leaves no entry behind.
    EXPECT_EQ(keys.count(), 0);
}
