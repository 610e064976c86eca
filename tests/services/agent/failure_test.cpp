/*
 * Pins down the failure record that agent code passes around: its table of codes, how it is built
 * from a code or read from JSON, and how a run's ledger holds it. Building a failure directly is
 * lenient about the code but cuts long messages, while reading one from JSON is strict about the
 * code and keeps the message whole. The ledger tests cover a mailbox that is emptied on reading,
 * the note about the last editor step, and finding the ledger through the run's context.
 */
#include <gtest/gtest.h>
#include "services/agent/loop/failure.h"
#include "services/agent/runs/run_context.h"
#include "services/agent/runs/run_failure_ledger.h"

using namespace qh;

namespace {

// Gives no value when neither the outer map nor its inner failure map qualifies, and lets
// FailureTypeError pass to the test.
std::optional<Failure> read(const char *json) { return Failure::fromJson(Json::parse(json)); }

TEST(Failure, TableOrderAndFlags) {
    // The comparison covers order as well as content, so adding or moving a code in the table
    // means changing this list too.
    const QStringList expected = {"transient", "rate_limited", "timeout", "provider_funds", "credits", "budget",
                                  "model_unavailable", "invalid_input", "content_policy", "node_offline",
                                  "editor_unavailable", "auth", "cancelled", "unknown"};
    EXPECT_EQ(Failure::codes(), expected);
    // Half of the fourteen codes are retryable. A new code that belongs here must be added, since
    // the loop below also fails for a code that is retryable but not listed.
    const QStringList retryable = {"transient", "rate_limited", "timeout", "provider_funds", "credits",
                                   "node_offline", "editor_unavailable"};
    for (const QString &code : expected)
        EXPECT_EQ(Failure::of(code, "m").retryable, retryable.contains(code)) << code.toStdString();
}

TEST(Failure, OfCutsTheMessageAndKeepsUnknownCodes) {
    // A code outside the table is kept as given and counts as not retryable; fromJson turns the
    // same kind of code away.
    const Failure odd = Failure::of("weird", "Something");
    EXPECT_EQ(odd.code, "weird");
    EXPECT_FALSE(odd.retryable);
    // The dump fixes the key order, and shows that provider and retryAfterSec are left out when
    // they are not set.
    EXPECT_EQ(odd.toJson().dump(), R"({"code":"weird","retryable":false,"message":"Something"})");

    // The 301st character is a "b", so the cut is seen to drop exactly that one; a message of
    // exactly 300 stays whole.
    const QString long301 = QString(300, QLatin1Char('a')) + QLatin1Char('b');
    EXPECT_EQ(Failure::of("unknown", long301).message, QString(300, QLatin1Char('a')));
    EXPECT_EQ(Failure::of("unknown", QString(300, QLatin1Char('x'))).message.size(), 300);

    EXPECT_EQ(Failure::of("rate_limited", "Slow down", 7).toJson().dump(),
              R"({"code":"rate_limited","retryable":true,"message":"Slow down","retryAfterSec":7})");
}

TEST(Failure, FromJsonCandidates) {
    // The outer map has no code, so the inner one is read. It gives no retryable flag, so the flag
    // comes from the table, where timeout is retryable.
    auto nested = read(R"({"error":"x","failure":{"code":"timeout","message":"Too slow"}})");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->code, "timeout");
    EXPECT_TRUE(nested->retryable);

    auto outer = read(R"({"code":"auth","message":"Outer","failure":{"code":"timeout","message":"Inner"}})");
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->message, "Outer");
    // The inner map stands in when the outer one does not qualify.
    EXPECT_EQ(read(R"({"code":"nope","message":"Outer","failure":{"code":"budget","message":"In"}})")->code, "budget");

    // A boolean in the JSON overrules the table, which has auth as not retryable. The string "yes"
    // is no boolean, so the table's answer stands and no error is raised.
    EXPECT_TRUE(read(R"({"code":"auth","message":"m","retryable":true})")->retryable);
    EXPECT_FALSE(read(R"({"code":"auth","message":"m","retryable":"yes"})")->retryable);
    // To qualify, a candidate must be a map whose code is in the table and whose message is a
    // string. A bare string or a list around a good map gives nothing.
    EXPECT_FALSE(read(R"({"code":"not_in_table","message":"m"})"));
    EXPECT_FALSE(read(R"({"code":"auth","message":5})"));
    EXPECT_FALSE(read(R"("auth")"));
    EXPECT_FALSE(read(R"([{"code":"auth","message":"m"}])"));

    // A fractional wait is cut to whole seconds, so 7.9 becomes 7. Writing the record out and
    // reading it back must give an equal one, optional fields included.
    auto full = read(R"({"code":"provider_funds","message":"m","provider":"acme","retryAfterSec":7.9})");
    EXPECT_EQ(full->provider, QString("acme"));
    EXPECT_EQ(full->retryAfterSec, 7);
    EXPECT_EQ(Failure::fromJson(full->toJson()), full);

    const QString longMessage(400, QLatin1Char('z'));
    Json longJson = {{"code", "unknown"}, {"message", longMessage.toStdString()}};
    // Reading does not shorten: all 400 characters stay, where Failure::of would keep 300.
    EXPECT_EQ(Failure::fromJson(longJson)->message.size(), 400);
}

TEST(Failure, FromJsonTypeErrorsReachTheCaller) {
    // Once code and message qualify, a provider or retryAfterSec of the wrong type is an error,
    // unlike a wrongly typed retryable flag.
    EXPECT_THROW(read(R"({"code":"auth","message":"m","provider":3})"), FailureTypeError);
    EXPECT_THROW(read(R"({"code":"auth","message":"m","retryAfterSec":"7"})"), FailureTypeError);
    // A candidate that does not qualify is skipped before its types are looked at.
    EXPECT_FALSE(read(R"({"code":"nope","message":"m","provider":3})"));
}

TEST(RunFailureLedger, MailboxAndEditorStep) {
    RunFailureLedger ledger;
    ledger.toolFailure = Failure::of("editor_unavailable", "No editor");
    // Taking the failure empties the mailbox, so the second take finds nothing and one failure
    // cannot be reported twice.
    EXPECT_EQ(ledger.takeToolFailure()->code, "editor_unavailable");
    EXPECT_FALSE(ledger.takeToolFailure());

    ledger.noteEditorStep(true, Failure::of("timeout", "t"));
    EXPECT_TRUE(ledger.editorStepNoted);
    EXPECT_TRUE(ledger.editorStepFailed);
    EXPECT_EQ(ledger.editorFailure->code, "timeout");
    // A failure passed along with a step that did not fail is dropped, and the one from the
    // earlier failed step is cleared too.
    ledger.noteEditorStep(false, Failure::of("timeout", "t"));
    EXPECT_FALSE(ledger.editorStepFailed);
    EXPECT_FALSE(ledger.editorFailure);
}

TEST(RunFailureLedger, FoundOnlyInTheRunsContext) {
    const RunContext outside;
    EXPECT_EQ(RunFailureLedger::current(outside), nullptr);
    auto ledger = RunFailureLedger::create();
    // Adding a ledger returns a new context and leaves the old one as it was, which is why a
    // lookup in the outer context still finds nothing.
    const RunContext run = outside.withFailureLedger(ledger);
    EXPECT_EQ(RunFailureLedger::current(run), ledger);
    EXPECT_EQ(RunFailureLedger::current(outside), nullptr);
    // A value of another type under the key is no ledger.
    EXPECT_EQ(RunFailureLedger::current(outside.with(RunContext::kRunFailureLedger, QStringLiteral("x"))), nullptr);
}

} // namespace
