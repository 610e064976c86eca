// A new person's reminders and agent jobs, through the real application, its own product
// server and a real notification server: from an empty home folder they sign up, loopsAsk the
// Companion to remind them in two minutes and answer the reminder with "Done"; loopsAsk for a job
// the agent does now, which this computer claims, runs with its heartbeat and live progress,
// and reports into the job's thread; and quit while a second job runs, whose report arrives
// after the next start. The clock is moved ahead by hand where the walk would otherwise wait
// minutes; the timers that fall due on the way fire at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "cloud_admin.h"
#include "dunst_session.h"
#include "fake_model_provider.h"
#include "base/cloud/app_cloud.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "ahead_clock.h"
#include "platform/time/clock.h"
#include "services/loops/loop_runner.h"
#include "services/loops/loop_scheduler.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kLoopsHomeVariable = "QH_LOOPS_WALK_HOME";
constexpr const char *kWeekJob = "Summarise my week";
constexpr const char *kTidyJob = "Tidy my downloads folder";
constexpr const char *kWeekAnswer = "Three meetings, one deadline on Friday.";
constexpr const char *kTidyAnswer = "Your downloads are sorted into four folders.";
constexpr const char *kDailyJob = "Summarise my day";
constexpr const char *kDailyAnswer = "A calm day: two calls and a walk.";

using platform::AheadClock;

// Waits for `done` while the clock moves ahead a scheduler sweep every `every` of real time:
// the scheduler fires reminders, starts and takes back runs only at its sweeps, which the walk
// need not wait out.
bool waitSweeping(Walk &walk, const std::function<bool()> &done, std::chrono::milliseconds limit,
                  std::chrono::milliseconds every = 2s) {
    QElapsedTimer sinceSkip;
    sinceSkip.start();
    return walk.waitFor([&] {
        if (done()) return true;
        if (sinceSkip.elapsed() > every.count()) {
            walkClock().skip(LoopScheduler::SweepInterval);
            sinceSkip.restart();
        }
        return false;
    }, limit);
}

bool anyMessageSays(const Json &body, const QString &words) {
    if (const Json *messages = json::array(json::member(body, "messages")))
        for (const Json &m : *messages)
            if (json::text(m, "content").contains(words)) return true;
    return false;
}

