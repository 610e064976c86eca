/*
 * Checks how a short typed message, such as "yes", is taken as the answer to an open request
 * instead of going to the model. The guard runs three replaceable operations in order: list the
 * open requests, check the message against each one, and press the matching button. Most tests
 * swap in scripted versions that record each call, while the last ones run the default operations
 * against a fake server and database. An empty outcome means that the message goes on to the
 * model.
 */
#include <gtest/gtest.h>
#include "registered.h"
#include <memory>

#include "platform/cloud/db/cloud_json.h"
#include "services/agent/loop/typed_reply_guard.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

// The quiet "open" button comes first on purpose: it is neither a yes nor a no, so a choice by
// position would pick the wrong one.
RequestModel gateModel(const QString &title) {
    RequestModel model;
    model.title = title;
    model.source = RequestSource::gate;
    model.buttons = {{"open", "Open it", RequestButtonRole::quiet},
                     {"approve", "Go ahead", RequestButtonRole::primary},
                     {"reject", "Not now", RequestButtonRole::decline}};
    return model;
}

// The title serves twice, as the request's own text and inside its card. The time asked is left
// unset, because the scripted tests rely on list order.
OpenRequest request(const QString &id, const QString &title) { return {id, title, gateModel(title), {}}; }

// What the fake operations were asked and will answer.
struct GuardScript {
    // Requests are checked in this order, and the question that offers a choice names them in it
    // too.
    QList<OpenRequest> open;
    bool openFails = false;
    QMap<QString, QString> answers;  // by title; others "neither"
    // Emptying this plays the case where no button fits the answer.
    std::optional<QString> pressedLabel = QString("Go ahead");
    QStringList checked;
    QList<QPair<QString, bool>> pressed;
    QList<bool> liveFlags;
};

// Each operation holds the same shared script, so a test can change the answers between two reads
// and look at the records afterwards. A coroutine lambda keeps its captures in the lambda object
// and not in the running coroutine, so the guard has to outlive any task it starts.
TypedReplyGuard scriptedGuard(std::shared_ptr<GuardScript> s) {
    TypedReplyGuard guard;
    guard.openRequestsIn = [s](QString, bool live) -> QCoro::Task<QList<OpenRequest>> {
        s->liveFlags << live;
        // Thrown inside the coroutine, the error surfaces where the guard awaits the list.
        if (s->openFails) throw std::runtime_error("offline");
        // A copy: co_return of a member would move out of the script.
        QList<OpenRequest> open = s->open;
        co_return open;
    };
    guard.replyCheck = [s](QString question, QString) -> QCoro::Task<QString> {
        s->checked << question;
        // A title without a scripted answer gives "neither", so a test names only the requests it
        // wants matched.
        co_return s->answers.value(question, "neither");
    };
    guard.answerAsItsButton = [s](OpenRequest r, bool yes) -> QCoro::Task<std::optional<QString>> {
        // The press is noted before the label is handed back, so it shows up even when the label
        // is empty.
        s->pressed << qMakePair(r.id, yes);
        std::optional<QString> label = s->pressedLabel;
        co_return label;
    };
    return guard;
}

class TypedReplyGuardTest : public test::SignedInCloudTest {
protected:
    // Must stay declared above the guard: members are initialised in declaration order, and the
    // guard's initialiser copies this pointer.
    std::shared_ptr<GuardScript> script = std::make_shared<GuardScript>();
    TypedReplyGuard guard = scriptedGuard(script);

    std::optional<TypedReplyOutcome> read(const QString &message, bool answerOnly = false, bool live = false) {
        return test::runTask(guard.read(message, "t1", answerOnly, live));
    }
};

