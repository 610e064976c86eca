/*
 * Drives the login-item channel, the application channel and the menu installation through a
 * Messenger, with QuarnholdAppLifecycle on the native side. The login tests compare the channel's
 * answers with the desktop file on disk, which carries the state from one call to the next; they
 * share one path, so a test that needs a certain entry writes it first. Calls towards the
 * application are collected by a ChannelRecorder and arrive through the event loop, so the tests
 * wait for them. The menu tests first let the lifecycle edit an AppMenu and then realise it on a
 * window.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QShortcut>
#include <QStandardPaths>
#include <QWindow>
#include <gtest/gtest.h>

#include "channel_call.h"
#include "native/app_menu.h"
#include "native/autostart_entry.h"
#include "native/quarnhold_app_lifecycle.h"

using namespace qh;
using qh::test::Answer;
using qh::test::callChannel;
using qh::test::ChannelRecorder;

namespace {

// Looked up on each call, so it follows the configuration folder in force at that moment; with the
// default one this gives ~/.config/autostart/quarnhold.desktop.
QString autostartPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/quarnhold.desktop");
}

// Replaces the whole file. The folder is made first because QFile::open does not create it, and
// the text is on disk when the helper returns because f closes on leaving. ASSERT_TRUE needs a
// void function and ends only this helper, not the test that called it.
void writeText(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

Answer login(platform::channels::Messenger &m, const QString &method, const QVariant &args = {}) {
    return callChannel(m, QuarnholdAppLifecycle::LoginChannelName, method, args);
}

} // namespace

// The program path has a space in it on purpose: the Exec line is right only if the path was
// quoted on its way into the file.
TEST(LaunchAtStartup, EnablingWritesTheAutostartEntryAndDisablingRemovesIt) {
    platform::channels::Messenger messenger;
    QuarnholdAppLifecycle lifecycle(messenger, AutostartEntry(autostartPath(), "/opt/Quar nhold/bin/quarnhold"));
    EXPECT_EQ(login(messenger, "launchAtStartupIsEnabled").value, QVariant(false));

    // A successful change answers with a null value, so success shows in the kind, and the new
    // state has to be asked for with a call of its own.
    const Answer on = login(messenger, "launchAtStartupSetEnabled", QVariantMap{{"setEnabledValue", true}});
    EXPECT_EQ(on.kind, Answer::Value);
    EXPECT_FALSE(on.value.isValid());
    QFile file(autostartPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The newlines on both sides pin the text to one whole line, so a missing quote or anything
    // after the path fails the match.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Quar nhold/bin/quarnhold\"\n"));
    EXPECT_EQ(login(messenger, "launchAtStartupIsEnabled").value, QVariant(true));

    // Disabling deletes the file; it does not leave an entry marked as hidden.
    EXPECT_EQ(login(messenger, "launchAtStartupSetEnabled", QVariantMap{{"setEnabledValue", false}}).kind, Answer::Value);
    EXPECT_FALSE(QFileInfo::exists(autostartPath()));
    EXPECT_EQ(login(messenger, "launchAtStartupIsEnabled").value, QVariant(false));
    // Disabling what is not there is no failure.
    EXPECT_EQ(login(messenger, "launchAtStartupSetEnabled", QVariantMap{{"setEnabledValue", false}}).kind, Answer::Value);
}

// Only a map whose setEnabledValue is the boolean true enables. QVariant::toBool would turn both
// "yes" and 1 into true, so the handler has to look at the type and not just convert.
TEST(LaunchAtStartup, AValueThatIsNotTrueDisables) {
    const QVariant cases[] = {QVariant(), QVariantMap{{"setEnabledValue", QStringLiteral("yes")}}, QVariantMap{},
                              QVariantList{true}, QVariantMap{{"setEnabledValue", 1}}};
    platform::channels::Messenger messenger;
    QuarnholdAppLifecycle lifecycle(messenger, AutostartEntry(autostartPath(), "/usr/bin/quarnhold"));
    for (const QVariant &args : cases) {
        // An invalid QVariant has no type name, hence the label of its own. The three maps share
        // one label.
        SCOPED_TRACE(args.typeName() ? args.typeName() : "null");
        // Written anew for each case: the first call removes the entry, and the later cases would
        // otherwise find nothing to remove and pass without showing anything.
        writeText(autostartPath(), "[Desktop Entry]\nType=Application\nExec=quarnhold\n");
        EXPECT_EQ(login(messenger, "launchAtStartupSetEnabled", args).kind, Answer::Value);
        EXPECT_FALSE(QFileInfo::exists(autostartPath()));
    }
}

// The file's existence is not enough for isEnabled, which also reads the Hidden key.
TEST(LaunchAtStartup, AHiddenEntryCountsAsDisabled) {
    const AutostartEntry entry(autostartPath(), "/usr/bin/quarnhold");
    writeText(autostartPath(), "[Desktop Entry]\nName=Quarnhold\nHidden=true\n");
    EXPECT_FALSE(entry.isEnabled());
    // Hidden counts only in the [Desktop Entry] group. Here that group says false and the action
    // group after it says true, and the entry is still enabled.
    writeText(autostartPath(), "[Desktop Entry]\nHidden=false\n[Desktop Action x]\nHidden=true\n");
    EXPECT_TRUE(entry.isEnabled());
    // Enabling replaces the hidden entry.
    writeText(autostartPath(), "[Desktop Entry]\nHidden=true\n");
    // setEnabled returns the error text, so an empty string means success.
    EXPECT_TRUE(entry.setEnabled(true).isEmpty());
    EXPECT_TRUE(entry.isEnabled());
}

TEST(LaunchAtStartup, AFailureIsTheLoginItemError) {
    platform::channels::Messenger messenger;
    // The autostart folder cannot be made: a file stands where it should be.
    const QString blocker = QDir::homePath() + "/blocked";
    writeText(blocker, "x");
    QuarnholdAppLifecycle lifecycle(messenger, AutostartEntry(blocker + "/autostart/quarnhold.desktop", "/usr/bin/q"));
    const Answer a = login(messenger, "launchAtStartupSetEnabled", QVariantMap{{"setEnabledValue", true}});
    EXPECT_EQ(a.kind, Answer::Error);
    EXPECT_EQ(a.code, "login_item");
    // The message has to name the path that failed, since the code is the same "login_item"
    // whatever the cause and details stay null.
    EXPECT_TRUE(a.message.contains(blocker)) << a.message.toStdString();
    EXPECT_FALSE(a.details.isValid());
    EXPECT_EQ(login(messenger, "somethingElse").kind, Answer::NotImplemented);
}

// Two layers of escaping meet here. A space or a quote puts the argument in quotes, where special
// characters get a backslash that is doubled again for the file. A percent sign would start a
// field code in Exec, so it is doubled, without quotes: /opt/100%/q becomes /opt/100%%/q. An empty
// argument becomes a pair of quotes, or it would vanish from the line.
TEST(LaunchAtStartup, ExecArgumentsAreQuotedAndEscaped) {
    const std::pair<QString, QString> cases[] = {
        {"/usr/bin/quarnhold", "/usr/bin/quarnhold"},
        {"/opt/my app/quarnhold", "\"/opt/my app/quarnhold\""},
        {"/opt/a$b/q", "\"/opt/a\\\\$b/q\""},        // \$ inside quotes, then \ doubled for the file
        {"/opt/100%/q", "/opt/100%%/q"},
        {"/opt/x\"y/q", "\"/opt/x\\\\\"y/q\""},
        {"", "\"\""},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(AutostartEntry::execArgument(in), out) << in.toStdString();
}

TEST(AppChannel, ReopenAndSettingsReachTheApplication) {
    platform::channels::Messenger messenger;
    ChannelRecorder app(messenger, QuarnholdAppLifecycle::ChannelName);
    QuarnholdAppLifecycle lifecycle(messenger, AutostartEntry(autostartPath(), "/usr/bin/q"));
    lifecycle.sendReopen(true);
    lifecycle.sendReopen(false, {"quarnhold://open/x"});
    lifecycle.openSettings();
    // The three calls are delivered by the event loop and not inside the send functions. Once all
    // are there, their order in the list is the order of sending.
    ASSERT_TRUE(qh::test::waitUntil([&] { return app.calls.size() == 3; }));
    EXPECT_EQ(app.calls[0].first, "reopen");
    // Compared as a whole map, so an "arguments" key with an empty list would fail: the key is
    // left out when there are none.
    EXPECT_EQ(app.calls[0].second, QVariant(QVariantMap{{"hasVisibleWindows", true}}));
    EXPECT_EQ(app.calls[1].second.toMap().value("hasVisibleWindows"), QVariant(false));
    EXPECT_EQ(app.calls[1].second.toMap().value("arguments"), QVariant(QVariantList{"quarnhold://open/x"}));
    EXPECT_EQ(app.calls[2].first, "openSettings");
    EXPECT_FALSE(app.calls[2].second.isValid());
}

TEST(AppMenuInstall, SettingsItemAndCloseWindow) {
    platform::channels::Messenger messenger;
    QuarnholdAppLifecycle lifecycle(messenger, AutostartEntry(autostartPath(), "/usr/bin/q"));
    using Item = AppMenu::Item;
    const auto item = [](const char *title, const char *key) {
        return Item{QString::fromUtf8(title), QString::fromLatin1(key), QByteArrayLiteral("x"), std::nullopt};
    };

    // The standard menu: "," becomes "Settings…", the windows menu gets "Close Window" first.
    AppMenu standard = AppMenu::standard();
    lifecycle.installMenuItems(standard);
    // Taken after installMenuItems on purpose, since inserting into the list could leave an
    // earlier reference dangling.
    const Item &settings = standard.menus[0].items[0];
    EXPECT_EQ(settings.title, QString::fromUtf8("Settings\u2026"));
    EXPECT_EQ(settings.action, "openSettings");
    ASSERT_TRUE(settings.target.has_value());
    EXPECT_EQ(settings.target->data(), &lifecycle);
    EXPECT_EQ(standard.menus[1].items[0].title, "Close Window");
    EXPECT_EQ(standard.menus[1].items[0].keyEquivalent, "w");
    EXPECT_EQ(standard.menus[1].items[0].action, "close");
    // No target is set, unlike for the settings item: "close" acts on the window the menu is
    // realised on, as the next test shows.
    EXPECT_FALSE(standard.menus[1].items[0].target.has_value());

    // A "w" item under any title means no "Close Window".
    AppMenu hasW;
    hasW.menus = {{"App", {item("About", "")}}, {"Window", {item("Shut", "w")}}};
    lifecycle.installMenuItems(hasW);
    EXPECT_EQ(hasW.menus[1].items.size(), 1);
    EXPECT_EQ(hasW.menus[0].items[0].title, "About");

    // The windows menu is used whatever its title; the title search is only the fallback.
    AppMenu windows;
    windows.menus = {{"App", {}}, {"Window", {}}, {"Fenster", {}}};
    // An index into menus: 2 picks "Fenster", and the menu titled "Window" at index 1 must stay
    // empty.
    windows.windowsMenu = 2;
    lifecycle.installMenuItems(windows);
    EXPECT_TRUE(windows.menus[1].items.isEmpty());
    ASSERT_EQ(windows.menus[2].items.size(), 1);

    // Without a windows menu or a "Window" title nothing is added.
    AppMenu none;
    // "Windows" is one letter off, so the fallback needs the exact title. The settings item is
    // found by its "," key and renamed from "Prefs" all the same.
    none.menus = {{"App", {item("Prefs", ",")}}, {"Windows", {}}};
    lifecycle.installMenuItems(none);
    EXPECT_TRUE(none.menus[1].items.isEmpty());
    EXPECT_EQ(none.menus[0].items[0].title, QString::fromUtf8("Settings\u2026"));
}

TEST(AppMenuInstall, RealisedShortcutsRunTheirActions) {
    platform::channels::Messenger messenger;
    ChannelRecorder app(messenger, QuarnholdAppLifecycle::ChannelName);
    QuarnholdAppLifecycle lifecycle(messenger, AutostartEntry(autostartPath(), "/usr/bin/q"));
    AppMenu menu = AppMenu::standard();
    lifecycle.installMenuItems(menu);
    QWindow window;
    window.show();
    // Must follow installMenuItems, because the shortcuts are made from the items the menu holds
    // at this point. They become children of the window, with Ctrl added to the item's key.
    menu.realize(&window);
    const auto shortcuts = window.findChildren<QShortcut *>();
    QShortcut *settings = nullptr;
    QShortcut *close = nullptr;
    for (QShortcut *s : shortcuts) {
        if (s->key() == QKeySequence("Ctrl+,")) settings = s;
        if (s->key() == QKeySequence("Ctrl+W")) close = s;
    }
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(close, nullptr);
    // Emitting the signal runs the action without a key press, so the window needs no keyboard
    // focus. The settings action crosses the channel and has to be waited for; closing takes
    // effect at once and is checked directly.
    emit settings->activated();
    ASSERT_TRUE(qh::test::waitUntil([&] { return app.calls.size() == 1; }));
    EXPECT_EQ(app.calls[0].first, "openSettings");
    emit close->activated();
    EXPECT_FALSE(window.isVisible());
}
