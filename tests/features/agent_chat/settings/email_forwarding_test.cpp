/*
 * Feeds an email forwarding card canned server answers and checks the texts, polling pace and
 * errors it then reports. The card reaches its server through a replaceable request hook, which
 * FakeAsks fills, so these tests touch no network. The underscored coroutines are run to their end
 * with runTask, after which the getters show the new status. Changing an answer and loading again
 * moves the same card on, so the order of steps inside a test matters. The chosen provider lives
 * outside the card, in the preferences.
 */
#include <gtest/gtest.h>
#include "features/agent_chat/settings/email_forwarding_card_state.h"
#include "platform/prefs/prefs.h"
#include "run_task.h"

using namespace qh;

namespace {

// The server's answers by method and path, and the bodies it was sent.
struct FakeAsks {
    // Keyed by method, a space and the path, as in "GET email/status"; the value is the HTTP
    // status and the raw body.
    QMap<QString, std::pair<int, QByteArray>> answers;
    QList<std::pair<QString, Json>> sent;
    // The hook holds a pointer to this object, so the fake must stay alive and in place while the
    // card can still send.
    void attach(EmailForwardingCardState &card) {
        card.request = [this](QByteArray method, QString path, std::optional<Json> body) -> QCoro::Task<std::pair<int, QByteArray>> {
            const QString key = QString::fromLatin1(method) + u' ' + path;
            // Recorded before the answer is looked up, so refused requests count too; a request
            // without a body is stored as a null Json.
            sent.append({key, body.value_or(Json())});
            // A key with no entry gives 404 and an empty body, so a forgotten answer shows up as a
            // failed request.
            co_return answers.value(key, {404, QByteArray()});
        };
    }
};

TEST(EmailForwardingCard, PillAndGuideFollowStateAndProvider) {
    EmailForwardingCardState card;
    FakeAsks asks;
    asks.attach(card);
    asks.answers["GET email/status"] = {200, R"({"address":" me@fwd.example ","status":""})"};
    test::runTask(card._load());
    EXPECT_EQ(card.address(), "me@fwd.example");
    EXPECT_EQ(card.state(), "waiting_for_gmail") << "an address without a state waits";
    EXPECT_EQ(card.pillText(), "Waiting for Gmail");
    EXPECT_EQ(card.pollDelay(), std::chrono::seconds(5));
    // The provider alone changes the pill and the guide here: no new load runs, and the state is
    // still waiting_for_gmail.
    card.pickProvider("other");
    EXPECT_EQ(card.pillText(), "Waiting for your first email");
    EXPECT_FALSE(card.guide()["needsComputer"].toBool());
    EXPECT_EQ(card.guide()["note"].toString(), "Work accounts may block forwarding to outside addresses. If no mail arrives, ask your IT team.");
    card.pickProvider("gmail");
    EXPECT_EQ(card.guide()["openStep"].toInt(), 1);

    asks.answers["GET email/status"] = {200, R"({"address":"a@b","status":"confirm_code"})"};
    test::runTask(card._load());
    EXPECT_EQ(card.pillText(), "Waiting for Gmail");
    EXPECT_EQ(card.pillColor(), "amber");
    // A fractional count is cut, not rounded: 2.7 reads as 2 tasks. An active address is also
    // polled more slowly, every 30 seconds and not every 5.
    asks.answers["GET email/status"] = {200, R"({"address":"a@b","status":"active","asks_caught_7d":2.7})"};
    test::runTask(card._load());
    EXPECT_EQ(card.pillText(), "Working");
    EXPECT_EQ(card.caughtLine(), "2 tasks caught this week.");
    EXPECT_EQ(card.pollDelay(), std::chrono::seconds(30));
    // Zero, a negative number and a number sent as a JSON string each leave the line empty.
    for (const char *count : {"0", "-3", "\"5\""}) {
        asks.answers["GET email/status"] = {200, QByteArray(R"({"address":"a@b","status":"active","asks_caught_7d":)") + count + "}"};
        test::runTask(card._load());
        EXPECT_EQ(card.caughtLine(), "") << count;
    }
}

TEST(EmailForwardingCard, OnlyAnHttpsYahooLinkFinishes) {
    // The scheme must be https and the host yahoo.com itself or a subdomain. "notyahoo.com" would
    // pass a bare suffix check and "yahoo.com.evil.example" a prefix check, so the dot before the
    // domain and the end of the host both count.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"https://login.yahoo.com/verify?x=1", true},
        {"https://yahoo.com/v", true},
        {"http://login.yahoo.com/verify", false},
        {"https://notyahoo.com/verify", false},
        {"https://yahoo.com.evil.example/v", false},
        {"javascript:alert(1)", false},
    };
    for (const auto &[link, shown] : cases) {
        EmailForwardingCardState card;
        FakeAsks asks;
        asks.attach(card);
        // The link is pasted into the JSON unescaped, so a new case must not contain a quote or a
        // backslash.
        asks.answers["GET email/status"] = {200, QByteArray(R"({"address":"a@b","status":"confirm_link","confirm_link":")") + link + "\"}"};
        test::runTask(card._load());
        // The pill follows the status alone, so it reads the same when the link is withheld.
        EXPECT_EQ(card.pillText(), "Finish in Yahoo");
        EXPECT_EQ(!card.confirmLink().isEmpty(), shown) << link;
    }
}

