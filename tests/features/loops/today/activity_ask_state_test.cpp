/*
 * Exercises the ask block of a card at two levels. The LoopAskLines tests call LoopAsk directly
 * and check which links and which from and when lines come out for a given card and time. The
 * ActivityAskAnswers tests drive ActivityAskState through a controller that holds the card, with
 * replaceable post and openLink functions in place of the network and the browser. An answer runs
 * as a coroutine, so those tests let the event loop turn before they read its outcome.
 */
#include <gtest/gtest.h>
#include "scoped_time_zone.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <stdexcept>
#include "platform/async/sleep_for.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "services/loops/model/loop_ask.h"
#include "features/loops/today/activity/activity_ask_state.h"

using namespace qh;

namespace {

Loop askDoc(Json extra, QString origin = "ask") {
    Json doc = {{"text", "Bring the charger"}, {"origin", origin.toStdString()}};
    doc.update(extra);
    return Loop::fromFirestore("a1", doc);
}

// Text without an offset is read as local time, so the day names and clock times expected below
// hold in any time zone.
platform::Timestamp askAt(const char *iso) { return platform::Timestamp::fromDateTime(QDateTime::fromString(iso, Qt::ISODate)); }

// Enough turns for a post that finishes without waiting; one that sleeps needs the timed loop of
// OneAnswerAtATime instead.
void settleAsk() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

} // namespace

TEST(LoopAskLines, ActionsKeepOnlyLinksThatFitTheirKind) {
    const Loop card = askDoc({{"ask",
                                {{"actions",
                                  {{{"type", "call"}, {"url", "tel:+44 20-7946 0000"}},
                                   {{"type", "call"}, {"url", "tel:12"}},
                                   {{"type", "reply"}, {"url", "https://evil.example/123456"}},
                                   {{"type", "pay"}, {"url", "http://shop.example.com/"}},
                                   {{"type", "pay"}, {"url", "HTTPS://Shop.Example.COM/pay"}, {"label", "Pay Ana"}},
                                   {{"type", "maps"}, {"url", "https://www.google.co.uk/maps/search/charger"}},
                                   {{"type", "open_email"}, {"url", "https://mail.google.com/mail/u/0"}},
                                   {{"type", "other"}, {"url", "https://example.com/"}},
                                   "not a map"}}}}});
    const QList<AskAction> actions = LoopAsk::actions(card);
    // Four of the nine entries pass. The two-digit number, the reply with a web address, the plain
    // http payment, the unknown type and the bare string are dropped, and the rest keep their
    // order.
    ASSERT_EQ(actions.size(), 4);
    // Spaces and hyphens leave the number, the plus stays. An entry without its own label gets one
    // from its type, as here and for maps below.
    EXPECT_EQ(actions[0], (AskAction{"Call", QUrl("tel:+442079460000"), "phone"}));
    EXPECT_EQ(actions[1].label, "Pay Ana");
    EXPECT_EQ(actions[2].label, "Find a shop");
    EXPECT_EQ(actions[3].label, "Open email");
    // A card of another origin offers nothing, whatever it carries.
    Json doc = {{"text", "x"}, {"ask", {{"actions", {{{"type", "call"}, {"url", "tel:123456"}}}}}}};
    EXPECT_TRUE(LoopAsk::actions(Loop::fromFirestore("m", doc)).isEmpty());
}

// "yesterday" is the calendar day before, also just after a 23-hour day.
TEST(LoopAskLines, YesterdayAcrossTheSpringChange) {
    test::ScopedTimeZone london("Europe/London");  // clocks go forward on Sunday 29 March 2026
    const auto at = [](QDate d, QTime t) { return platform::Timestamp::fromDateTime(QDateTime(d, t)); };
    // Half past midnight on Monday is 23:30 UTC on Sunday, so 24 hours earlier was 23:30 on
    // Saturday. Subtracting a fixed day would skip Sunday altogether; calendar dates have to be
    // compared.
    const platform::Timestamp now = at(QDate(2026, 3, 30), QTime(0, 30));
    EXPECT_EQ(LoopAsk::_whenSaid(at(QDate(2026, 3, 29), QTime(20, 0)), now), "yesterday");
    // Only 23 hours 45 minutes ago, yet two calendar days back, so it gets its weekday.
    EXPECT_EQ(LoopAsk::_whenSaid(at(QDate(2026, 3, 28), QTime(23, 45)), now), "Sat");
    EXPECT_EQ(LoopAsk::_whenSaid(at(QDate(2026, 3, 30), QTime(0, 10)), now), "today");
}

