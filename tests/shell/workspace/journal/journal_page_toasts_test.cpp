/*
 * Drives hiding, undoing and revealing a journal entry through the loaded desktop page and checks
 * the toast each one raises. The fixture signs in, registers a HomeController, adds two entries
 * and unlocks the journal before the page loads. The page state's toggleHidden then changes the
 * privacy service, while the toasts are read from the navigator's shared messenger and snackbar,
 * not from the page.
 */
#include <gtest/gtest.h>

#include "shell/workspace/journal/desktop_journal_page_state.h"
#include "features/home/home_controller.h"
#include "platform/registry/navigator.h"
#include "qml_harness.h"
#include "services/privacy/journal_privacy_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

class JournalPageToasts : public SignedInCloudTest {
protected:
    JournalPageToasts() {
        signIn("u1");
        home = platform::Registry::instance().put(std::make_shared<HomeController>());
        settle();
        for (const char *id : {"e0", "e1"})
            home->insertEntry(std::make_shared<Analysis>(Analysis::fromJson(
                Json{{"id", id}, {"date", id == std::string("e0") ? "2026-12-15T08:00:00.000Z" : "2026-12-16T08:00:00.000Z"},
                     {"title", id}, {"entry", "Tea at dawn"}})));
        runTask(JournalPrivacyService::to().unlockForReading());
    }
    std::shared_ptr<HomeController> home;
};

// The page's toasts are the app's: drawn by the overlay above every page, the hide one with
// an Undo that brings the entry back.
TEST_F(JournalPageToasts, HidingShowsTheAppsUndoToastAndRevealingASuccess) {
    QmlHarness h;
    QObject *root = h.load("DesktopJournalView.qml", {{"width", 1200}, {"height", 800}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *page = root->findChild<DesktopJournalPageState *>();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->rowCount(), 2);

    platform::MessageHost &messenger = platform::Navigator::instance().messenger();
    page->toggleHidden("e0");
    // The toast need not be up when toggleHidden returns, so the test waits for it before reading
    // the text or the row count.
    ASSERT_TRUE(waitUntil([&] { return messenger.showing(); }));
    EXPECT_EQ(messenger.text(), "Entry hidden");
    EXPECT_EQ(messenger.actionLabel(), "Undo");
    EXPECT_EQ(page->rowCount(), 1);
    // Stands for a press on Undo. Nothing is awaited after it, so the toast must close and the row
    // return within this call.
    messenger.triggerAction();
    EXPECT_FALSE(messenger.showing());
    EXPECT_EQ(page->rowCount(), 2) << "Undo brings the entry back";
    EXPECT_FALSE(JournalPrivacyService::to().isEntryHidden(QString("e0")));

    // Revealing a hidden entry is a success of its own.
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    ASSERT_TRUE(runTask(privacy.setEntryHidden("e0", true)));
    // With hidden entries revealed, e0 is listed although hidden, and the next toggleHidden takes
    // the way back to visible.
    ASSERT_TRUE(runTask(privacy.setRevealHidden(true)));
    page->toggleHidden("e0");
    platform::MessageHost &overlay = platform::Navigator::instance().snackbar();
    ASSERT_TRUE(waitUntil([&] { return overlay.showing(); }));
    EXPECT_EQ(overlay.text(), "Entry visible again");
    EXPECT_EQ(overlay.kind(), "success");
}

} // namespace
