/*
 * Checks the value type that carries one step of an agent run, from its factories to its debug
 * text and JSON. Each factory fills in a kind and at most a few optional fields, and the table
 * test also checks that the remaining fields stay unset, since a reader may branch on their
 * presence. The credit refusal tests compare dumped JSON as text, so key order and number format
 * count as well as the values.
 */
#include <gtest/gtest.h>
#include "services/agent/runs/agent_event.h"
#include "services/ai/credit_refusal.h"

using namespace qh;

namespace {

TEST(AgentEvent, FactoriesSetOnlyTheirFields) {
    // One expected row per factory: the kind, then whether content, name, data and credits hold a
    // value.
    struct Row {
        AgentEvent event;
        const char *kind;
        bool content, name, data, credits;
    };
    const Json args = {{"path", "a.txt"}};
    const Row rows[] = {
        {AgentEvent::text("t"), "text", true, false, false, false},
        {AgentEvent::reasoning("r"), "reasoning", true, false, false, false},
        {AgentEvent::toolStart("read", args), "tool_start", false, true, true, false},
        {AgentEvent::toolResult("read", args), "tool_result", false, true, true, false},
        {AgentEvent::needsApproval(args), "needs_approval", false, false, true, false},
        {AgentEvent::done("d"), "done", true, false, false, false},
        {AgentEvent::error("e"), "error", true, false, false, false},
        {AgentEvent::stopped("s"), "stopped", true, false, false, false},
        {AgentEvent::usage(1.5), "usage", false, false, false, true},
        {AgentEvent::steer("x"), "steer", true, false, false, false},
        {AgentEvent::compacted(3), "compacted", true, false, false, false},
        {AgentEvent::creditRefusal(CreditRefusal{}), "credit_refusal", false, false, true, false},
    };
    for (const Row &row : rows) {
        // Adds the kind to a failure message, because the checks in the loop are the same for all
        // rows.
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(row.event.kind(), row.kind);
        EXPECT_EQ(row.event.content().has_value(), row.content);
        EXPECT_EQ(row.event.name().has_value(), row.name);
        EXPECT_EQ(row.event.data().has_value(), row.data);
        EXPECT_EQ(row.event.credits().has_value(), row.credits);
    }
    // The count does not travel as a number: compacted() puts it into a sentence held in content.
    EXPECT_EQ(*AgentEvent::compacted(12).content(), "Condensed 12 earlier steps");
    EXPECT_EQ(*AgentEvent::toolResult("read", args).data(), args);
    EXPECT_EQ(*AgentEvent::usage(2.25).credits(), 2.25);
}

TEST(AgentEvent, DebugText) {
    // The debug text adds the tool name after the kind but leaves content out, as the "hello" case
    // below shows.
    EXPECT_EQ(AgentEvent::toolStart("read", Json::object()).toString(), "AgentEvent(tool_start read)");
    EXPECT_EQ(AgentEvent::done("x").toString(), "AgentEvent(done)");
    EXPECT_EQ(AgentEvent::text("hello").toString(), "AgentEvent(text)");
}

TEST(AgentEvent, CreditRefusalMap) {
    CreditRefusal bare;
    bare.message = "Top up";
    bare.model = "m1";
    bare.modelLabel = "Big";
    // Amounts and a suggestion that are not set leave no key behind, not even a null.
    EXPECT_EQ(AgentEvent::creditRefusal(bare).data()->dump(), R"({"message":"Top up","model":"m1","model_label":"Big"})");

    CreditRefusal full = bare;
    // A whole number comes out as 12.0 in the dump, because the amount is held as a floating-point
    // value.
    full.required = 12;
    full.available = 3.5;
    // The nullopt is the suggestion's price, so the dump has no "estimated_credits" until credits
    // is set further down.
    full.suggestion = CreditRefusal::Suggestion{std::nullopt, "Small", "m2"};
    EXPECT_EQ(AgentEvent::creditRefusal(full).data()->dump(),
              R"({"message":"Top up","required":12.0,"available":3.5,"model":"m1","model_label":"Big",)"
              R"("suggestion":{"model":"m2","label":"Small"}})");
    full.suggestion->credits = 4;
    EXPECT_EQ((*AgentEvent::creditRefusal(full).data())["suggestion"]["estimated_credits"], 4.0);
}

} // namespace
