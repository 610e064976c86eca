/*
 * Checks the publish dialog on screen, in two ways. One test loads its QML in a harness, toggles
 * platforms on the C++ object and watches items found by object name follow. The other opens the
 * dialog through show(), which adds a row to the navigator's shared modal list and returns a task,
 * and closing that row decides what the task gives. That test needs the modal list to be empty
 * when it starts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include "common/app_fonts.h"
#include "features/publishing/publish_platform_dialog.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/navigator.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;

namespace {

// Three connected accounts give four rows with the feed. Facebook has no account details, and no
// thumbnail is set, so the placeholder is shown.
PublishPlatformDialog::Config videoConfig() {
    PublishPlatformDialog::Config c;
    c.avatarName = "Nova";
    c.connectedPlatforms = {"tiktok", "reddit", "facebook"};
    c.description = "Sunrise over the bay";
    c.title = QString("Morning");
    c.socialAccountDetails = Json{{"reddit", {{"subreddit", "pics"}}}, {"tiktok", {{"username", "nova"}}}};
    c.initialSubreddit = QString("pics");
    return c;
}

} // namespace

TEST(PublishPlatformDialogView, RowsFieldsAndButtonFollowTheChoices) {
    AppFonts::loadApplicationFonts();
    // Declared before the harness so that it is destroyed after it, since the loaded view holds a
    // plain pointer to the dialog.
    PublishPlatformDialog dialog(videoConfig());
    test::QmlHarness h;
    QObject *view = h.load("qrc:/Quarnhold/features/publishing/PublishPlatformDialog.qml",
                           {{"dialog", QVariant::fromValue<QObject *>(&dialog)}});
    ASSERT_NE(view, nullptr) << h.errors().join('\n').toStdString();
    // An item that isn't found counts as hidden, and so does one inside a hidden parent.
    const auto visible = [&](const char *name) {
        auto *item = h.find<QQuickItem>(name);
        return item && item->isVisible();
    };
    EXPECT_EQ(h.find("publishHeaderTitle")->property("text").toString(), "Publish Video");
    for (const char *row : {"publishRow_quarnhold", "publishRow_tiktok", "publishRow_reddit", "publishRow_facebook"})
        EXPECT_TRUE(visible(row)) << row;
    EXPECT_EQ(h.find("publishAccount_tiktok")->property("text").toString(), "@nova");
    EXPECT_EQ(h.find("publishAccount_reddit")->property("text").toString(), "r/pics");
    EXPECT_TRUE(visible("publishSelectAll"));
    EXPECT_TRUE(visible("publishNoThumbnail"));
    EXPECT_FALSE(visible("publishNoThumbnailIcon")) << "the play badge is the one icon in the middle";
    EXPECT_FALSE(visible("publishHint"));
    EXPECT_FALSE(visible("publishSubredditField"));

    // The feed was selected from the start, so this makes two platforms. The field appears already
    // filled from initialSubreddit.
    dialog.togglePlatform("reddit");
    EXPECT_TRUE(visible("publishSubredditField"));
    EXPECT_EQ(h.find("publishSubredditField")->property("text").toString(), "pics");
    EXPECT_EQ(h.find("publishButtonLabel")->property("text").toString(), "Publish to 2 platforms");
    dialog.togglePlatform("tiktok");
    // Let the slide-up entrance finish before the picture.
    QElapsedTimer entering;
    // Waits by the clock while still letting frames run, because the entrance only advances if the
    // window keeps drawing.
    entering.start();
    while (entering.elapsed() < 600) h.waitForFrames(1);
    // Creates missing parent folders too, and also succeeds when the folder is already there.
    QDir().mkpath("/tmp/mediaact");
    EXPECT_TRUE(h.savePng("/tmp/mediaact/publish-dialog.png"));
    // Asked at the end so that errors raised by the toggles and later frames count, not only those
    // from loading.
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// Opened through the navigator, the dialog gives the person's choices once they publish, and
// none when they close it.
TEST(PublishPlatformDialogView, ShowGivesTheChoicesOrNone) {
    platform::ModalHost &modals = platform::Navigator::instance().modals();
    // Reaches the dialog that show() made through the properties of the topmost modal row. The
    // cast gives null if that row holds some other object, which the caller asserts against.
    const auto openDialog = [&]() -> PublishPlatformDialog * {
        const QVariantMap props = modals.data(modals.index(modals.rowCount() - 1), platform::ModalHost::PropertiesRole).toMap();
        return qobject_cast<PublishPlatformDialog *>(props.value("dialog").value<QObject *>());
    };
    auto showing = PublishPlatformDialog::show(videoConfig());
    // The row is there before the task is run, so the dialog can be used while the task is still
    // pending.
    ASSERT_EQ(modals.rowCount(), 1);
    PublishPlatformDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->togglePlatform("tiktok");
    ASSERT_TRUE(dialog->publish());
    // Publishing only stores the choices; here the test itself closes the modal, and the task can
    // then finish. The dialog pointer is not used after this.
    modals.closeTop(true);
    const std::optional<PublishPlatformResult> chosen = test::runTask(std::move(showing));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->platforms, (QStringList{"quarnhold", "tiktok"}));
    EXPECT_EQ(chosen->title, "Morning");
    EXPECT_EQ(chosen->subreddit, QString("pics"));

    auto closing = PublishPlatformDialog::show(videoConfig());
    // One row again, so closing the first dialog took its row away.
    ASSERT_EQ(modals.rowCount(), 1);
    modals.closeTop(false);
    EXPECT_EQ(test::runTask(std::move(closing)), std::nullopt);
}
