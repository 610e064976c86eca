// The window's chords through the real application: Ctrl+Q leaves from the welcome screen,
// and in the workspace Ctrl+, opens Settings, Ctrl+W folds the window away and Ctrl+Q quits.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "kit/core/desktop_window_service.h"
#include "platform/os/pickers.h"
#include "kit/tray/desktop_tray_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Drives the real window by keyboard, and also tests the watch that turns the app's QML errors
// into test failures. The two chord tests are halves of one walk, tied by this environment
// variable: when it is empty the workspace half runs, and at its end it starts a child process
// with the variable set to a new home folder. There the workspace half skips itself and the
// welcome half runs. The remaining tests need no running app: they feed small QML sources to an
// engine of their own, or sample lines to the error filter.
constexpr const char *kWelcomeHome = "QH_SHELL_WALK_WELCOME_HOME";

// Takes the chord as text, such as "Ctrl+K", and then runs the event loop for 30 ms so that the
// app can react before the caller looks.
void chord(QQuickWindow *window, const char *keys) {
    QTest::keySequence(window, QKeySequence(QString::fromLatin1(keys)));
    QTest::qWait(30);
}

// Both signs are required: a hidden window alone could just be folded away, and the flag alone
// could be set with the window still showing.
bool quitting(Walk &walk, QQuickWindow *window) {
    return walk.waitFor([&] { return DesktopTrayService::instance().isQuitting() && !window->isVisible(); }, 10s);
}

