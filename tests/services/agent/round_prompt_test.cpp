/*
 * Checks the notes that RoundPrompt keeps in the message list: one note of the current request,
 * and copies of the task list. Request notes carry the mark _zqRequest and are replaced, while
 * plan notes carry _zqPlan and pile up as the plan changes. The longest test keeps two transcripts
 * in step, one using a remembered note position and one searched afresh, and compares them after a
 * long series of edits. Those edits build on one another, so moving or removing one changes what
 * the later ones exercise.
 */
#include <gtest/gtest.h>
#include <QRegularExpression>
#include <functional>
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/round_prompt.h"
#include "services/agent/delegation/todo_tree.h"

using namespace qh;

namespace {

Json said(const char *role, const char *content) { return Json{{"role", role}, {"content", content}}; }

// A message without the mark counts as unmarked. The entries must be objects, since value() throws
// on anything else.
int countMarked(const Json &messages, const char *mark) {
    int n = 0;
    for (const Json &m : messages) n += m.value(mark, false) ? 1 : 0;
    return n;
}

TEST(RoundPrompt, KeepsOneRequestNoteAtTheEnd) {
    Json messages = Json::array({said("user", "Draw a fox")});
    RoundPrompt::noteRequest(messages, QStringLiteral("Draw a fox"));
    ASSERT_EQ(messages.size(), 2u);
    // The expected note is built from the transcript as it was before the note was added.
    EXPECT_EQ(fromStd(messages.back()["content"].get<std::string>()),
              LocalAgentLoop::requestNote(Json::array({said("user", "Draw a fox")}), "Draw a fox"));

    // The same note is not appended again, even after other messages.
    messages.push_back(said("assistant", "On it."));
    RoundPrompt::noteRequest(messages, QStringLiteral("Draw a fox"));
    EXPECT_EQ(messages.size(), 3u);

    // A corrected request replaces the note, at the end.
    RoundPrompt::noteRequest(messages, QStringLiteral("Draw a fox\nUser correction: make it red"));
    // One note leaves and one arrives, so the size stays 3, and the assistant's message slides
    // from index 2 to 1.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(countMarked(messages, "_zqRequest"), 1);
    EXPECT_TRUE(messages.back().value("_zqRequest", false));
    EXPECT_EQ(messages[1], said("assistant", "On it."));

    // An empty request removes the note and adds none, which takes the list from 3 to 2.
    RoundPrompt::noteRequest(messages, QString());
    EXPECT_EQ(countMarked(messages, "_zqRequest"), 0);
    EXPECT_EQ(messages.size(), 2u);
}

TEST(RoundPrompt, AddsThePlanOnlyWhenItChanged) {
    TodoTree tasks;
    Json messages = Json::array({said("user", "Plan the launch")});
    // An empty task list adds no note.
    RoundPrompt::notePlan(tasks, messages);
    EXPECT_EQ(messages.size(), 1u);

    tasks.replace(Json::parse(R"([{"id":"a","title":"Book the venue"}])"));
    RoundPrompt::notePlan(tasks, messages);
    // The repeated call finds the plan unchanged and adds nothing, so the count stays at 1.
    RoundPrompt::notePlan(tasks, messages);
    EXPECT_EQ(countMarked(messages, "_zqPlan"), 1);

    tasks.replace(Json::parse(R"([{"id":"a","title":"Book the venue"},{"id":"b","title":"Send invites"}])"));
    RoundPrompt::notePlan(tasks, messages);
    // The older copy stays where it was, unlike a request note, hence two marked messages.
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
        // Trimming comes before the cut, so a cut can leave a space before the ellipsis: thirty
        // times "word " trims to 149 characters, and the first 80 are sixteen words with the space
        // after the last.
        if (opening.size() > 80) opening = opening.left(80) + QStringLiteral("…");
        const Json transcript = Json::array({Json{{"role", "user"}, {"content", toStd(request)}}});
        const QString note = LocalAgentLoop::requestNote(transcript, request);
        // The closing quote mark and the words after it are part of the search, so a quotation
        // that runs on too long fails too.
        EXPECT_TRUE(note.contains(QStringLiteral("begins \"") + opening + QStringLiteral("\" (it is quoted")))
            << note.toStdString();
    }
}

