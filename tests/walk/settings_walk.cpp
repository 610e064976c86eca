// Settings through the real application: a new person writes an entry, opens Settings, changes
// the theme, looks at their storage, downloads the journal and restores it, and signs out; the
// next person to sign in on this computer finds nothing of the first.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>

#include "fake_model_provider.h"
#include "platform/os/pickers.h"
#include "platform/prefs/kv_box.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

void answerAnalyses(FakeModelProvider &provider) {
    provider.completions().handle([](const RecordedRequest &) {
        // The request is ignored, so whatever the app asks of the completions endpoint gets this
        // same analysis. Its "analysis" sentence has to match the text the test waits for after
        // saving, and the text it must not find for the second person.
        const Json content = {{"title", "A quiet start"},
                              {"analysis", "You gave the morning room."},
                              {"chakras", steadyChakras()},
                              {"keywords", {"tea"}},
                              {"emotions", {"calm"}}};
        // The analysis goes in as dumped text, because a chat completion carries its message
        // content as a string: JSON inside JSON, which the reader has to parse a second time.
        return FakeReply::jsonValue(200, Json{{"choices", {{{"index", 0},
                                                             {"message", {{"role", "assistant"}, {"content", content.dump()}}},
                                                             {"finish_reason", "stop"}}}}});
    });
}

// The save and open dialogs, answered with one file in the home folder.
class BackupFilePicker : public platform::Pickers {
public:
    explicit BackupFilePicker(QString path) : _path(std::move(path)) {}
    // The request's title and filters play no part, and the answer is a path each time, so a
    // cancelled dialog is not covered here.
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest) override {
        const QString path = _path;
        co_return path;
    }
    // The suggested name is only recorded, not used for the answer: the app may suggest
    // quarnhold_journal_backup.json, and the file still goes to the path given at construction.
    QCoro::Task<std::optional<QString>> saveFile(platform::FileSaveRequest request) override {
        suggested = request.suggestedName;
        const QString path = _path;
        co_return path;
    }
    // Stays empty until a save dialog is asked for, and holds the name from the latest one.
    QString suggested;

private:
    QString _path;
};

// Used three ways: typed as the entry, searched for in the raw bytes of the backup, and looked for
// on the second person's screen. It has no quotes, backslashes or accents, so JSON writes it
// unchanged and the byte search can find it.
constexpr const char *kFirstEntry = "Slept badly and the day kept circling back to work";

