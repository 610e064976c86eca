#include <QDir>

#include "cloud_db_fixture.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/db_core.h"
#include "platform/time/clock.h"
#include "stream_server.h"

namespace qh::test {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::int64_t kMinute = 60'000'000;

// An app whose computer's clock is set while it runs, against a server whose clock is never set
// (it follows the manual clock's monotonic reading). The app starts 10 minutes ahead.
class ClockOffset : public ::testing::Test {
protected:
    ClockOffset() {
        serverStart = Timestamp::fromMicros(clock->now().micros() - 10 * kMinute);
        core(server->db()).setServerClockForTesting([this] { return serverNow(); });
    }
    Timestamp serverNow() { return Timestamp::fromMicros(serverStart.micros() + clock->monotonic().count() + serverSet); }
    std::unique_ptr<CloudDb> app(std::chrono::milliseconds clockCheckEvery = std::chrono::milliseconds(20),
                                 std::chrono::milliseconds quietBeforePing = std::chrono::seconds(2)) {
        CloudDbSettings settings = server->settingsFor(QStringLiteral("ana"));
        settings.remote->clockCheckEvery = clockCheckEvery;
        settings.remote->quietBeforePing = quietBeforePing;
        auto db = std::make_unique<CloudDb>(TempHome::current()->path() + QStringLiteral("/app"), settings);
        core(*db).ensureOpen();
        EXPECT_TRUE(settleStream(*db));
        return db;
    }
    static detail::DbCore &core(CloudDb &db) { return AdminAccess::core(db); }
    // How far the app takes its clock to run from the server's, to the nearest minute.
    static std::optional<std::int64_t> offsetMinutes(CloudDb &db) {
        const auto offset = core(db).clockOffset();
        if (!offset) return std::nullopt;
        return (*offset + (*offset >= 0 ? kMinute / 2 : -kMinute / 2)) / kMinute;
    }
    void setAppClock(std::int64_t byMinutes) { clock->setNow(Timestamp::fromMicros(clock->now().micros() + byMinutes * kMinute)); }

    platform::ScopedManualClock clock;
    Timestamp serverStart;
    std::int64_t serverSet = 0;  // the server's own clock set by hand
    std::unique_ptr<StreamServer> server = std::make_unique<StreamServer>(TempHome::current()->path() + QStringLiteral("/srv"), true);
};

// The clock set back 20 minutes while the app runs, online and offline: the offset follows at
// once, and the agreed time with it.
TEST_F(ClockOffset, AClockSetWhileTheAppRunsMovesTheOffsetWithIt) {
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        auto db = app();
        ASSERT_EQ(offsetMinutes(*db), 10) << "measured at the hello";
        if (!online) db->disableNetwork();
        setAppClock(-20);
        ASSERT_TRUE(waitUntil([&] { return offsetMinutes(*db) == -10; }, seconds(5))) << "still " << offsetMinutes(*db).value_or(0);
        EXPECT_LT(std::abs(db->onServerClock(clock->now()).micros() - serverNow().micros()), 1'000'000);
        if (online) EXPECT_TRUE(settleStream(*db));
        else {
            db->enableNetwork();
            ASSERT_TRUE(settleStream(*db));
        }
        EXPECT_EQ(offsetMinutes(*db), -10) << "and measured again";
        setAppClock(20);
        db.reset();
        QDir(TempHome::current()->path() + QStringLiteral("/app")).removeRecursively();
    }
}

// A time taken right after the clock was set already has the offset moved, before the timer
// that looks at the clock runs.
TEST_F(ClockOffset, ATimeTakenRightAfterTheClockWasSetIsAgreed) {
    auto db = app(std::chrono::hours(1));
    ASSERT_EQ(offsetMinutes(*db), 10);
    setAppClock(-20);
    EXPECT_LT(std::abs(db->onServerClock(clock->now()).micros() - serverNow().micros()), 1'000'000);
    EXPECT_EQ(offsetMinutes(*db), -10);
}

// The server's clock set (or the app's drifting unseen): each quiet spell's ping asks the
// server's clock again, and the offset follows without a new stream.
TEST_F(ClockOffset, EachQuietSpellMeasuresTheOffsetAgain) {
    auto db = app(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    ASSERT_EQ(offsetMinutes(*db), 10);
    serverSet = 3 * kMinute;
    EXPECT_TRUE(waitUntil([&] { return offsetMinutes(*db) == 7; }, seconds(5))) << "still " << offsetMinutes(*db).value_or(0);
    EXPECT_TRUE(db->isOnline());
}

// The computer set back 20 minutes while offline renames 10 s after a rename made elsewhere:
// its later change wins, where the offset of its hello would have dated it 20 minutes early.
TEST_F(ClockOffset, TheLaterChangeWinsAfterTheClockWasSetWhileOffline) {
    const QString path = QStringLiteral("users/ana/threads/t");
    core(server->db()).adminWrite({detail::Mutation::set(path, {{"title", "Start"}}, false)});
    auto db = app();
    ASSERT_EQ(offsetMinutes(*db), 10);
    db->disableNetwork();
    setAppClock(-20);
    clock->advance(seconds(1));
    core(server->db()).applyClientWrite("ana/other", 1, {detail::Mutation::update(path, CloudMap{{"title", "Elsewhere"}})},
                                        detail::OpKind::Update);
    clock->advance(seconds(10));
    [[maybe_unused]] auto renaming = db->doc(path).update({{"title", "Here, later"}});
    db->enableNetwork();
    ASSERT_TRUE(waitUntil([&] { return core(*db).pendingBatchCount() == 0; }, seconds(10)));
    EXPECT_EQ(core(server->db()).adminRead(path)->data.value("title"), CloudValue("Here, later"));
}

} // namespace
} // namespace qh::test
