/*
 * Runs approval checks against a test cloud and a clock the tests move, to pin down when a step
 * runs at once, when it raises a card, and whether answer, stop or time-out settles the wait.
 * start() launches a check as a coroutine and returns a shared slot that stays empty while the
 * gate waits. The onAsked callback puts the card's id in lastCard; the test answers, cancels a
 * token or advances time, and reads the slot and the stored card. start() clears lastCard, so an
 * id needed after a later start() must be copied first.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "registered.h"
#include "run_task.h"
#include "signed_in_cloud.h"
#include "platform/cloud/db/cloud_value.h"
#include "services/device/approval/approval_gate.h"
#include "services/device/approval/approval_policy.h"
#include "services/device/browser/browser_approval_service.h"
#include "services/device/approval/device_policy.h"
#include "services/device/approval/intent_check.h"
#include "services/device/approval/mcp_approval.h"

using namespace qh;
using namespace std::chrono_literals;
using qh::test::runTask;

namespace {

// The parameters are taken by value so that they live in the coroutine's frame: start() has
// returned before an answer comes, and its own locals are gone by then. The slot is shared for the
// same reason and is filled when the check ends, so an empty slot means the gate has not decided.
QCoro::Task<> runGate(std::shared_ptr<std::optional<GateOutcome>> out, ApprovalFacts facts, ApprovalRun run,
                      QString kind, ApprovalCheckOptions options) {
    auto checking = ApprovalGate::check(std::move(facts), std::move(run), std::move(kind), std::move(options));
    *out = co_await std::move(checking);
}

// Lets a test fix the verdict and the speed of the intent check and count how often the gate
// consults it. Only the facts form gives the scripted answer; the text form says no.
class ScriptedIntent final : public FactsIntentCheck {
public:
    bool answer = true;
    platform::Micros delay{0};
    int asked = 0;
    QCoro::Task<bool> covers(QStringList, QString) override { co_return false; }
    QCoro::Task<bool> coversFacts(QStringList, ApprovalFacts) override {
        // Counted before the delay, so a check that is given up on half-way still shows as asked.
        ++asked;
        if (delay.count() > 0) co_await platform::sleep(delay);
        co_return answer;
    }
};

class ApprovalGateTest : public qh::test::SignedInCloudTest {
protected:
    QTemporaryDir dir;
    std::unique_ptr<DevicePolicy> policy;
    // Holds the launched tasks for the whole test, since a check that waits for an answer is still
    // suspended when start() returns.
    std::vector<QCoro::Task<>> running;
    // Empty after start() means that no card has been announced so far.
    QString lastCard;

    // The default is Ada signed in, a policy file with no settings, under which a removal outside
    // the folder raises a card, and a server that reports pushes as delivered.
    ApprovalGateTest() {
        signIn("ada");
        usePolicy("{}");
        server.on("POST", "/api/v1/notifications/agent-ping").replyJson(200, Json{{"delivered", true}});
    }

    // Call this before options(), which stores a raw pointer to the DevicePolicy that is replaced
    // here. The file name comes from the number of checks started so far: a test that calls this
    // first writes over the constructor's 0-policy.json.
    void usePolicy(const QByteArray &text) {
        const QString path = dir.filePath(QString::number(running.size()) + "-policy.json");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        // Closed first so that the whole text is written before DevicePolicy is given the path.
        f.close();
        policy = std::make_unique<DevicePolicy>(path);
    }

    ApprovalCheckOptions options(std::shared_ptr<platform::CancellationToken> token = {}) {
        ApprovalCheckOptions o;
        o.policy = policy.get();
        o.cancel = token;
        o.onAsked = [this](const ApprovalRequest &r) { lastCard = r.id; };
        return o;
    }

    std::shared_ptr<std::optional<GateOutcome>> start(ApprovalFacts facts, ApprovalRun run = {},
                                                      ApprovalCheckOptions o = {}, QString kind = "files") {
        // Options without a policy are replaced as a whole, not filled in, so a test that wants
        // its own onAsked, honourStop or alreadyAsked has to begin from options().
        if (!o.policy) o = options();
        auto out = std::make_shared<std::optional<GateOutcome>>();
        // Cleared before the check is launched, since the card's id may arrive during this very
        // call.
        lastCard.clear();
        running.push_back(runGate(out, std::move(facts), std::move(run), std::move(kind), std::move(o)));
        // Gives the check its chance to finish or to put its card up, so callers can look at the
        // slot and lastCard straight away.
        settle();
        return out;
    }

    // Reads under Ada's path whoever is signed in, so it is of use for her cards only.
    std::optional<platform::cloud::CloudMap> card(const QString &id) {
        return admin.read("users/ada/browser_approvals/" + id);
    }
    // A missing card gives an empty string, so a comparison with a status fails instead of reading
    // through an empty optional.
    QString statusOf(const QString &id) {
        const auto c = card(id);
        return c ? c->value("status").toString() : QString();
    }
    // Goes through decide() and returns whether the answer was stored; false is the expected
    // result for a card that is already closed. settle() then lets the gate hear of the answer
    // before the caller looks at the slot.
    bool answer(const QString &id, bool approve, bool always = false) {
        const bool written = runTask(BrowserApprovalService::decide(id, approve, always));
        settle();
        return written;
    }
};

// The usual step that needs asking. The folder doubles as the remember note, so the card can offer
// "Always" for /home/ada/Docs while its detail names /home/ada/Docs/a.txt.
ApprovalFacts removal(const QString &folder = "/home/ada/Docs") {
    ApprovalFacts f = ApprovalFacts::of(ApprovalClass::removeOutside, "Delete a file", folder + "/a.txt",
                                        "it is outside your Quarnhold folder");
    f.rememberNote = folder;
    return f;
}

} // namespace

// Four ways to settle a step without a card: a class that runs, a class that is refused, a caller
// that has asked already, and the person's own words in the chat.
TEST_F(ApprovalGateTest, DecidesWithoutACardWhenItCan) {
    auto run = start(ApprovalFacts::of(ApprovalClass::read, "Read a file", "/etc/hosts"));
    ASSERT_TRUE(*run);
    EXPECT_TRUE((*run)->allows);
    // No answer is recorded because nobody was asked; allows alone says that the step may run.
    EXPECT_FALSE((*run)->answer);

    auto refused = start(ApprovalFacts::of(ApprovalClass::forbidden, "Format the disk", "mkfs", "it erases everything"));
    ASSERT_TRUE(*refused);
    EXPECT_TRUE((*refused)->refusedByRule);
    // The refusal reason reaches the tool as written, without the capital and full stop that a
    // card's reason gets.
    EXPECT_EQ((*refused)->toToolResult({})["error"], "it erases everything");

    // alreadyAsked lets the step through on the caller's word. saidAlready stays false, as no yes
    // was taken from the person's messages.
    ApprovalCheckOptions asked = options();
    asked.alreadyAsked = true;
    auto already = start(removal(), {}, asked);
    ASSERT_TRUE(*already);
    EXPECT_TRUE((*already)->allows);
    EXPECT_FALSE((*already)->saidAlready);

    // The agent's question names the same file and folder as the facts, and the person's yes is
    // both in the messages and in confirmed; together they settle the step.
    ApprovalRun chat;
    chat.lastAgentText = "Shall I delete a.txt from Docs?";
    chat.personsMessages = {"yes please"};
    chat.confirmed = "yes please";
    auto own = start(removal(), chat);
    ASSERT_TRUE(*own);
    EXPECT_TRUE((*own)->allows);
    EXPECT_TRUE((*own)->saidAlready);
    EXPECT_TRUE(lastCard.isEmpty());
}

// Ada's "Always allow in Docs" is hers: with Bob signed in on the same computer the same
// delete raises a card, and once Ada is back it runs without one again.
TEST_F(ApprovalGateTest, OnePersonsStandingYesIsNotAnothers) {
    // Written while Ada is signed in, so the folder counts as hers. One DevicePolicy object then
    // serves the three checks, so the difference between them comes from who is signed in.
    usePolicy(R"({"alwaysFolders": ["/home/ada/Docs"]})");
    auto asAda = start(removal());
    ASSERT_TRUE(*asAda);
    EXPECT_TRUE((*asAda)->allows);
    EXPECT_TRUE(lastCard.isEmpty());

    signIn("bob");
    auto asBob = start(removal());
    EXPECT_FALSE(*asBob) << "Bob is asked";
    ASSERT_FALSE(lastCard.isEmpty());
    // Bob's check is closed with a no before the account changes, so no wait of his is left over
    // when Ada returns.
    EXPECT_TRUE(answer(lastCard, false));
    ASSERT_TRUE(*asBob);
    EXPECT_FALSE((*asBob)->allows);

    signIn("ada");
    auto back = start(removal());
    ASSERT_TRUE(*back);
    EXPECT_TRUE((*back)->allows);
    EXPECT_TRUE(lastCard.isEmpty());
    // Bob's turn has neither dropped a folder from Ada's list nor added one.
    EXPECT_EQ(policy->alwaysFolders(), QStringList{"/home/ada/Docs"});
}

TEST_F(ApprovalGateTest, ACardIsRaisedAndTheAnswerLetsItRun) {
    ApprovalRun run;
    // The blanks around the id are trimmed on the way to the card, which holds c_1.
    run.conversationId = " c_1 ";
    auto out = start(removal(), run);
    ASSERT_FALSE(*out);
    // The card's id begins with the kind given to start(), here the default files, and an
    // underscore.
    ASSERT_TRUE(lastCard.startsWith("files_"));
    const auto raised = card(lastCard);
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->value("status").toString(), "pending_approval");
    EXPECT_EQ(raised->value("action").toString(), "Delete a file");
    // The detail is made of the title, the facts' own detail and the reason, parted by blank
    // lines. The reason is turned into a sentence, with a capital first letter and a full stop.
    EXPECT_EQ(raised->value("detail").toString(),
              "Delete a file\n\n/home/ada/Docs/a.txt\n\nIt is outside your Quarnhold folder.");
    EXPECT_EQ(raised->value("url").toString(), "device://local");
    EXPECT_EQ(raised->value("conversationId").toString(), "c_1");
    EXPECT_EQ(raised->value("rememberLabel").toString(), "Always allow in this folder");
    EXPECT_EQ(raised->value("rememberNote").toString(), "/home/ada/Docs");
    EXPECT_TRUE(raised->value("attended").toBool());

    EXPECT_TRUE(answer(lastCard, true));
    ASSERT_TRUE(*out);
    EXPECT_TRUE((*out)->allows);
    EXPECT_EQ((*out)->answer, ApprovalAnswer::allowed);
    EXPECT_EQ((*out)->approvalId, lastCard);
    EXPECT_TRUE(card(lastCard)->contains("releasedAt"));
    // An attended card is never pushed.
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/notifications/agent-ping").isEmpty());
}

// The wait is a race between the answer, a stop and the time-out: whichever comes first decides,
// and nothing that comes later changes the outcome or the card.
TEST_F(ApprovalGateTest, AnswerThenTimeOutAndStop) {
    // The no comes first, then the clock passes the 300 s limit and the token is cancelled.
    // Neither may overwrite the no, in the slot or on the card.
    auto token = platform::CancellationToken::create();
    auto out = start(removal(), {}, options(token));
    const QString id = lastCard;
    EXPECT_TRUE(answer(id, false));
    advance(301s);
    token->cancel();
    settle();
    ASSERT_TRUE(*out);
    EXPECT_EQ((*out)->answer, ApprovalAnswer::denied);
    EXPECT_EQ(statusOf(id), "denied");
    EXPECT_EQ((*out)->toToolResult({})["approval"], "denied");
}

TEST_F(ApprovalGateTest, TimeOutThenALateAnswer) {
    auto out = start(removal());
    const QString id = lastCard;
    // The limit is 300 s: at 299 s the slot is still empty, and one second more ends the wait.
    advance(299s);
    EXPECT_FALSE(*out);
    advance(1s);
    ASSERT_TRUE(*out);
    EXPECT_EQ((*out)->answer, ApprovalAnswer::timedOut);
    EXPECT_FALSE((*out)->allows);
    EXPECT_EQ(statusOf(id), "expired");
    // A late yes from a phone must not turn the expired card into an approval.
    EXPECT_FALSE(answer(id, true));
    EXPECT_EQ(statusOf(id), "expired");
    EXPECT_EQ((*out)->toToolResult({})["error"],
              "Nobody answered the approval for this (Delete a file), so it did not run. Tell the user it is waiting on "
              "them; do not retry it or work around it.");
}

// Answered on another computer just as the wait ran out: the card already holds the answer when
// the time-out tries to expire it, so the run follows the card instead of saying nobody answered.
TEST_F(ApprovalGateTest, AnAnswerStoredAsTheWaitRunsOutIsTheOneTaken) {
    auto out = start(removal());
    const QString id = lastCard;
    advance(299s);
    // Written straight to the store with no settle(), so the gate has not seen the yes yet. With
    // one second of the 300 left, the expiry has to go by the stored status and not overwrite it.
    admin.merge("users/ada/browser_approvals/" + id, platform::cloud::CloudMap{{"status", "approved"}});
    advance(1s);  // the timer fires before the card's listener hears of the answer
    ASSERT_TRUE(*out);
    EXPECT_EQ((*out)->answer, ApprovalAnswer::allowed);
    EXPECT_TRUE((*out)->allows);
    EXPECT_EQ(statusOf(id), "approved");
}

// Two of the person's computers answer at once: the no was read while the card still waited, and
// the yes was stored before the no could be. The yes stands and is the one the run acts on; the
// no is refused and leaves the card as it is.
TEST_F(ApprovalGateTest, TwoAnswersAtOnceTheFirstStoredIsTaken) {
    auto out = start(removal());
    const QString id = lastCard;
    // The hook runs after decide() has read the pending card and before its no is committed, which
    // is the gap where the two answers cross. decide() has to notice the change and return false.
    admin.beforeNextTransactionCommit(
        [&] { admin.merge("users/ada/browser_approvals/" + id, platform::cloud::CloudMap{{"status", "approved"}}); });
    EXPECT_FALSE(answer(id, false));
    ASSERT_TRUE(*out);
    EXPECT_EQ((*out)->answer, ApprovalAnswer::allowed);
    EXPECT_TRUE((*out)->allows);
    EXPECT_EQ(statusOf(id), "approved");
}

TEST_F(ApprovalGateTest, StopThenALateAnswer) {
    auto token = platform::CancellationToken::create();
    int honoured = 0;
    ApprovalCheckOptions o = options(token);
    // Counts up when the gate begins to honour the stop and down when the subscription it got back
    // ends. So 1 means that the gate is honouring the stop at that moment, and 0 that it has let
    // go.
    o.honourStop = [&honoured] {
        ++honoured;
        return platform::Subscription([&honoured] { --honoured; });
    };
    auto out = start(removal(), {}, o);
    const QString id = lastCard;
    EXPECT_EQ(honoured, 1);
    token->cancel();
    ASSERT_TRUE(*out);  // at once, without waiting for the card to be withdrawn
    EXPECT_EQ((*out)->answer, ApprovalAnswer::stopped);
    EXPECT_EQ(honoured, 0);
    // The card is withdrawn after the outcome is given, so its status can be checked only once
    // this has run.
    settle();
    const auto withdrawn = card(id);
    EXPECT_EQ(withdrawn->value("status").toString(), "expired");
    EXPECT_EQ(withdrawn->value("closedReason").toString(), "stopped");
    EXPECT_FALSE(answer(id, true));
    EXPECT_EQ(statusOf(id), "expired");
    // The caller's own stop result is passed in and adapted: ok and stopped_by_user stay, approval
    // is added, and may_still_finish is dropped, since a step that was never let through has
    // nothing left to finish.
    const Json result = (*out)->toToolResult(Json{{"ok", false}, {"stopped_by_user", true}, {"may_still_finish", true}});
    EXPECT_EQ(result, (Json{{"ok", false}, {"stopped_by_user", true}, {"approval", "stopped"}}));
}

// Callers that pass only their run (files, installs, coding jobs) are stopped by its token.
TEST_F(ApprovalGateTest, TheRunsStopEndsTheWaitWhenNoOtherIsGiven) {
    ApprovalRun run;
    run.stop = platform::CancellationToken::create();
    int honoured = 0;
    run.honourStop = [&honoured] {
        ++honoured;
        return platform::Subscription([&honoured] { --honoured; });
    };
    // No options are passed, so start() falls back on options() with an empty token, and the run's
    // stop is the only one the gate has.
    auto out = start(removal(), run);
    const QString id = lastCard;
    ASSERT_FALSE(id.isEmpty());
    EXPECT_FALSE(*out);
    EXPECT_EQ(honoured, 1) << "the step honours the stop while the card waits";
    // The run holds its stop under a less specific type, so the cast is needed to reach cancel().
    // It is valid because the object was made by CancellationToken::create() above.
    std::static_pointer_cast<platform::CancellationToken>(run.stop)->cancel();
    ASSERT_TRUE(*out);
    EXPECT_EQ((*out)->answer, ApprovalAnswer::stopped);
    EXPECT_EQ(honoured, 0);
    settle();
    EXPECT_EQ(card(id)->value("closedReason").toString(), "stopped");
}

TEST_F(ApprovalGateTest, AStopBeforeAskingRaisesNoCard) {
    auto token = platform::CancellationToken::create();
    // Cancelled before the check begins, so the gate must look at the token's present state and
    // not just wait for a change.
    token->cancel();
    auto out = start(removal(), {}, options(token));
    ASSERT_TRUE(*out);
    EXPECT_EQ((*out)->answer, ApprovalAnswer::stopped);
    EXPECT_TRUE(lastCard.isEmpty());
    // The reason is filled in even without a card, in the sentence form the card would have shown.
    EXPECT_EQ((*out)->reason, "It is outside your Quarnhold folder.");
}

TEST_F(ApprovalGateTest, AStopWhileTheCardGoesUpWithdrawsIt) {
    auto token = platform::CancellationToken::create();
    ApprovalCheckOptions o = options(token);
    // The stop is fired from inside the callback that announces the card, when the id exists but
    // start() has not returned. It must still withdraw the card, which would otherwise stay
    // pending with nothing waiting for it.
    o.onAsked = [this, token](const ApprovalRequest &r) {
        lastCard = r.id;
        token->cancel();
    };
    auto out = start(removal(), {}, o);
    ASSERT_TRUE(*out);
    EXPECT_EQ((*out)->answer, ApprovalAnswer::stopped);
    settle();
    EXPECT_EQ(card(lastCard)->value("closedReason").toString(), "stopped");
}

TEST_F(ApprovalGateTest, NobodyToAsk) {
    // With nobody at the computer the gate also sends a push. When the server says it was not
    // delivered, the gate gives up without the clock having to move through the 300 s.
    ApprovalRun away;
    away.attended = false;
    // Takes the place of the delivered reply set up in the constructor.
    server.on("POST", "/api/v1/notifications/agent-ping").replyJson(200, Json{{"delivered", false}});
    auto out = start(removal(), away);
    // The outcome hangs on the server's reply, which the one settle() in start() may not see
    // through, so the test polls.
    ASSERT_TRUE(qh::test::waitUntil([&] {
        settle();
        return out->has_value();
    }));
    EXPECT_EQ((*out)->answer, ApprovalAnswer::unreachable);
    EXPECT_EQ(statusOf(lastCard), "expired");
    const auto pushes = server.requestsTo("POST", "/api/v1/notifications/agent-ping");
    ASSERT_EQ(pushes.size(), 1);
    const Json pushed = Json::parse(pushes[0].body.toStdString());
    EXPECT_EQ(pushed["device_approval_id"], lastCard.toStdString());
    EXPECT_EQ(pushed["route"], "agent");
    EXPECT_EQ((*out)->toToolResult({})["approval"], "unreachable");

    // Signed out, the card cannot be written even for an attended run.
    signOut();
    auto nobody = start(removal());
    ASSERT_TRUE(*nobody);
    EXPECT_EQ((*nobody)->answer, ApprovalAnswer::unreachable);
}

TEST_F(ApprovalGateTest, OnePerRunCardAndAlwaysAnswers) {
    ApprovalRun run;
    // The run is copied into start(), but the copies share this one set, so a yes recorded by the
    // first check is visible to the second.
    run.answeredKeys = std::make_shared<QSet<QString>>();
    ApprovalFacts once = removal("C:\\Users\\Ada\\Docs");
    once.oncePerRun = true;
    auto first = start(once, run);
    EXPECT_TRUE(answer(lastCard, true));
    ASSERT_TRUE(*first);
    // The key is the class name, a bar and the folder in lower case with forward slashes:
    // C:\Users\Ada\Docs becomes c:/users/ada/docs. Spellings that differ only in case or slashes
    // thus share one answer.
    EXPECT_TRUE(run.answeredKeys->contains("removeOutside|c:/users/ada/docs"));
    auto second = start(once, run);
    ASSERT_TRUE(*second);
    EXPECT_TRUE((*second)->allows);
    EXPECT_TRUE(lastCard.isEmpty());

    // "Always" for a folder covers it and its sub-folders from then on.
    auto always = start(removal("/home/ada/Docs"));
    EXPECT_TRUE(answer(lastCard, true, true));
    ASSERT_TRUE(*always);
    EXPECT_EQ((*always)->answer, ApprovalAnswer::always);
    EXPECT_EQ(policy->alwaysFolders(), QStringList{"/home/ada/Docs"});
    // The match also ignores case, so /home/ADA/docs/2024 falls under the stored /home/ada/Docs.
    auto below = start(removal("/home/ADA/docs/2024"));
    ASSERT_TRUE(*below);
    EXPECT_TRUE((*below)->allows);
    EXPECT_TRUE(lastCard.isEmpty());

    // An install has no folder to remember. Its "Always" is a single yes for later installs, kept
    // apart from the folders.
    ApprovalFacts install = ApprovalFacts::of(ApprovalClass::install, "Install software", "apt install jq");
    auto installs = start(install);
    EXPECT_TRUE(answer(lastCard, true, true));
    EXPECT_TRUE(policy->alwaysInstalls());
    auto later = start(install);
    ASSERT_TRUE(*later);
    EXPECT_TRUE((*later)->allows);
}

TEST_F(ApprovalGateTest, TheIntentCheckSettlesOnlyAsksCausedByOutsideWords) {
    usePolicy(R"({"approvalMode": "auto"})");
    auto intent = std::make_shared<ScriptedIntent>();
    // The gate is not handed this check in its options but finds the registered one, so the
    // registration has to come before the first start() and last through the test.
    const test::Registered<IntentCheck> registered(intent);
    // In auto mode a clean removal would simply run. The taint is what turns it into an ask and so
    // gives the intent check something to settle.
    ApprovalRun tainted;
    tainted.tainted = true;
    tainted.personsMessages = {"clear out my old drafts"};

    // Editing outside the folder runs at once in auto mode, even after outside words.
    ApprovalFacts edit = removal();
    edit.approvalClass = ApprovalClass::editOutside;
    auto edited = start(edit, tainted);
    ASSERT_TRUE(*edited);
    EXPECT_TRUE((*edited)->allows);
    EXPECT_EQ(intent->asked, 0);

    auto covered = start(removal(), tainted);
    ASSERT_TRUE(*covered);
    EXPECT_TRUE((*covered)->saidAlready);
    EXPECT_EQ(intent->asked, 1);

    // A wipe is never settled by it.
    auto wipe = start(ApprovalFacts::of(ApprovalClass::wipe, "Delete everything in /home/ada/Docs", ""), tainted);
    EXPECT_FALSE(*wipe);
    // Still the one from the removal above: a wipe asks in every mode, so this ask does not stem
    // from outside words and the check is not consulted.
    EXPECT_EQ(intent->asked, 1);
    EXPECT_TRUE(answer(lastCard, false));

    // A check slower than 8 s counts as not covered: the card goes up.
    intent->delay = 20s;
    auto slow = start(removal(), tainted);
    // The scripted check would say yes after 20 s, but the gate stops waiting for it at 8 s.
    advance(8s);
    EXPECT_FALSE(*slow);
    EXPECT_FALSE(lastCard.isEmpty());
    EXPECT_TRUE(answer(lastCard, true));
    ASSERT_TRUE(*slow);
    // The yes came from the card this time and not from the person's earlier words.
    EXPECT_FALSE((*slow)->saidAlready);
}

TEST_F(ApprovalGateTest, ToolResultTexts) {
    GateOutcome o;
    o.facts = removal();
    o.refusedByRule = true;
    o.reason = "never";
    EXPECT_EQ(o.toToolResult({})["note"],
              "Do not try to achieve this another way. Tell the user what you were asked to do and that Quarnhold "
              "refused it.");
    // Cleared because the outcome is reused: from here on it stands for a step that was asked
    // about, not one refused by a rule.
    o.refusedByRule = false;
    o.answer = ApprovalAnswer::unreachable;
    EXPECT_EQ(o.toToolResult({})["error"],
              "This needs a person to approve it (Delete a file), and no device could be reached to ask. Tell the user "
              "to open Quarnhold on their phone or computer and try again — do NOT look for another way to do it.");
    o.answer = ApprovalAnswer::denied;
    EXPECT_EQ(o.toToolResult({})["error"],
              "The user did not approve this (Delete a file). Do not retry it or work around it — ask them what they "
              "want instead.");
}

namespace {

// Works like runGate: the by-value call stays alive in the frame while the guard waits.
QCoro::Task<> runMcpGuard(std::shared_ptr<std::optional<McpApprovalOutcome>> out, McpApproval::Call call) {
    auto guarding = McpApproval::guard(std::move(call));
    *out = co_await std::move(guarding);
}

} // namespace

// An MCP call that needs the person's OK asks on its own app's card, waits no longer than
// the caller's limit (a remote call's 165 s) and stops waiting when its step is stopped.
TEST_F(ApprovalGateTest, AnMcpCallAsksOnItsAppsCardWithinItsLimit) {
    // Does for McpApproval what start() does for the gate, except that the time limit, the stop
    // and the callback travel in the call itself.
    const auto guard = [this](std::shared_ptr<platform::CancellationToken> stop) {
        McpApproval::Call call;
        call.app = "Chat";
        call.tool = "send_message";
        call.arguments = Json{{"to", "Sam"}};
        call.conversationId = "c1";
        call.timeout = 165s;
        call.stop = std::move(stop);
        call.onAsked = [this](const QString &id, const QString &, const QString &) { lastCard = id; };
        auto out = std::make_shared<std::optional<McpApprovalOutcome>>();
        lastCard.clear();
        running.push_back(runMcpGuard(out, std::move(call)));
        settle();
        return out;
    };

    auto timed = guard(platform::CancellationToken::create());
    ASSERT_FALSE(lastCard.isEmpty());
    ASSERT_TRUE(card(lastCard));
    EXPECT_EQ(card(lastCard)->value("url").toString(), "app://Chat");
    // 164 s is inside the limit and the next second ends the wait, well before the 300 s of a
    // plain gate check.
    advance(164s);
    EXPECT_FALSE(*timed);
    advance(1s);
    ASSERT_TRUE(*timed);
    EXPECT_TRUE((*timed)->timedOut);
    EXPECT_FALSE((*timed)->approved);

    // The clock is not moved in this half, so the stop alone ends the wait. With approved and
    // timedOut both false, asked still shows that a card went up.
    auto token = platform::CancellationToken::create();
    auto stopped = guard(token);
    ASSERT_FALSE(lastCard.isEmpty());
    EXPECT_FALSE(*stopped);
    token->cancel();
    settle();
    ASSERT_TRUE(*stopped) << "the stop ends the wait at once";
    EXPECT_FALSE((*stopped)->approved);
    EXPECT_FALSE((*stopped)->timedOut);
    EXPECT_TRUE((*stopped)->asked);
}

// What is asked in every mode is asked each time: an earlier yes in the run, the person's
// words in the chat, the intent check and "Always" never settle it, and the card offers no
// "Always".
TEST_F(ApprovalGateTest, AlwaysAskedFactsRaiseACardEveryTime) {
    // The stored folder is the parent of the step's remember note, so it would match if
    // always-allowed folders were taken into account.
    usePolicy(R"({"approvalMode": "auto", "alwaysFolders": ["/home/ada/.local/share/Quarnhold"]})");
    auto intent = std::make_shared<ScriptedIntent>();
    const test::Registered<IntentCheck> registered(intent);
    ApprovalFacts settings = ApprovalFacts::of(ApprovalClass::system, "Change which model Quarnhold talks to",
                                               "echo {} > model.json", "it changes model.json");
    settings.alwaysAsk = true;
    settings.oncePerRun = true;
    settings.rememberNote = "/home/ada/.local/share/Quarnhold/server";
    for (const bool tainted : {false, true}) {
        SCOPED_TRACE(tainted ? "tainted" : "clean");
        ApprovalRun run;
        run.tainted = tainted;
        // Seeded with this step's own key, as if it had been approved earlier in the run. The key
        // is worked out from settings, so its fields have to be set before this point.
        run.answeredKeys = std::make_shared<QSet<QString>>(QSet<QString>{*ApprovalGate::answeredKey(settings)});
        run.lastAgentText = "Shall I change model.json in server?";
        run.personsMessages = {"yes please"};
        run.confirmed = "yes please";
        auto out = start(settings, run);
        EXPECT_FALSE(*out);
        ASSERT_FALSE(lastCard.isEmpty());
        EXPECT_FALSE(card(lastCard)->contains("rememberLabel"));
        // Answered with "Always" although the card does not offer it: the step runs, but nothing
        // may be stored.
        EXPECT_TRUE(answer(lastCard, true, true));
        ASSERT_TRUE(*out);
        EXPECT_TRUE((*out)->allows);
    }
    EXPECT_EQ(intent->asked, 0);
    // Just the folder from the start is left, so neither of the two "Always" answers was kept.
    EXPECT_EQ(policy->alwaysFolders(), QStringList{"/home/ada/.local/share/Quarnhold"});
}