TEST(ShellWalk, TheWindowChordsOpenSettingsFoldTheWindowAndQuit) {
    if (!qEnvironmentVariableIsEmpty(kWelcomeHome)) GTEST_SKIP() << "the welcome half runs in its own process";
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    auto browser = std::make_unique<SignInBrowserStandIn>();
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser->page(), QStringLiteral("shell.walk@example.com"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(walk.wait("railItem_2", 40s));

    // The app's own file picker, as MCP "Import" opens it: a project's dot-file is listed.
    const QString project = TempHome::current()->path() + QStringLiteral("/project");
    QDir().mkpath(project);
    QFile config(project + QStringLiteral("/.mcp.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("{\"mcpServers\": {}}");
    config.close();
    platform::FilePickRequest request;
    request.title = QStringLiteral("Import");
    request.nameFilters = QStringList{QStringLiteral("MCP config (*.json)")};
    request.folder = project;
    // The name .mcp.json fits the *.json filter, but its leading dot makes it a hidden file, so
    // without this it would not be listed.
    request.showHidden = true;
    // The outer optional says whether the picker has answered, the inner one whether a file was
    // chosen. A cancelled picker would give a set outer and an empty inner. It is shared so that
    // the coroutine can still write to it if a failed assertion has already ended the test.
    auto picked = std::make_shared<std::optional<std::optional<QString>>>();
    // The coroutine runs as far as the picker's wait and then hands control back, which lets the
    // walk click in the picker it opened. Its inputs are parameters rather than captures:
    // parameters live in the coroutine's frame, while captures would die with this temporary
    // lambda.
    [](platform::FilePickRequest r, std::shared_ptr<std::optional<std::optional<QString>>> out) -> QCoro::Task<> {
        *out = co_await platform::Pickers::current().pickFile(std::move(r));
    }(std::move(request), picked);
    ASSERT_TRUE(walk.wait("filePickerEntry_.mcp.json")) << walk.screen().toStdString();
    walk.shot("s00-file-picker");
    walk.click("filePickerEntry_.mcp.json");
    walk.click("filePickerAccept");
    ASSERT_TRUE(walk.waitFor([&] { return picked->has_value(); }));
    // The first star goes through the shared pointer and the second through the outer optional,
    // leaving the chosen file to compare.
    EXPECT_EQ(**picked, std::optional<QString>(project + QStringLiteral("/.mcp.json")));

    // The palette finds the pages the rail has no row for by their names and common words, and
    // opens each, also from a page opened over the workspace; the title bar names a page opened
    // over the workspace (the scheduler is a section with no label of its own), and a page that
    // belongs to a section under that section, not the one it was opened from.
    struct PalettePage {
        // What is typed, the row expected in the palette, the object name of the page, and the
        // title bar's text. A null crumb or section means that part is not checked.
        const char *query, *row, *screen, *crumb;
        const char *section = nullptr;
    };
    // Nothing goes back between the rows, so order matters: Music Studio is opened from Recordings
    // and must show the section Music, not the Media Library left by the row before.
    for (const PalettePage &p : {PalettePage{"record", "Recordings", "recordingsScreen", "Recordings", "Media Library"},
                                 PalettePage{"music studio", "Music Studio", "musicStudioScreen", "Music Studio", "Music"},
                                 PalettePage{"scheduled posts", "Scheduler", "scheduledPostsScreen", nullptr},
                                 PalettePage{"video reviews", "Video Reviews", "videoReviewsScreen", "Video Reviews"},
                                 PalettePage{"post creator", "Post Creator", "journalPostCreatorScreen", "Post Creator"},
                                 PalettePage{"characters & scenes", "Characters & Scenes", "charactersScenariosLibraryView", "Characters", "Explore"}}) {
        SCOPED_TRACE(p.query);
        chord(app.window, "Ctrl+K");
        walk.type("paletteField", QString::fromLatin1(p.query));
        // Return acts on the palette's current results, so the expected row has to be showing
        // before the key is sent.
        ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(QString::fromLatin1(p.row)); })) << walk.screen().toStdString();
        walk.shot(QStringLiteral("s01-palette-") + QString::fromLatin1(p.query).replace(u' ', u'-'));
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.waitFor([&] { QQuickItem *s = walk.find(QString::fromLatin1(p.screen)); return s && s->isVisible(); }))
            << walk.screen().toStdString();
        if (p.crumb) EXPECT_TRUE(walk.waitFor([&] {
            const QQuickItem *crumb = walk.find("breadcrumbPage");
            return crumb && crumb->isVisible() && crumb->property("text").toString() == QString::fromLatin1(p.crumb);
        })) << "the title bar does not name " << p.crumb;
        // Read without a wait of its own: each row with a section also has a crumb, so the wait
        // above has come first.
        if (p.section) EXPECT_EQ(walk.find("breadcrumbLabel")->property("text").toString(), QString::fromLatin1(p.section));
        walk.shot(QStringLiteral("s02-page-") + QString::fromLatin1(p.query).replace(u' ', u'-'));
    }

    chord(app.window, "Ctrl+,");
    ASSERT_TRUE(walk.waitFor([&] { QQuickItem *view = walk.find("settingsView"); return view && view->isVisible(); }))
        << walk.screen().toStdString();
    walk.shot("s01-settings-by-chord");

    DesktopWindowService *window = DesktopWindowService::registered();
    ASSERT_TRUE(window);
    // Without this, a window that was already folded would pass the next wait with no help from
    // Ctrl+W.
    ASSERT_EQ(window->mode(), ZqWindowMode::normal);
    chord(app.window, "Ctrl+W");
    ASSERT_TRUE(walk.waitFor([&] { return window->mode() != ZqWindowMode::normal && !window->morphing(); }, 10s))
        << "Ctrl+W leaves the window as it was";
    EXPECT_FALSE(DesktopTrayService::instance().isQuitting()) << "closing the window is not quitting";
    // The window has to be showing again before Ctrl+Q, or the hidden half of the quitting check
    // would hold from the start.
    window->showFromAnywhere();
    ASSERT_TRUE(walk.waitFor([&] { return window->mode() == ZqWindowMode::normal && !window->morphing(); }, 10s));

    chord(app.window, "Ctrl+Q");
    EXPECT_TRUE(quitting(walk, app.window)) << "Ctrl+Q does not quit from the workspace";

    // The welcome screen, from a home folder of its own.
    QDir welcome(TempHome::current()->path() + QStringLiteral("/welcome-home"));
    ASSERT_TRUE(welcome.mkpath(QStringLiteral(".")));
    // This process has a signed-in person and an app that has quit, so the welcome screen is
    // reached in a new one. The variable carries the folder, and the full test name picks the half
    // to run.
    restartInChild(kWelcomeHome, welcome.path(), QStringLiteral("ShellWalk.CtrlQLeavesFromTheWelcomeScreen"));
}

