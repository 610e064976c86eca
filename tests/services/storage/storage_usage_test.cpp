/*
 * Checks how storage usage is parsed, formatted and turned into a bar fraction, and how the
 * service calls the server for usage and cleanup. The parsing and formatting tests need no server;
 * the service tests use a loopback one set as the origin. `fromJson` throws on a wrong type, while
 * `fetch` turns such a body into an empty optional, so the caller has a single failure case to
 * handle.
 */
#include <gtest/gtest.h>

#include "base/config/env_config.h"
#include "fake_server.h"
#include "platform/time/clock.h"
#include "run_task.h"
#include "services/storage/storage_usage_service.h"

using namespace qh;
using namespace std::chrono_literals;
using test::FakeServer;
using test::runTask;

namespace {

TEST(StorageUsage, FormatBytesInUnitsOf1024) {
    // The unit is chosen from the exact byte count before rounding: 1048575 is below 1 MB, so it
    // stays in KB and shows as 1024.0. GB gets two decimals, KB and MB one, and a negative count
    // stays in bytes.
    const struct {
        std::int64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"},
        {1610612736, "1.50 GB"},
        {-5, "-5 B"},
    };
    for (const auto &c : cases) EXPECT_EQ(StorageUsage::formatBytes(c.bytes), QString(c.text)) << c.bytes;
    EXPECT_EQ((StorageCleanupResult{3, 2048}).formattedFreed(), "2.0 KB");
}

TEST(StorageUsage, StrictParseTakesNumbersAndBoolsAndRefusesWrongTypes) {
    // Fractions are cut, so 1500.9 becomes 1500, and null counts as 0. Categories that are zero,
    // negative or not a number are dropped, and the rest are sorted by size, largest first: 300,
    // 20, 10.
    const StorageUsage u = StorageUsage::fromJson(Json::parse(R"({
        "billed_bytes": 1500.9, "quota_bytes": 3000, "available_bytes": 1500, "trashed_bytes": null,
        "over_quota": false, "soft_limit_reached": true, "message": 42, "usage_ratio": 0.5, "phase": "x",
        "by_category": {"journal_images": 10, "videos": 300.7, "empty": 0, "neg": -3, "text": "9", "audio__clips_": 20}
    })"));
    EXPECT_EQ(u.billedBytes, 1500);
    EXPECT_EQ(u.quotaBytes, 3000);
    EXPECT_EQ(u.availableBytes, 1500);
    EXPECT_EQ(u.trashedBytes, 0);
    EXPECT_FALSE(u.overQuota);
    EXPECT_TRUE(u.softLimitReached);
    EXPECT_EQ(u.message, "42");
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(u.categories.size(), 3);
    EXPECT_EQ(u.categories[0], (StorageCategory{"videos", 300}));
    EXPECT_EQ(u.categories[1], (StorageCategory{"audio__clips_", 20}));
    EXPECT_EQ(u.categories[2], (StorageCategory{"journal_images", 10}));
    // Runs of underscores become one blank and the trailing one disappears. Just the first letter
    // of a word is raised and the rest is kept, so "iPhone" turns into "IPhone".
    EXPECT_EQ(u.categories[1].label(), "Audio Clips");
    EXPECT_EQ(u.categories[2].label(), "Journal Images");
    EXPECT_EQ((StorageCategory{"iPhone_photos", 1}).label(), "IPhone Photos");

    // Numbers and bools do not stand in for each other: 1 is no flag and true is no size. The
    // message is more lenient, as the 42 above became text.
    for (const char *bad : {R"({"billed_bytes":"12"})", R"({"over_quota":1})", R"({"quota_bytes":true})",
                            R"({"soft_limit_reached":"yes"})"})
        EXPECT_THROW(StorageUsage::fromJson(Json::parse(bad)), std::invalid_argument) << bad;

    const StorageUsage empty = StorageUsage::fromJson(Json::parse(R"({"by_category":{"a":0,"b":0}})"));
    EXPECT_TRUE(empty.categories.isEmpty());
    EXPECT_EQ(empty.message, "");
}

TEST(StorageUsage, BarFractionIsClampedAndZeroWithoutQuota) {
    // A quota of zero or less gives 0 instead of a division. Otherwise the ratio is kept between 0
    // and 1: 5000 of 1000 would be 5 and gives 1, and -10 gives 0.
    const struct {
        std::int64_t billed, quota;
        double fraction;
    } cases[] = {{500, 0, 0}, {500, -1, 0}, {250, 1000, 0.25}, {5000, 1000, 1}, {-10, 1000, 0}};
    for (const auto &c : cases) {
        StorageUsage u;
        u.billedBytes = c.billed;
        u.quotaBytes = c.quota;
        EXPECT_DOUBLE_EQ(u.barFraction(), c.fraction) << c.billed << "/" << c.quota;
    }
}

class StorageUsageServiceTest : public ::testing::Test {
protected:
    FakeServer server;
    // Reads the address of `server`, so it must stay declared after it.
    EnvConfig::ScopedOverride origin{server.baseUrl().toString(), std::nullopt};
};

TEST_F(StorageUsageServiceTest, FetchAnswersNoneForEveryUnusableAnswer) {
    // Usable means a 200 with a `usage` object whose fields have the right types. A 500 is turned
    // down even though its body would parse.
    const struct {
        int status;
        const char *body;
        bool usable;
    } cases[] = {
        {200, R"({"usage":{"billed_bytes":2048,"quota_bytes":4096}})", true},
        {200, R"({"ok":true})", false},
        {200, R"({"usage":[1]})", false},
        {200, R"({"usage":{"billed_bytes":"2048"}})", false},
        {200, "<html>", false},
        {500, R"({"usage":{"billed_bytes":1}})", false},
    };
    for (const auto &c : cases) {
        server.on("GET", "/api/v2/storage/usage").reply(c.status, c.body);
        const auto usage = runTask(StorageUsageService::fetch());
        EXPECT_EQ(usage.has_value(), c.usable) << c.status << " " << c.body;
        if (usage) {
            EXPECT_DOUBLE_EQ(usage->barFraction(), 0.5);
        }
    }
}

TEST_F(StorageUsageServiceTest, CleanupReadsCountsAndDefaultsToZero) {
    // The freed bytes are cut to a whole number, and entries in `errors` do not make the cleanup
    // count as failed.
    server.on("DELETE", "/users/storage-cleanup").reply(200, R"({"deleted_count":4,"freed_bytes":1048576.7,"errors":["x"]})");
    auto result = runTask(StorageUsageService::cleanup());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->deletedCount, 4);
    EXPECT_EQ(result->freedBytes, 1048576);

