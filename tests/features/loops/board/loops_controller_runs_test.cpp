/*
 * Checks what happens when a person answers, continues, starts, assigns, stops, creates or edits
 * agent work on a card. Most tests store a card, act through the controller against a server
 * running in the test, and then compare the words returned, the document stored and the cards
 * handed to this computer's runner. The hand-over is normally caught in a list, so no run really
 * starts. The last test removes that catch and lets the real runner go as far as a scripted model
 * call. Rules that need no server, such as start phrases and who can take a run, are checked on
 * the static methods.
 */
#include <gtest/gtest.h>
#include "scoped_time_zone.h"
#include <QDateTime>

#include "cloud_admin.h"
#include "server/server_fixture.h"

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/runs/desktop_agent_service.h"
#include "services/agent/tools/web_client.h"
#include "services/loops/loop_runner.h"

using namespace qh;
using platform::Timestamp;
using platform::cloud::CloudMap;
using Kind = LoopsController::AnswerKind;
using test::runTask;

namespace {

// The controller against the product server on this computer, both on one embedded store.
class LoopsControllerRuns : public test::ServerFixture {
protected:
    // Stands still unless moved, so a time written by the controller can be compared exactly with
    // platform::now().
    platform::ScopedManualClock clock;
    // Optional because the override can't be built until the server has started and its origin is
    // known.
    std::optional<EnvConfig::ScopedOverride> origin;
    LoopsController controller;
    // The cards the controller would have given to the runner, in order. Its size shows whether an
    // action started work here.
    QList<Loop> handed;

    void SetUp() override {
        // Comes first: the origin, the store and the token below all need the running server.
        start();
        origin.emplace(server->origin(), server->origin());
        AppCloud::setDb(&cloud().db());
        idTokenFor(QStringLiteral("ann"));
        // A fixed device id, which the tests look for in answered_on and executor_device.
        WebClient::setThisDeviceForTesting([] { return QStringLiteral("zqd_here"); });
        controller.startRunForTesting = [this](Loop card) { handed << card; };
    }
    // The device id, the registry and the database pointer are shared by the whole process. The
    // pointer leads into this fixture's store, so it must not stay set after the fixture is gone.
    void TearDown() override {
        WebClient::setThisDeviceForTesting({});
        platform::Registry::instance().clear();
        AppCloud::setDb(nullptr);
    }
    // Writes the document and returns a card made from the same values. That card does not follow
    // later writes, which lets a test act on a stale one.
    LoopPtr store(const QString &id, Json doc) {
        if (!doc.contains("text")) doc["text"] = "x";
        test::CloudAdmin(cloud().db()).set("users/ann/loops/" + id, CloudMap::fromJson(doc));
        return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
    }
    // The document must exist, since the result of the read is dereferenced without a check.
    Json stored(const QString &id) {
        return platform::cloud::toJson(*test::CloudAdmin(cloud().db()).read("users/ann/loops/" + id));
    }
};

// Makes a card without storing it, for refusals that come before any call and for cards that
// differ from the stored copy.
LoopPtr runsCard(const QString &id, Json doc) {
    if (!doc.contains("text")) doc["text"] = "x";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}

} // namespace

