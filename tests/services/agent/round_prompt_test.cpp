#include <gtest/gtest.h>
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/round_prompt.h"
#include "services/agent/delegation/todo_tree.h"

using namespace qh;

namespace {

Json said(const char *role, const char *content) { return Json{{"role", role}, {"content", content}}; }

int countMarked(const Json &messages, const char *mark) {
    int n = 0;
    for (const Json &m : messages) n += m.value(mark, false) ? 1 : 0;
    return n;
}

TEST(RoundPrompt, KeepsOneRequestNoteAtTheEnd) {
    Json messages = Json::array({said("user", "Draw a fox")});
    RoundPrompt::noteRequest(messages, QStringLiteral("Draw a fox"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(fromStd(messages.back()["content"].get<std::string>()),
              LocalAgentLoop::requestNote(Json::array({said("user", "Draw a fox")}), "Draw a fox"));

    // The same note is not appended again, even after other messages.
    messages.push_back(said("assistant", "On it."));
    RoundPrompt::noteRequest(messages, QStringLiteral("Draw a fox"));
    EXPECT_EQ(messages.size(), 3u);

    // A corrected request replaces the note, at the end.
    RoundPrompt::noteRequest(messages, QStringLiteral("Draw a fox\nUser correction: make it red"));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(countMarked(messages, "_zqRequest"), 1);
    EXPECT_TRUE(messages.back().value("_zqRequest", false));
    EXPECT_EQ(messages[1], said("assistant", "On it."));

    RoundPrompt::noteRequest(messages, QString());
    EXPECT_EQ(countMarked(messages, "_zqRequest"), 0);
    EXPECT_EQ(messages.size(), 2u);
}

TEST(RoundPrompt, AddsThePlanOnlyWhenItChanged) {
    TodoTree tasks;
    Json messages = Json::array({said("user", "Plan the launch")});
    RoundPrompt::notePlan(tasks, messages);
    EXPECT_EQ(messages.size(), 1u);

    tasks.replace(Json::parse(R"([{"id":"a","title":"Book the venue"}])"));
    RoundPrompt::notePlan(tasks, messages);
    RoundPrompt::notePlan(tasks, messages);
    EXPECT_EQ(countMarked(messages, "_zqPlan"), 1);

    tasks.replace(Json::parse(R"([{"id":"a","title":"Book the venue"},{"id":"b","title":"Send invites"}])"));
    RoundPrompt::notePlan(tasks, messages);
    ASSERT_EQ(countMarked(messages, "_zqPlan"), 2);
    // A later copy says it replaces the earlier ones.
    EXPECT_TRUE(fromStd(messages.back()["content"].get<std::string>()).startsWith("YOUR TASK LIST NOW"));
}

} // namespace