TEST(EmailForwardingCard, RefusedChangesComeBackWithTheServersWords) {
    EmailForwardingCardState card;
    FakeAsks asks;
    asks.attach(card);
    // Null and blank entries drop out of the pending list, as do the blank sender and the bare
    // string among the senders, leaving one row in each.
    asks.answers["GET email/status"] = {200, R"({"address":"a@b","status":"active","pending_from":["x@y",null," "],
        "senders":[{"sender":"s@t","kind":"via"},{"sender":" "},"junk"]})"};
    test::runTask(card._load());
    EXPECT_EQ(card.pending(), QStringList{"x@y"});
    ASSERT_EQ(card.senders().size(), 1);

    asks.answers["POST email/allow-sender"] = {409, R"({"detail":"That forwarder is gone."})"};
    test::runTask(card._decide("x@y", true));
    // The outer parentheses keep the preprocessor from splitting the braced Json at its commas.
    EXPECT_EQ(asks.sent.last().second, (Json{{"sender", "x@y"}, {"allow", true}}));
    EXPECT_EQ(card.pending(), QStringList{"x@y"}) << "the row comes back";
    EXPECT_EQ(card.actionError(), "That forwarder is gone.");
    EXPECT_FALSE(card.busy());

    // With no detail in the body, the card falls back to its general sentence, and the row stays
    // unblocked.
    asks.answers["POST email/block-sender"] = {500, ""};
    test::runTask(card._block("s@t", true));
    EXPECT_FALSE(card.senders()[0].toMap()["blocked"].toBool());
    EXPECT_EQ(card.actionError(), "Something went wrong. Please try again.");

    // Success clears the earlier error. This status holds only senders, yet the address is still
    // a@b further down.
    asks.answers["POST email/block-sender"] = {200, R"({"status":{"senders":[{"sender":"s@t","blocked":true}]}})"};
    test::runTask(card._block("s@t", true));
    EXPECT_TRUE(card.senders()[0].toMap()["blocked"].toBool());
    EXPECT_EQ(card.actionError(), "");

    // Turning off asks first; "Cancel" sends nothing.
    QStringList asked;
    // Captured by reference, so flipping it later makes the same hook answer yes.
    bool yes = false;
    card.confirm = [&](QString question) -> QCoro::Task<bool> {
        asked << question;
        EXPECT_TRUE(card.busy()) << "the card's controls are held while the question is open";
        co_return yes;
    };
    const qsizetype before = asks.sent.size();
    test::runTask(card._turnOff());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith("Turn off email forwarding?"));
    EXPECT_EQ(asks.sent.size(), before);
    EXPECT_EQ(card.address(), "a@b");

    // Turning off forgets the status even when the reload fails.
    yes = true;
    asks.answers["DELETE email/address"] = {200, "{}"};
    // The delete succeeds but the reload after it fails; the state must come from the delete, not
    // from the stale status.
    asks.answers["GET email/status"] = {501, R"({"detail":"No mail on this computer."})"};
    test::runTask(card._turnOff());
    EXPECT_EQ(card.state(), "not_set");
    EXPECT_EQ(card.loadError(), "") << "a quiet load shows no error";

    test::runTask(card._load());
    EXPECT_EQ(card.loadError(), "No mail on this computer.");
}

TEST(EmailForwardingCard, AWaitingSendersAddressNeverDrawsAsMarkup) {
    struct Case {
        const char *sender, *line;
    };
    // The last case is already escaped and gets escaped again, so the reader sees the address
    // exactly as it was sent.
    const Case cases[] = {
        {"x@y", "<b>x@y</b> wants to forward here."},
        {"<a href=\"https://evil.example\">Bank</a>@y", "<b>&lt;a href=&quot;https://evil.example&quot;&gt;Bank&lt;/a&gt;@y</b> wants to forward here."},
        {"a&amp;b@y", "<b>a&amp;amp;b@y</b> wants to forward here."},
    };
    for (const Case &c : cases) EXPECT_EQ(EmailForwardingCardState::pendingLine(c.sender), c.line) << c.sender;
}

TEST(EmailForwardingCard, TheChosenProviderIsRestoredOnlyWhenKnown) {
    platform::prefs::Prefs::instance().setString("zq_email_forward_provider", "outlook");
    EmailForwardingCardState card;
    card._restoreProvider();
    EXPECT_EQ(card.provider(), "outlook");
    platform::prefs::Prefs::instance().setString("zq_email_forward_provider", "aol");
    // A fresh card, so "gmail" is the fallback for the unknown "aol" and not a leftover from the
    // first card.
    EmailForwardingCardState other;
    other._restoreProvider();
    EXPECT_EQ(other.provider(), "gmail");
    other.pickProvider("icloud");
    EXPECT_EQ(platform::prefs::Prefs::instance().getString("zq_email_forward_provider").value_or(""), "icloud");
}

} // namespace

TEST(EmailForwardingCard, AServerWithoutMailSaysSoAndOffersNoRetry) {
    EmailForwardingCardState card;
    FakeAsks asks;
    asks.attach(card);
    asks.answers["GET email/status"] = {500, R"({"detail":"The mail store is busy."})"};
    test::runTask(card._load());
    EXPECT_EQ(card.loadError(), "The mail store is busy.");
    EXPECT_FALSE(card.unavailable()) << "a passing fault: trying again may help";

    // Both failures show the server's detail, but 501 also marks the card unavailable, while 500
    // does not.
    asks.answers["GET email/status"] = {501, R"({"detail":"Email forwarding needs a mail service, which this computer does not run."})"};
    test::runTask(card._load());
    EXPECT_EQ(card.loadError(), "Email forwarding needs a mail service, which this computer does not run.");
    EXPECT_TRUE(card.unavailable());
}