TEST(ShellWalk, CtrlQLeavesFromTheWelcomeScreen) {
    const QString home = qEnvironmentVariable(kWelcomeHome);
    if (home.isEmpty()) GTEST_SKIP() << "started by TheWindowChordsOpenSettingsFoldTheWindowAndQuit";
    // Has to come before the app is made, so that it starts on the empty folder and shows the
    // intro pages and the welcome screen.
    useHome(home);
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    turnIntroPages(walk);
    ASSERT_TRUE(walk.wait("welcomeLoginScreen"));
    chord(app.window, "Ctrl+Q");
    EXPECT_TRUE(quitting(walk, app.window)) << "Ctrl+Q does not quit from the welcome screen";
}

// An engine that ran QML with `source`, watched as the walks watch the app's.
void runWatched(const QByteArray &source) {
    QQmlEngine engine;
    // Made before the source is loaded, so errors raised while the object is being created are
    // seen as well.
    QmlErrorWatch watch(engine);
    QQmlComponent component(&engine);
    // The address only gives the source a name for messages, which is how "Watched.qml:2" can be
    // expected below.
    component.setData(source, QUrl(QStringLiteral("qrc:/walk/Watched.qml")));
    const std::unique_ptr<QObject> made(component.create());
    QTest::qWait(50);
}

void brokenBinding() { runWatched("import QtQuick\nItem { width: missing.width }\n"); }
void nullRead() { runWatched("import QtQuick\nItem { property Item none: null; width: none.width }\n"); }
void badAssignment() { runWatched("import QtQuick\nItem { Component.onCompleted: width = \"wide\" }\n"); }
void bindingLoop() { runWatched("import QtQuick\nItem { width: height + 1; height: width + 1 }\n"); }
void cleanQml() { runWatched("import QtQuick\nItem { width: 10; height: width }\n"); }

TEST(ShellWalk, TheAppsQmlErrorsFailAWalkAndAreShown) {
    // The macro passes only if the call adds exactly one non-fatal failure containing this text,
    // so each source holds a single mistake.
    EXPECT_NONFATAL_FAILURE(brokenBinding(), "ReferenceError: missing is not defined");
    EXPECT_NONFATAL_FAILURE(nullRead(), "TypeError: Cannot read property 'width' of null");
    EXPECT_NONFATAL_FAILURE(badAssignment(), "Watched.qml:2");
    EXPECT_NONFATAL_FAILURE(bindingLoop(), "Binding loop detected");
    // Called bare, so any failure the watch raised over sound QML would fail this test.
    cleanQml();
}

TEST(ShellWalk, OnlyAMadeUpHostsImageIsLeftOutOfTheErrors) {
    // Neither the word "host" nor an image error is enough to leave a line out: the second case
    // has the first, the third has the other, and both still count. Only the image whose made-up
    // host was not found is dropped.
    const struct {
        const char *line;
        bool counts;
    } cases[] = {
        {"qrc:/Quarnhold/A.qml:83:13: QML QQuickImage: Host example.invalid not found", false},
        {"qrc:/Quarnhold/A.qml:9:5: TypeError: Cannot read property 'host' of null", true},
        {"qrc:/Quarnhold/A.qml:9:5: QML QQuickImage: Error transferring http://127.0.0.1:4/a.png - server replied: "
         "Internal Server Error",
         true},
        {"qrc:/Quarnhold/A.qml:9:5: Unable to assign [undefined] to QString", true},
    };
    for (const auto &c : cases) EXPECT_EQ(isAppQmlError(QString::fromLatin1(c.line)), c.counts) << c.line;
}

} // namespace
