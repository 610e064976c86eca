// Tasks between two of one person's computers: on A the person picks B as the computer that runs
// tasks and asks A's agent for a job; B takes the job and runs it, and A's Activity shows it
// running on B and then its answer. B quits in the middle of a second job: that job stays B's
// (A says its computer stopped responding and leaves it), and the next job asked for on A runs
// on A.
#include "two_computers.h"

#include <QThread>
#include <algorithm>
#include <functional>

#include "fake_model_provider.h"
#include "services/loops/model/loop.h"
#include "platform/json_fields.h"
#include "walk/walk.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

constexpr auto Sweep = 30s;  // the scheduler's sweep: it hands queued jobs to the runner
struct Job {
    QString title, answer;
};
const Job Week{QStringLiteral("Summarise my week"), QStringLiteral("Three meetings, one deadline on Friday.")};
const Job Plants{QStringLiteral("Order new plant pots"), QStringLiteral("Three pots are on their way.")};
const Job Tidy{QStringLiteral("Tidy my downloads folder"), QStringLiteral("Your downloads are sorted into four folders.")};
const Job Jobs[] = {Week, Plants, Tidy};

bool says(const Json &body, const QString &words) {
    if (const Json *messages = json::array(json::member(body, "messages")))
        for (const Json &m : *messages)
            if (json::text(m, "content").contains(words)) return true;
    return false;
}

// The endpoint's side: a request for a job becomes a `loops` call that hands it to the agent;
// a job's own turn starts, then waits until the test lets it finish, so the person can see
// where it runs.
FakeReply answer(const RecordedRequest &request) {
    const Json body = request.json();
    const Json *messages = json::array(json::member(body, "messages"));
    const Json last = messages && !messages->empty() ? messages->back() : Json::object();
    FakeReply reply;
    if (says(body, QStringLiteral("CURRENT ACTIVITY TASK"))) {
        QString answer;
        for (const Job &job : Jobs)
            if (says(body, job.title)) answer = job.answer;
        ProviderChunks chunks;
        chunks.role().text(QStringLiteral("Looking into it…"));
        chunks.editStream().hold();
        chunks.text(QStringLiteral(" ") + answer).finish(QStringLiteral("stop")).done();
        reply.stream = chunks.stream();
        return reply;
    }
    if (json::string(last, "role") == u"tool") {
        reply.stream = FakeModelProvider::textReply({QStringLiteral("It is on your list.")}).stream();
        return reply;
    }
    const QString asked = json::string(last, "content");
    const auto job = std::find_if(std::begin(Jobs), std::end(Jobs), [&](const Job &j) { return asked.contains(j.title); });
    if (job == std::end(Jobs)) {
        reply.stream = FakeModelProvider::textReply({QStringLiteral("Hello.")}).stream();
        return reply;
    }
    const Json args{{"action", "create"}, {"text", toStd(job->title)}, {"for_agent", true}};
    reply.stream = ProviderChunks()
                       .role()
                       .toolCallStart(0, QStringLiteral("call_job"), QStringLiteral("loops"))
                       .toolCallArguments(0, QString::fromStdString(args.dump()))
                       .finish(QStringLiteral("tool_calls"))
                       .done()
                       .stream();
    return reply;
}

class TwoComputersTasks : public TwoComputers {
protected:
    // The popup's row of a computer from its name on: the name, then its sub-line.
    QStringList rowOf(AppPeer &peer, const QString &name) {
        for (const QStringList &row : peer.texts("rosterDevice"))
            if (const qsizetype at = row.indexOf(name); at >= 0) return row.mid(at);
        return {};
    }

    // Waits until the computer's roster says that `name` runs tasks.
    ::testing::AssertionResult runsTasks(AppPeer &peer, const QString &name) {
        QStringList row;
        for (int i = 0; i < 200; ++i) {
            row = rowOf(peer, name);
            if (row.value(1).contains(QStringLiteral("Runs tasks"))) return ::testing::AssertionSuccess();
            QThread::msleep(100);
        }
        QStringList rows;
        for (const QStringList &r : peer.texts("rosterDevice")) rows << r.join(" | ");
        return ::testing::AssertionFailure() << name.toStdString() << " never runs tasks on " << peer.name().toStdString()
                                             << ": " << rows.join(" / ").toStdString();
    }