TEST(LoopAskLines, FromAndWhenLinesReadTheSourceAndTrigger) {
    const auto now = askAt("2026-03-05T12:00:00");
    struct Case {
        Json extra;
        QString from;
    } cases[] = {
        {{{"source", {{"kind", "whatsapp"}, {"from", "Ana"}, {"at", "2026-03-05T09:00:00"}}}}, "Ana asked on WhatsApp · today"},
        {{{"source", {{"kind", "whatsapp"}, {"from", "me"}, {"at", "2026-03-04T09:00:00"}}}}, "You promised on WhatsApp · yesterday"},
        {{{"source", {{"kind", "whatsapp"}, {"chat", "group"}, {"chat_title", "Climbing"}}}}, "Someone asked in Climbing"},
        {{{"source", {{"kind", "email"}, {"sender_domain", "bank.example"}}}}, "From an email: bank.example"},
        {{{"source", {{"kind", "journal"}}}}, "From your journal"},
        {{{"source", {{"kind", "fax"}}}}, "Caught for you"},
    };
    // A sender of "me" turns the request into a promise, a group title replaces the app name, and
    // the day appears only where the source has a time. An unknown kind still gets a general line.
    for (const Case &c : cases) EXPECT_EQ(LoopAsk::fromLine(askDoc(c.extra), now), c.from) << c.from.toStdString();

    EXPECT_EQ(LoopAsk::whenLine(askDoc({{"trigger", {{"type", "before_place"}, {"ref", " Gym "}}}}), now),
              "I'll remind you before you go to Gym");
    EXPECT_EQ(LoopAsk::whenLine(askDoc({{"trigger", {{"type", "before_person"}}}}), now), "I'll remind you before you go");
    Loop timed = askDoc({{"trigger", {{"type", "time"}}}});
    timed.dueAt = askAt("2026-03-05T18:30:00");
    EXPECT_EQ(LoopAsk::whenLine(timed, now), "Today at 6:30 PM");
    // With an empty trigger type the same due time reads as a deadline: the date without the clock
    // time.
    timed.trigger = Json{{"type", ""}};
    EXPECT_EQ(LoopAsk::whenLine(timed, now), "By Thu 5 Mar");
    EXPECT_EQ(LoopAsk::whenLine(askDoc({{"trigger", {{"type", "time"}}}}), now), "");
    EXPECT_EQ(LoopAsk::fromLine(askDoc({{"source", {{"kind", "journal"}}}}, "manual"), now), "");
}

class ActivityAskAnswers : public ::testing::Test {
protected:
    LoopsController controller;
    ActivityAskState block;
    QStringList sent;
    std::function<int()> reply = [] { return 200; };

    void SetUp() override {
        block.setController(&controller);
        block.post = [this](QString path) -> QCoro::Task<int> {
            sent << path;
            // Runs inside the coroutine, so an exception thrown by reply travels through the task
            // like a failed request instead of leaving post directly.
            const int status = reply();
            co_return status;
        };
    }
    void show(Json extra) {
        Json doc = {{"text", "Bring the charger"}, {"origin", "ask"}};
        doc.update(extra);
        // The space and the slash in this id would change the request path unless encoded: "a b/1"
        // has to go out as a%20b%2F1.
        controller._setLoops({std::make_shared<const Loop>(Loop::fromFirestore("a b/1", doc))});
        block.setCardId("a b/1");
    }
};

