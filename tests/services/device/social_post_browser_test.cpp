#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "pipe_browser_stand_in.h"
#include "platform/async/result_slot.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "run_task.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/browser/social_post_browser.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// The arguments of one call to the hook, kept so that a test can look at them after the closing
// task has finished.
struct CloseCall {
    std::set<qint64> tabs;
    QString avatar;
    QString avatarId;
};

class SocialPostBrowserTest : public ::testing::Test {
protected:
    SocialPostBrowser &browser = SocialPostBrowser::instance();
    std::vector<CloseCall> calls;

    SocialPostBrowserTest() {
        // The hook is a coroutine, so it takes its arguments by value and owns them for as long as
        // it runs. It captures this fixture, and the constructor puts in a new hook for each test
        // so that calls land in the current test's list.
        browser.setCloseTabsOpenedSinceForTesting([this](std::set<qint64> tabs, QString avatar, QString avatarId) -> QCoro::Task<int> {
            calls.push_back({std::move(tabs), std::move(avatar), std::move(avatarId)});
            co_return 1;
        });
    }

    void leave(const QString &avatar, const QString &avatarId = {}) {
        // 4294967295 is the largest number eight hex digits can hold and does not fit a signed
        // 32-bit integer. If an id were narrowed on its way to the hook, the set compared later
        // would differ.
        browser.setLeftOpen(SocialPostBrowser::LeftOpen{avatar, avatarId, {3, 4294967295LL}});
    }
};

TEST_F(SocialPostBrowserTest, LeftOpenLaneFollowsTheAvatar) {
    // Needs a browser with nothing recorded as left open: no record means no lane, while a record
    // with an empty avatar still has the plain lane "post".
    EXPECT_FALSE(browser.leftOpenLane());
    leave("");
    EXPECT_EQ(browser.leftOpenLane(), QStringLiteral("post"));
    leave("Ann Lee", "a1");
    // The lane is built from the avatar's name; the id "a1" takes no part in it.
    EXPECT_EQ(browser.leftOpenLane(), QStringLiteral("post:Ann Lee"));
}

TEST_F(SocialPostBrowserTest, ClosesWhatWasLeftOpenOnce) {
    // With nothing left open the ask still completes, and the hook is not called at all.
    test::runTask(browser.closeLeftOpen());
    EXPECT_TRUE(calls.empty());

    leave("Ann", "a1");
    // Two asks: the second finds nothing left once the first has run.
    auto first = browser.closeLeftOpen();
    // Both asks are made before either is waited for, so the second cannot rely on its caller
    // having seen the first one finish.
    auto second = browser.closeLeftOpen();
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    // Stops the test here if the count is wrong, because the lines below index the first call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tabs, (std::set<qint64>{3, 4294967295LL}));
    EXPECT_EQ(calls[0].avatar, "Ann");
    EXPECT_EQ(calls[0].avatarId, "a1");
    EXPECT_FALSE(browser.leftOpen());
    EXPECT_FALSE(browser.leftOpenLane());
}

TEST_F(SocialPostBrowserTest, WaitsForTheJobAheadOnTheChain) {
    // An unset result slot holds the first job on the chain, so the test decides when that job
    // ends.
    auto gate = std::make_shared<platform::ResultSlot<void>>();
    // The closure has a name because a coroutine lambda reads its captures from the closure
    // object, which must still exist when the coroutine resumes. The same goes for the close
    // lambda below.
    auto held = [gate]() -> QCoro::Task<> { co_await gate->wait(); };
    auto running = browser._serial().run(held);

    leave("Ann");
    bool closed = false;
    auto close = [&]() -> QCoro::Task<> {
        co_await browser.closeLeftOpen();
        closed = true;
    };
    auto closing = close();
    // Gives pending events their chance to run, so the checks below show that the close is waiting
    // its turn and not merely that nothing has run yet.
    test::drainEvents();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(calls.empty());

    // Ends the job ahead. The close then goes on through the event loop, which is why the next
    // line waits for the flag instead of reading it at once.
    gate->setValue({});
    EXPECT_TRUE(test::waitUntil([&] { return closed; }));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SocialPostBrowserTest, AFailedCloseStillForgetsTheLaneAndFreesTheChain) {
    int attempts = 0;
    browser.setCloseTabsOpenedSinceForTesting([&](std::set<qint64>, QString, QString) -> QCoro::Task<int> {
        ++attempts;
        throw std::runtime_error("browser gone");
        // Never reached, but the keyword makes this lambda a coroutine. The exception is therefore
        // stored in the returned task and comes out when the task is awaited, not when the hook is
        // called.
        co_return 0;
    });
    leave("Ann");
    // Returns normally although the hook failed, so closeLeftOpen keeps the error from its caller.
    test::runTask(browser.closeLeftOpen());
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(browser.leftOpenLane());

    // A hook that fails before giving a task is survived the same way.
    browser.setCloseTabsOpenedSinceForTesting([&](std::set<qint64>, QString, QString) -> QCoro::Task<int> {
        ++attempts;
        // There is no co_return in this lambda, so it is an ordinary function and the exception
        // leaves the call itself before any task exists.
        throw std::runtime_error("no task");
    });
    leave("Bo");
    test::runTask(browser.closeLeftOpen());
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(browser.leftOpenLane());
    // A chain still marked busy after a failure would hold up the jobs queued behind it.
    EXPECT_TRUE(browser._serial().isIdle());
}


