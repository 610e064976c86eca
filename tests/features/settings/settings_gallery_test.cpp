#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include "desktop/shell/shell_controller.h"
#include "gallery.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

class SettingsGallery : public SignedInCloudTest {};

TEST_F(SettingsGallery, TheSettingsPageAndTheAccountPageWithItsStorage) {
    authAdmin.createEmailUser("ann@example.com", "secret-pass");
    runTask(project.auth().signInWithEmailAndPassword("ann@example.com", "secret-pass"));
    settle();
    server.on("GET", "/api/v2/storage/usage")
        .reply(200, R"({"success":true,"usage":{"billed_bytes":734003200,"quota_bytes":5368709120,"available_bytes":4634705920,
            "trashed_bytes":0,"over_quota":false,"soft_limit_reached":false,"message":"",
            "by_category":{"video":524288000,"image":157286400,"audio":41943040,"document":10485760}}})");

    auto &shell = DesktopShellController::ensureRegistered();
    shell.go(ZqDest::settings);
    renderGalleryBoth(testQmlPage("desktop/shell", "ShellGallery.qml"), "settings-page", {}, [&](QmlHarness &h) {
        h.waitForFrames(3);
        ASSERT_TRUE(h.find<QQuickItem>("settingsView"));
        for (const char *row : {"settingsMyAccount", "settingsConnections", "settingsAppearance", "settingsTheme", "settingsLogout"})
            EXPECT_TRUE(h.find<QQuickItem>(row)) << row;
        EXPECT_TRUE(h.find<QQuickItem>("brightnessChip_system"));
    });
    renderGalleryBoth(testQmlPage("features/settings", "AccountGallery.qml"), "account-page", {}, [&](QmlHarness &h) {
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("storageContent")->isVisible(); }));
        h.waitForFrames(3);
        EXPECT_EQ(h.find<QQuickItem>("loginValue_1")->property("text").toString(), "ann@example.com");
        EXPECT_EQ(h.find<QQuickItem>("storageUsed")->property("text").toString(), "700.0 MB");
    });
}

} // namespace