    server.on("DELETE", "/users/storage-cleanup").reply(200, "{}");
    result = runTask(StorageUsageService::cleanup());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->deletedCount, 0);
    EXPECT_EQ(result->formattedFreed(), "0 B");

    // A missing count reads as 0, as above, but one of the wrong type spoils the whole answer.
    for (const auto &[status, body] : {std::pair{500, "{}"}, std::pair{200, "oops"}, std::pair{200, R"({"deleted_count":"3"})"}}) {
        server.on("DELETE", "/users/storage-cleanup").reply(status, body);
        EXPECT_FALSE(runTask(StorageUsageService::cleanup())) << status << " " << body;
    }
}

TEST_F(StorageUsageServiceTest, TimeOutsAre15And120SecondsOnTheClock) {
    // One clock serves both cases and is never set back; each limit counts from the start of its
    // own call.
    platform::ScopedManualClock clock;
    const struct {
        const char *method;
        const char *route;
        std::chrono::milliseconds limit;
    } cases[] = {{"GET", "/api/v2/storage/usage", 15s}, {"DELETE", "/users/storage-cleanup", 120s}};
    for (const auto &c : cases) {
        FakeServer slow;
        slow.on(c.method, c.route).never();
        EnvConfig::ScopedOverride at{slow.baseUrl().toString(), std::nullopt};
        // `answered` starts as true so that the false checked at the end must have been written by
        // the call itself.
        bool done = false, answered = true;
        // This coroutine reaches the locals through the lambda's captures, so `call` has to be a
        // named object that outlives `running`.
        auto call = [&]() -> QCoro::Task<> {
            if (QByteArray(c.method) == "GET") answered = (co_await StorageUsageService::fetch()).has_value();
            else answered = (co_await StorageUsageService::cleanup()).has_value();
            done = true;
        };
        auto running = call();
        // The clock may only be moved once the request has arrived, which shows that the call is
        // under way.
        ASSERT_TRUE(slow.waitForRequest(c.method, c.route)) << c.route;
        clock->advance(c.limit - 1ms);
        // Lets a timeout that fired too early show up before `done` is checked.
        test::drainEvents();
        EXPECT_FALSE(done) << c.route << " gave up early";
        clock->advance(1ms);
        EXPECT_TRUE(test::waitUntil([&] { return done; })) << c.route;
        EXPECT_FALSE(answered);
    }
}

} // namespace
