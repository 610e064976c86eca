/*
 * Checks how RunStatusView words a card's run, from a JSON document through Loop::fromFirestore to
 * the finished key, text, tone and detail. Time is an argument, so each row sets its ages relative
 * to one constant and the expected minutes are exact. Most tests build whole views; others ask for
 * the pickup computer, the waiting text or a reworded detail alone. A contract reader placed in
 * the shared registry by the first test supplies the editor noun and is left there.
 */
#include <gtest/gtest.h>

#include "features/loops/controller/run_status_view.h"
#include "features/loops/model/activity_contract_reader.h"
#include "features/loops/model/loop.h"
#include "platform/registry/registry.h"
#include "services/agent/runs/contract_tables.h"

using namespace qh;
using platform::Timestamp;

namespace {

// The one "now" for the file: the helper subtracts from it and the views are judged against it, so
// both must use the same constant.
const Timestamp kNow = Timestamp::fromMillis(1'780'000'000'000);

// Works in microseconds and takes negative values for times ahead: secondsBack(-90) is a minute
// and a half after kNow.
std::string secondsBack(std::int64_t s) {
    return Loop::_iso(Timestamp::fromMicros(kNow.micros() - s * 1'000'000))->toStdString();
}
// Starts from a card created an hour ago. Entries of extra overwrite the defaults of the same
// name, the run included.
Loop withRun(const Json &run, const Json &extra = Json::object()) {
    Json doc = {{"text", "Write the post"}, {"created_at", secondsBack(3600)}, {"run", run}};
    for (auto it = extra.begin(); it != extra.end(); ++it) doc[it.key()] = it.value();
    return Loop::fromFirestore("lp_1", doc);
}

// Hands each lookup on to the ActivityContract tables, so the noun tested below is the contract's
// own and not one made up here.
class ContractNouns final : public ActivityContractReader {
public:
    QString deviceWord(const QString &key) const override { return ActivityContract::device(key); }
    bool eventIsOffBoard(const QString &id) const override { return ActivityContract::eventIsOffBoard(id); }
    QString editorNoun(const QString &key) const override { return ActivityContract::editorNoun(key); }
};

} // namespace

TEST(RunStatusViewOf, RequestsProblemsAndRetries) {
    const RunStatusView approval =
        RunStatusView::of(withRun({{"status", "needs_input"}, {"needs_kind", "approval"}, {"needs", "Send it?"}}), kNow);
    EXPECT_EQ(approval.key, "yours");
    EXPECT_EQ(approval.text, "Needs your OK");
    EXPECT_EQ(approval.tone, RunTone::user);
    EXPECT_EQ(approval.icon, RunIcon::dot);
    EXPECT_EQ(approval.detail, "Send it?");
    EXPECT_EQ(approval.kind, RequestKind::approval);

    // Without a needs text the view supplies its own explanation, and an interrupted request is
    // shown as a failure although its status is still needs_input.
    const RunStatusView interrupted =
        RunStatusView::of(withRun({{"status", "needs_input"}, {"needs_kind", "interrupted"}}), kNow);
    EXPECT_EQ(interrupted.text, "Could not finish");
    EXPECT_EQ(interrupted.tone, RunTone::failed);
    EXPECT_EQ(interrupted.detail, "The task stopped before it finished. Review progress before resuming.");

    // A part of a minute counts as a full one, so 90 seconds gives 2 min. What a passed retry time
    // means depends on the status: failed returns to the person, queued keeps trying. Abandoned
    // ignores a retry time even when it is ahead.
    const struct {
        const char *status;
        std::int64_t retryIn;  // seconds ahead; negative is past
        const char *key;
        const char *text;
    } retries[] = {
        {"failed", 30, "retrying", "Trying again in 1 min"},
        {"failed", 90, "retrying", "Trying again in 2 min"},
        {"failed", -30, "yours", "Could not finish"},
        {"abandoned", 90, "yours", "Could not finish"},
        {"queued", -30, "retrying", "Trying again"},
    };
    for (const auto &r : retries) {
        // Negating retryIn turns "seconds ahead" into the helper's "seconds back"; a row of -30
        // therefore gives a retry time half a minute ago.
        const RunStatusView v = RunStatusView::of(
            withRun({{"status", r.status}, {"retry_at", secondsBack(-r.retryIn)}, {"updated_at", secondsBack(10)}}), kNow);
        EXPECT_EQ(v.key, r.key) << r.status << r.retryIn;
        EXPECT_EQ(v.text, r.text) << r.status << r.retryIn;
    }

    // The editor's noun comes from the contract, as start-up wires it.
    platform::Registry::instance().put<ActivityContractReader>(std::make_shared<ContractNouns>(), {.permanent = true});
    // Needs the registration above first, because the noun for editor_agent_id is looked up while
    // the view is built. The text speaks of carrying on and the detail of starting, so the two are
    // checked apart.
    const RunStatusView editor = RunStatusView::of(
        withRun({{"status", "waiting_for_editor"}, {"phase", "waiting_for_user"}, {"editor_agent_id", "music"}}), kNow);
    EXPECT_EQ(editor.key, "yours");
    EXPECT_EQ(editor.action, "open_editor");
    EXPECT_EQ(editor.tone, RunTone::user);
    EXPECT_EQ(editor.text, "Open the music editor to carry on");
    EXPECT_EQ(editor.detail, "Open the music editor to start");
}