// The endpoint's side. The person's requests become one `loops` call each; the tool's result a
// short line; a claimed run of a job its answer: the week in two parts with a pause between
// them (long enough for a heartbeat), the downloads as `tidy` says (never, before the quit).
class LoopingModel {
public:
    enum class Tidy { never, answer };
    LoopingModel(FakeModelProvider &provider, Tidy tidy) : _tidy(tidy) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList toolResults;
    int runRequests = 0;

private:
    FakeReply answer(const Json &body) {
        const Json *messages = json::member(body, "messages");
        const Json last = messages && messages->is_array() && !messages->empty() ? messages->back() : Json::object();
        FakeReply reply;
        if (anyMessageSays(body, QStringLiteral("CURRENT ACTIVITY TASK"))) {
            ++runRequests;
            if (anyMessageSays(body, QString::fromLatin1(kDailyJob))) {
                reply.stream = FakeModelProvider::textReply({QString::fromLatin1(kDailyAnswer)}).stream();
                return reply;
            }
            if (anyMessageSays(body, QString::fromLatin1(kTidyJob))) {
                if (_tidy == Tidy::never) return FakeReply::never();
                reply.stream = FakeModelProvider::textReply({QString::fromLatin1(kTidyAnswer)}).stream();
                return reply;
            }
            ProviderChunks chunks;
            chunks.role().text(QStringLiteral("Looking at your calendar…"));
            chunks.editStream().pause(35s);
            chunks.text(QStringLiteral(" ") + QString::fromLatin1(kWeekAnswer)).finish(QStringLiteral("stop")).done();
            reply.stream = chunks.stream();
            return reply;
        }
        if (json::string(last, "role") == u"tool") {
            toolResults << json::string(last, "content");
            reply.stream = FakeModelProvider::textReply({QStringLiteral("It is on your list.")}).stream();
            return reply;
        }
        const QString asked = json::string(last, "content");
        Json args{{"action", "create"}};
        if (asked.contains(QStringLiteral("every day"))) {
            args["text"] = kDailyJob;
            args["for_agent"] = true;
            args["repeat"] = "daily";
            args["when"] = platform::text::isoUtc(platform::Timestamp::fromMicros(platform::now().micros() + 60'000'000)).toStdString();
        } else if (asked.contains(QStringLiteral("Remind me"))) {
            args["text"] = "Stretch";
            args["when"] = platform::text::isoUtc(platform::Timestamp::fromMicros(platform::now().micros() + 120'000'000)).toStdString();
        } else {
            args["text"] = asked.contains(QStringLiteral("downloads")) ? kTidyJob : kWeekJob;
            args["for_agent"] = true;
        }
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_loop"), QStringLiteral("loops"))
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
    Tidy _tidy;
};

// The person's cards as the app's database holds them, by their text.
Json cardNamed(const QString &text) {
    auto *db = AppCloud::db();
    if (!db) return Json();
    for (const auto &[path, data] : CloudAdmin(*db).dump(QStringLiteral("users/%1/loops").arg(signedInUid()))) {
        Json card = platform::cloud::toJson(data);
        if (json::text(card, "text") == text) {
            card["id"] = path.section(u'/', -1).toStdString();
            return card;
        }
    }
    return Json();
}

QString runStatusOf(const Json &card) { return json::text(json::valueOf(card, "run"), "status"); }

Json threadOf(const Json &card) {
    auto *db = AppCloud::db();
    const QString id = json::text(card, "id");
    if (!db || id.isEmpty()) return Json();
    const auto doc = CloudAdmin(*db).read(QStringLiteral("users/%1/conversations/chat_run_%2").arg(signedInUid(), id));
    return doc ? platform::cloud::toJson(*doc) : Json();
}

int remindersShown(const DunstSession &dunst) { return dunst.dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt(); }

void loopsAsk(Walk &walk, const QString &words) {
    walk.type("composer_field", words);
    walk.key(Qt::Key_Return);
}

// Opens a job's thread from the Companion's list of chats (pulled down to bring it up to date,
// as the person would) and waits for the words there.
void openThreadAndSee(Walk &walk, QQuickWindow *window, const Json &card, const QString &words) {
    const QString row = QStringLiteral("agentThread_chat_run_") + json::text(card, "id");
    for (int pull = 0; pull < 3 && !walk.find(row); ++pull) {
        QQuickItem *list = walk.find("agentThreadList");
        if (!list) break;
        const QPoint from = list->mapToScene(QPointF(list->width() / 2, 30)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        for (int dy = 10; dy <= 240; dy += 10) QTest::mouseMove(window, from + QPoint(0, dy), 8);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 240));
        walk.waitFor([&] { return walk.find(row) != nullptr; }, 5s);
    }
    QQuickItem *item = walk.wait(row, 10s);
    ASSERT_TRUE(item) << "the job's thread is not among the chats; " << walk.screen().toStdString();
    walk.click(item);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(words); }, 20s))
        << "the thread does not show \"" << words.toStdString() << "\"; " << walk.screen().toStdString();
}