TEST_F(LoopsControllerRuns, AnAnswerQueuesTheRunAndHandsItToThisComputer) {
    // The question id is a number here on purpose, as the answer must carry it as text.
    const LoopPtr waiting = store("lp_q", {{"state", "committed"},
                                           {"run", {{"status", "needs_input"}, {"needs", "Which day?"}, {"question_id", 7}}}});
    EXPECT_EQ(runTask(controller.answerWithOutcome(waiting, "  Friday ")),
              (LoopsController::AnswerOutcome{Kind::resumed, QString(), false}));
    const Json run = stored("lp_q")["run"];
    EXPECT_EQ(run["status"], "queued");
    // Stored without the spaces the person typed around it.
    EXPECT_EQ(run["answers"][0]["text"], "Friday");
    EXPECT_EQ(run["answers"][0]["question_id"], "7") << "a numeric question id travels as text";
    EXPECT_EQ(run["answered_on"], "zqd_here");
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].id, "lp_q");

    // The server no longer waits: its refusal is shown as it was worded, and nothing is handed on.
    const auto again = runTask(controller.answerWithOutcome(waiting, "Saturday"));
    // The card in hand still says needs_input, so the controller's own check lets the answer
    // through and the server turns it down. That is failed, not refused, which is kept for answers
    // that never leave this computer.
    EXPECT_EQ(again.kind, Kind::failed);
    EXPECT_EQ(again.message, "This task is not waiting for an answer.");
    EXPECT_FALSE(again.canRetry);
    EXPECT_EQ(handed.size(), 1);

    // A browser-driven run is left to the browser.
    const LoopPtr browser = store("lp_b", {{"run", {{"status", "needs_input"}, {"driver", "browser"}}}});
    EXPECT_EQ(runTask(controller.answerWithOutcome(browser, "Yes")).kind, Kind::resumed);
    // The answer was accepted, but handing the run on as well would have this computer start work
    // that the browser drives.
    EXPECT_EQ(handed.size(), 1);
}

