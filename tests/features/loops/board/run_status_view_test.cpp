/*
 * Each case here writes a run as JSON, turns it into a Loop and checks the status line that
 * RunStatusView derives from it at a fixed moment. The helpers supply that moment, ages relative
 * to it and a minimal card, so a row needs just the run keys that matter to it. Most cases go
 * through RunStatusView::of; the rest call the smaller lookups for pickup computer, waiting text,
 * editor name and plain detail directly. The first test also puts a contract reader in the
 * process-wide registry, which it does not take out again.
 */
#include <gtest/gtest.h>

#include "features/loops/board/run_status_view.h"
#include "services/loops/model/activity_contract_reader.h"
#include "services/loops/model/loop.h"
#include "platform/registry/registry.h"
#include "services/agent/runs/contract_tables.h"

using namespace qh;
using platform::Timestamp;

namespace {

// Passing the moment in, instead of reading the clock, keeps minute and hour texts such as "20m
// ago" exact on each run.
const Timestamp kRsNow = Timestamp::fromMillis(1'780'000'000'000);

// Counts back from kRsNow in microseconds, so a negative argument lands in the future: -30 gives
// the time 30 seconds after it.
std::string rsSecondsBack(std::int64_t s) {
    return Loop::_iso(Timestamp::fromMicros(kRsNow.micros() - s * 1'000'000))->toStdString();
}
// Keys in extra are copied last and so replace the defaults, including run itself. Going through
// fromFirestore puts the run through the same reading as a document.
Loop rsWithRun(const Json &run, const Json &extra = Json::object()) {
    Json doc = {{"text", "Write the post"}, {"created_at", rsSecondsBack(3600)}, {"run", run}};
    for (auto it = extra.begin(); it != extra.end(); ++it) doc[it.key()] = it.value();
    return Loop::fromFirestore("lp_1", doc);
}

// Forwards to the ActivityContract tables instead of returning canned words, so the editor text
// expected below depends on what those tables hold.
class ContractNouns final : public ActivityContractReader {
public:
    QString deviceWord(const QString &key) const override { return ActivityContract::device(key); }
    bool eventIsOffBoard(const QString &id) const override { return ActivityContract::eventIsOffBoard(id); }
    QString editorNoun(const QString &key) const override { return ActivityContract::editorNoun(key); }
};

} // namespace

// Covers runs that need the person or are about to try again. The key says whose turn it is, while
// tone and text tell an ordinary request from a failure.
TEST(RunStatusViewOf, RequestsProblemsAndRetries) {
    const RunStatusView approval =
        RunStatusView::of(rsWithRun({{"status", "needs_input"}, {"needs_kind", "approval"}, {"needs", "Send it?"}}), kRsNow);
    EXPECT_EQ(approval.key, "yours");
    EXPECT_EQ(approval.text, "Needs your OK");
    EXPECT_EQ(approval.tone, RunTone::user);
    EXPECT_EQ(approval.icon, RunIcon::dot);
    EXPECT_EQ(approval.detail, "Send it?");
    EXPECT_EQ(approval.kind, RequestKind::approval);

    // The run carries no needs text, so the detail is the built-in sentence. The same needs_input
    // status turns from a user tone to a failed one through needs_kind alone.
    const RunStatusView interrupted =
        RunStatusView::of(rsWithRun({{"status", "needs_input"}, {"needs_kind", "interrupted"}}), kRsNow);
    EXPECT_EQ(interrupted.text, "Could not finish");
    EXPECT_EQ(interrupted.tone, RunTone::failed);
    EXPECT_EQ(interrupted.detail, "The task stopped before it finished. Review progress before resuming.");

    // Minutes left are rounded up: 30 seconds reads as 1 min and 90 as 2 min. A failed run whose
    // retry time has passed goes back to the person, and an abandoned one does so even with a
    // retry ahead. A queued run with a past retry time still says it is trying, without a number.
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
        // The sign is flipped because the helper counts backwards: a retryIn of 90 becomes
        // rsSecondsBack(-90), which is 90 seconds ahead.
        const RunStatusView v = RunStatusView::of(
            rsWithRun({{"status", r.status}, {"retry_at", rsSecondsBack(-r.retryIn)}, {"updated_at", rsSecondsBack(10)}}), kRsNow);
        EXPECT_EQ(v.key, r.key) << r.status << r.retryIn;
        EXPECT_EQ(v.text, r.text) << r.status << r.retryIn;
    }

    // The editor's noun comes from the contract, as start-up wires it.
    platform::Registry::instance().put<ActivityContractReader>(std::make_shared<ContractNouns>(), {.permanent = true});
    // The reader has to be registered before this call, since the word "music" in the text is
    // looked up from editor_agent_id. The phase waiting_for_user is what hands the turn to the
    // person here.
    const RunStatusView editor = RunStatusView::of(
        rsWithRun({{"status", "waiting_for_editor"}, {"phase", "waiting_for_user"}, {"editor_agent_id", "music"}}), kRsNow);
    EXPECT_EQ(editor.key, "yours");
    EXPECT_EQ(editor.action, "open_editor");
    EXPECT_EQ(editor.tone, RunTone::user);
    EXPECT_EQ(editor.text, "Open the music editor to carry on");
    EXPECT_EQ(editor.detail, "Open the music editor to start");
}