TEST(LoopsWalk, ReminderJobAndAQuitMidRun) {
    if (!qEnvironmentVariableIsEmpty(kLoopsHomeVariable)) GTEST_SKIP() << "the restarted half runs in its own process";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";
    AheadClock &clock = walkClock();

    DunstSession dunst;
    ASSERT_TRUE(dunst.isUp()) << dunst.error().toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", dunst.address().toUtf8());

    ConfiguredModelEndpoint endpoint;
    LoopingModel model(endpoint.provider(), LoopingModel::Tidy::never);
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("loops.walk@example.com"));
    if (HasFatalFailure()) return;

    // A reminder in two minutes, asked of the Companion while the person works at the desk.
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    loopsAsk(walk, QStringLiteral("Remind me to stretch in two minutes"));
    ASSERT_TRUE(walk.waitFor([&] { return json::text(cardNamed(QStringLiteral("Stretch")), "state") == u"scheduled"; }, 40s))
        << "no scheduled card; the model was told: " << model.toolResults.join(QStringLiteral(" || ")).toStdString();
    walk.shot("l01-reminder-asked");
    clock.skip(125s);
    // The person is at the desk: their own input within the last two minutes.
    walk.click("composer_field");
    ASSERT_TRUE(waitSweeping(walk, [&] { return remindersShown(dunst) == 1; }, 45s)) << "the reminder never came; " << walk.screen().toStdString();
    const QStringList offered = dunst.pickFromMenu(QStringLiteral("Done"));
    EXPECT_EQ(offered.filter(QStringLiteral("Done")).size(), 1) << offered.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(offered.filter(QStringLiteral("In 1 hour")).size(), 1) << offered.join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return json::text(cardNamed(QStringLiteral("Stretch")), "state") == u"done"; }, 20s))
        << "\"Done\" did not close the card";

    // A job for now: claimed here, beating, mirrored into its thread, reported there.
    loopsAsk(walk, QString::fromLatin1(kWeekJob) + QStringLiteral(" for me now"));
    // A jump at most every 5 s: a second one before the claim shows would run the model's
    // pause out before the heartbeat is seen.
    ASSERT_TRUE(waitSweeping(walk, [&] { return runStatusOf(cardNamed(QString::fromLatin1(kWeekJob))) == u"running"; }, 45s, 5s))
        << "the job was not claimed; its run: " << json::valueOf(cardNamed(QString::fromLatin1(kWeekJob)), "run").dump();
    const Json claimed = cardNamed(QString::fromLatin1(kWeekJob));
    EXPECT_FALSE(json::text(json::valueOf(claimed, "run"), "executor_device").isEmpty()) << "claimed by no computer";
    ASSERT_TRUE(walk.waitFor([&] {
        return json::text(json::valueOf(threadOf(claimed), "streamingProgress"), "transcript").contains(QStringLiteral("Looking at your calendar"));
    }, 20s)) << "the progress never reached the thread: " << threadOf(claimed).dump();
    const QString startedBeat = json::text(json::valueOf(claimed, "run"), "updated_at");
    // The beat falls due within one interval of the claim, the model's pause a little later:
    // the clock jumps the interval rather than waiting it out.
    clock.skip(LoopRunner::BeatInterval);
    ASSERT_TRUE(walk.waitFor([&] {
        const Json run = json::valueOf(cardNamed(QString::fromLatin1(kWeekJob)), "run");
        return json::text(run, "status") == u"running" && json::text(run, "updated_at") != startedBeat;
    }, 40s)) << "no heartbeat during the run";
    ASSERT_TRUE(walk.waitFor([&] { return runStatusOf(cardNamed(QString::fromLatin1(kWeekJob))) == u"done"; }, 40s))
        << "the job was not reported; its run: " << json::valueOf(cardNamed(QString::fromLatin1(kWeekJob)), "run").dump();
    openThreadAndSee(walk, app.window, claimed, QString::fromLatin1(kWeekAnswer));
    if (HasFatalFailure()) return;
    walk.shot("l02-job-reported");

    // A daily job: it runs at its time and stays on its schedule for the next day.
    walk.click("header_new_chat");
    loopsAsk(walk, QString::fromLatin1(kDailyJob) + QStringLiteral(" every day"));
    ASSERT_TRUE(walk.waitFor([&] { return json::text(cardNamed(QString::fromLatin1(kDailyJob)), "state") == u"scheduled"; }, 40s))
        << "no daily card; the model was told: " << model.toolResults.join(QStringLiteral(" || ")).toStdString();
    clock.skip(65s);
    ASSERT_TRUE(waitSweeping(walk, [&] { return runStatusOf(cardNamed(QString::fromLatin1(kDailyJob))) == u"done"; }, 120s))
        << "the daily job did not run at its time; the card: " << cardNamed(QString::fromLatin1(kDailyJob)).dump();
    {
        const Json daily = cardNamed(QString::fromLatin1(kDailyJob));
        EXPECT_EQ(json::text(daily, "state"), u"scheduled") << "the daily card lost its repeat: " << daily.dump();
        EXPECT_EQ(json::text(json::valueOf(daily, "repeat"), "freq"), u"daily");
        const auto next = platform::text::parseIso(json::text(daily, "next_fire_at"));
        ASSERT_TRUE(next) << daily.dump();
        EXPECT_GT(*next, platform::now()) << "the next run is not ahead";
        EXPECT_FALSE(json::text(daily, "due_at").isEmpty());
    }
    walk.shot("l02b-daily-job-stays-scheduled");
    // The board shows it in Up next for its next day, with its repeat.
    walk.click("railItem_15");
    ASSERT_TRUE(walk.wait("todayScreen")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] {
        QQuickItem *upNext = walk.find(QStringLiteral("desk_upnext"));
        return upNext && Walk::says(upNext, QString::fromLatin1(kDailyJob));
    }, 20s)) << "the daily card is not in Up next; " << walk.screen().toStdString();
    walk.shot("l02c-daily-job-in-up-next");
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));

    // A second job, and the app quits while it runs.
    walk.click("header_new_chat");
    loopsAsk(walk, QString::fromLatin1(kTidyJob) + QStringLiteral(" now, the downloads are a mess"));
    ASSERT_TRUE(waitSweeping(walk, [&] { return runStatusOf(cardNamed(QString::fromLatin1(kTidyJob))) == u"running"; }, 45s))
        << "the second job was not claimed";
    walk.shot("l03-quit-mid-run");
    restartInChild(kLoopsHomeVariable, home, QStringLiteral("LoopsWalk.TheRunInterruptedByTheQuitReportsAfterTheNextStart"));
}