TEST_F(LoopsControllerRuns, AnswersRefusedBeforeAnyCall) {
    struct Case {
        LoopPtr card;
        QString text;
        QString message;
    };
    // One case for each check: a card made from an event, an answer that is blank once trimmed,
    // and a run that no longer waits. None of these cards is stored.
    const Case cases[] = {
        {runsCard("ar_1", {{"run", {{"status", "needs_input"}}}}), "Yes", "Open the card and answer it there."},
        {runsCard("lp_1", {{"run", {{"status", "needs_input"}}}}), "   ", "Say something first."},
        {runsCard("lp_1", {{"run", {{"status", "running"}}}}), "Yes", "That work is not waiting for an answer any more."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(runTask(controller.answerWithOutcome(c.card, c.text)),
                  (LoopsController::AnswerOutcome{Kind::refused, c.message, false}))
            << c.message.toStdString();
    EXPECT_TRUE(handed.isEmpty());
}

TEST_F(LoopsControllerRuns, ContinueQueuesAgainAndShowsTheRunQueuedAtOnce) {
    // The run was stopped on another computer and has a retry time. Both must be gone afterwards,
    // because any computer may take it now.
    store("lp_s", {{"state", "done"}, {"run", {{"status", "stopped"}, {"executor_device", "zqd_b"}, {"retry_at", "2026-01-01T00:00:00.000Z"}}}});
    const LoopPtr stopped = runsCard("lp_s", {{"state", "done"}, {"run", {{"status", "stopped"}, {"executor_device", "zqd_b"}, {"retry_at", "2026-01-01T00:00:00.000Z"}}}});
    EXPECT_EQ(runTask(controller.continueWork(stopped, /*anyDesktop=*/true, false, "  Only the photos ")), std::nullopt);
    const Json card = stored("lp_s");
    // The card was done. Without the move back to committed it would sit among finished cards
    // while its run is queued.
    EXPECT_EQ(card["state"], "committed");
    EXPECT_EQ(card["run"]["status"], "queued");
    EXPECT_EQ(card["run"]["person_notes"][0]["text"], "Only the photos");
    ASSERT_EQ(handed.size(), 1);
    // The handed card already carries the new run, so the board and the runner need not wait for
    // the store to report it.
    const Json shown = *handed[0].run;
    EXPECT_EQ(shown["status"], "queued");
    EXPECT_EQ(shown["phase"], "queued");
    // Emptied, not removed: anyDesktop releases the run from zqd_b without naming another
    // computer.
    EXPECT_EQ(shown["executor_device"], "");
    EXPECT_FALSE(shown.contains("retry_at"));

    // Now under way: the server's words come back, nothing more is handed on.
    EXPECT_EQ(runTask(controller.continueWork(stopped)), QString("This task is already under way."));
    // The card passed in still says stopped, so it is the server that notices the queued run and
    // refuses.
    EXPECT_EQ(handed.size(), 1);
}

TEST_F(LoopsControllerRuns, ContinueRefusals) {
    // An event's card is answered, not continued, even when it carries a stopped run. A card
    // without a run has nothing to pick up.
    EXPECT_EQ(runTask(controller.continueWork(runsCard("ar_x", {{"run", {{"status", "stopped"}}}}))),
              QString("Open the card and answer it there."));
    EXPECT_EQ(runTask(controller.continueWork(runsCard("lp_1", Json::object()))),
              QString("There is no agent work on this card to continue."));
}

TEST_F(LoopsControllerRuns, ContinueHereSendsThisComputerOnlyWhenItCanTakeTheRun) {
    // A run that needs editor work, on an install without editors: any computer may take it.
    const Json editorRun = {{"status", "stopped"}};
    // The series: source is what makes this run need editors; the run itself says nothing about
    // it.
    const Json series = {{"source_ref", "series:s1"}, {"run", editorRun}};
    // An empty list means loaded and able to do nothing extra, which is not the same as unset.
    controller.capabilities = QStringList{};
    store("lp_e", series);
    EXPECT_EQ(runTask(controller.continueWork(runsCard("lp_e", series), false, /*here=*/true)), std::nullopt);
    // Asking for this computer does not fail when it can't do the work. The run is queued without
    // a device, so it isn't tied to a computer that could never finish it.
    EXPECT_FALSE(stored("lp_e")["run"].contains("executor_device"));

    controller.capabilities = QStringList{"editors"};
    store("lp_h", series);
    EXPECT_EQ(runTask(controller.continueWork(runsCard("lp_h", series), false, /*here=*/true)), std::nullopt);
    EXPECT_EQ(stored("lp_h")["run"]["executor_device"], "zqd_here");
    // Both runs were handed over, the one without a device too. The second also names this
    // computer in answered_on.
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ((*handed[1].run)["answered_on"], "zqd_here");
}

// This computer can take a run when its capabilities are known, the run is neither driven by the
// browser nor a step of another run, and each thing the work needs is in the list.
TEST(LoopsControllerContinueHere, WhoCanTakeTheRun) {
    const auto loop = [](Json run, Json doc = Json::object()) {
        doc["text"] = "x";
        doc["run"] = run;
        return Loop::fromFirestore("lp_1", doc);
    };
    struct Case {
        const char *what;
        Loop card;
        std::optional<QStringList> capabilities;
        bool here;
    };
    // Rendering shows that the names are compared, not just counted: a computer with editors still
    // can't take a run that requires render, while one with render can.
    const Case cases[] = {
        {"capabilities not loaded", loop({{"status", "stopped"}}), std::nullopt, false},
        {"no run", Loop::fromFirestore("lp_1", Json{{"text", "x"}}), QStringList{}, false},
        {"plain run", loop({{"status", "stopped"}}), QStringList{}, true},
        {"browser driven", loop({{"status", "stopped"}, {"driver", "browser"}}), QStringList{}, false},
        {"a step of another run", loop({{"status", "stopped"}, {"parent_run_id", "r1"}}), QStringList{}, false},
        {"editor work without editors", loop({{"status", "stopped"}}, {{"source_ref", "series:s1"}}), QStringList{}, false},
        {"editor work with editors", loop({{"status", "stopped"}}, {{"source_ref", "series:s1"}}), QStringList{"editors"}, true},
        {"needs rendering it cannot do", loop({{"status", "stopped"}}, {{"agent_task", {{"requires", {"render"}}}}}), QStringList{"editors"}, false},
        {"needs rendering it can do", loop({{"status", "stopped"}}, {{"agent_task", {{"requires", {"render"}}}}}), QStringList{"render"}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopsController::continuesHereWith(c.card, c.capabilities), c.here) << c.what;

    // The button's word follows the same rule: "Continue here" with capabilities loaded, another
    // word while they are unset.
    LoopsController controller;
    controller.capabilities = QStringList{};
    // A run this computer can take is continued here even when it asks to be carried on.
    EXPECT_EQ(controller.continueWord(loop({{"status", "stopped"}})), "Continue here");
    controller.capabilities.reset();
    EXPECT_NE(controller.continueWord(loop({{"status", "stopped"}})), "Continue here");
}

TEST(LoopsControllerContinueHere, ContinuedRunTakesTheChosenComputer) {
    const Json run = {{"status", "interrupted"}, {"executor_device", "zqd_b"}, {"retry_at", "x"}, {"prompt", "p"}};
    // Naming a device replaces zqd_b and sets answered_on to the same id. The retry time goes and
    // the prompt stays. The whole object is compared, so a field left behind would also be
    // noticed.
    const Json here = LoopsController::continuedRun(run, false, "zqd_here");
    EXPECT_TRUE(Loop::deepEquals(here, Json{{"status", "queued"}, {"phase", "queued"}, {"executor_device", "zqd_here"},
                                            {"answered_on", "zqd_here"}, {"prompt", "p"}}))
        << here.dump();
    // With no device named and the run not released to others, the old device stays.
    const Json kept = LoopsController::continuedRun(run, false, "");
    EXPECT_EQ(kept["executor_device"], "zqd_b") << "continued where it ran";
    EXPECT_FALSE(kept.contains("answered_on"));
}

TEST_F(LoopsControllerRuns, RunNowQueuesForTheCardsAgentOrPrimary) {
    // No assignee, a due time years ahead and a note: starting now has to settle all three.
    const LoopPtr plain = store("lp_1", {{"text", "Summarise the week"}, {"note", "Short"}, {"state", "scheduled"},
                                         {"due_at", "2030-01-01T09:00:00.000Z"}, {"has_time", true}});
    EXPECT_EQ(runTask(controller.runNow(plain)), "Queued. This computer starts it in a moment.");
    const Json doc = stored("lp_1");
    // A card without an agent goes to the primary one.
    EXPECT_EQ(doc["assignee"], "primary");
    EXPECT_EQ(doc["state"], "committed");
    EXPECT_EQ(doc["run"]["status"], "queued");
    // The prompt is the text, a blank line, then the note.
    EXPECT_EQ(doc["agent_task"]["prompt"], "Summarise the week\n\nShort");
    // The time is cleared with null, since a card that runs now no longer waits for 2030.
    EXPECT_TRUE(doc["due_at"].is_null());
    EXPECT_EQ(doc["has_time"], false);
    // This computer's runner gets the queued run at once, not at the scheduler's next sweep.
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].id, "lp_1");
    EXPECT_EQ(handed[0].runStatus(), "queued");

    // "Start task" on a weekly card runs it once now; the card keeps its repeat and its time.
    const LoopPtr weekly = store("lp_w", {{"text", "Plan the week"}, {"state", "scheduled"}, {"has_time", true},
                                          {"repeat", {{"freq", "weekly"}, {"weekdays", {0}}}},
                                          {"due_at", "2099-01-05T09:00:00Z"}, {"next_fire_at", "2099-01-05T09:00:00Z"}});
    runTask(controller.runNow(weekly));
    const Json w = stored("lp_w");
    EXPECT_EQ(w["run"]["status"], "queued");
    // Moving this card to committed or clearing its times would end the repeat, so only the run is
    // added.
    EXPECT_EQ(w["state"], "scheduled");
    EXPECT_EQ(w["due_at"], "2099-01-05T09:00:00Z");
    EXPECT_EQ(w["next_fire_at"], "2099-01-05T09:00:00Z");
    EXPECT_EQ(w["has_time"], true);

    EXPECT_EQ(handed.size(), 2);
    // Cards with nothing to run write nothing.
    const LoopPtr pipeline = store("lp_p", {{"source_ref", "draft:ev_1"}});
    // The draft: source marks a card that is made elsewhere. The answer tells the person where to
    // go, and no run is written.
    EXPECT_EQ(runTask(controller.runNow(pipeline)),
              "Open the card and press Create — this one is made by the content pipeline, not by the assistant.");
    EXPECT_FALSE(stored("lp_p").contains("run"));
    EXPECT_EQ(runTask(controller.runNow(runsCard("ar_1", Json::object()))),
              "Open the card and answer it — there is nothing to run.");
    const LoopPtr blank = store("lp_b", {{"text", "  "}});
    // A title of spaces counts as none, and without one there would be no prompt to send.
    EXPECT_EQ(runTask(controller.runNow(blank)), "Give the card a title first.");
    EXPECT_FALSE(stored("lp_b").contains("run"));
    EXPECT_EQ(handed.size(), 2) << "nothing queued, nothing handed on";
}

TEST_F(LoopsControllerRuns, AssignAnswersWhenTheAgentStarts) {
    const Timestamp now = platform::now();
    // Writes a moment some seconds from now as UTC text, the form in which cards keep their times.
    const auto iso = [&](qint64 secs) {
        return toStd(QDateTime::fromMSecsSinceEpoch(now.millis() + secs * 1000, Qt::UTC).toString(Qt::ISODateWithMs));
    };
    const LoopPtr later = store("lp_l", {{"text", "Call"}, {"state", "scheduled"}, {"due_at", iso(2 * 3600)}, {"has_time", true}});
    const QString clock = QDateTime::fromMSecsSinceEpoch(now.millis() + 2 * 3600 * 1000).toLocalTime().toString("HH:mm");
    const QString phrase = LoopsController::_whenPhrase(Timestamp::fromMillis(now.millis() + 2 * 3600 * 1000), now);
    // Two hours from now may fall after midnight: at 23:00 it is 01:00 tomorrow, at 10:00 it is
    // 12:00 today. Either phrase is right, depending on the local time when the test runs.
    EXPECT_TRUE(phrase == "at " + clock || phrase == "tomorrow at " + clock) << phrase.toStdString();
    // The returned sentence must hold the same phrase that _whenPhrase gives for the due time.
    EXPECT_EQ(runTask(controller.assign(later, QStringLiteral("primary"))),
              "Assigned. It starts " + phrase + " when your desktop app is open.");
    EXPECT_EQ(stored("lp_l")["assignee"], "primary");
    EXPECT_TRUE(handed.isEmpty()) << "a card for later waits for its time";

    const LoopPtr now_ = store("lp_n", {{"text", "Call"}, {"state", "committed"}});
    EXPECT_EQ(runTask(controller.assign(now_, QStringLiteral("primary"))), QString("Assigned. Your desktop app will pick it up."));
    // A committed card with no due time is due at once, so assigning it also queues its run.
    EXPECT_EQ(stored("lp_n")["run"]["status"], "queued");
    ASSERT_EQ(handed.size(), 1) << "a card for now goes to this computer's runner at once";
    EXPECT_EQ(handed[0].id, "lp_n");

    // Back to the person: no task and no run, and nothing to say.
    EXPECT_EQ(runTask(controller.assign(std::make_shared<const Loop>(Loop::fromFirestore("lp_n", stored("lp_n"))), std::nullopt)),
              std::nullopt);
    // Accepts null as well as a missing field; either way no agent holds the card.
    EXPECT_FALSE(stored("lp_n").value("assignee", Json()).is_string());

    const LoopPtr blank = store("lp_b", {{"text", " "}});
    EXPECT_EQ(runTask(controller.assign(blank, QStringLiteral("primary"))), QString("Give the card a title first."));
}

// The server in this test can't stop a session. Whatever it answers, the person must get some
// words, and stopWorked must not take them for success.
TEST_F(LoopsControllerRuns, StopAnswerOfAServerWithoutTheSessionsTool) {
    const QString said = runTask(controller.stopRun(runsCard("lp_1", {{"run", {{"status", "running"}}}})));
    EXPECT_FALSE(said.isEmpty());
    EXPECT_FALSE(LoopsController::stopWorked(said)) << said.toStdString();
}

// stopWorked judges by wording, so these sentences are tied to those that stopRun can return. A
// changed sentence would turn a good stop into a failure on the board.
TEST(LoopsControllerStops, StopWorkedKnowsOnlyTheGoodNews) {
    EXPECT_TRUE(LoopsController::stopWorked("Task stopped. An operation already sent may still finish."));
    EXPECT_TRUE(LoopsController::stopWorked("Request declined. The task carries on without that step."));
    EXPECT_TRUE(LoopsController::stopWorked("Request cancelled."));
    EXPECT_FALSE(LoopsController::stopWorked("Could not stop this task. Try again."));
    // The first two words alone are not enough; the full sentence is expected.
    EXPECT_FALSE(LoopsController::stopWorked("Task stopped."));
}

TEST(LoopsControllerApprovals, ChoicesOutsideTheQuestionAreRefusedWithoutACall) {
    LoopsController controller;
    // Has choices but no event id, so there is no place to send even a valid one.
    const LoopPtr noEvent = runsCard("lp_1", {{"run", {{"status", "needs_input"}, {"asked_options", {"Yes", "No"}}}}});
    EXPECT_EQ(runTask(controller.answerApproval(noEvent, 0)),
              QString("That question did not say where to send an answer. Open the chat."));
    const LoopPtr two = runsCard("lp_1", {{"run", {{"status", "needs_input"}, {"needs_event_id", "ev_1"}, {"asked_options", {"Yes", "No"}}}}});
    // Two choices have the indexes 0 and 1. Both 2 and -1 are turned down before they are used to
    // read the list.
    EXPECT_EQ(runTask(controller.answerApproval(two, 2)), QString("That answer is no longer one of the choices."));
    EXPECT_EQ(runTask(controller.answerApproval(two, -1)), QString("That answer is no longer one of the choices."));
}

// Under an hour the phrase counts whole minutes, rounded down: 30 s gives 0, and 59 min 59 s gives
// 59. Later times name the clock time, with the day in front when it is not today.
TEST(LoopsControllerWhen, StartPhrases) {
    const Timestamp now = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 28), QTime(10, 0)));  // a Saturday, local
    const auto at = [](QDate d, QTime t) { return Timestamp::fromDateTime(QDateTime(d, t)); };
    EXPECT_EQ(LoopsController::_whenPhrase(Timestamp::fromMillis(now.millis() + 30'000), now), "in 0 minutes");
    // Exactly one minute takes the singular.
    EXPECT_EQ(LoopsController::_whenPhrase(Timestamp::fromMillis(now.millis() + 60'000), now), "in 1 minute");
    EXPECT_EQ(LoopsController::_whenPhrase(Timestamp::fromMillis(now.millis() + 59 * 60'000 + 59'000), now), "in 59 minutes");
    EXPECT_EQ(LoopsController::_whenPhrase(at(QDate(2026, 3, 28), QTime(14, 5)), now), "at 14:05");
    EXPECT_EQ(LoopsController::_whenPhrase(at(QDate(2026, 3, 29), QTime(9, 0)), now), "tomorrow at 09:00");
    // Two calendar days on, so the weekday is named: 30 March 2026 is a Monday.
    EXPECT_EQ(LoopsController::_whenPhrase(at(QDate(2026, 3, 30), QTime(9, 0)), now), "on Mon at 09:00");
}

// "Tomorrow" is the next calendar day even when the night between has only 23 hours.
TEST(LoopsControllerWhen, TomorrowAcrossTheSpringChange) {
    // Must be set before the dates are built, as they are read in the local zone.
    test::ScopedTimeZone london("Europe/London");  // clocks go forward on Sunday 29 March 2026
    const auto at = [](QDate d, QTime t) { return Timestamp::fromDateTime(QDateTime(d, t)); };
    const Timestamp now = at(QDate(2026, 3, 28), QTime(23, 30));
    EXPECT_EQ(LoopsController::_whenPhrase(at(QDate(2026, 3, 29), QTime(9, 0)), now), "tomorrow at 09:00");
    // Just 23 h 45 min after now, yet two calendar days on. From midnight on Saturday to midnight
    // on Monday is 47 hours here, and 47 / 24 rounds down to 1, which would wrongly give
    // "tomorrow".
    EXPECT_EQ(LoopsController::_whenPhrase(at(QDate(2026, 3, 30), QTime(0, 15)), now), "on Mon at 00:15");
}

TEST(LoopsControllerJournal, PromptQuotesTheEntry) {
    // The arguments are the task, the entry's date and the entry's text. The task comes first in
    // the prompt, so the agent reads the entry as background to it.
    const QString prompt = LoopsController::journalPrompt("Email Sam", "2026-03-01", "Talked to Sam about the flat.");
    EXPECT_TRUE(prompt.startsWith("Your user wrote the journal entry below, made a task out of it, and has now handed "
                                  "that task to you to do.\n\nTHE TASK THEY ASSIGNED YOU:\nEmail Sam\n\nTHE JOURNAL "
                                  "ENTRY IT CAME FROM (2026-03-01):\nTalked to Sam about the flat.\n\nDo the task."));
    EXPECT_TRUE(prompt.endsWith("When you are done, say plainly what you did."));
}

TEST_F(LoopsControllerRuns, CreateAndEditWriteTheCardAndItsAgentTask) {
    EXPECT_FALSE(runTask(controller.create({.text = "   "})));
    // Checked before any card is made, while the collection must still be empty.
    EXPECT_TRUE(test::CloudAdmin(cloud().db()).dump("users/ann/loops").empty()) << "blank text writes nothing";

    const LoopPtr mine = runTask(controller.create({.text = "Buy stamps", .columnId = QStringLiteral("col_errands")}));
    ASSERT_TRUE(mine);
    EXPECT_EQ(stored(mine->id)["column_id"], "col_errands");
    // Without an assignee the card is the person's own, so no task for an agent is written beside
    // it.
    EXPECT_FALSE(stored(mine->id).contains("agent_task"));

    EXPECT_TRUE(handed.isEmpty()) << "a card of the person's own has nothing to run";
    // Both text and note are padded, and the prompt below must hold them trimmed.
    const LoopPtr job = runTask(controller.create({.assignee = QStringLiteral("primary"), .text = " Draft the letter ",
                                                   .note = " Keep it short ", .startNowIfAgent = true}));
    ASSERT_TRUE(job);
    ASSERT_EQ(handed.size(), 1) << "an agent's card that starts now goes to this computer's runner as it is made";
    EXPECT_EQ(handed[0].id, job->id);
    const Json doc = stored(job->id);
    EXPECT_EQ(doc["assignee"], "primary");
    EXPECT_EQ(doc["agent_task"]["prompt"], "Draft the letter\n\nKeep it short");
    EXPECT_EQ(Loop::fromFirestore(job->id, doc).dueAt, platform::now()) << "an agent's card that starts now is due now";

    // Edits a card rebuilt from the stored document, so the change starts from what the server
    // holds.
    runTask(controller.edit(std::make_shared<const Loop>(Loop::fromFirestore(job->id, doc)),
                            {.assignee = QStringLiteral("primary"), .note = "", .text = "Draft the cover letter"}));
    EXPECT_EQ(stored(job->id)["text"], "Draft the cover letter");
    // The prompt follows the edit. With the note emptied it is the text alone, without a trailing
    // blank line.
    EXPECT_EQ(stored(job->id)["agent_task"]["prompt"], "Draft the cover letter");
}

// "Start task" on this computer: the run's model call comes with no scheduler at all (its sweep
// every 30 s once took the queued run) and a clock that stands still. The runner claims the run
// from the server on this computer and its agent asks the model with the card's words.
TEST_F(LoopsControllerRuns, StartTaskReachesTheModelWithoutWaitingForASweep) {
    // Without the catch, the controller hands the card to the real LoopRunner.
    controller.startRunForTesting = {};
    LoopRunner &runner = LoopRunner::instance();
    // The runner is one object for the whole process. This struct copies its hooks before they are
    // replaced and puts them back in its destructor, so a failed ASSERT that leaves the test early
    // restores them too.
    struct Seams {
        LoopRunner &r;
        decltype(LoopRunner::installCan) installCan = r.installCan;
        decltype(LoopRunner::hostsEditors) hostsEditors = r.hostsEditors;
        decltype(LoopRunner::browserChats) browserChats = r.browserChats;
        decltype(LoopRunner::writeProgressForTesting) progress = r.writeProgressForTesting;
        LoopRunner::AgentMaker agent = r._scriptedAgent;
        ~Seams() {
            r.installCan = installCan;
            r.hostsEditors = hostsEditors;
            r.browserChats = browserChats;
            r.writeProgressForTesting = progress;
            r.setNewAgentForTesting(agent);
        }
    } seams{runner};
    // Fixed answers for what this computer can do, so the run does not depend on the machine that
    // runs the test.
    runner.installCan = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
    runner.hostsEditors = []() -> QCoro::Task<bool> { co_return false; };
    runner.browserChats = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
    // Reports progress as written without sending it.
    runner.writeProgressForTesting = [](QString, QString, Json) -> QCoro::Task<bool> { co_return true; };
    // The full message list of each model call, as JSON text. An entry here proves that a run got
    // as far as the model.
    QStringList asked;
    std::shared_ptr<DesktopAgentService> agent;
    std::optional<bool> personStarted;
    // The runner calls this when it needs an agent. The test gives it a real service with just the
    // model call replaced, and notes whether the run counts as started by a person.
    runner.setNewAgentForTesting([&](const LoopRunner::AgentSpec &wanted) {
        personStarted = wanted.personStarted;
        agent = DesktopAgentService::create();
        agent->loop().setModelCall([&asked](InferenceRequest req) -> QCoro::Task<InferenceResult> {
            // Recorded before the reply is made, so the wait below ends as soon as the model is
            // asked. The reply holds text alone, with nothing further to carry out.
            asked << QString::fromStdString(req.messages.get().dump());
            InferenceResult r;
            r.content = QStringLiteral("Done: three lines.");
            co_return r;
        });
        return agent;
    });

    const LoopPtr card = store("lp_go", {{"text", "Summarise the week"}, {"state", "committed"}});
    EXPECT_EQ(runTask(controller.runNow(card)), "Queued. This computer starts it in a moment.");
    // Waits in real time for up to 20 s while the test's clock stands still, so a run that
    // depended on a timer of that clock would never get here.
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); }, std::chrono::seconds(20)))
        << "the run waited for something: " << stored("lp_go")["run"].dump();
    EXPECT_TRUE(asked.first().contains("Summarise the week")) << asked.first().toStdString();
    EXPECT_EQ(personStarted, true) << "the person who pressed Start task answers its cards here";
    // The run must be over before the list is cleared, or a late call from it could be taken for
    // the next card's.
    ASSERT_TRUE(test::waitUntil([&] { return runner.live() == 0 && !runner.isRunning("lp_go"); }));

    // A card just made for an agent, for later: its first Start task runs it.
    asked.clear();
    // Due in 3 x 3,600,000,000 microseconds, which is three hours, so making the card must not
    // queue a run.
    const LoopPtr fresh = runTask(controller.create({.assignee = QStringLiteral("primary"),
                                                     .due = Timestamp::fromMicros(platform::now().micros() + 3 * 3'600'000'000LL), .hasTime = true, .text = "Plan the picnic"}));
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->run) << "a card for later waits for its time or its Start task";
    // Uses the card just as create returned it, with no reading back from the store in between.
    EXPECT_EQ(runTask(controller.runNow(fresh)), "Queued. This computer starts it in a moment.");
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); }, std::chrono::seconds(20)))
        << "the first Start task sent nothing: " << stored(fresh->id)["run"].dump();
    EXPECT_TRUE(asked.first().contains("Plan the picnic"));
    // Waits again, because the hooks refer to local variables of this test and must not be called
    // after it returns.
    ASSERT_TRUE(test::waitUntil([&] { return runner.live() == 0 && !runner.isRunning(fresh->id); }));
}