TEST_F(TypedReplyGuardTest, OneRequestAndAClearReplyPressesItsButton) {
    script->open = {request("a1", "Post it to the feed?")};
    script->answers["Post it to the feed?"] = "yes";
    const auto outcome = read("  go ahead ");
    ASSERT_TRUE(outcome.has_value());
    // An empty line means there is no question to ask back: the request was answered directly.
    EXPECT_TRUE(outcome->line.isEmpty());
    ASSERT_TRUE(outcome->request.has_value());
    EXPECT_EQ(outcome->request->id, "a1");
    EXPECT_TRUE(outcome->yes);
    EXPECT_EQ(outcome->answer, "Go ahead");
    // The title loses its closing question mark inside the sentence.
    EXPECT_EQ(outcome->answeredLine(), "You said Go ahead to \"Post it to the feed\".");
    EXPECT_EQ(script->pressed, (QList<QPair<QString, bool>>{{"a1", true}}));

    // The server says neither, or no button fits: the message goes to the model.
    script->answers["Post it to the feed?"] = "neither";
    EXPECT_FALSE(read("hmm").has_value());
    script->answers["Post it to the feed?"] = "no";
    // The press is still tried with a no, as the last record shows, but without a label there is
    // no outcome to report.
    script->pressedLabel.reset();
    EXPECT_FALSE(read("no").has_value());
    EXPECT_EQ(script->pressed.last(), qMakePair(QString("a1"), false));
}

TEST_F(TypedReplyGuardTest, WhatIsNotReadAsAReply) {
    script->open = {request("a1", "Send it?")};
    script->answers["Send it?"] = "yes";
    // 80 characters is the longest message read as a reply; 81 goes straight to the model although
    // the script would answer yes.
    EXPECT_FALSE(read(QString(81, 'y')).has_value());
    EXPECT_TRUE(read(QString(80, 'y')).has_value());
    EXPECT_FALSE(read("   ").has_value());
    // A blank thread id is turned away just like a blank message.
    EXPECT_FALSE(test::runTask(guard.read("yes", "  ")).has_value());

    // Requests with blank titles are dropped, which leaves nothing to answer here.
    script->open = {request("a1", "  "), request("a2", "")};
    EXPECT_FALSE(read("yes").has_value());
    // A failed listing is treated as nothing to answer, and the exception does not leave read.
    script->openFails = true;
    EXPECT_FALSE(read("yes").has_value());
}

TEST_F(TypedReplyGuardTest, SeveralRequestsAskWhichOne) {
    script->open = {request("a", "A"), request("blank", " "), request("b", "B")};
    script->answers = {{"A", "yes"}, {"B", "yes"}};
    // Two requests match the yes, so the guard returns a question and presses nothing. Request and
    // answer stay empty, which sets this outcome apart from a pressed one.
    auto outcome = read("yes");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->line, "Which one do you mean: \"A\" or \"B\"?");
    EXPECT_FALSE(outcome->request.has_value());
    EXPECT_TRUE(outcome->answer.isEmpty());
    EXPECT_TRUE(script->pressed.isEmpty());
    // The blank title was neither offered nor counted.
    EXPECT_EQ(script->checked, QStringList({"A", "B"}));

    // A yes for only one of them goes to the model unanswered.
    script->answers = {{"A", "yes"}};
    // Here A matches and B gives "neither". With several requests open, one match is not enough to
    // press A's button.
    EXPECT_FALSE(read("yes").has_value());
    EXPECT_TRUE(script->pressed.isEmpty());

    // During a live turn only a single open request is answered.
    script->answers = {{"A", "yes"}, {"B", "no"}};
    EXPECT_FALSE(read("yes", true, true).has_value());
    // The live flag reaches the listing operation unchanged.
    EXPECT_TRUE(script->liveFlags.last());
}

TEST_F(TypedReplyGuardTest, AtMostTenRequestsAreRead) {
    // Twelve are open but only the first ten, T0 to T9, are checked, which caps the number of
    // checks one message can cause.
    for (int i = 0; i < 12; ++i) script->open << request(QString::number(i), QStringLiteral("T%1").arg(i));
    read("yes");
    EXPECT_EQ(script->checked.size(), 10);
    EXPECT_EQ(script->checked.last(), "T9");
}

