/*
 * Checks the permission channel against a fake system whose answers are plain flags, so that each
 * call can be tied to what the backend was asked. The handler and the test share one backend
 * object, and a flag changed between two calls shows in the next answer. The probe for full disk
 * access is tested apart from the channel, with real files in the home folder. On this platform
 * the main window sets up no permission handler at all, which the first test pins down.
 */
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "channel_call.h"
#include "native/main_window.h"
#include "native/quarnhold_mac_permissions.h"

using namespace qh;
using qh::test::Answer;
using qh::test::callChannel;

namespace {

class FakePermissions : public PermissionBackend {
public:
    bool trusted = false;
    bool capture = false;
    // Left empty by these tests, and status then reports fullDiskAccess as false.
    QStringList databases;
    QList<QUrl> opened;
    int accessibilityPrompts = 0;
    bool openResult = true;

    bool isAccessibilityTrusted() override { return trusted; }
    // Counts a prompt only while access is missing, so the counter tells how often the user would
    // have been asked.
    bool requestAccessibility() override {
        if (!trusted) ++accessibilityPrompts;
        return trusted;
    }
    bool preflightScreenCapture() override { return capture; }
    bool requestScreenCapture() override { return capture; }
    // The URL is recorded before the result is given, so a refused opening is in the list too.
    bool openUrl(const QUrl &url) override {
        opened.append(url);
        return openResult;
    }
    QStringList privacyDatabases() override { return databases; }
};

// The folder must exist already. A failed ASSERT_TRUE leaves only this helper, and the calling
// test goes on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(MacPermissions, NoHandlerOnThisPlatform) {
    platform::channels::Messenger messenger;
    MainWindow window(messenger, MainWindow::Options{QDBusConnection(QString()), AutostartEntry("/nonexistent", "q"),
                                                     nullptr, QDir::homePath() + "/art"});
    EXPECT_EQ(window.macPermissions(), nullptr);
    // MissingPlugin means that nobody listens on the channel; a handler that does not know the
    // method gives NotImplemented, as in the next test.
    EXPECT_EQ(callChannel(messenger, QuarnholdMacPermissions::ChannelName, "status").kind, Answer::MissingPlugin);
}

TEST(MacPermissions, StatusRequestsAndPanes) {
    platform::channels::Messenger messenger;
    auto backend = std::make_shared<FakePermissions>();
    auto handler = std::make_unique<QuarnholdMacPermissions>(backend, messenger);
    const auto call = [&](const QString &method, const QVariant &args = {}) {
        return callChannel(messenger, QuarnholdMacPermissions::ChannelName, method, args);
    };

    EXPECT_EQ(call("status").value, QVariant(QVariantMap{
                                        {"accessibility", false}, {"screenRecording", false}, {"fullDiskAccess", false}}));
    EXPECT_EQ(call("requestAccessibility").value, QVariant(false));
    EXPECT_EQ(backend->accessibilityPrompts, 1);
    // With access granted the same request answers true and shows no prompt, so the counter stays
    // at 1.
    backend->trusted = true;
    EXPECT_EQ(call("requestAccessibility").value, QVariant(true));
    EXPECT_EQ(backend->accessibilityPrompts, 1);

    // What is not a known pane name falls back to the accessibility pane: no arguments, a number,
    // or the wrong case. "Microphone" gives Privacy_Accessibility, while "microphone" gives
    // Privacy_Microphone.
    const std::pair<QVariant, QString> panes[] = {
        {QVariant(), "Privacy_Accessibility"},
        {QVariantMap{{"pane", "Microphone"}}, "Privacy_Accessibility"},
        {QVariantMap{{"pane", 5}}, "Privacy_Accessibility"},
        {QVariantMap{{"pane", "screen-recording"}}, "Privacy_ScreenCapture"},
        {QVariantMap{{"pane", "full-disk"}}, "Privacy_AllFiles"},
        {QVariantMap{{"pane", "microphone"}}, "Privacy_Microphone"},
        {QVariantMap{{"pane", "speech"}}, "Privacy_SpeechRecognition"},
        {QVariantMap{{"pane", "automation"}}, "Privacy_Automation"},
    };
    for (const auto &[args, anchor] : panes) {
        EXPECT_EQ(call("openSettings", args).value, QVariant(true));
        EXPECT_EQ(backend->opened.last().toString(),
                  "x-apple.systempreferences:com.apple.preference.security?" + anchor);
    }
    backend->openResult = false;
    EXPECT_EQ(call("openSettings").value, QVariant(false));
    EXPECT_EQ(call("other").kind, Answer::NotImplemented);
    // The handler needs only the backend.
    handler.reset();
    // The channel's callback outlives the handler object, so it must not reach back into it. The
    // answer is a real false from the backend, not null.
    EXPECT_EQ(call("requestScreenRecording").value, QVariant(false));
}

// The paths are tried in order and the first one that yields a byte decides. A missing file and an
// empty one both count as unreadable and pass the question on, so {empty, system} turns true once
// system holds "S".
TEST(MacPermissions, FullDiskAccessProbeReadsTheFirstReadableByte) {
    const QString home = QDir::homePath();
    const QString user = home + "/user.db", system = home + "/system.db", empty = home + "/empty.db";
    writeFile(empty, "");
    EXPECT_FALSE(QuarnholdMacPermissions::probeFullDiskAccess({user, system}));
    EXPECT_FALSE(QuarnholdMacPermissions::probeFullDiskAccess({empty, system}));
    writeFile(system, "S");
    EXPECT_TRUE(QuarnholdMacPermissions::probeFullDiskAccess({empty, system}));
    EXPECT_TRUE(QuarnholdMacPermissions::probeFullDiskAccess({home, system}));  // a folder reads nothing
    EXPECT_EQ(QuarnholdMacPermissions::standardPrivacyDatabases("/home/p"),
              QStringList({"/home/p/Library/Application Support/com.apple.TCC/TCC.db",
                           "/Library/Application Support/com.apple.TCC/TCC.db"}));
}