// The turn remembers where its request note stands; after every kind of edit the loop makes,
// and edits it cannot follow, the note it finds and what noteRequest does are those of a
// fresh walk.
TEST(RoundPrompt, AKeptNotePositionFindsWhatAFreshWalkFinds) {
    // kept goes through the overload with the remembered position, fresh through the one without
    // it. They must start equal and receive the same edits, or a difference would say nothing
    // about the position.
    Json kept = Json::array({said("user", "do the work")});
    Json fresh = kept;
    RoundPrompt::NoteAt at;
    QString request = QStringLiteral("do the work");
    int step = 0;
    const auto lastNote = [](const Json &messages) -> std::optional<size_t> {
        // Walks from the end, so the latest of several notes wins. Counting from size() down to 1
        // keeps the unsigned index from wrapping, and the is_object check comes first because
        // value() throws on a loose string.
        for (size_t i = messages.size(); i > 0; --i)
            if (messages[i - 1].is_object() && messages[i - 1].value("_zqRequest", false)) return i - 1;
        return std::nullopt;
    };
    // Each edit is made to both transcripts, then both get the round's note.
    const auto edit = [&](const char *what, const std::function<void(Json &)> &change) {
        ++step;
        change(kept);
        change(fresh);
        // The lookup runs before noteRequest, while the remembered position is still the one from
        // before this edit.
        const Json *found = at.find(kept);
        const std::optional<size_t> expected = lastNote(fresh);
        // A failed ASSERT_EQ leaves just this lambda, so the later edits still run.
        ASSERT_EQ(found != nullptr, expected.has_value()) << what << " (step " << step << ")";
        // The distance from the first element turns the pointer into an index. It is taken when a
        // note was found, so the list is not empty here.
        if (found) EXPECT_EQ(size_t(found - &kept[0]), *expected) << what;
        RoundPrompt::noteRequest(kept, request, at);
        RoundPrompt::noteRequest(fresh, request);
        EXPECT_EQ(kept, fresh) << what << " (step " << step << ")";
    };
    // The message is held by value and copied on each call, so both transcripts receive the same
    // one.
    const auto push = [](Json m) { return [m](Json &t) { t.push_back(m); }; };
    const Json reply{{"role", "assistant"}, {"tool_calls", Json::array({Json{{"id", "c1"}}})}};
    const Json result{{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "ok"}};

    edit("the first round", [](Json &) {});
    edit("a call and its result", [&](Json &t) {
        t.push_back(reply);
        t.push_back(result);
    });
    edit("nothing new", [](Json &) {});
    edit("a plan note", push(Json{{"role", "system"}, {"_zqPlan", true}, {"content", "plan"}}));
    // Seventy appends make the array outgrow its storage and move, so an address kept from an
    // earlier round would no longer be valid.
    for (int i = 0; i < 70; ++i) edit("the list grows and moves in memory", push(said("assistant", "more")));
    request = QStringLiteral("now something else");
    edit("a changed request: the note taken out of the middle, a new one at the end", push(said("user", "and then")));
    // One message goes and one comes, so the length alone does not show the change.
    edit("the last message replaced", [](Json &t) {
        t.erase(t.size() - 1);
        t.push_back(said("user", "short"));
    });
    edit("the last message changed in place", [](Json &t) { t.back()["content"] = "longer now"; });
    // All later entries move down by one, so a remembered index is one too high.
    edit("the first message taken out", [](Json &t) { t.erase(0); });
    edit("the note itself taken out by hand", [&](Json &t) {
        if (const auto n = lastNote(t)) t.erase(*n);
    });
    edit("a note put in by hand, after the last one",
         push(Json{{"role", "system"}, {"_zqRequest", true}, {"content", "stale"}}));
    edit("two replies after the note", [](Json &t) {
        t.push_back(said("assistant", "one"));
        t.push_back(said("assistant", "two"));
    });
    // Two entries go and two come back. The length is as before, yet the latest note is now the
    // second from the end.
    edit("the tail cut and regrown to its old length, a note among the new entries", [](Json &t) {
        t.erase(t.size() - 1);
        t.erase(t.size() - 1);
        t.push_back(Json{{"role", "system"}, {"_zqRequest", true}, {"content", "put back"}});
        t.push_back(said("assistant", "regrown"));
    });
    // The entry still stands at its old index but no longer counts as a note.
    edit("the note's mark taken off in place", [&](Json &t) {
        if (const auto n = lastNote(t)) t[*n].erase("_zqRequest");
    });
    edit("a last entry that is not an object", push(Json("loose")));
    edit("a message after it", push(said("assistant", "after")));
    edit("the list rebuilt by moves, keeping every message", [](Json &t) {
        Json moved = Json::array();
        for (Json &m : t) moved.push_back(std::move(m));
        t = std::move(moved);
    });
    // The window starts at size / 2, so entries land that much lower: in a list of 10, index 9
    // becomes 4.
    edit("the first half folded away", [](Json &t) {
        Json window = Json::array();
        for (size_t i = t.size() / 2; i < t.size(); ++i) window.push_back(std::move(t[i]));
        t = std::move(window);
    });
    // edit captures request by reference, so a change made here takes effect in the next call.
    request.clear();
    edit("no request: every note goes", push(said("assistant", "quiet")));
    request = QStringLiteral("back again");
    edit("a request again", [](Json &) {});
    edit("a whole other transcript", [](Json &t) { t = Json::array({said("user", "other"), said("assistant", "x")}); });
    edit("empty", [](Json &t) { t = Json::array(); });
    edit("one message", push(said("user", "back again")));
}