// Follows a queued run from no computer at all, through one that is slow to react, to one about to
// start.
TEST(RunStatusViewOf, QueuedRunsWaitForAComputer) {
    const QList<RunDevice> online{{"zqd_a", "Desk"}, {"zqd_b", "Laptop"}};
    // Called without the online list, which then counts as nobody online.
    const RunStatusView nobody = RunStatusView::of(withRun({{"status", "queued"}, {"updated_at", secondsBack(10)}}), kNow);
    EXPECT_EQ(nobody.key, "needs_computer");
    EXPECT_EQ(nobody.text, "Waiting for your computer");
    EXPECT_EQ(nobody.detail, "Waiting for Quarnhold to be open on a computer");

    // An online computer gets some time to react: at 200 seconds since the update the person is
    // told to look, at 100 the run still reads as starting.
    const RunStatusView late = RunStatusView::of(
        withRun({{"status", "queued"}, {"executor_device", "zqd_a"}, {"updated_at", secondsBack(200)}}), kNow, online);
    EXPECT_EQ(late.key, "needs_computer");
    EXPECT_EQ(late.detail, "Desk is online but has not picked this up yet. Open the desktop app there to see why.");

    const RunStatusView starting = RunStatusView::of(
        withRun({{"status", "queued"}, {"executor_device", "zqd_a"}, {"updated_at", secondsBack(100)}}), kNow, online);
    EXPECT_EQ(starting.key, "starting");
    EXPECT_EQ(starting.text, "Starting on Desk");
    EXPECT_EQ(starting.detail, "Desk is online and picks this up in a moment.");
    EXPECT_TRUE(starting.spinning);

    // Any online computer may take a run without its own; the last one listed does.
    EXPECT_EQ(RunStatusView::pickupDevice(withRun({{"status", "queued"}}), online), (RunDevice{"zqd_b", "Laptop"}));
    // None of these may fall back to a computer in the list: work driven by a browser, work tied
    // to a tab, and work tied to a computer that is offline, here "zqd_x".
    EXPECT_FALSE(RunStatusView::pickupDevice(withRun({{"status", "queued"}, {"driver", "browser"}}), online));
    EXPECT_FALSE(RunStatusView::pickupDevice(withRun({{"status", "queued"}, {"executor_device", "web:tab"}}), online));
    EXPECT_FALSE(RunStatusView::pickupDevice(withRun({{"status", "queued"}, {"executor_device", "zqd_x"}}), online));

    // Each row sets a single run key, which shows that driver, parent run and device id each
    // decide the text on their own.
    const struct {
        Json run;
        const char *text;
    } waits[] = {
        {{{"driver", "browser"}}, "Waiting for this editor"},
        {{{"parent_run_id", "r1"}}, "Queued for its editor"},
        {{{"executor_device", "web:1"}}, "Waiting for its browser tab to be open"},
        {{{"executor_device", "zqd_a"}}, "Waiting for its computer to be online"},
    };
    for (const auto &w : waits) EXPECT_EQ(RunStatusView::waitingFor(withRun(w.run)), w.text) << w.run.dump();
}

