/*
 * Feeds hand-made step and tool call events to AgentActivityLog and checks the rows, labels,
 * statuses and header lines that come out. buildItems turns a list of events into keyed
 * ActivityItems, and the header checks work on its result, while the label, status and detail
 * helpers are called directly on strings. The reopened-thread test takes a longer path: stored
 * step maps are replayed into events, once as streamed and once after a trip through
 * EventsToBlocks and BlocksToEvents, and both must give the same row.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/steps/agent_activity_log.h"
#include "features/agent_chat/controller/search_agent_replay.h"
#include "platform/time/clock.h"
#include "services/chat/blocks_to_events.h"
#include "services/chat/events_to_blocks.h"
#include "services/ai/events/status_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/ai/events/tool_call_event.h"

using namespace qh;

namespace {

// The step number is fixed at 3, so a kept step without an id gets the key step_3. The details
// repeat the summary, which lets a test tell which of several events supplied them.
std::shared_ptr<ThinkingStepEvent> step(std::optional<QString> id, const QString &tool, const QString &summary,
                                        const QString &status = "completed") {
    auto e = std::make_shared<ThinkingStepEvent>();
    e->step.stepId = id;
    e->step.step = 3;
    e->step.tool = tool;
    e->step.summary = summary;
    e->step.status = status;
    e->step.details = "details of " + summary;
    return e;
}

// A JSON null for args leaves arguments as the event constructs it, so a call without arguments
// differs from one with an empty object.
std::shared_ptr<ToolCallEvent> call(const QString &name, const QString &status, std::optional<QString> exec = {},
                                    Json args = nullptr) {
    auto e = std::make_shared<ToolCallEvent>();
    e->toolName = name;
    e->status = status;
    e->executionId = exec;
    if (!args.is_null()) e->arguments = args;
    return e;
}

QStringList keysOf(const QList<ActivityItem> &items) {
    QStringList keys;
    for (const auto &i : items) keys << i.key;
    return keys;
}

// Events with the same key become one item that keeps its first place and takes the later content:
// s1 comes back as the seventh event, yet stays in front with "details of later".
TEST(AgentActivityLog, BuildsKeyedItemsInFirstSeenOrder) {
    auto first = step(QString("s1"), "reasoning", "first");
    auto again = step(QString("s1"), "reasoning", "later");
    // Without an execution id a call is keyed by its tool name, so these two share tool_web_search
    // and the second one's status wins.
    auto noExec1 = call("web_search", "running");
    auto noExec2 = call("web_search", "completed");
    // The llm, context and summary steps give no item. Had they been kept, they would carry the
    // key step_3 like the delegate step and pull that key up to second place.
    const QList<AnswerEngineEventPtr> events{first, step(std::nullopt, "llm", "x"), step(std::nullopt, "context", "x"),
                                             step(std::nullopt, "summary", "x"), noExec1, call("run", "failed", QString("e9")),
                                             again, noExec2, step(std::nullopt, "delegate", "Asking a helper")};
    const QList<ActivityItem> items = AgentActivityLog::buildItems(events);
    EXPECT_EQ(keysOf(items), (QStringList{"s1", "tool_web_search", "tool_e9", "step_3"}));
    EXPECT_EQ(items[0].detail, "details of later");
    EXPECT_EQ(items[0].result, std::nullopt);  // reasoning keeps no result
    EXPECT_EQ(items[1].status, ActivityStatus::completed);
    EXPECT_TRUE(items[3].isDelegate);
    EXPECT_TRUE(AgentActivityLog::buildItems({step(std::nullopt, "llm", "x"), std::make_shared<StatusEvent>()}).isEmpty());
}

TEST(AgentActivityLog, StepsThatNarrateAToolCallGo) {
    // Step a goes because its summary tells what the call does, and b because it names the same
    // tool. Step c mentions local files too but is reasoning, so it stays, and d matches nothing
    // in the call.
    const QList<AnswerEngineEventPtr> events{step(QString("a"), "", "Reading local files"),
                                             step(QString("b"), "local_files", "whatever"),
                                             step(QString("c"), "reasoning", "local files thoughts"),
                                             step(QString("d"), "", "Planning"),
                                             call("local_files", "completed", QString("x"), {{"action", "READ "}})};
    const QList<ActivityItem> items = AgentActivityLog::buildItems(events);
    EXPECT_EQ(keysOf(items), (QStringList{"c", "d", "tool_x"}));
    // The action was sent as "READ ", so neither its case nor the trailing space may matter when
    // the label is chosen.
    EXPECT_EQ(items[2].label, "Reading");
}

TEST(AgentActivityLog, StatusesAndLabels) {
    // Case is ignored, "stopped" and "skipped" share one status, and a word without a meaning of
    // its own, or an empty one, counts as running.
    const std::pair<const char *, ActivityStatus> statuses[] = {
        {"Completed", ActivityStatus::completed}, {"failed", ActivityStatus::failed},
        {"STOPPED", ActivityStatus::orphaned},    {"skipped", ActivityStatus::orphaned},
        {"processing", ActivityStatus::running},  {"", ActivityStatus::running},
    };
    for (const auto &[s, want] : statuses) EXPECT_EQ(AgentActivityLog::parseStatus(s), want) << s;

    EXPECT_EQ(AgentActivityLog::callWords("local_files", Json{{"action", "mkdir"}}), "Creating a folder");
    // The app name is trimmed and its underscore becomes a space before it goes into the sentence.
    EXPECT_EQ(AgentActivityLog::callWords("mcp_call", Json{{"app", " google_drive "}}), "Using google drive");
    EXPECT_EQ(AgentActivityLog::callWords("mcp_call", std::nullopt), "Using an app");
    // An action without words of its own falls back to the text used when there are no arguments.
    EXPECT_EQ(AgentActivityLog::callWords("local_files", Json{{"action", "zip"}}), AgentActivityLog::callWords("local_files", std::nullopt));
    // A summary written for people passes through untouched, outer spaces included. One that
    // merely says "Using" and the tool's name is replaced by that tool's own words.
    EXPECT_EQ(AgentActivityLog::readableStepLabel(" Checking mail ", "gmail"), " Checking mail ");
    EXPECT_EQ(AgentActivityLog::readableStepLabel("Using web_search", "web_search"),
              AgentActivityLog::callWords("web_search", std::nullopt));
    EXPECT_EQ(AgentActivityLog::readableStepLabel("", "reasoning"), "");
}

TEST(AgentActivityLog, PlainDetailReadsPrintedDictionaries) {
    // Details may arrive as a printed dictionary with single quotes and True or False, or as real
    // JSON. Success leaves nothing to show. A failure shows its message if it has one, otherwise a
    // general line, so the bare error "timeout" stays hidden in the third case. The
    // _retry_exhausted key also marks a failure, although no success key is present.
    const std::pair<QString, QString> cases[] = {
        {"{'success': True, 'note': 'x'}", ""},
        {"{'error': 'timeout'}", "{'error': 'timeout'}"},  // no success key: left as it is
        {"{'success': False, 'error': 'timeout'}", "This step didn't work."},
        {R"({"success": false, "message": "Disk is full"})", "Disk is full"},
        {"{'_retry_exhausted': 1, 'error': 'x', 'message': ' It \\'s gone '}", "It \\'s gone"},
        {"Network down", "Network down"},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(AgentActivityLog::plainDetail(in), out) << in.toStdString();
    // The full stop is added only where the detail lacks one, so "Gone." does not end in two.
    EXPECT_EQ(AgentActivityLog::failureLine(QString("Network down")), "This did not work: Network down.");
    EXPECT_EQ(AgentActivityLog::failureLine(QString("Gone.")), "This did not work: Gone.");
    EXPECT_EQ(AgentActivityLog::failureLine(std::nullopt), "This step didn't work.");
    // A detail that plainDetail reduces to nothing must read like a missing one, not leave an
    // empty end after the colon.
    EXPECT_EQ(AgentActivityLog::failureLine(QString("{'success': True}")), "This step didn't work.");
    EXPECT_EQ(AgentActivityLog::stoppedStepWord(), "stopped");
}

TEST(AgentActivityLog, StatusWordsOfAnItem) {
    ActivityItem it;
    it.toolName = "render";
    // While something is being made, the word stays "pending" even for a completed item in a
    // finished turn. Otherwise the end of the turn turns a running item into "done". For an
    // orphaned item the raw status decides: "Skipped" keeps its own word and other text reads
    // "stopped".
    const struct {
        ActivityStatus status;
        const char *raw;
        bool turnOver, making;
        const char *word;
    } cases[] = {
        {ActivityStatus::running, "", false, false, "pending"}, {ActivityStatus::running, "", true, false, "done"},
        {ActivityStatus::running, "", true, true, "pending"},   {ActivityStatus::completed, "", true, true, "pending"},
        {ActivityStatus::completed, "", false, false, "done"},  {ActivityStatus::failed, "", true, false, "error"},
        {ActivityStatus::orphaned, "Skipped", true, false, "skipped"}, {ActivityStatus::orphaned, "x", true, false, "stopped"},
    };
    for (const auto &c : cases) {
        it.status = c.status;
        it.rawStatus = c.raw;
        EXPECT_EQ(it.asTool(c.turnOver, c.making).status, c.word) << c.word;
    }
}

TEST(AgentActivityLog, HeaderTexts) {
    auto search = call("web_search", "completed", QString("a"), {{"query", "cats"}});
    search->startedAt = 10'000;
    search->completedAt = 14'000;
    // This call spans more than a day, yet the header below says 5s and counts one search: a usage
    // call adds neither time nor a count, and liveText passes over it to the search before it.
    auto usage = call("usage", "completed", QString("u"));
    usage->startedAt = 1;
    usage->completedAt = 99'000'000;
    auto think = step(QString("t"), "reasoning", "hmm");
    QList<ActivityItem> items = AgentActivityLog::buildItems({think, search, usage});
    EXPECT_EQ(AgentActivityLog::liveText(items), "Searching the web \u00B7 \"cats\"");
    // The search ends at 14'000 and the second argument is 9'000, which leaves 5'000 ms, shown as
    // 5s.
    EXPECT_EQ(AgentActivityLog::closedText(items, 9'000, true, {}), "Worked for 5s \u00B7 ran 1 search");
    // With false as the third argument the time is left out, and the sentence then starts with a
    // capital.
    EXPECT_EQ(AgentActivityLog::closedText(items, 9'000, false, {}), "Ran 1 search");
    // A key in the last argument marks an item still being made, so the closed header reads like
    // the live one although the call has completed.
    EXPECT_EQ(AgentActivityLog::closedText(items, std::nullopt, true, {"tool_a"}), "Searching the web \u00B7 \"cats\"");
    EXPECT_EQ(AgentActivityLog::liveText(AgentActivityLog::buildItems({search, think})), "Thinking\u2026");
    EXPECT_EQ(AgentActivityLog::closedText(AgentActivityLog::buildItems({think}), 1, true, {}), "Thought process");
    // A plain step is neither a thought nor a countable call, so the header is empty.
    EXPECT_EQ(AgentActivityLog::closedText(AgentActivityLog::buildItems({step(QString("p"), "", "Planning")}), 1, true, {}), "");
    // These keys follow the same rule as in buildItems, the execution id first and the tool name
    // otherwise, so they can be matched against item keys.
    EXPECT_EQ(AgentActivityLog::makingKeys({search, call("image_generation", "running")}),
              (QSet<QString>{"tool_a", "tool_image_generation"}));
}

TEST(AgentActivityLog, ThinkingTime) {
    const auto withDuration = [](std::optional<qint64> ms) {
        ActivityItem i;
        i.durationMs = ms;
        return QList<ActivityItem>{i};
    };
    // Zero is raised to one second, and part seconds are cut, not rounded: 59'900 ms is 59s.
    // 125'000 ms is 2 minutes and 5 seconds, with the seconds padded to two digits. Exactly one
    // hour is held at 59m 59s, and one millisecond more drops the time altogether.
    EXPECT_EQ(AgentActivityLog::thoughtLabel(withDuration(0)), "Thought for 1s");
    EXPECT_EQ(AgentActivityLog::thoughtLabel(withDuration(59'900)), "Thought for 59s");
    EXPECT_EQ(AgentActivityLog::thoughtLabel(withDuration(125'000)), "Thought for 2m 05s");
    EXPECT_EQ(AgentActivityLog::thoughtLabel(withDuration(3'600'000)), "Thought for 59m 59s");
    EXPECT_EQ(AgentActivityLog::thoughtLabel(withDuration(3'600'001)), "Thought process");
    EXPECT_EQ(AgentActivityLog::thoughtLabel(withDuration(std::nullopt)), "Thought process");

    // Equal start and end times mean different things by event: a step then has no duration, while
    // a call keeps a duration of 0.
    auto equalStep = step(QString("s"), "reasoning", "x");
    equalStep->step.startedAt = equalStep->step.completedAt = 5;
    auto equalCall = call("t", "completed");
    equalCall->startedAt = equalCall->completedAt = 5;
    EXPECT_EQ(AgentActivityLog::buildItems({equalStep})[0].durationMs, std::nullopt);
    EXPECT_EQ(AgentActivityLog::buildItems({equalCall})[0].durationMs, 0);
}

TEST(AgentActivityLog, StoppedTurnsStopTheirRunningSteps) {
    const QList<ActivityItem> items =
        AgentActivityLog::stoppedWithTurn(AgentActivityLog::buildItems({step(QString("r"), "reasoning", "x", "running"),
                                                                        call("a", "running"), call("b", "completed")}));
    // Only the running tool call is stopped with the turn. The reasoning step keeps its status,
    // and the completed call is left alone.
    EXPECT_EQ(items[0].status, ActivityStatus::running);
    EXPECT_EQ(items[1].status, ActivityStatus::orphaned);
    EXPECT_EQ(items[1].asTool(true).status, "stopped");
    EXPECT_EQ(items[2].status, ActivityStatus::completed);
}

// A thread saved and opened again shows its tool steps as the live turn did: the step streamed
// running and then done is one row, named by its tool, not a reasoning block read twice.
TEST(AgentActivityLog, AReopenedThreadShowsItsToolStepAsTheLiveTurnDid) {
    // Both stored forms carry the step id tool_1, which is what lets the running and the completed
    // event meet in one item.
    const auto stored = [](const char *status, const char *summary, const char *details) {
        return Json{{"type", "thinking_step"},
                    {"step", {{"step", 1}, {"step_id", "tool_1"}, {"tool", "bash"}, {"summary", summary},
                              {"details", details}, {"status", status}}},
                    {"index", 0},
                    {"total", 0}};
    };
    const QList<Json> live{stored("running", "Shell · ls", "  ls"),
                           stored("completed", "Shell · ls  →  exit 0", "  ls\n\nexit 0\n  a.txt"),
                           Json{{"type", "text_segment"}, {"content", "One file."}}};
    // The live and the reopened maps go through the same replay, so a difference between the two
    // results can only come from the saving and loading.
    const auto itemsOf = [](const QList<Json> &maps) {
        return AgentActivityLog::buildItems(SearchAgentReplay::replay(maps, {}, platform::now()).events);
    };
    Json liveArray = Json::array();
    for (const Json &m : live) liveArray.push_back(m);
    const Json reopened = BlocksToEvents::blocksToEvents(EventsToBlocks::eventsToBlocks(liveArray, "One file."));
    const QList<ActivityItem> before = itemsOf(live);
    const QList<ActivityItem> after = itemsOf(QList<Json>(reopened.begin(), reopened.end()));

    ASSERT_EQ(after.size(), 1);
    EXPECT_FALSE(after[0].isReasoning);
    EXPECT_EQ(after[0].stepTool, "bash");
    EXPECT_EQ(after[0].label, before[0].label);
    // The leading spaces belong to the command output and must survive the round trip untrimmed.
    EXPECT_EQ(after[0].detail, "  ls\n\nexit 0\n  a.txt");
    // With no start time and no elapsed time asked for, the comparison rests on the steps alone.
    EXPECT_EQ(AgentActivityLog::closedText(after, std::nullopt, false, {}),
              AgentActivityLog::closedText(before, std::nullopt, false, {}));
    EXPECT_NE(AgentActivityLog::closedText(after, std::nullopt, false, {}), "Thought process");

    // Threads saved before steps kept their tool: the running and the finished form read as
    // one step, not the command twice.
    const Json older = BlocksToEvents::blocksToEvents(Json::parse(R"([{"type":"thinking","text":"  ls"},
        {"type":"thinking","text":"  ls\n\nexit 0\n  a.txt"},{"type":"thinking","text":"Then I looked."}])"));
    const QList<ActivityItem> olderItems = itemsOf(QList<Json>(older.begin(), older.end()));
    // Three blocks give two items: the second text begins with the whole of the first and takes
    // its place, while the third stands apart.
    ASSERT_EQ(olderItems.size(), 2);
    EXPECT_EQ(olderItems[0].detail, "  ls\n\nexit 0\n  a.txt");

    // A failed step stays failed when read back.
    Json failed = Json::array({stored("failed", "Shell · rm", "  rm x")});
    const Json back = BlocksToEvents::blocksToEvents(EventsToBlocks::eventsToBlocks(failed, ""));
    const QList<ActivityItem> failedItems = itemsOf(QList<Json>(back.begin(), back.end()));
    ASSERT_EQ(failedItems.size(), 1);
    EXPECT_EQ(failedItems[0].status, ActivityStatus::failed);
}

} // namespace
