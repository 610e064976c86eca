#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "platform/async/result_slot.h"
#include "run_task.h"
#include "services/device/browser/social_post_browser.h"

using namespace qh;

namespace {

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
        browser.setCloseTabsOpenedSince([this](std::set<qint64> tabs, QString avatar, QString avatarId) -> QCoro::Task<int> {
            calls.push_back({std::move(tabs), std::move(avatar), std::move(avatarId)});
            co_return 1;
        });
    }

    void leave(const QString &avatar, const QString &avatarId = {}) {
        browser.setLeftOpen(SocialPostBrowser::LeftOpen{avatar, avatarId, {3, 4294967295LL}});
    }
};

TEST_F(SocialPostBrowserTest, LeftOpenLaneFollowsTheAvatar) {
    EXPECT_FALSE(browser.leftOpenLane());
    leave("");
    EXPECT_EQ(browser.leftOpenLane(), QStringLiteral("post"));
    leave("Ann Lee", "a1");
    EXPECT_EQ(browser.leftOpenLane(), QStringLiteral("post:Ann Lee"));
}

TEST_F(SocialPostBrowserTest, ClosesWhatWasLeftOpenOnce) {
    test::runTask(browser.closeLeftOpen());
    EXPECT_TRUE(calls.empty());

    leave("Ann", "a1");
    // Two asks: the second finds nothing left once the first has run.
    auto first = browser.closeLeftOpen();
    auto second = browser.closeLeftOpen();
    test::runTask(std::move(first));
    test::runTask(std::move(second));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tabs, (std::set<qint64>{3, 4294967295LL}));
    EXPECT_EQ(calls[0].avatar, "Ann");
    EXPECT_EQ(calls[0].avatarId, "a1");
    EXPECT_FALSE(browser.leftOpen());
    EXPECT_FALSE(browser.leftOpenLane());
}

TEST_F(SocialPostBrowserTest, WaitsForTheJobAheadOnTheChain) {
    auto gate = std::make_shared<platform::ResultSlot<void>>();
    auto held = [gate]() -> QCoro::Task<> { co_await gate->wait(); };
    auto running = browser._serial().run(held);

    leave("Ann");
    bool closed = false;
    auto close = [&]() -> QCoro::Task<> {
        co_await browser.closeLeftOpen();
        closed = true;
    };
    auto closing = close();
    test::drainEvents();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(calls.empty());

    gate->setValue({});
    EXPECT_TRUE(test::waitUntil([&] { return closed; }));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SocialPostBrowserTest, AFailedCloseStillForgetsTheLaneAndFreesTheChain) {
    int attempts = 0;
    browser.setCloseTabsOpenedSince([&](std::set<qint64>, QString, QString) -> QCoro::Task<int> {
        ++attempts;
        throw std::runtime_error("browser gone");
        co_return 0;
    });
    leave("Ann");
    test::runTask(browser.closeLeftOpen());
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(browser.leftOpenLane());

    // A hook that fails before giving a task is survived the same way.
    browser.setCloseTabsOpenedSince([&](std::set<qint64>, QString, QString) -> QCoro::Task<int> {
        ++attempts;
        throw std::runtime_error("no task");
    });
    leave("Bo");
    test::runTask(browser.closeLeftOpen());
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(browser.leftOpenLane());
    EXPECT_TRUE(browser._serial().isIdle());
}

} // namespace