TEST(SocialPostPlatforms, ChoiceSitesWallsAndClosableTabs) {
    struct Env {
        const char *value;
        bool forced;
    };
    // The value has to match exactly: a capital letter, a leading space or an empty value does not
    // force Chrome.
    for (const Env &env : {Env{"chrome", true}, Env{"Chrome", false}, Env{" chrome", false}, Env{"", false}}) {
        qputenv("QUARNHOLD_POSTING_BROWSER", env.value);
        EXPECT_EQ(SocialPostBrowser::_chromeForced(), env.forced) << env.value;
    }
    qunsetenv("QUARNHOLD_POSTING_BROWSER");

    // A host is cut down to its site, so the studio subdomain counts as YouTube. A name without
    // dots stays whole, and an address without a host gives an empty string.
    EXPECT_EQ(SocialPostBrowser::_site("https://studio.youtube.com/x"), "youtube.com");
    EXPECT_EQ(SocialPostBrowser::_site("http://localhost:9/"), "localhost");
    EXPECT_EQ(SocialPostBrowser::_site("about:blank"), "");

    struct Url {
        const char *url;
        bool closable;
        std::optional<QString> wall;
    };
    // Closable and wall are separate answers. Google's sign-in page is YouTube's wall yet not a
    // tab to close, while X's mobile login may be closed yet is no wall. A port does not hide the
    // site, and a platform's name inside the path does not count.
    const Url urls[] = {
        {"about:blank", true, std::nullopt},
        {"https://x.com/i/flow/login", true, "x"},
        {"https://twitter.com/logout", true, "x"},
        {"https://mobile.x.com/login", true, std::nullopt},  // a subdomain is no wall
        {"https://x.community/", false, std::nullopt},       // not X's domain
        {"https://m.facebook.com/checkpoint/1", true, "facebook"},
        {"https://www.linkedin.com/authwall?x", true, "linkedin"},
        {"https://www.LinkedIn.com/login", false, std::nullopt},  // case matters
        {"https://accounts.google.com/signin", false, "youtube"},
        {"https://www.reddit.com/account/login", true, "reddit"},
        {"https://www.instagram.com/accounts/emailsignup/", true, "instagram"},
        {"https://evil.com/x.com/", false, std::nullopt},
        {"https://www.youtube.com:443/", true, std::nullopt},
    };
    for (const Url &u : urls) {
        EXPECT_EQ(SocialPostBrowser::_isSocialTab(u.url), u.closable) << u.url;
        EXPECT_EQ(SocialPostBrowser::_signInWallOf(u.url), u.wall) << u.url;
    }

    EXPECT_EQ(SocialPostBrowser::_signInAddress("youtube"),
              "https://accounts.google.com/ServiceLogin?continue=https%3A%2F%2Fstudio.youtube.com%2F");
    // Each sign-in page the person is shown is its platform's own wall.
    for (const QString &platform : SocialPostBrowser::platformKeys())
        EXPECT_EQ(SocialPostBrowser::_signInWallOf(SocialPostBrowser::_signInAddress(platform)), platform);
    EXPECT_EQ(SocialPostBrowser::_label("linkedin"), "LinkedIn");
    // An unknown key comes back unchanged instead of failing or turning empty.
    EXPECT_EQ(SocialPostBrowser::_label("mastodon"), "mastodon");
    EXPECT_EQ(SocialPostBrowser::_sessionKey("x"), "x:#browser");
}

TEST(SocialPostPlatforms, BrowserOsListingKeepsOwnAndPersonsTabsApart) {
    // The heading above a line decides whose tab it is. Tab 3 is first read as the app's own, then
    // read again under the user's heading; [abc] is dropped because it is not a number. That
    // leaves the two entries 3 and 9.
    const SocialPostBrowser::TabListing tabs = SocialPostBrowser::_parseTabListing(
        "Your tabs:\n  [3] https://x.com/home  Home\n[abc] https://x.com/\n"
        "Other window tabs:\n[5] https://reddit.com/\n"
        "User tabs:\n[9] https://mail.example/ Mail\n[3] https://x.com/compose\n");
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_FALSE(tabs.at(3).mine);  // a later line for the same id wins
    EXPECT_EQ(tabs.at(3).url, "https://x.com/compose");
    EXPECT_FALSE(tabs.at(9).mine);
    // Tab 5 stands under a heading that is neither the app's nor the user's, so it is left out
    // altogether.
    EXPECT_FALSE(tabs.count(5));
    EXPECT_TRUE(SocialPostBrowser::_parseTabListing("Your tabs:\n[4] about:blank").at(4).mine);
}