    // Asks the peer's agent for a job, then shows the peer's Activity with its card.
    ::testing::AssertionResult ask(AppPeer &peer, const QString &job) {
        const std::function<::testing::AssertionResult()> steps[] = {
            [&] { return peer.click("railItem_2"); },
            [&] { return peer.wait("desktopAgentView"); },
            [&] { return peer.type("composer_field", job); },
            [&] { return peer.key("Return"); },
            [&] { return peer.waitText(QStringLiteral("It is on your list."), 60s); },
            [&] { return peer.click("railItem_15"); },
            [&] { return peer.wait("todayScreen"); },
            [&] { return peer.waitText(job, 30s); }};
        for (const auto &step : steps)
            if (::testing::AssertionResult done = step(); !done) return done << "; " << peer.screen().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Whether a card's meta line on the peer's Activity says it runs on that computer.
    ::testing::AssertionResult showsRunningOn(AppPeer &peer, const QString &computer) {
        const QString words = QStringLiteral("on ") + computer;
        QStringList lines;
        for (int i = 0; i < 300; ++i) {
            lines.clear();
            const Json answer = peer.call(Json{{"op", "namedTexts"}, {"pattern", "^activityStatus_"}});
            if (const Json *items = json::array(json::member(answer, "items")))
                for (const Json &item : *items) lines << json::string(item, "text");
            for (const QString &line : lines)
                if (line == words || line.endsWith(QStringLiteral(" · ") + words)) return ::testing::AssertionSuccess();
            QThread::msleep(100);
        }
        return ::testing::AssertionFailure() << "no card runs " << words.toStdString() << " on " << peer.name().toStdString()
                                             << ": " << lines.join(" | ").toStdString();
    }

    // Opens the run sheet of the card titled `title` on the peer's Activity.
    ::testing::AssertionResult openCard(AppPeer &peer, const QString &title) {
        const Json answer = peer.call(Json{{"op", "namedTexts"}, {"pattern", "^activityTitle_"}});
        if (const Json *items = json::array(json::member(answer, "items")))
            for (const Json &item : *items)
                if (json::string(item, "text") == title)
                    return peer.click(QStringLiteral("activityTile_") + json::string(item, "name").mid(14));
        return ::testing::AssertionFailure() << "no card titled " << title.toStdString() << " on " << peer.name().toStdString();
    }

    // Waits until the peer's Activity lists the job: its scheduler, which reads the same card
    // stream, has the card by then, so its next sweep sees it.
    ::testing::AssertionResult knows(AppPeer &peer, const QString &job) {
        if (auto r = peer.click("railItem_15"); !r) return r;
        if (auto r = peer.wait("todayScreen"); !r) return r;
        return peer.waitText(job, 30s);
    }

    // Moves each computer's clock a sweep ahead in turn: whichever may take a queued job claims
    // it at its sweep. One sweep each: a second jump while a claim is on its way would pass
    // the claim's own time limit and take it for lost.
    void sweep(std::initializer_list<AppPeer *> peers) {
        for (AppPeer *peer : peers) ASSERT_TRUE(peer->ahead(Sweep));
    }
};

TEST_P(TwoComputersTasks, AJobAskedForOnOneRunsOnTheChosenOneAndHereWhenThatOneIsOff) {
    if (!hosts) GTEST_SKIP() << "over loopback both apps have this machine's host name, by which a computer also knows itself";
    enterBoth();
    if (HasFatalFailure()) return;
    model->provider().completions().handle(answer);
    struct LetJobsEnd {
        FakeModelProvider &provider;
        ~LetJobsEnd() { provider.release(); }
    } letJobsEnd{model->provider()};
    const QString nameA = computerName("a"), nameB = computerName("b");

    // On A the person picks B to run tasks; both computers' rosters say so.
    ASSERT_TRUE(a.waitText(QStringLiteral("  +1"), 30s)) << a.screen().toStdString();
    ASSERT_TRUE(a.clickIn("titleBarPresence", "presencePill"));
    ASSERT_TRUE(a.wait("rosterHeader"));
    ASSERT_TRUE(a.waitText(nameB)) << a.screen().toStdString();
    ASSERT_TRUE(a.clickText(nameB));
    ASSERT_TRUE(runsTasks(a, nameB));
    EXPECT_FALSE(rowOf(a, nameA).value(1).contains(QStringLiteral("Runs tasks")));
    a.shot("tasks-b-chosen");
    ASSERT_TRUE(a.key("Escape"));
    ASSERT_TRUE(b.clickIn("titleBarPresence", "presencePill"));
    ASSERT_TRUE(runsTasks(b, nameB));
    ASSERT_TRUE(b.key("Escape"));

    // A's agent puts the job on the board; once B's board has it too, at their sweeps A leaves
    // it to B and B takes it.
    // A's clock moves only where A's choice is looked at: a clock far ahead of the server's
    // would take every run's last beat for silence.
    ASSERT_TRUE(ask(a, Week.title));
    ASSERT_TRUE(knows(b, Week.title));
    sweep({&a, &b});
    ASSERT_TRUE(showsRunningOn(a, nameB)) << "A's Activity does not show the job on B";
    a.shot("tasks-running-on-b");

    // A's run sheet names B, and shows the answer once B's run ends.
    ASSERT_TRUE(openCard(a, Week.title));
    ASSERT_TRUE(a.waitText(QStringLiteral("Running on: ") + nameB + QStringLiteral(" (Quarnhold app)"), 30s)) << a.screen().toStdString();
    model->provider().release();
    ASSERT_TRUE(a.waitText(Week.answer, 60s)) << "B's answer does not reach A's Activity; " << a.screen().toStdString();
    a.shot("tasks-done-on-b");
    ASSERT_TRUE(a.click("agentRunClose"));

    // B quits in the middle of the next job.
    ASSERT_TRUE(ask(a, Plants.title));
    ASSERT_TRUE(knows(b, Plants.title));
    sweep({&b});
    ASSERT_TRUE(showsRunningOn(a, nameB));
    ASSERT_TRUE(b.quit());
    ASSERT_TRUE(a.waitTextGone(QStringLiteral("  +1"), 20s)) << a.screen().toStdString();

    // The next job asked for on A runs on A.
    ASSERT_TRUE(ask(a, Tidy.title));
    sweep({&a});
    ASSERT_TRUE(showsRunningOn(a, nameA)) << "the job does not move to A";
    ASSERT_TRUE(openCard(a, Tidy.title));
    ASSERT_TRUE(a.waitText(QStringLiteral("Running on: ") + nameA + QStringLiteral(" (Quarnhold app)"), 30s)) << a.screen().toStdString();
    model->provider().release();
    ASSERT_TRUE(a.waitText(Tidy.answer, 60s)) << a.screen().toStdString();
    a.shot("tasks-done-here");
    ASSERT_TRUE(a.click("agentRunClose"));

    // The job B left is still B's: once B has been silent for longer than a run may be, A's run
    // sheet says its computer stopped responding, and A has not run it (the server keeps a
    // silent run for its computer a while before another may take it).
    ASSERT_TRUE(a.ahead(std::chrono::seconds(Loop::StaleRunSeconds) + Sweep));
    ASSERT_TRUE(openCard(a, Plants.title));
    ASSERT_TRUE(a.waitText(QStringLiteral("The computer running it stopped responding."), 30s)) << a.screen().toStdString();
    const Json device = a.call(Json{{"op", "namedTexts"}, {"pattern", "^job_device_line$"}});
    ASSERT_EQ(json::array(json::member(device, "items")) ? device["items"].size() : 0u, 1u) << device.dump();
    EXPECT_EQ(json::string(device["items"][0], "text"), QStringLiteral("Running on: ") + nameB + QStringLiteral(" (Quarnhold app)"))
        << "the job B left moved";
    a.shot("tasks-b-gone-mid-run");
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersTasks,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