// A queued run's line depends on which computers are online and on how long ago the run was last
// updated.
TEST(RunStatusViewOf, QueuedRunsWaitForAComputer) {
    const QList<RunDevice> online{{"zqd_a", "Desk"}, {"zqd_b", "Laptop"}};
    // The list of online computers is left out, so there is nobody to pick the run up, however
    // fresh it is.
    const RunStatusView nobody = RunStatusView::of(rsWithRun({{"status", "queued"}, {"updated_at", rsSecondsBack(10)}}), kRsNow);
    EXPECT_EQ(nobody.key, "needs_computer");
    EXPECT_EQ(nobody.text, "Waiting for your computer");
    EXPECT_EQ(nobody.detail, "Waiting for Quarnhold to be open on a computer");

    // Its own computer is online, but 200 seconds have gone by since the update. The run at 100
    // seconds below still counts as starting, so the limit lies between the two.
    const RunStatusView late = RunStatusView::of(
        rsWithRun({{"status", "queued"}, {"executor_device", "zqd_a"}, {"updated_at", rsSecondsBack(200)}}), kRsNow, online);
    EXPECT_EQ(late.key, "needs_computer");
    EXPECT_EQ(late.detail, "Desk is online but has not picked this up yet. Open the desktop app there to see why.");

    const RunStatusView starting = RunStatusView::of(
        rsWithRun({{"status", "queued"}, {"executor_device", "zqd_a"}, {"updated_at", rsSecondsBack(100)}}), kRsNow, online);
    EXPECT_EQ(starting.key, "starting");
    EXPECT_EQ(starting.text, "Starting on Desk");
    EXPECT_EQ(starting.detail, "Desk is online and picks this up in a moment.");
    EXPECT_TRUE(starting.spinning);

    // Any online computer may take a run without its own; the last one listed does.
    EXPECT_EQ(RunStatusView::pickupDevice(rsWithRun({{"status", "queued"}}), online), (RunDevice{"zqd_b", "Laptop"}));
    // Three reasons for no pickup computer, although two are online: a browser drives the run, its
    // device is a browser tab, or its own computer is not in the list. The last one shows that a
    // named computer is not swapped for another.
    EXPECT_FALSE(RunStatusView::pickupDevice(rsWithRun({{"status", "queued"}, {"driver", "browser"}}), online));
    EXPECT_FALSE(RunStatusView::pickupDevice(rsWithRun({{"status", "queued"}, {"executor_device", "web:tab"}}), online));
    EXPECT_FALSE(RunStatusView::pickupDevice(rsWithRun({{"status", "queued"}, {"executor_device", "zqd_x"}}), online));

    // The rows give no status, so the text follows from who is to run the work. The "web:" start
    // of the device id separates a browser tab from a computer.
    const struct {
        Json run;
        const char *text;
    } waits[] = {
        {{{"driver", "browser"}}, "Waiting for this editor"},
        {{{"parent_run_id", "r1"}}, "Queued for its editor"},
        {{{"executor_device", "web:1"}}, "Waiting for its browser tab to be open"},
        {{{"executor_device", "zqd_a"}}, "Waiting for its computer to be online"},
    };
    for (const auto &w : waits) EXPECT_EQ(RunStatusView::waitingFor(rsWithRun(w.run)), w.text) << w.run.dump();
}

