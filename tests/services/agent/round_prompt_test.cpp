#include <gtest/gtest.h>
#include <QRegularExpression>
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

// The note quotes the request's opening with its runs of white space squashed to one space,
// whatever kind of space the request holds.
TEST(RoundPrompt, TheRequestNoteQuotesTheSquashedOpening) {
    const QString cases[] = {
        QStringLiteral("Draw a fox"),
        QStringLiteral("  Draw a fox  "),
        QStringLiteral("Draw  a\tfox\nthen\r\na hen\v\f."),
        QStringLiteral("Draw\u00a0a\u2003fox\u3000 now"),
        QStringLiteral("\u00a0Draw a fox\u2028"),
        QString(120, QLatin1Char('w')),
        QStringLiteral("word ").repeated(30),
        QStringLiteral("word\n").repeated(30),
    };
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString &request : cases) {
        QString opening = QString(request).replace(space, QStringLiteral(" ")).trimmed();
        if (opening.size() > 80) opening = opening.left(80) + QStringLiteral("…");
        const Json transcript = Json::array({Json{{"role", "user"}, {"content", toStd(request)}}});
        const QString note = LocalAgentLoop::requestNote(transcript, request);
        EXPECT_TRUE(note.contains(QStringLiteral("begins \"") + opening + QStringLiteral("\" (it is quoted")))
            << note.toStdString();
    }
}
