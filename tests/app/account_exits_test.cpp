#include <gtest/gtest.h>
#include <QScopeGuard>

#include "app/app_bindings.h"
#include "features/home/home_controller.h"
#include "features/settings/account_deletion.h"
#include "features/settings/sign_out_sequence.h"
#include "platform/prefs/kv_box.h"
#include "services/theme/app_theme_service.h"
#include "features/profile/profile_music_tab_state.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"
#include "services/chat/agent_chat_storage_service.h"
#include "services/storage/storage_prefs.h"
#include "clock_support.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;

namespace {

class AccountExitsTest : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        signIn("ada");
        AppBindings::bindAccountExits();
    }
    void TearDown() override { platform::Registry::instance().remove<HomeController>(); }
};

TEST_F(AccountExitsTest, TheDeletionClearsWhatTheServicesHoldForThePerson) {
    const AccountDeletion::Steps *steps = AccountDeletion::registered();
    ASSERT_NE(steps, nullptr);
    ASSERT_TRUE(steps->clearServiceCaches) << "the service-cache phase of the deletion is registered";

    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    home->setProfile(Json{{"profile_image", "https://img/ada.png"}});
    auto &prefs = platform::prefs::Prefs::instance();
    prefs.setString(AgentChatStorageService::cacheKey("ada"), "[]");
    ProfileScreenCache::instance().put("a1", ProfileScreenCache::Entry{.hasMore = false});
    runTask(steps->clearServiceCaches());
    EXPECT_FALSE(ProfileScreenCache::instance().find("a1")) << "the profile tabs' songs are gone";
    EXPECT_FALSE(home->profile()) << "the home controller's profile map is dropped";
    EXPECT_FALSE(prefs.getString(AgentChatStorageService::cacheKey("ada"))) << "the agent chats' copy is gone";
}

// "Save & Log out" while the server is away: the entry not yet sent is neither dropped nor
// sent under the next person; kept on this computer, it reaches the account once the server is back.
TEST_F(AccountExitsTest, LoggingOutWithTheServerAwayKeepsTheUnsentEntry) {
    const SignOutSequence::Steps *signOut = SignOutSequence::registered();
    ASSERT_TRUE(signOut && signOut->sendUnsent && signOut->closeDatabaseKeepingUnsent);
    EXPECT_EQ(runTask(signOut->sendUnsent()), 0) << "nothing waits";

    admin.goOffline();
    [[maybe_unused]] auto write = db.doc("users/ada/entries/e1").set({{"text", "dear diary"}});
    settle();
    EXPECT_EQ(test::runWithClock(clock.clock, signOut->sendUnsent(), std::chrono::seconds(1)), 1)
        << "still unsent when the wait ended";
    runTask(signOut->closeDatabaseKeepingUnsent());
    EXPECT_FALSE(admin.read("users/ada/entries/e1"));

    admin.goOnline();
    EXPECT_TRUE(test::waitUntil([&] { return db.unsentWriteCount() == 0; }, std::chrono::seconds(5)));
    const auto stored = admin.read("users/ada/entries/e1");
    ASSERT_TRUE(stored) << "the kept entry reached the account";
    EXPECT_EQ(stored->value("text"), platform::cloud::CloudValue("dear diary"));
}

// Leaving clears what the box holds for the person but keeps this computer's look: the window
// stays dark, so the next start must come up dark too.
TEST_F(AccountExitsTest, LeavingKeepsTheLookOfThisComputer) {
    const SignOutSequence::Steps *signOut = SignOutSequence::registered();
    const AccountDeletion::Steps *deletion = AccountDeletion::registered();
    ASSERT_TRUE(signOut && signOut->eraseBox && deletion && deletion->eraseBox);
    auto &box = platform::prefs::KvBox::instance();
    AppThemeService &look = AppThemeService::fromRegistry();
    const int brightness = look.brightnessModeIndex(), theme = look.colorThemeIndex();
    const auto restore = qScopeGuard([&] {
        look.setBrightnessModeIndex(brightness);
        look.setColorThemeIndex(theme);
    });
    for (const auto &erase : {signOut->eraseBox, deletion->eraseBox}) {
        look.setBrightnessModeIndex(int(AppBrightnessMode::dark));
        look.setColorThemeIndex(1);
        box.setString("journal_draft", "dear diary");
        runTask(erase());
        EXPECT_FALSE(box.containsKey("journal_draft")) << "the person's own values go";
        // A new theme service reads what the next start would.
        AppThemeService next(box);
        runTask(next.init());
        EXPECT_EQ(next.brightnessMode(), AppBrightnessMode::dark);
        EXPECT_EQ(next.colorThemeIndex(), 1);
    }
}

// The cached conversations live in a store of their own, not in the preferences: leaving
// must empty it all the same.
TEST_F(AccountExitsTest, LeavingEmptiesTheCachedConversations) {
    const SignOutSequence::Steps *signOut = SignOutSequence::registered();
    const AccountDeletion::Steps *deletion = AccountDeletion::registered();
    ASSERT_TRUE(signOut && signOut->clearPrefs && deletion && deletion->clearPrefs);
    for (const auto &clear : {signOut->clearPrefs, deletion->clearPrefs}) {
        StoragePrefs::saveAllConversationsLocal(Json{{"c1", Json{{"lastUpdated", "2026-01-01T00:00:00.000Z"}}}}, "ada");
        ASSERT_TRUE(StoragePrefs::readAllConversationsLocal("ada").contains("c1"));
        runTask(clear());
        EXPECT_EQ(StoragePrefs::readAllConversationsLocal("ada"), Json::object());
    }
}

} // namespace
