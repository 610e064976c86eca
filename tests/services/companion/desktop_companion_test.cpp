/*
 * Tests the desktop companion from its pure rules up to a driver running against a fake server.
 * The rule tests pass a look state and a clock time into static functions, so they need neither a
 * server nor a sign-in. The driver tests follow one path: the lease is claimed, a sense event
 * marks a look as pending, and a hand-made tick fetches the bundle, calls the replaced think
 * function and posts a delivery or a pulse. The lease must be held before a tick, and between
 * rounds the clock moves past a renewal whose answer has to be in before going on.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/companion/companion_log.h"
#include "services/companion/desktop_companion.h"
#include "services/device/channel/zq_device.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;
using Look = DesktopCompanion::LookState;

namespace {

// All times share one fixed date, so cases differ only by time of day and never depend on when the
// test runs.
QDateTime at(int hour, int minute = 0) { return QDateTime(QDate(2026, 12, 1), QTime(hour, minute)); }

} // namespace

TEST(CompanionRules, WhenToLook) {
    struct Case {
        const char *what;
        Look look;
        QDateTime now;
        std::optional<QString> reason;
    };
    // The states below are built by copying and changing one another, so a change to after0850 or
    // moving also changes the cases that start from reply or longMove.
    Look after0850;
    after0850.lastThink = at(8, 50);
    Look reply = after0850;
    reply.eventPending = true;
    reply.lastSenseKind = "reply";
    // The last move was at 19:08, so at 19:10 only two minutes are quiet and the look waits, while
    // at 19:12 four minutes are enough.
    Look moving;
    moving.lastThink = at(18, 50);
    moving.eventPending = true;
    moving.lastSenseKind = "location_change";
    moving.moveStart = at(19, 0);
    moving.lastMove = at(19, 8);
    // Movement that began at 18:54 has lasted 15 minutes at 19:09, so the look happens although
    // the last move was only a minute before.
    Look longMove = moving;
    longMove.moveStart = at(18, 54);
    Look retry;
    retry.lastThink = at(19, 0);
    retry.retryMark = at(19, 0);
    // Each row gives a state, a time and the expected reason, with nullopt for no look. When
    // several day boundaries have passed since the last think, the latest one wins: from 6:00 to
    // 13:00 passes both 7h and 12h and gives boundary:12h. After a think at 8:50 a reply is still
    // too early at 8:54 but counts at 8:56. A think at 18:05 makes 22:10 quiet for over four
    // hours, yet at 23:10 the same state gives nothing because it is too late in the day.
    const Case cases[] = {
        {"first look after seven", {}, at(10), QStringLiteral("boundary:7h")},
        {"noon not covered", Look{.lastThink = at(8)}, at(13), QStringLiteral("boundary:12h")},
        {"a first look at dusk is the evening's", {}, at(19, 30), QStringLiteral("boundary:18h")},
        {"morning and noon both passed since the last look", Look{.lastThink = at(6)}, at(13), QStringLiteral("boundary:12h")},
        {"before the day starts", {}, at(6), std::nullopt},
        {"too soon after a think", reply, at(8, 54), std::nullopt},
        {"a reply", reply, at(8, 56), QStringLiteral("sense:reply")},
        {"still moving", moving, at(19, 10), std::nullopt},
        {"settled four minutes", moving, at(19, 12), QStringLiteral("sense:location_change")},
        {"moving fifteen minutes", longMove, at(19, 9), QStringLiteral("sense:location_change")},
        {"retry after ten minutes", retry, at(19, 10), QStringLiteral("retry")},
        {"not yet ten minutes", retry, at(19, 9), std::nullopt},
        {"quiet four hours", Look{.lastThink = at(18, 5)}, at(22, 10), QStringLiteral("quiet")},
        {"quiet but late", Look{.lastThink = at(18, 5)}, at(23, 10), std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(DesktopCompanion::whyThinkNow(c.look, c.now), c.reason) << c.what;

    // Five minutes after the last think a held look is due. In the second case ten minutes have
    // passed, but the backoff runs to 9:15 and blocks the look at 9:10.
    EXPECT_TRUE(DesktopCompanion::heldDue(Look{.lastThink = at(9)}, at(9, 5)));
    EXPECT_FALSE(DesktopCompanion::heldDue(Look{.lastThink = at(9), .backoffUntil = at(9, 15)}, at(9, 10)));
}

TEST(CompanionRules, NextOpportunityAndWords) {
    // From 10:00 the next opportunity is noon, 120 minutes away, and from 19:00 it is 23:00, 240
    // minutes away. At 11:58 noon is two minutes off, but the result does not drop that low and
    // gives 5.
    EXPECT_EQ(DesktopCompanion::minutesToNextOpportunity(at(10)), 120);
    EXPECT_EQ(DesktopCompanion::minutesToNextOpportunity(at(19)), 240);
    EXPECT_EQ(DesktopCompanion::minutesToNextOpportunity(at(11, 58)), 5);

    // A held: prefix does not change the wording lookup. Unknown sense kinds and unlisted boundary
    // hours such as 9h fall back to general phrases instead of showing the raw reason.
    const std::pair<const char *, const char *> words[] = {
        {"sense:arrival", "you got somewhere"}, {"held:sense:done", "a task of mine finished"},
        {"sense:other", "something happened"}, {"boundary:18h", "evening"},
        {"boundary:9h", "a new part of the day"}, {"quiet", "it's been quiet a while"},
    };
    for (const auto &[reason, said] : words) EXPECT_EQ(DesktopCompanion::whyInWords(reason), said) << reason;
    // Long text is cut to 107 characters plus a one-character ellipsis, 108 in all.
    EXPECT_EQ(DesktopCompanion::statusText(QString(200, u'x')), QString(107, u'x') + "…");
}

TEST(CompanionRules, ReadsTheDecision) {
    // The trailing {x} matters: taking everything from the first brace to the last would include
    // the closing fence and "Done", which is not valid JSON.
    const auto fenced = DesktopCompanion::parseDecision("Thinking...\n```json\n{\"should_send\": false, \"reason\": \"busy\"}\n```\nDone {x}");
    ASSERT_TRUE(fenced);
    EXPECT_EQ((*fenced)["reason"], "busy");
    // A reply with a message but no should_send counts as a wish to send: the text is trimmed,
    // moved to body, and given a reason that records the recovery.
    const auto recovered = DesktopCompanion::parseDecision(R"({"message": "  Time for a walk?  "})");
    ASSERT_TRUE(recovered);
    EXPECT_EQ((*recovered)["should_send"], true);
    EXPECT_EQ((*recovered)["body"], "Time for a walk?");
    EXPECT_EQ((*recovered)["reason"], "recovered from a reply that carried a message but no verdict");
    // These replies give no decision at all: an eight-character text with no verdict, plain prose,
    // braces in the wrong order, and an array where an object is needed.
    EXPECT_FALSE(DesktopCompanion::parseDecision(R"({"text": "8 chars!"})"));
    EXPECT_FALSE(DesktopCompanion::parseDecision("no json here"));
    EXPECT_FALSE(DesktopCompanion::parseDecision("} backwards {"));
    EXPECT_FALSE(DesktopCompanion::parseDecision("[1, 2]"));
}

TEST(CompanionLogTest, RotatesIntoTwoFilesAndKeepsThemPrivate) {
    QTemporaryDir dir;
    CompanionLog log(dir.path() + "/logs");
    log.write("first");
    const QString base = dir.path() + "/logs/companion";
    ASSERT_TRUE(QFile::exists(base + ".log"));
    // The mask keeps only the group and other read bits, so the check holds whatever the owner's
    // own permissions are.
    EXPECT_EQ(QFile::permissions(base + ".log") & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    {
        // The inner scope closes all three files, which flushes their bytes to disk before the log
        // looks at the size and renames them.
        QFile old1(base + ".1.log"), old2(base + ".2.log");
        ASSERT_TRUE(old1.open(QIODevice::WriteOnly) && old1.write("one") == 3);
        ASSERT_TRUE(old2.open(QIODevice::WriteOnly) && old2.write("two") == 3);
        QFile big(base + ".log");
        ASSERT_TRUE(big.open(QIODevice::Append));
        // Appending RotateAbove + 1 bytes puts the file over the limit whatever length the "first"
        // line has.
        big.write(QByteArray(CompanionLog::RotateAbove + 1, 'x'));
    }
    // This write rotates before it adds its line: .log becomes .1.log, the old .1.log with "one"
    // becomes .2.log, the old .2.log with "two" disappears, and "after" starts a fresh .log.
    log.write("after");
    QFile fresh(base + ".log");
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    EXPECT_TRUE(fresh.readAll().trimmed().endsWith(" after"));
    QFile rotated2(base + ".2.log");
    ASSERT_TRUE(rotated2.open(QIODevice::ReadOnly));
    EXPECT_EQ(rotated2.readAll(), "one") << "the first became the second, the old second is gone";
    EXPECT_GT(QFileInfo(base + ".1.log").size(), CompanionLog::RotateAbove);

    // A directory cannot be created under /proc, so the log turns itself off and the write does
    // not fail the caller.
    CompanionLog nowhere("/proc/no-such-place/logs");
    nowhere.write("x");
    EXPECT_TRUE(nowhere.isOff());
}

// The companion's own renewal, counted once its answer is in.
QCoro::Task<> renewCounted(DesktopCompanion *companion, std::shared_ptr<int> answered) {
    co_await companion->renewLease();
    // The count rises only after the awaited renewal has finished, so a test that sees it grow
    // knows no renewal is still out. The shared pointer is taken by value, which keeps the counter
    // alive inside the coroutine even if the fixture has gone.
    ++*answered;
}

// Signs in as ada, grants every lease request by default and sends claims through renewCounted so
// that tests can wait for them. Tests add the bundle, deliver and pulse answers they need, and
// replace think and tick before calling start.
class CompanionDriverTest : public test::SignedInCloudTest {
protected:
    DesktopCompanion companion;
    QList<Json> frames;
    std::shared_ptr<int> renewalsAnswered = std::make_shared<int>(0);

    CompanionDriverTest() {
        signIn("ada");
        companion.sendFrame = [](const Json &) { return false; };  // no channel: the lease goes over HTTP
        // The claim runs without being awaited, as the hook returns nothing. Wrapping it in
        // renewCounted is what makes advancePastRenewal work; a plain renewLease call here would
        // leave the counter at 0 and that wait would fail.
        companion.claimLease = [this] { platform::fireAndForget(renewCounted(&companion, renewalsAnswered), QStringLiteral("[test]")); };
        server.on("POST", "/api/agent/companion/lease").replyJson(200, Json{{"held", true}, {"holder", "me"}});
        server.on("POST", "/api/agent/companion/lease/release").replyJson(200, Json::object());
    }
    // Moves the clock past the next lease renewal and waits for its answer: a renewal still
    // out at the next move would be timed out by it (its limit runs on this clock) and the
    // companion would stand down, as it should after a renewal that got no answer.
    void advancePastRenewal(platform::Micros d) {
        // Read before the clock moves, because the renewal could be answered while advance is
        // still running and the wait would then miss it.
        const int before = *renewalsAnswered;
        advance(d);
        // A fatal assertion returns only from this helper, not from the test, so callers check
        // HasFatalFailure() straight after.
        ASSERT_TRUE(test::waitUntil([&] { return *renewalsAnswered > before; })) << "the renewal that came due got no answer";
    }
    QProcessEnvironment sendingForReal() {
        // A default-constructed environment is empty, so the companion sees just this one variable
        // and nothing from the machine running the test.
        QProcessEnvironment env;
        env.insert("ZQ_COMPANION", "1");
        return env;
    }
};

TEST_F(CompanionDriverTest, ThinksOnASenseEventAndStopsAfterThreeFailedDeliveries) {
    server.on("GET", "/api/agent/companion/bundle")
        .reply(200, R"({"system":"be kind","user":"it is morning","sent_today":1,"daily_limit":5})", {{"ETag", "\"t1\""}});
    server.on("POST", "/api/agent/companion/deliver").reply(500, "{}");
    server.on("POST", "/api/agent/companion/pulse").replyJson(200, Json::object());
    QStringList prompts;
    // Records the prompt parts it was given and answers inside a json fence, so the whole run also
    // passes through the decision parser.
    companion.think = [&](QString system, QString user) -> QCoro::Task<DesktopCompanion::ThinkResult> {
        prompts << system + "|" + user;
        co_return DesktopCompanion::ThinkResult{R"(```json
{"should_send": true, "title": "Walk?", "body": "The sun is out."}
```)", 2};
    };
    companion.tick = [] {};  // the test ticks by hand
    companion.start(sendingForReal());
    // The claim is answered asynchronously, and the ticks below count on the lease being held.
    ASSERT_TRUE(test::waitUntil([&] { return companion.leaseHeld(); }));
    EXPECT_TRUE(companion.hostId().startsWith(QString::fromLatin1(kThisPlatform) + "-"));
    EXPECT_EQ(json::string(server.requestsTo("POST", "/api/agent/companion/lease").front().json(), "host_id"), companion.hostId());

    // Each round marks a reply as pending, ticks once and meets a 500 from deliver. The request
    // list is cumulative, so a size equal to round proves that each tick tried exactly one
    // delivery. Moving 301 seconds passes the 300-second renewal between rounds.
    for (int round = 1; round <= 3; ++round) {
        companion.onSenseEvent(Json{{"kind", "reply"}, {"detail", "ok"}});
        runTask(companion.onTick());
        ASSERT_EQ(server.requestsTo("POST", "/api/agent/companion/deliver").size(), round);
        if (round == 3) break;  // the third failure gave the lease back: nothing renews now
        advancePastRenewal(std::chrono::seconds(301));
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(prompts.size(), 3);
    EXPECT_EQ(prompts.front(), "be kind|it is morning");
    const auto bundles = server.requestsTo("GET", "/api/agent/companion/bundle");
    EXPECT_EQ(bundles.front().query.queryItemValue("fresh"), "true")
        << "a reply asks for a fresh bundle";
    const Json sent = server.requestsTo("POST", "/api/agent/companion/deliver").front().json();
    // The trigger sent to the server is the same reason string that whyThinkNow returns for a
    // pending reply.
    EXPECT_EQ(sent["trigger"], "sense:reply");
    EXPECT_EQ(sent["body"], "The sun is out.");
    // It stops once the server has answered the release.
    ASSERT_TRUE(test::waitUntil([&] { return !companion.isStarted(); })) << "three failures in a row give the lease back";
    EXPECT_EQ(server.requestsTo("POST", "/api/agent/companion/lease/release").size(), 1);
    EXPECT_FALSE(companion.leaseHeld());
}

TEST_F(CompanionDriverTest, LeaseFramesAndSenseEvents) {
    // Lease frames are fed in directly, without start() or a server answer, so they alone switch
    // the held state. The second frame names no holder, which the log line checked below shows as
    // "?".
    companion.onLeaseFrame(Json{{"held", true}, {"holder", "me"}});
    EXPECT_TRUE(companion.leaseHeld());
    companion.onLeaseFrame(Json{{"held", false}});
    EXPECT_FALSE(companion.leaseHeld());
    // The detail holds the person's own words. The event must still set the pending flag and the
    // kind, while the words themselves must not reach the log file read below.
    companion.onSenseEvent(Json{{"kind", "reply"}, {"detail", "my secret answer"}});
    EXPECT_TRUE(companion.look().eventPending);
    EXPECT_EQ(companion.look().lastSenseKind, "reply");
    companion.onSenseEvent(Json{{"kind", "weather"}});
    EXPECT_EQ(companion.look().lastSenseKind, "reply") << "an uncounted kind is only logged";

    QFile file(CompanionLog::instance().path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("lease HELD — this machine is the companion"));
    EXPECT_TRUE(written.contains("lease lost to ? — standing down"));
    EXPECT_FALSE(written.contains("my secret answer")) << "the person's words stay out of the log";
}

TEST_F(CompanionDriverTest, APersonWhoSignsInAfterStartHoldsTheLeaseThenNotAtTheNextRenewal) {
    // The fixture's constructor has already signed ada in, so she has to be signed out before
    // start() to get the case where nobody is there.
    signOut();
    companion.tick = [] {};
    companion.start(sendingForReal());
    settle();
    EXPECT_FALSE(companion.leaseHeld());
    EXPECT_TRUE(server.requestsTo("POST", "/api/agent/companion/lease").isEmpty()) << "nobody signed in: nothing to claim";

    signIn("ada");
    ASSERT_TRUE(test::waitUntil([&] { return companion.leaseHeld(); })) << "the lease waits for the 300 s renewal";
    // The test never calls advance, so this claim comes from the sign-in itself and not from a
    // renewal falling due.
    EXPECT_EQ(server.requestsTo("POST", "/api/agent/companion/lease").size(), 1);
    signOut();
    signIn("ada");
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("POST", "/api/agent/companion/lease").size() == 2; }))
        << "signing in again claims again";
    runTask(companion.stop());
}

TEST_F(CompanionDriverTest, AQuietLookInPopsNothingUpAndTellsTheThreadOnlyTheOutcome) {
    // Gives ada a primary agent with a name and a picture, the two optional values showThinking
    // can receive along with its text.
    admin.set("users/ada/agents/a1", {{"name", "Mira"}, {"isPrimary", true}, {"kind", "personal"}, {"imageUrl", "https://pics.test/mira.png"}});
    settle();
    server.on("GET", "/api/agent/companion/bundle").reply(200, R"({"system":"be kind","user":"it is noon"})");
    server.on("POST", "/api/agent/companion/pulse").replyJson(200, Json::object());
    QStringList shown;
    // Stands in for the desktop popup by noting each call, with "-" where there is no picture or
    // name. The list must stay empty through the whole test.
    companion.showThinking = [&](std::optional<QString> picture, QString text, std::optional<QString> name) -> QCoro::Task<> {
        shown << picture.value_or("-") + "|" + text + "|" + name.value_or("-");
        co_return;
    };
    companion.think = [](QString, QString) -> QCoro::Task<DesktopCompanion::ThinkResult> {
        co_return DesktopCompanion::ThinkResult{R"({"should_send": false, "reason": "all quiet", "noticed": " tea "})", 0};
    };
    companion.tick = [] {};
    companion.start(sendingForReal());
    ASSERT_TRUE(test::waitUntil([&] { return companion.leaseHeld(); }));
    companion.onSenseEvent(Json{{"kind", "reply"}});
    runTask(companion.onTick());

    EXPECT_EQ(shown, QStringList()) << "a look-in and a quiet choice pop nothing up on the desktop";
    const auto pulses = server.requestsTo("POST", "/api/agent/companion/pulse");
    // One tick sends two pulses: the look-in goes to the phone but not the thread, and the outcome
    // goes to both. The noticed text " tea " arrives trimmed.
    ASSERT_EQ(pulses.size(), 2);
    EXPECT_EQ(pulses[0].json(), (Json{{"text", "Looking in — you answered"}, {"to_thread", false}, {"to_phone", true}}));
    EXPECT_EQ(pulses[1].json(),
              (Json{{"text", "Looked in, chose quiet — all quiet"}, {"to_thread", true}, {"to_phone", true}, {"noticed", "tea"}}));

    // What it sent is news, but the server shows the message itself here: no second notice
    // pops up for it; the status line still goes out.
    server.on("POST", "/api/agent/companion/deliver").replyJson(200, Json{{"reason", "sent"}});
    companion.think = [](QString, QString) -> QCoro::Task<DesktopCompanion::ThinkResult> {
        co_return DesktopCompanion::ThinkResult{R"({"should_send": true, "title": "Walk?", "body": "The sun is out."})", 0};
    };
    advancePastRenewal(std::chrono::seconds(301));
    if (HasFatalFailure()) return;
    companion.onSenseEvent(Json{{"kind", "reply"}});
    runTask(companion.onTick());
    EXPECT_EQ(shown, QStringList()) << "one accepted message, one notification";
    // The status line uses the title of the decision, not its body.
    EXPECT_EQ(json::text(server.requestsTo("POST", "/api/agent/companion/pulse").last().json(), "text"), "Sent you: Walk?");

    // A delivery the server held back or failed reached nobody: it is not announced as sent.
    for (const char *refused : {"quiet_hours", "reuse", "http_500"}) {
        shown.clear();
        // The server keeps every request since the test began, so both counts are taken first and
        // the checks below look only at what this round added.
        const qsizetype pulsesBefore = server.requestsTo("POST", "/api/agent/companion/pulse").size();
        const qsizetype deliveriesBefore = server.requestsTo("POST", "/api/agent/companion/deliver").size();
        // The first two refusals are a 200 answer whose reason is not "sent"; the last is a plain
        // server error. Neither kind may be reported as a delivery.
        if (QByteArray(refused) == "http_500")
            server.on("POST", "/api/agent/companion/deliver").reply(500, "");
        else
            server.on("POST", "/api/agent/companion/deliver").replyJson(200, Json{{"reason", refused}});
        advancePastRenewal(std::chrono::seconds(301));
        if (HasFatalFailure()) return;
        companion.onSenseEvent(Json{{"kind", "reply"}});
        runTask(companion.onTick());
        // Proves that a delivery was really tried this round; without it, a tick that did nothing
        // would also pass the checks below.
        ASSERT_EQ(server.requestsTo("POST", "/api/agent/companion/deliver").size(), deliveriesBefore + 1) << refused;
        EXPECT_EQ(shown, QStringList()) << refused;
        const auto pulses = server.requestsTo("POST", "/api/agent/companion/pulse");
        // Starts at the earlier count because the list still holds the "Sent you: Walk?" pulse
        // from the accepted message, which would fail this check.
        for (qsizetype i = pulsesBefore; i < pulses.size(); ++i)
            EXPECT_FALSE(json::text(pulses[i].json(), "text").startsWith("Sent you")) << refused;
    }
    runTask(companion.stop());
}