TEST(RunStatusViewOf, WorkingPausedAndEndedLines) {
    // The 90 seconds since the attempt started are cut down to 1m, not rounded up as a retry is.
    // The agent's name is matched whatever its case. Stages given as bare strings leave the step
    // count at 0.
    const RunStatusView video = RunStatusView::of(
        rsWithRun({{"status", "running"}, {"detail", "VIDEO agent is working"}, {"updated_at", rsSecondsBack(10)},
                 {"attempt_started_at", rsSecondsBack(90)}, {"stages", {"a", "b"}}}),
        kRsNow);
    EXPECT_EQ(video.key, "working");
    EXPECT_EQ(video.text, "Working · Video agent on it · 1m");
    EXPECT_EQ(video.icon, RunIcon::tree);
    EXPECT_EQ(video.stepCount, 0);
    EXPECT_EQ(video.detail, "Video agent is working on it");

    // Both sides of each unit: 30 seconds has no number yet, 59 minutes is the last row in
    // minutes, and 60 minutes switches to hours. 150 minutes shows 2h because the half hour is
    // dropped.
    const struct {
        std::int64_t startedBack;
        const char *suffix;
    } elapsed[] = {{30, " · just started"}, {59 * 60, " · 59m"}, {60 * 60, " · 1h"}, {150 * 60, " · 2h"}};
    for (const auto &e : elapsed) {
        // The update stays 10 seconds old in each row, so a long elapsed time alone does not make
        // the run look paused.
        const RunStatusView v = RunStatusView::of(
            rsWithRun({{"status", "running"}, {"updated_at", rsSecondsBack(10)}, {"attempt_started_at", rsSecondsBack(e.startedBack)}}),
            kRsNow);
        EXPECT_EQ(v.text, QStringLiteral("Working") + e.suffix) << e.startedBack;
    }

    // Ten minutes without an update turns a running status into paused.
    const RunStatusView stale = RunStatusView::of(rsWithRun({{"status", "running"}, {"updated_at", rsSecondsBack(600)}}), kRsNow);
    EXPECT_EQ(stale.key, "paused");
    EXPECT_EQ(stale.text, "Paused");

    // A quiet run driven through mcp is reported as ended in its client, not as paused. The age
    // comes from updated_at: 20 * 60 seconds gives 20m.
    const RunStatusView ended = RunStatusView::of(
        rsWithRun({{"status", "running"}, {"driver", "mcp"}, {"client", "codex"}, {"updated_at", rsSecondsBack(20 * 60)}}), kRsNow);
    EXPECT_EQ(ended.key, "ended_mcp");
    EXPECT_EQ(ended.text, "Ended in Codex · 20m ago");

    // "Completed" adds nothing to the text Done, so it is dropped and the detail stays empty.
    const RunStatusView done = RunStatusView::of(rsWithRun({{"status", "done"}, {"note", "Completed"}}), kRsNow);
    EXPECT_EQ(done.text, "Done");
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_EQ(done.detail, "");
    // Done only because the person said no to every step: their refusal, without the check.
    const RunStatusView refused = RunStatusView::of(rsWithRun({{"status", "done"}, {"declined", true}}), kRsNow);
    EXPECT_EQ(refused.key, "declined");
    EXPECT_EQ(refused.text, "You said no");
    EXPECT_NE(refused.icon, RunIcon::doneCheck);
    EXPECT_EQ(refused.detail, "You said no to its step, so nothing was done.");
    // A cancelled run shows its note as the detail, with the outer blanks removed.
    EXPECT_EQ(RunStatusView::of(rsWithRun({{"status", "cancelled"}, {"note", " by you "}}), kRsNow).detail, "by you");
    // A status that is not known still gets a line, not an empty one.
    EXPECT_EQ(RunStatusView::of(rsWithRun({{"status", "odd"}}), kRsNow).text, "Waiting");
}

TEST(RunStatusViewEditor, ARunningDetailNamesItsEditorOnlyInItsTwoForms) {
    // The two forms are "name: " at the start and "name agent is working" at the end. The space
    // after the colon, the whole name and the place in the text all count, so "image:x", "imagery:
    // x" and "the image: x" fail. When both forms fit, the leading name wins: "Studio: board agent
    // is working" gives the Video agent.
    const struct {
        const char *detail;
        const char *editor;  // "" when no editor is at work
    } cases[] = {
        {"image: drafting the cover", "Image agent"},
        {"VIDEO agent is WORKING", "Video agent"},
        {"Studio: board agent is working", "Video agent"},
        {"music agent is working now", ""},
        {"imagery: x", ""},
        {"image:x", ""},
        {"board agent_is working", ""},
        {"the image: x", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const Loop card = rsWithRun({{"status", "running"}, {"detail", c.detail}});
        // Comparing the first character with 0 tells whether the expected name is empty;
        // waitingEditor is asked only when it is not.
        EXPECT_EQ(RunStatusView::editorAtWork(card), *c.editor != 0) << c.detail;
        if (*c.editor) EXPECT_EQ(RunStatusView::waitingEditor(card), c.editor) << c.detail;
    }
    // The same kind of detail names no editor once the run is done.
    EXPECT_FALSE(RunStatusView::editorAtWork(rsWithRun({{"status", "done"}, {"detail", "image: x"}})));
}

TEST(RunStatusViewDetail, PlainWords) {
    // A stock word is dropped when it stands alone but kept behind an editor's name, as in "video:
    // Completed". What follows such a prefix is put into plain words in turn, so "board agent is
    // working" is reworded after "Video agent: ". The step count keeps its singular or plural.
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
    // Blanks and case are ignored, and "studio" is another name for the video editor. An unknown
    // name gives empty text, which callers can test for.
    EXPECT_EQ(RunStatusView::editorAgentName(" STUDIO "), "Video agent");
    EXPECT_EQ(RunStatusView::editorAgentName("photo"), "");
}