// The second half, in its own process over the first half's home folder: the run the quit cut
// short is taken back from the silent computer, runs again here and reports into its thread.
TEST(LoopsWalk, TheRunInterruptedByTheQuitReportsAfterTheNextStart) {
    const QString home = qEnvironmentVariable(kLoopsHomeVariable);
    if (home.isEmpty()) GTEST_SKIP() << "started by ReminderJobAndAQuitMidRun";
    useHome(home);
    // The previous start's heartbeat is older than the server's patience (that start ran its
    // clock ahead by the reminder's and the daily job's waits).
    walkClock().skip(7min);

    ConfiguredModelEndpoint endpoint;
    LoopingModel model(endpoint.provider(), LoopingModel::Tidy::answer);
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    ASSERT_TRUE(walk.wait("desktopShell", 40s)) << "the returning person did not reach the app";
    // The scheduler looks for silent runs at its sweeps: while the person waits, the clock
    // moves ahead a sweep at a time rather than the walk waiting each one out.
    ASSERT_TRUE(waitSweeping(walk, [&] { return runStatusOf(cardNamed(QString::fromLatin1(kTidyJob))) == u"done"; }, 150s))
        << "the cut-short job was never reported; its run: " << json::valueOf(cardNamed(QString::fromLatin1(kTidyJob)), "run").dump();
    EXPECT_EQ(model.runRequests, 1);
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    openThreadAndSee(walk, app.window, cardNamed(QString::fromLatin1(kTidyJob)), QString::fromLatin1(kTidyAnswer));
    walk.shot("l04-reported-after-restart");
}

} // namespace