TEST_F(ActivityAskAnswers, EachAnswerPostsItsVerbWithTheIdEncodedAndSaysWhatHappened) {
    show(Json::object());
    struct Case {
        QString verb;
        std::function<int()> reply;
        QString message;
    } cases[] = {
        {"later", [] { return 204; }, "Okay. I'll bring it up next time."},
        {"done", [] { return 200; }, ""},
        {"done", [] { return 500; }, "Could not save this change. Please try again."},
        {"not-useful", []() -> int { throw std::runtime_error("timed out"); }, "Could not save this change. Please try again."},
    };
    for (const Case &c : cases) {
        sent.clear();
        reply = c.reply;
        block.answer(c.verb);
        settleAsk();
        ASSERT_EQ(sent, QStringList{"/api/v1/asks/a%20b%2F1/" + c.verb + "?m=card"});
        EXPECT_FALSE(block.busy());
        EXPECT_EQ(block.message(), c.message) << c.verb.toStdString();
    }
    // Nothing changed locally: the card is still open.
    EXPECT_FALSE(block.closed());
}

TEST_F(ActivityAskAnswers, OneAnswerAtATime) {
    show(Json::object());
    bool release = false;
    // Holds the first request open until release is set. It reads release by reference, so the
    // answer has to finish before this function returns.
    block.post = [this, &release](QString path) -> QCoro::Task<int> {
        sent << path;
        while (!release) co_await platform::sleepFor(std::chrono::milliseconds(5));
        co_return 200;
    };
    block.answer("done");
    // Ignored, not queued: the first answer is still waiting, and sent holds one path even after
    // it completes.
    block.answer("later");
    EXPECT_TRUE(block.busy());
    release = true;
    QElapsedTimer waited;
    waited.start();
    // The sleeping post needs real time to pass, so events are pumped until it ends, for five
    // seconds at most.
    while (block.busy() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_EQ(sent.size(), 1);
    EXPECT_FALSE(block.busy());
}

TEST_F(ActivityAskAnswers, AClosedCardShowsItsVerdictInsteadOfButtons) {
    show({{"state", "dropped"},
          {"source", {{"kind", "journal"}}},
          {"trigger", {{"type", "evening"}}},
          {"ask", {{"verdict", {{"value", "not_useful"}}}, {"actions", {{{"type", "call"}, {"url", "tel:123456"}}}}}}});
    EXPECT_TRUE(block.closed());
    EXPECT_EQ(block.fromLine(), "From your journal");
    // Closing hides the reminder and the call link that the card still carries, while the line on
    // its source stays.
    EXPECT_EQ(block.whenLine(), "");
    EXPECT_TRUE(block.actions().isEmpty());
    EXPECT_EQ(block.verdictLine(), "Marked not useful. I'll catch fewer like this.");
}

TEST_F(ActivityAskAnswers, ShowsTwoLinksAndSaysWhenOneCannotOpen) {
    show({{"ask",
           {{"actions",
             {{{"type", "call"}, {"url", "tel:123456"}},
              {{"type", "pay"}, {"url", "https://pay.example.com/"}},
              {{"type", "open_email"}, {"url", "https://mail.google.com/x"}}}}}}});
    // Three links are good, but the block shows the first two, and open() counts within that
    // shortened list.
    ASSERT_EQ(block.actions().size(), 2);
    QList<QUrl> opened;
    block.openLink = [&](const QUrl &u) {
        opened << u;
        return false;
    };
    QStringList failed;
    QObject::connect(&block, &ActivityAskState::linkFailed, [&](const QString &t) { failed << t; });
    block.open(1);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://pay.example.com/")});
    EXPECT_EQ(failed, QStringList{"Couldn't open that link."});
    block.openLink = [&](const QUrl &u) {
        opened << u;
        return true;
    };
    block.open(0);
    EXPECT_EQ(opened.last(), QUrl("tel:123456"));
    EXPECT_EQ(failed.size(), 1);
}
