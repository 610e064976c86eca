// A coding job asked for on B outlasts the chat's wait: B's chat says it goes on in the
// background, and when it lands the person hears of it on A, with the job's result, and the
// notification opens it there.
#include "two_computers.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSysInfo>
#include <QThread>
#include <atomic>
#include <functional>

#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "walk/walk.h"

namespace qh::test {
namespace {

using namespace std::chrono_literals;

constexpr const char *kJobResult = "Renamed foo to bar in main.py and the tests pass.";
constexpr const char *kBrief = "Rename the function foo to bar in main.py; done when the tests pass.";
constexpr const char *kAskResult = "What did the coding job say?";
constexpr const char *kStillGoing = "It goes on in the background; you will hear when it lands.";
// A little more than the chat waits for a coding job before it answers without the result.
constexpr auto PastTheChatsWait = std::chrono::seconds(361);

// The endpoint's side: the person's ask becomes one `code` call on the project; the tool's answer
// is told back; the coding agent's own call (no tools, the brief in it) gets the job's summary.
class CodingJobModel {
public:
    CodingJobModel(FakeModelProvider &provider, QString project) : _project(std::move(project)) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    std::atomic<int> agentCalls{0};
    QString toolResults() const {
        QMutexLocker lock(&_mutex);
        return _toolResults.join(QStringLiteral(" || "));
    }

private:
    static FakeReply text(const QString &words) {
        FakeReply reply;
        reply.stream = FakeModelProvider::textReply({words}).stream();
        return reply;
    }
    FakeReply answer(const Json &body) {
        const QString dumped = QString::fromStdString(body.dump());
        const Json *tools = json::array(json::member(body, "tools"));
        if (!tools || tools->empty()) {
            if (!dumped.contains(QString::fromLatin1(kBrief))) return text(QStringLiteral("Renaming"));
            ++agentCalls;
            return text(QString::fromLatin1(kJobResult));
        }
        if (auto quiet = FakeModelProvider::ownTimeLook(body)) return *quiet;
        const Json *messages = json::array(json::member(body, "messages"));
        const Json last = messages && !messages->empty() ? messages->back() : Json::object();
        QString asked;
        if (messages)
            for (const Json &m : *messages)
                if (json::string(m, "role") == u"user") asked = json::text(m, "content");
        if (json::string(last, "role") == u"tool") {
            const QString result = json::string(last, "content");
            {
                QMutexLocker lock(&_mutex);
                _toolResults << result;
            }
            if (!result.contains(QStringLiteral("was not in your tool list yet"))) {
                if (result.contains(QStringLiteral("Still working in"))) return text(QString::fromLatin1(kStillGoing));
                const Json parsed = Json::parse(result.toStdString(), nullptr, false);
                QString said = json::text(parsed, "result");
                if (said.isEmpty()) said = json::text(parsed, "error");
                return text(QStringLiteral("The job is ") + json::text(parsed, "state") + QStringLiteral(": ") + said);
            }
        }
        const Json args = asked.contains(QString::fromLatin1(kAskResult))
                              ? Json{{"action", "result"}, {"job_id", "code_1"}}
                              : Json{{"action", "start"}, {"brief", kBrief}, {"project", toStd(_project)}};
        FakeReply reply;
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_code_%1").arg(dumped.size()), QStringLiteral("code"))
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
    QString _project;
    // The endpoint answers on a thread of its own.
    mutable QMutex _mutex;
    QStringList _toolResults;
};

class TwoComputersCoding : public TwoComputers {
protected:
    // B's coding agent: the stand-in where the app keeps its own install of the program, and a
    // project with one file.
    void installOnB() {
        const QString home = homeOf("b");
        const bool arm = QSysInfo::currentCpuArchitecture().contains(QLatin1String("arm"));
        const QString bin = home + QStringLiteral("/.quarnhold/codex-cli/0.147.0/vendor/") +
                            (arm ? QStringLiteral("aarch64-unknown-linux-musl") : QStringLiteral("x86_64-unknown-linux-musl")) +
                            QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QH_CODING_STANDIN), bin + QStringLiteral("/codex")));
        QFile::setPermissions(bin + QStringLiteral("/codex"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        project = home + QStringLiteral("/plant-diary");
        ASSERT_TRUE(QDir().mkpath(project));
        QFile main(project + QStringLiteral("/main.py"));
        ASSERT_TRUE(main.open(QIODevice::WriteOnly));
        main.write("def foo():\n    return 1\n");
        // The job's turn waits while this is there.
        hold = home + QStringLiteral("/.quarnhold/codex/hold-turn");
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.quarnhold/codex")));
        QFile held(hold);
        ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    }

    // The person switches Coding on in B's agent settings.
    ::testing::AssertionResult switchCodingOn(AppPeer &peer) {
        const std::function<::testing::AssertionResult()> steps[] = {
            [&] { return peer.click("railItem_2"); },
            [&] { return peer.wait("desktopAgentView"); },
            [&] { return peer.click("header_settings"); },
            [&] { return peer.wait("coding_agent_card", 30s); },
            [&] {
                const Json scrolled = peer.call(Json{{"op", "scrollTo"}, {"name", "coding_switch"}});
                return scrolled.value("ok", false) ? ::testing::AssertionSuccess()
                                                   : ::testing::AssertionFailure() << "cannot scroll to Coding: " << scrolled.dump();
            },
            [&] { return peer.clickIn("coding_agent_card", "coding_switch"); },
            [&] { return peer.waitText(QStringLiteral("On, using"), 30s); },
            [&] { return peer.click("settings_close"); }};
        for (const auto &step : steps)
            if (::testing::AssertionResult done = step(); !done) return done << "; " << peer.screen().toStdString();
        return ::testing::AssertionSuccess();
    }

    QString project, hold;
};

TEST_P(TwoComputersCoding, AJobThatLandsOnBIsAnnouncedOnAWithItsResult) {
    installOnB();
    if (HasFatalFailure()) return;
    // The coding agent's own network (pasta) will not start on a network with no way out: B
    // gets a default route, as a computer on a real network has. The route leads nowhere.
    if (hosts)
        ASSERT_EQ(hosts->exec(QStringLiteral("b"), {"ip", "route", "add", "default", "via", hosts->address("server")}), 0);
    CodingJobModel model(this->model->provider(), project);
    enterBoth();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(switchCodingOn(b));

    // The ask on B: the job starts, and outlasts the chat's wait.
    ASSERT_TRUE(b.type("composer_field", QStringLiteral("Please rename foo to bar in my plant diary")));
    ASSERT_TRUE(b.key("Return"));
    ASSERT_TRUE(b.waitText(QStringLiteral("Ran: ls"), 120s)) << "the job never started on B";
    ASSERT_TRUE(b.ahead(PastTheChatsWait));
    ASSERT_TRUE(b.waitText(QString::fromLatin1(kStillGoing), 60s)) << model.toolResults().toStdString();
    b.shot("coding-still-going");

    // The job lands on B; A hears of it with the result.
    ASSERT_TRUE(QFile::remove(hold));
    const HistoryRow row = historyRow(a, QStringLiteral("Finished working on"));
    if (row.name.isEmpty()) {
        // What B's chat knows of the job, for the failure's message.
        b.type("composer_field", QString::fromLatin1(kAskResult));
        b.key("Return");
        b.waitText(QStringLiteral("The job is "), 60s);
    }
    ASSERT_FALSE(row.name.isEmpty()) << "A was not told the job landed; its history: " << row.seen.join(" / ").toStdString()
                                     << "\nthe coding agent's model calls: " << model.agentCalls.load()
                                     << "\nthe chat's tool results: " << model.toolResults().toStdString();
    EXPECT_TRUE(row.words.contains(QStringLiteral("plant-diary"))) << row.words.toStdString();
    EXPECT_TRUE(row.words.contains(QString::fromLatin1(kJobResult))) << row.words.toStdString();
    EXPECT_EQ(model.agentCalls.load(), 1);
    a.shot("coding-landed-history");

    // B's chat has the same result.
    ASSERT_TRUE(b.type("composer_field", QString::fromLatin1(kAskResult)));
    ASSERT_TRUE(b.key("Return"));
    EXPECT_TRUE(b.waitText(QStringLiteral("The job is completed: ") + QString::fromLatin1(kJobResult), 60s))
        << model.toolResults().toStdString();

    // Opened on A, the notification brings the result into A's chat.
    ASSERT_TRUE(a.click(row.name));
    ASSERT_TRUE(a.wait("desktopAgentView"));
    EXPECT_TRUE(a.waitText(QString::fromLatin1(kJobResult), 30s)) << a.screen().toStdString();
    a.shot("coding-opened-on-a");
}

INSTANTIATE_TEST_SUITE_P(Wirings, TwoComputersCoding,
                         ::testing::Values(TwoComputersWiring::Namespaces, TwoComputersWiring::Loopback),
                         twoComputersWiringName);

} // namespace
} // namespace qh::test
