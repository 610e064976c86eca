/*
 * Feeds small JSON texts and hand-built events to three readers and checks how they treat loose
 * server data. CreditRefusal and TurnBrake parse a value into an optional, where an empty one
 * means the value is of another kind, while a bad field inside an accepted value just stays unset.
 * isStopSignal looks at one event at a time and decides from its type and fields. The tables name
 * the JSON in each failure message, so a broken row can be found directly.
 */
#include <gtest/gtest.h>
#include <limits>
#include "services/ai/credit_refusal.h"
#include "services/ai/events/done_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/steers_undelivered_event.h"
#include "services/ai/stop_signal.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/turn_brake.h"

using namespace qh;

namespace {

std::optional<CreditRefusal> refusal(const char *json) {
    const Json v = Json::parse(json);
    return CreditRefusal::parse(&v);
}

TEST(CreditRefusal, Reading) {
    // The fields sit under detail here and at the top level in the later cases; both are read. The
    // message is trimmed, and a number sent as text counts: "12.5" gives 12.5.
    auto r = refusal(R"({"detail":{"error":"insufficient_credits","message":" Top up ","required":"12.5","available":3,
                         "model":"m1","model_label":"Big"}})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message, "Top up");
    EXPECT_EQ(r->required, 12.5);
    EXPECT_EQ(r->available, 3.0);
    EXPECT_EQ(r->modelLabel, "Big");
    EXPECT_TRUE(r->hasWords());

    // A different error code rules the refusal out, but a missing one does not, as the next line
    // shows.
    EXPECT_FALSE(refusal(R"({"error":"rate_limited","message":"x"})"));
    EXPECT_TRUE(refusal(R"({"message":"x"})"));
    EXPECT_FALSE(refusal(R"("text")"));
    // A message of spaces counts as absent, so the one inside failure is used.
    EXPECT_EQ(refusal(R"({"message":" ","failure":{"message":"From failure"}})")->message, "From failure");
    // "lots" is not a number, so required stays unset, yet the value is still accepted as a
    // refusal.
    r = refusal(R"({"required":"lots"})");
    EXPECT_FALSE(r->required);
    EXPECT_FALSE(r->available);
    EXPECT_FALSE(r->hasWords());
}

// A blank label falls back to the model's name. A blank model gives no button, even when a label
// is there.
TEST(CreditRefusal, SuggestionButton) {
    struct Case { const char *json; const char *label; };
    const Case cases[] = {
        {R"({"suggestion":{"model":"m2","label":""}})", "Use m2 for this"},
        {R"({"suggestion":{"model":"m2","label":"Small model","estimated_credits":"0.5"}})", "Use Small model for this"},
        {R"({"suggestion":{"model":" ","label":"x"}})", ""},
        {R"({})", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(refusal(c.json)->suggestionButton(), c.label) << c.json;
    EXPECT_EQ(refusal(cases[1].json)->suggestion->credits, 0.5);
}

// Halves round away from zero: 12.5 becomes 13 and -12.5 becomes -13, while 7.49 becomes 7. A
// count that is not finite is dropped but the brake stays; a blank reason drops the brake. Whether
// continuing is offered follows from the reason, not the count.
TEST(TurnBrake, Reading) {
    struct Case { const char *json; bool present; std::optional<qint64> count; bool continues; };
    const Case cases[] = {
        {R"({"reason":"rounds","count":12.5})", true, 13, true},
        {R"({"reason":"rounds","count":-12.5})", true, -13, true},
        {R"({"reason":"rounds","count":"7.49"})", true, 7, true},
        // Out of range from the server or in a text: held at the ends, never converted as is.
        {R"({"reason":"rounds","count":1e300})", true, std::numeric_limits<qint64>::max(), true},
        {R"({"reason":"rounds","count":-1e300})", true, std::numeric_limits<qint64>::min(), true},
        {R"({"reason":"rounds","count":"1e300"})", true, std::numeric_limits<qint64>::max(), true},
        {R"({"reason":"rounds","count":18446744073709551615})", true, std::numeric_limits<qint64>::max(), true},
        {R"({"reason":"rounds","count":"nan"})", true, std::nullopt, true},
        {R"({"reason":"rounds","count":"-inf"})", true, std::nullopt, true},
        {R"({"reason":"budget"})", true, std::nullopt, false},
        {R"({"reason":" ","count":3})", false, std::nullopt, false},
        {R"([1])", false, std::nullopt, false},
    };
    for (const Case &c : cases) {
        const Json v = Json::parse(c.json);
        auto b = TurnBrake::parse(&v);
        ASSERT_EQ(b.has_value(), c.present) << c.json;
        // Rows that expect no brake end here, since their other two columns have nothing to be
        // compared with.
        if (!b) continue;
        EXPECT_EQ(b->count, c.count) << c.json;
        EXPECT_EQ(b->offersContinue(), c.continues) << c.json;
    }
}

// The steers reason has to match exactly, so "Stopped" fails, whereas the step's tool name is
// trimmed first. A status event never counts here, even with the text "stopped".
TEST(StopSignal, WhichEventsSayStopped) {
    auto done = [](bool s) { auto d = std::make_shared<DoneEvent>(); d->stopped = s; return d; };
    auto full = [](bool s) { auto f = std::make_shared<FullResponseEvent>(); f->stopped = s; return f; };
    auto steers = [](const char *r) { auto e = std::make_shared<SteersUndeliveredEvent>(); e->reason = r; return e; };
    auto step = [](const char *tool) { auto e = std::make_shared<ThinkingStepEvent>(); e->step.tool = tool; return e; };
    EXPECT_TRUE(isStopSignal(*done(true)));
    EXPECT_FALSE(isStopSignal(*done(false)));
    EXPECT_TRUE(isStopSignal(*full(true)));
    EXPECT_TRUE(isStopSignal(*steers("stopped")));
    EXPECT_FALSE(isStopSignal(*steers("Stopped")));
    EXPECT_TRUE(isStopSignal(*step(" stopped ")));
    EXPECT_FALSE(isStopSignal(*step("shell")));
    auto status = std::make_shared<StatusEvent>();
    status->status = QStringLiteral("stopped");
    EXPECT_FALSE(isStopSignal(*status));
}

} // namespace