TEST_F(TypedReplyGuardTest, TextsAndButtons) {
    EXPECT_EQ(TypedReplyGuard::line({request("a", "A"), request("b", "B"), request("c", "C")}),
              "Which one do you mean: \"A\", \"B\" or \"C\"?");
    // Line breaks and runs of spaces become single spaces, and closing punctuation goes even when
    // spaces are mixed into it.
    EXPECT_EQ(TypedReplyGuard::bare("  Post   this\n now?! . "), "Post this now");
    // After the two spaces become one, the title has 68 + 1 + 30 = 99 characters. The cut keeps
    // 69, the last of them a space, which is dropped before the ellipsis. Without a space, as in
    // the next case, all 69 letters stay and the result is 70 characters long.
    const QString longTitle = QString(68, 'x') + "  " + QString(30, 'y');
    EXPECT_EQ(TypedReplyGuard::bare(longTitle), QString(68, 'x') + "…");
    EXPECT_EQ(TypedReplyGuard::bare(QString(100, 'z')), QString(69, 'z') + "…");

    // Without a request there is no title or label to quote, so the line falls back to a plain yes
    // or no.
    TypedReplyOutcome plain;
    plain.yes = false;
    EXPECT_EQ(plain.answeredLine(), "You said no.");

    // A device card has no decline button, so its no has to come from the quiet "Don't allow". On
    // the gate card the quiet button is "Open it", and there the no must go to the decline button
    // instead. "Always" comes first but is an option, so a plain yes must not choose it.
    RequestModel device;
    device.source = RequestSource::device;
    device.buttons = {{"always", "Always", RequestButtonRole::option},
                      {"deny", "Don't allow", RequestButtonRole::quiet},
                      {"allow", "Allow", RequestButtonRole::primary}};
    EXPECT_EQ(TypedReplyGuard::buttonFor(device, false)->label, "Don't allow");
    EXPECT_EQ(TypedReplyGuard::buttonFor(device, true)->label, "Allow");
    const RequestModel gate = gateModel("Q");
    EXPECT_EQ(TypedReplyGuard::buttonFor(gate, false)->id, "reject");
    EXPECT_EQ(TypedReplyGuard::buttonFor(gate, true)->id, "approve");
    RequestModel none;
    none.buttons = {{"open", "Open", RequestButtonRole::quiet}};
    // A lone quiet "Open" button is no yes, so nothing is chosen.
    EXPECT_FALSE(TypedReplyGuard::buttonFor(none, true).has_value());
}

// The default check asks the server and trusts only "yes" and "no".
TEST_F(TypedReplyGuardTest, ReplyCheckAsksTheServer) {
    // Signing in comes first because the request must carry an Authorization header, which is
    // checked below.
    signIn("u1");
    // The route is set before each check; the check reads what the server answers.
    const auto check = [&](test::FakeRoute &) {
        std::optional<QString> out;
        auto run = [&]() -> QCoro::Task<> { out = co_await TypedReplyGuard::defaultReplyCheck("Post it?", "sure"); };
        auto task = run();
        test::waitUntil([&] { return out.has_value(); });
        return out.value_or("<none>");
    };
    // The server's answer is trimmed and lower-cased before it is compared.
    EXPECT_EQ(check(server.on("POST", "/api/agent/approval-reply").replyJson(200, Json{{"answer", " YES "}})), "yes");
    // Has to run before the later checks, since each of them would add another request to this
    // count.
    const auto sent = server.requestsTo("POST", "/api/agent/approval-reply");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json(), (Json{{"question", "Post it?"}, {"message", "sure"}}));
    EXPECT_FALSE(sent[0].header("Authorization").isEmpty());
    EXPECT_EQ(check(server.on("POST", "/api/agent/approval-reply").replyJson(200, Json{{"answer", "no"}})), "no");
    EXPECT_EQ(check(server.on("POST", "/api/agent/approval-reply").replyJson(200, Json{{"answer", "maybe"}})), "neither");
    // A yes in the body of a failed response is not believed, and neither is a body that is not an
    // object.
    EXPECT_EQ(check(server.on("POST", "/api/agent/approval-reply").replyJson(500, Json{{"answer", "yes"}})), "neither");
    EXPECT_EQ(check(server.on("POST", "/api/agent/approval-reply").replyJson(200, Json::array({"yes"}))), "neither");
}