TEST(RunStatusViewOf, WorkingPausedAndEndedLines) {
    // "VIDEO" in the detail becomes "Video agent" in both text and detail. An attempt begun 90
    // seconds ago reads 1m, as elapsed time is cut to whole minutes. The stages are plain strings
    // and add no steps to the count.
    const RunStatusView video = RunStatusView::of(
        withRun({{"status", "running"}, {"detail", "VIDEO agent is working"}, {"updated_at", secondsBack(10)},
                 {"attempt_started_at", secondsBack(90)}, {"stages", {"a", "b"}}}),
        kNow);
    EXPECT_EQ(video.key, "working");
    EXPECT_EQ(video.text, "Working · Video agent on it · 1m");
    EXPECT_EQ(video.icon, RunIcon::tree);
    EXPECT_EQ(video.stepCount, 0);
    EXPECT_EQ(video.detail, "Video agent is working on it");

    // Elapsed time changes unit at 60 minutes and drops the rest: 59 * 60 seconds is 59m, 60 * 60
    // is 1h and 150 * 60 is 2h.
    const struct {
        std::int64_t startedBack;
        const char *suffix;
    } elapsed[] = {{30, " · just started"}, {59 * 60, " · 59m"}, {60 * 60, " · 1h"}, {150 * 60, " · 2h"}};
    for (const auto &e : elapsed) {
        // A recent updated_at keeps the run in the working state, so that the suffix is the one
        // thing that varies.
        const RunStatusView v = RunStatusView::of(
            withRun({{"status", "running"}, {"updated_at", secondsBack(10)}, {"attempt_started_at", secondsBack(e.startedBack)}}),
            kNow);
        EXPECT_EQ(v.text, QStringLiteral("Working") + e.suffix) << e.startedBack;
    }

    // The status still says running, but 600 seconds of silence outweighs it.
    const RunStatusView stale = RunStatusView::of(withRun({{"status", "running"}, {"updated_at", secondsBack(600)}}), kNow);
    EXPECT_EQ(stale.key, "paused");
    EXPECT_EQ(stale.text, "Paused");

    // The driver decides between ended and paused: after 20 silent minutes an mcp run counts as
    // over and names its client with a capital letter.
    const RunStatusView ended = RunStatusView::of(
        withRun({{"status", "running"}, {"driver", "mcp"}, {"client", "codex"}, {"updated_at", secondsBack(20 * 60)}}), kNow);
    EXPECT_EQ(ended.key, "ended_mcp");
    EXPECT_EQ(ended.text, "Ended in Codex · 20m ago");

    // The note would just repeat the text, so the detail is left empty while progress is full.
    const RunStatusView done = RunStatusView::of(withRun({{"status", "done"}, {"note", "Completed"}}), kNow);
    EXPECT_EQ(done.text, "Done");
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_EQ(done.detail, "");
    // Here the note does say something new and is kept, trimmed.
    EXPECT_EQ(RunStatusView::of(withRun({{"status", "cancelled"}, {"note", " by you "}}), kNow).detail, "by you");
    // Unknown statuses fall back to a neutral text.
    EXPECT_EQ(RunStatusView::of(withRun({{"status", "odd"}}), kNow).text, "Waiting");
}

TEST(RunStatusViewDetail, PlainWords) {
    // Blank text and a lone "Completed" vanish, while text without a known pattern is trimmed and
    // passed through, as "Drafting" is. An editor prefix is replaced by the editor's name and the
    // remainder is reworded separately, which is why "video: Completed" keeps its last word.
    const QList<std::pair<QString, QString>> cases{
        {"  ", ""},
        {"Completed", ""},
        {"Editor results ready for the primary agent", "Putting the results together"},
        {QStringLiteral("Editor results ready \u2014 1 step did not finish"), "1 step did not finish. Putting together what is ready"},
        {QStringLiteral("Editor results ready \u2014 3 steps did not finish"), "3 steps did not finish. Putting together what is ready"},
        {"music agent is working", "Music agent is working on it"},
        {"video: Completed", "Video agent: Completed"},
        {"Studio: board agent is working", "Video agent: Board agent is working on it"},
        {" Drafting ", "Drafting"},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(RunStatusView::plainDetail(in), out) << in.toStdString();
    // The lookup trims, ignores case and maps "studio" to the video editor; a name it does not
    // know yields empty text.
    EXPECT_EQ(RunStatusView::editorAgentName(" STUDIO "), "Video agent");
    EXPECT_EQ(RunStatusView::editorAgentName("photo"), "");
}
