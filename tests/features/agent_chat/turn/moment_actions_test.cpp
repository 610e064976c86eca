/*
 * Checks the row of action buttons under a moment message, from the metadata that earns a row to
 * the answer that replaces it. The rules tests cover the static helpers that filter messages,
 * actions, paths and links. The fixture then taps real rows whose post, link and toast hooks are
 * recorded, and checks that an accepted answer is kept under its message id outside the row
 * object.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/cards/moment_actions.h"
#include "signed_in_cloud.h"
#include <QUrl>
#include <QUrlQuery>

using namespace qh;
using qh::test::runTask;

namespace {

TEST(MomentActionsRules, WhichMessagesGetARow) {
    const platform::Timestamp now = platform::Timestamp::fromMillis(1'780'000'000'000);
    const Json moment{{"moment", "task:1"}, {"ref", "t1"}};
    // A message exactly DayMillis old still gets its row, and one second more is too late.
    EXPECT_TRUE(MomentActions::applies(moment, platform::Timestamp::fromMillis(now.millis() - MomentActions::DayMillis), now));
    EXPECT_FALSE(MomentActions::applies(moment, platform::Timestamp::fromMillis(now.millis() - MomentActions::DayMillis - 1000), now));
    EXPECT_FALSE(MomentActions::applies(Json{{"moment", "mirror:day"}, {"ref", "t1"}}, now, now));
    EXPECT_FALSE(MomentActions::applies(Json{{"moment", "task:1"}, {"ref", ""}}, now, now));
    EXPECT_FALSE(MomentActions::applies(Json(), now, now));

    // Input actions and entries that are not objects are dropped before the limit of three
    // applies, so A, B and C remain and D is cut.
    const Json five{{"actions",
                     {{{"type", "input"}, {"label", "Say"}}, {{"label", "A"}}, "not a map", {{"label", "B"}}, {{"label", "C"}}, {{"label", "D"}}}}};
    const QList<Json> kept = MomentActions::actionsOf(five);
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0]["label"], "A");
    EXPECT_EQ(kept[2]["label"], "C");
}

TEST(MomentActionsRules, OnlyTheDayActPathIsEverPosted) {
    // An empty path means that the endpoint is refused.
    struct Case {
        const char *endpoint;
        std::optional<QString> path;
    };
    // The path must equal /api/v1/day/act exactly, with the query optional. An accepted query is
    // passed on in its encoded form: decoding %26 would turn the & inside m into a separator.
    const Case cases[] = {
        {"/api/v1/day/act?a=done&ref=t1", QStringLiteral("/api/v1/day/act?a=done&ref=t1")},
        {"/api/v1/day/act?m=a%26b&a=snooze", QStringLiteral("/api/v1/day/act?m=a%26b&a=snooze")},
        {"/api/v1/day/act", QStringLiteral("/api/v1/day/act")},
        // Prefix matches that lead elsewhere once resolved or decoded.
        {"/api/v1/day/act/../../v2/auth/device/revoke", std::nullopt},
        {"/api/v1/day/act/%2e%2e/%2e%2e/v2/auth", std::nullopt},
        {"/api/v1/day/act%2F..%2F..%2Fv2", std::nullopt},
        {"/api/v1/day/actions", std::nullopt},
        {"/api/v1/day/act/more?a=done", std::nullopt},
        {"//evil.example/api/v1/day/act", std::nullopt},
        {"/api/v1/other", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(MomentActions::dayActPath(c.endpoint), c.path) << c.endpoint;

    // Both values hold characters with a meaning in URLs: a bare & would end the value of m, and #
    // would start a fragment. Reading them back whole shows that they were encoded.
    const QUrl notUseful(MomentActions::notUsefulPath("plan & more?", "r#2"));
    EXPECT_EQ(notUseful.path(), "/api/v1/day/act");
    const QUrlQuery query(notUseful);
    EXPECT_EQ(query.queryItemValue("m", QUrl::FullyDecoded), "plan & more?");
    EXPECT_EQ(query.queryItemValue("ref", QUrl::FullyDecoded), "r#2");
    EXPECT_EQ(query.queryItemValue("a", QUrl::FullyDecoded), "not_useful");
}

TEST(MomentActionsRules, LinksAreOnlyEncryptedWebAddresses) {
    MomentActions row;
    QStringList opened;
    MomentActions::Hooks hooks;
    hooks.openUrl = [&](QString url) {
        opened << url;
        return true;
    };
    row.setHooks(hooks);
    row.setMetadata(Json{{"moment", "m"},
                         {"ref", "r"},
                         {"actions",
                          {{{"label", "Plain"}, {"url", "http://example.com/a"}},
                           {{"label", "File"}, {"url", "file:///etc/passwd"}},
                           {{"label", "Open"}, {"url", "https://example.com/plan"}}}}});
    // The http and file links get no button, so the list shrinks to one.
    ASSERT_EQ(row.buttons().size(), 1);
    EXPECT_EQ(row.buttons()[0].toMap().value("label").toString(), "Open");
    // tap() counts among the actions in the metadata, not among the visible buttons. Index 1 is
    // the file link, which is refused again here, and index 2 is "Open".
    row.tap(1);
    row.tap(2);
    EXPECT_EQ(opened, QStringList{"https://example.com/plan"});
}

TEST(MomentActionsRules, AnswersAndRefusalTexts) {
    // The text is chosen by the a parameter of the path; an unknown or missing value gives "Done."
    EXPECT_EQ(MomentActions::answerFor("/api/v1/day/act?a=snooze"), "Okay, in 1 hour.");
    EXPECT_EQ(MomentActions::answerFor("/api/v1/day/act?a=not_useful"), "Thanks, noted.");
    EXPECT_EQ(MomentActions::answerFor("/api/v1/day/act?a=fold_no"), "Okay.");
    EXPECT_EQ(MomentActions::answerFor("/api/v1/day/act?a=weird"), "Done.");
    EXPECT_EQ(MomentActions::answerFor("/api/v1/day/act"), "Done.");

    // A detail counts only when the body parses as JSON and holds a string that is not blank after
    // trimming. The number 5 and the invalid UTF-8 byte are both turned down.
    EXPECT_EQ(MomentActions::detailOf(R"({"detail":"  Not today  "})"), "Not today");
    EXPECT_EQ(MomentActions::detailOf("<html>oops</html>"), std::nullopt);
    EXPECT_EQ(MomentActions::detailOf(R"({"detail":"   "})"), std::nullopt);
    EXPECT_EQ(MomentActions::detailOf(R"({"detail":5})"), std::nullopt);
    EXPECT_EQ(MomentActions::detailOf(QByteArray("{\"detail\":\"\xff\"}")), std::nullopt);
}

// Each call to row() builds a fresh object with the same metadata, so what two rows share can only
// come through the message id. The hooks capture the fixture, so a row must not outlive it, and
// they read reply and fail at call time, so a test can change the outcome between taps.
class MomentActionsTest : public test::SignedInCloudTest {
protected:
    void SetUp() override { signIn("ada"); }
    std::unique_ptr<MomentActions> row(const QString &messageId) {
        auto r = std::make_unique<MomentActions>();
        MomentActions::Hooks hooks;
        hooks.post = [this](QString path, Json body) -> QCoro::Task<std::pair<int, QByteArray>> {
            posted << path + " " + QString::fromStdString(body.dump());
            // Thrown inside a coroutine, the exception is stored in the task and reaches the row
            // when it awaits the result. The attempt is already in posted by then.
            if (fail) throw std::runtime_error("offline");
            co_return reply;
        };
        hooks.openUrl = [this](QString url) {
            opened << url;
            return true;
        };
        hooks.toast = [this](QString text) { toasts << text; };
        r->setHooks(hooks);
        r->setMetadata(Json{{"moment", "task:1"},
                            {"ref", "t1"},
                            {"actions",
                             {{{"label", "Done"}, {"submit_endpoint", "/api/v1/day/act?a=done"}},
                              {{"label", "Sneaky"}, {"submit_endpoint", "/api/v1/day/act/../../v2/auth/device/revoke"}},
                              {{"label", "Later"}, {"submit_endpoint", "/api/v1/day/act?a=snooze"}}}}});
        r->setMessageId(messageId);
        return r;
    }
    QStringList posted, opened, toasts;
    std::pair<int, QByteArray> reply{200, "{}"};
    bool fail = false;
};

TEST_F(MomentActionsTest, AnAnswerReplacesTheRowAndIsRememberedForADay) {
    auto r = row("m1");
    ASSERT_EQ(r->buttons().size(), 2);  // the sneaky path gets no button
    EXPECT_EQ(r->buttons()[1].toMap().value("label").toString(), "Later");
    r->tap(1);  // the sneaky one, by its index among the actions: nothing is sent
    // Gives a wrongly started post time to run, without which the empty list would prove little.
    settle();
    EXPECT_TRUE(posted.isEmpty());

    // post() is called directly here because its task can be awaited, whereas tap() returns at
    // once and needs settle(). The server's detail is shown trimmed, and the row stays unanswered.
    reply = {400, R"({"detail":" Too late "})"};
    runTask(r->post("/api/v1/day/act?a=snooze"));
    EXPECT_EQ(toasts.last(), "Too late");
    EXPECT_EQ(r->answer(), "");
    // With no response there is no detail to show, so the general text is used.
    fail = true;
    runTask(r->post("/api/v1/day/act?a=snooze"));
    EXPECT_EQ(toasts.last(), "That did not go through. Try again.");

    fail = false;
    reply = {200, "{}"};
    // Index 2 is "Later" among the three actions, although it is the second of two buttons.
    r->tap(2);
    settle();
    EXPECT_EQ(posted.last(), R"(/api/v1/day/act?a=snooze {"moment":"task:1","ref":"t1"})");
    EXPECT_EQ(r->answer(), "Okay, in 1 hour.");
    EXPECT_FALSE(r->busy());
    // A new row with the same message id starts out answered, so the answer does not live in the
    // first object.
    EXPECT_EQ(row("m1")->answer(), "Okay, in 1 hour.");

    // A write a day later drops the old answer.
    advance(std::chrono::hours(24));
    // m1 was answered 24 hours ago on the test clock, so storing the answer for m2 clears it out.
    runTask(row("m2")->post("/api/v1/day/act?a=done"));
    EXPECT_EQ(MomentActions::remembered("m2"), "Marked done.");
    EXPECT_EQ(MomentActions::remembered("m1"), std::nullopt);
}

}  // namespace