// Pending server approvals of the thread become requests, oldest first, through the
// requests layer's card builder.
TEST_F(TypedReplyGuardTest, OpenServerApprovalsOfTheThread) {
    QStringList built;
    TypedReplyGuard::RequestHooks hooks;
    hooks.approvalCard = [&built](const Json &, const QString &id, const QString &question, const QDateTime &) {
        built << id;
        return std::optional<RequestModel>(gateModel(question));
    };
    // Held in an optional so that the test can end the registration itself once the list has been
    // read.
    std::optional<test::Registered<TypedReplyGuard::RequestHooks>> registered;
    registered.emplace(std::make_shared<TypedReplyGuard::RequestHooks>(hooks));
    // Without a signed-in user the list is empty rather than an error.
    EXPECT_TRUE(test::runTask(TypedReplyGuard::defaultOpenRequestsIn("t1", false)).isEmpty());  // signed out
    signIn("u1");
    // The newer approval is stored first, so the expected order has to come from createdAt and not
    // from the order of writing.
    admin.set("users/u1/agent_approvals/d2", CloudMap::fromJson(Json{{"conversationId", "t1"}, {"status", "pending"},
                                                                     {"question", "Second?"}, {"createdAt", "2026-01-02T00:00:00Z"}}));
    admin.set("users/u1/agent_approvals/d1", CloudMap::fromJson(Json{{"conversationId", "t1"}, {"status", "pending"}, {"id", "own-id"},
                                                                     {"question", "First?"}, {"createdAt", "2026-01-01T00:00:00Z"}}));
    // These two differ from the matching rows in one point each, the first in its status and the
    // second in its thread.
    admin.set("users/u1/agent_approvals/d3", CloudMap::fromJson(Json{{"conversationId", "t1"}, {"status", "approved"}, {"question", "Done?"}}));
    admin.set("users/u1/agent_approvals/d4", CloudMap::fromJson(Json{{"conversationId", "t2"}, {"status", "pending"}, {"question", "Other?"}}));
    const QList<OpenRequest> open = test::runTask(TypedReplyGuard::defaultOpenRequestsIn("t1", false));
    registered.reset();
    ASSERT_EQ(open.size(), 2);
    // An id inside the data wins over the document's name; d2 has none, so its name is used.
    EXPECT_EQ(open[0].id, "own-id");
    EXPECT_EQ(open[0].title, "First?");
    EXPECT_EQ(open[1].id, "d2");
    EXPECT_EQ(open[1].askedAt, QDateTime::fromString("2026-01-02T00:00:00Z", Qt::ISODate));
}

} // namespace

namespace {

// Open computer asks of the thread join the server approvals; settled ones are left out by
// the card builder.
TEST_F(TypedReplyGuardTest, OpenComputerAsksOfTheThread) {
    TypedReplyGuard::RequestHooks hooks;
    hooks.computerAskCard = [](const CloudMap &row) -> std::optional<RequestModel> {
        const Json data = platform::cloud::toJson(row);
        // Returning nothing leaves the row out of the list, which is how the already answered ask
        // disappears.
        if (data.value("answered", false)) return std::nullopt;
        RequestModel model;
        model.source = RequestSource::device;
        model.title = QString::fromStdString(data.value("what", ""));
        return model;
    };
    const test::Registered<TypedReplyGuard::RequestHooks> registered(std::make_shared<TypedReplyGuard::RequestHooks>(hooks));
    signIn("u1");
    admin.set("users/u1/browser_approvals/b1",
              CloudMap::fromJson(Json{{"status", "pending_approval"}, {"conversationId", "t1"}, {"what", "Run ls?"}}));
    // By status and thread this row would match like b1; only the card builder's answer removes
    // it.
    admin.set("users/u1/browser_approvals/b2", CloudMap::fromJson(Json{{"status", "pending_approval"}, {"conversationId", "t1"},
                                                                      {"what", "Delete?"}, {"answered", true}}));
    admin.set("users/u1/browser_approvals/b3",
              CloudMap::fromJson(Json{{"status", "pending_approval"}, {"conversationId", "t9"}, {"what", "Elsewhere?"}}));
    settle();
    std::optional<QList<OpenRequest>> open;
    // The lambda is kept in a named variable because the running coroutine still reads its
    // captures through it; a temporary would be gone after the first suspension.
    auto run = [&]() -> QCoro::Task<> { open = co_await TypedReplyGuard::defaultOpenRequestsIn("t1", true); };
    auto task = run();
    test::waitUntil([&] { return open.has_value(); });
    ASSERT_TRUE(open.has_value());
    // One of three rows is left: b2 was turned down by the card builder and b3 belongs to another
    // thread.
    ASSERT_EQ(open->size(), 1);
    // The id is the document's name, while the title is the one the card builder took from "what".
    EXPECT_EQ((*open)[0].id, "b1");
    EXPECT_EQ((*open)[0].title, "Run ls?");
    EXPECT_EQ((*open)[0].model.source, RequestSource::device);
}

} // namespace