TEST(SettingsWalk, ThemeStorageBackupAndSignOutLeaveNothingForTheNextPerson) {
    // The later texts count on a fresh start: "1 entry" in the download and in the restore hold
    // only if this walk wrote the sole entry.
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    ConfiguredModelEndpoint endpoint;
    answerAnalyses(endpoint.provider());
    const QString backup = TempHome::current()->path() + QStringLiteral("/journal-backup.json");
    BackupFilePicker picker(backup);
    platform::Pickers::setCurrent(&picker);
    auto firstBrowser = std::make_unique<SignInBrowserStandIn>();
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, firstBrowser->page(), QStringLiteral("settings.walk@example.com"));
    // An ASSERT inside a helper returns from the helper alone, so the test has to look for the
    // failure itself and stop.
    if (HasFatalFailure()) return;

    ASSERT_TRUE(walk.wait("desktopJournalView"));
    // The wait is a question here, not a check: the journal may open locked or unlocked. If it is
    // unlocked, this costs the full two seconds and the walk goes on.
    if (walk.waitFor([&] { return walk.find("journalLockedState") != nullptr; }, 2s)) walk.click("journalUnlock");
    walk.type("journalComposerField", kFirstEntry);
    walk.click("journalSaveEntry");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("You gave the morning room."); }, 60s)) << walk.screen().toStdString();

    // Settings: the theme changes at once and is kept.
    walk.click("railItem_16");
    ASSERT_TRUE(walk.wait("settingsView")) << walk.screen().toStdString();
    walk.shot("s01-settings");
    AppThemeService &theme = AppThemeService::fromRegistry();
    // Both are needed: the index is the chosen mode (0 dark, 1 light, 2 system), while isLightMode
    // is the look in effect. With index 2 the look can be either, so the chip to click is picked
    // from the look.
    const int brightness = theme.brightnessModeIndex();
    const bool wasLight = theme.isLightMode();
    walk.scrollTo(walk.wait(wasLight ? "brightnessChip_dark" : "brightnessChip_light"));
    walk.click(wasLight ? "brightnessChip_dark" : "brightnessChip_light");
    ASSERT_TRUE(walk.waitFor([&] { return theme.isLightMode() != wasLight; }));
    // Compared with the service's own index, as the click may have chosen dark (0) or light (1).
    EXPECT_EQ(platform::prefs::KvBox::instance().getInt("app_brightness_mode"), std::optional<std::int64_t>(theme.brightnessModeIndex()));
    walk.shot("s02-settings-other-brightness");
    walk.click("brightnessChip_system");
    EXPECT_EQ(theme.brightnessModeIndex(), 2);
    walk.scrollTo(walk.wait("themeSwatch_1"));
    walk.click("themeSwatch_1");
    EXPECT_EQ(theme.colorThemeIndex(), 1);
    EXPECT_EQ(platform::prefs::KvBox::instance().getInt("app_color_theme"), std::optional<std::int64_t>(1)) << "the theme outlives the run";
    // Back to the look the screenshots are taken in.
    walk.click(brightness == 0 ? "brightnessChip_dark" : brightness == 1 ? "brightnessChip_light" : "brightnessChip_system");
    walk.click("themeSwatch_0");
    walk.shot("s03-settings");

    // Earnings and phone calls need hosted services: the pages say what they can't do.
    walk.scrollTo(walk.wait("settingsEarnings"));
    walk.click("settingsEarnings");
    ASSERT_TRUE(walk.waitFor([&] { QQuickItem *c = walk.find("referralContent"); return c && c->isVisible(); }, 30s))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("settingsStack")->property("busy").toBool(); }, 5s));
    // No link to copy and no bank details to set: the card says why instead.
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Earnings and sales need the hosted payments service, which this computer does not run."); }, 10s))
        << walk.screen().toStdString();
    // A button that was never created and one that is hidden both pass.
    for (const char *name : {"referralCopy", "referralShare", "payoutOpenSheet"}) {
        QQuickItem *button = walk.find(name);
        EXPECT_TRUE(!button || !button->isVisible()) << name;
    }
    walk.shot("s03a-earnings");
    walk.click("referralBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("referralScreen") == nullptr; }, 5s));
    // The page is gone from the tree first, then the stack has to come to rest, before the list is
    // scrolled for the next row.
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("settingsStack")->property("busy").toBool(); }, 5s));
    walk.scrollTo(walk.wait("settingsPhoneCalls"));
    walk.click("settingsPhoneCalls");
    // The server says why it cannot call, and the page offers no retry that could not help.
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Phone calls need the hosted calling service, which this computer does not run."); }, 30s))
        << walk.screen().toStdString();
    EXPECT_FALSE(walk.showsText("Could not load your call settings."));
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("settingsStack")->property("busy").toBool(); }, 5s));
    walk.shot("s03b-phone-calls");
    walk.click("phoneCallsBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("phoneCallsScreen") == nullptr; }, 5s));
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("settingsStack")->property("busy").toBool(); }, 5s));
    // A new person has no videos waiting for review.
    walk.scrollTo(walk.wait("settingsVideoReviews"));
    walk.click("settingsVideoReviews");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No videos pending review"); }, 30s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("settingsStack")->property("busy").toBool(); }, 5s));
    walk.shot("s03c-video-reviews");
    walk.click("videoReviewsBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("videoReviewsScreen") == nullptr; }, 5s));
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("settingsStack")->property("busy").toBool(); }, 5s));
    QTest::qWait(300);

    // The account page: storage figures from the server.
    walk.scrollTo(walk.wait("settingsMyAccount"));
    walk.click("settingsMyAccount");
    ASSERT_TRUE(walk.wait("accountSettings"));
    // The page fades in over the settings list; clicks land once it has.
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("settingsStack")->property("busy").toBool(); }, 5s));
    // Either figures or the empty notice will do, since what the server has counted for a new
    // person is not the point. The load error is ruled out separately below.
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *content = walk.find("storageContent");
        QQuickItem *empty = walk.find("storageEmpty");
        return (content && content->isVisible()) || (empty && empty->isVisible());
    }, 30s)) << walk.screen().toStdString();
    EXPECT_FALSE(walk.showsText("Unable to load storage data"));
    walk.shot("s04-account");

    // Where this computer's media library lives: nowhere yet in a fresh home folder.
    // Dragged to the foot of the page, as with the scroll bar.
    QQuickItem *accountScroller = walk.wait("accountScroller");
    ASSERT_TRUE(accountScroller && walk.wait("libraryChooseFolder"));
    // The furthest scroll is the content's height less the visible height: 1500 and 900 give 600.
    // A page shorter than its view, say 700 in 900, would give -200, so it is held at 0.
    accountScroller->setProperty("contentY", std::max(0.0, accountScroller->property("contentHeight").toReal() - accountScroller->height()));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No library on this computer yet."); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Media Library Folder"));
    EXPECT_TRUE(walk.find("libraryChooseFolder") != nullptr);
    walk.shot("s04b-library-folder");
    accountScroller->setProperty("contentY", 0.0);

    // Download the journal, then upload the file again.
    walk.scrollTo(walk.wait("journalDownload"));
    walk.click("journalDownload");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Downloaded journal JSON (1 entry)"); }, 20s)) << walk.screen().toStdString();
    EXPECT_EQ(picker.suggested, "quarnhold_journal_backup.json");
    QFile saved(backup);
    // The message on screen only says the download worked; reading the file shows that the entry
    // is really in it.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains(kFirstEntry));
    walk.shot("s05-downloaded");
    walk.click("journalUpload");
    // The result is dropped on purpose. The two error texts end the wait early instead of letting
    // it run its 20 seconds, and the assertion below then decides and prints the screen.
    walk.waitFor([&] {
        QQuickItem *d = walk.find("restoreCount");
        return (d && d->isVisible()) || walk.showsText("Invalid JSON for upload") || walk.showsText("different account");
    }, 20s);
    ASSERT_TRUE(walk.find("restoreCount") && walk.find("restoreCount")->isVisible()) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Entries in this file: 1"));
    EXPECT_FALSE(walk.showsText("This file does not record which account created it.")) << "the file names its account";
    walk.shot("s06-restore");
    walk.click("restoreConfirm");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Restored 1 entry to your journal."); }, 30s)) << walk.screen().toStdString();
    walk.shot("s07-restored");

    // Sign out.
    walk.click("accountBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("accountSettings") == nullptr; })) << "the account page stays";
    QTest::qWait(300);
    walk.scrollTo(walk.wait("settingsLogout"));
    walk.click("settingsLogout");
    ASSERT_TRUE(walk.wait("logoutConfirm"));
    walk.shot("s08-logout");
    walk.click("logoutConfirm");
    ASSERT_TRUE(walk.wait("welcomeLoginScreen", 30s)) << walk.screen().toStdString();
    walk.shot("s09-signed-out");

    // Someone else signs in on this computer.
    firstBrowser.reset();
    SignInBrowserStandIn secondBrowser;
    signUpAndEnter(walk, secondBrowser.page(), QStringLiteral("second.person@example.com"));
    if (HasFatalFailure()) return;
    walk.click("railItem_0");
    ASSERT_TRUE(walk.wait("desktopJournalView")) << walk.screen().toStdString();
    if (walk.waitFor([&] { return walk.find("journalLockedState") != nullptr; }, 2s)) walk.click("journalUnlock");
    // Checking that something is absent proves little if the page has not loaded yet, so a late
    // entry gets two seconds to appear.
    QTest::qWait(2000);
    EXPECT_FALSE(walk.showsText(kFirstEntry)) << walk.screen().toStdString();
    EXPECT_FALSE(walk.showsText("You gave the morning room.")) << walk.screen().toStdString();
    walk.shot("s10-second-person");
    platform::Pickers::setCurrent(nullptr);
}

} // namespace