// The agent browser played by a stand-in that the app starts and drives over its pipe.
class SocialPostAgentBrowserTest : public ::testing::Test {
protected:
    test::PipeBrowserStandIn standIn;
    SocialPostBrowser &browser = SocialPostBrowser::instance();

    void SetUp() override {
        qputenv("QUARNHOLD_POSTING_BROWSER", "chrome");
        // Takes out a recording hook that an earlier test may have left in the shared browser.
        browser.setCloseTabsOpenedSinceForTesting(nullptr);
        // The numeric id is the first eight hex digits of targetId, so 0000000A11112222 becomes
        // 10. The other entries try what must be passed over: a worker, an id that is too short,
        // one that is not hex, and an element that is not an object.
        standIn.setTargets(Json::parse(R"([
            {"targetId": "0000000A11112222", "type": "page", "url": "https://x.com/compose/post"},
            {"targetId": "0000000B", "type": "page", "url": "https://mail.example/inbox"},
            {"targetId": "0000000C", "type": "service_worker", "url": "https://x.com/sw.js"},
            {"targetId": "0000D", "type": "page", "url": "https://x.com/short"},
            {"targetId": "zz00000E", "type": "page", "url": "https://x.com/nothex"},
            {"targetId": "0000000F", "type": "page", "url": "about:blank"},
            {"targetId": "00000010", "type": "page", "url": "https://www.linkedin.com/feed/"},
            "not an object"
        ])"));
        standIn.refuseClosing({"00000010"});
        const std::shared_ptr<AgentChrome> chrome = AgentChrome::shared();
        // Must be set before ensureRunning, which starts this program. If the start fails, the
        // ASSERT ends SetUp and the test body does not run.
        chrome->program = standIn.program();
        ASSERT_TRUE(test::runTask(chrome->ensureRunning(), 30s)) << chrome->startProblem().toStdString();
    }
    void TearDown() override {
        // The app's browser goes with the test's stand-in.
        platform::Registry::instance().remove<AgentChrome>({}, /*force=*/true);
        qunsetenv("QUARNHOLD_POSTING_BROWSER");
    }
};

TEST_F(SocialPostAgentBrowserTest, ReadsOnlyPagesWithAHexId) {
    const QList<SocialPostBrowser::ChromePage> pages = test::runTask(browser._chromePages());
    QList<qint64> ids;
    for (const auto &page : pages) ids << page.id;
    // The mail page is listed too, since reading does not filter by site; that choice is made when
    // tabs are closed. The ASSERT also guards the index below.
    ASSERT_EQ(ids, (QList<qint64>{0xA, 0xB, 0xF, 0x10}));
    // The full target id is kept beside the short number because the close command has to name the
    // whole of it.
    EXPECT_EQ(pages[0].targetId, "0000000A11112222");
}

TEST_F(SocialPostAgentBrowserTest, ClosesOnlyTheJobsNewPostingTabs) {
    // Tab F was open before the job; B is not a posting page; closing 10 fails.
    const int closed = test::runTask(browser.closeTabsOpenedSince({0xF}, "", ""));
    // Two closes are asked for, A and 10, but the refused one is not counted. The refusal comes
    // back as a lower number, not as an exception.
    EXPECT_EQ(closed, 1);
    QStringList asked;
    for (const Json &command : standIn.commands("Target.closeTarget"))
        asked << json::text(json::path(command, {"params", "targetId"}));
    EXPECT_EQ(asked, (QStringList{"0000000A11112222", "00000010"}));
}

TEST_F(SocialPostAgentBrowserTest, SignInWallFromTheErrorOrANewTab) {
    const Json signedOut{{"ok", false}, {"needsUser", true}, {"error", "Your Session has Expired"}};
    // All open pages are in the known set, so no tab can account for this wall. It comes from the
    // answer, whose mixed-case wording is still recognised, and is named after the platform passed
    // in.
    EXPECT_EQ(test::runTask(browser._signInWall(signedOut, "reddit", {0xA, 0xB, 0xF, 0x10})), "reddit");
    // Without needsUser the words alone are no wall, and old tabs are not looked at.
    const Json failed{{"ok", false}, {"error", "signed out"}};
    EXPECT_EQ(test::runTask(browser._signInWall(failed, "reddit", {0xA, 0xB, 0xF, 0x10})), std::nullopt);
    standIn.setTargets(Json::parse(R"([{"targetId": "00000011", "type": "page", "url": "https://accounts.google.com/v3/signin"}])"));
    // Here the new tab decides: the wall is YouTube's although LinkedIn was asked about. Once 0x11
    // is among the known tabs, the same page no longer counts.
    EXPECT_EQ(test::runTask(browser._signInWall(failed, "linkedin", {})), "youtube");
    EXPECT_EQ(test::runTask(browser._signInWall(failed, "linkedin", {0x11})), std::nullopt);
}

} // namespace
