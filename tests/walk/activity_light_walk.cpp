// The Activity badge from a new person's first jobs: from an empty home folder they sign up,
// ask the Companion for two tasks and a job that stops for their answer. While the job waits
// on them the rail's Activity badge shows one; once the job moves on it clears.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "fake_model_provider.h"
#include "features/loops/board/activity_light.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// What the job's own turn is told, and only it: the card's note travels in the job's prompt.
constexpr const char *kJobNote = "Ask me which topic before writing anything.";
constexpr const char *kJobQuestion = "Which topic should this week's newsletter cover?";

// The endpoint's side. A request of the person to add work becomes one `loops` create per
// turn (two tasks, then the job); the job's turn ends on a question; a request to finish the
// job marks it done.
class PlanningModel {
public:
    explicit PlanningModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList toolResults;
    int jobTurns = 0;
    QString jobId;

private:
    static QString lastUserText(const Json &messages) {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (json::string(*it, "role") == u"user") return json::text(*it, "content");
        return {};
    }
    static FakeReply call(const QString &id, const Json &args) {
        FakeReply reply;
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, id, QStringLiteral("loops"))
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
    static FakeReply say(const QString &text) {
        FakeReply reply;
        reply.stream = FakeModelProvider::textReply({text}).stream();
        return reply;
    }

    FakeReply answer(const Json &body) {
        const Json *found = json::member(body, "messages");
        const Json messages = found && found->is_array() ? *found : Json::array();
        const QString asked = lastUserText(messages);
        if (asked.contains(QString::fromLatin1(kJobNote))) {
            ++jobTurns;
            return say(QString::fromLatin1(kJobQuestion));
        }
        // The tool results of this turn, since the person's last words.
        int results = 0;
        for (auto it = messages.rbegin(); it != messages.rend() && json::string(*it, "role") != u"user"; ++it)
            if (json::string(*it, "role") == u"tool") {
                const QString content = json::text(*it, "content");
                toolResults << content;
                ++results;
                if (content.contains(QStringLiteral("newsletter"))) {
                    const Json parsed = Json::parse(content.toStdString(), nullptr, false);
                    const Json *result = json::member(parsed, "result");
                    const QString id = json::text(result ? *result : parsed, "id");
                    if (id.startsWith(QStringLiteral("lp_"))) jobId = id;
                }
            }
        if (asked.contains(QStringLiteral("finish the newsletter job"))) {
            if (results == 0 && !jobId.isEmpty()) return call(QStringLiteral("call_done"), Json{{"action", "done"}, {"loop_id", jobId.toStdString()}});
            return say(QStringLiteral("Marked it done."));
        }
        const Json creates[] = {
            Json{{"action", "create"}, {"text", "Buy milk"}},
            Json{{"action", "create"}, {"text", "Call the bank"}},
            Json{{"action", "create"}, {"text", "Draft the newsletter"}, {"for_agent", true}, {"note", kJobNote}},
        };
        if (results < 3) return call(QStringLiteral("call_create_%1").arg(results), creates[results]);
        return say(QStringLiteral("Added two tasks and the newsletter job."));
    }
};

// What the store and the light hold for the job, for a failure's message.
std::string jobState(const QString &jobId) {
    auto *db = AppCloud::db();
    auto *auth = AppCloud::auth();
    if (!db || !auth || !auth->currentUser()) return "nobody signed in";
    CloudAdmin admin(*db);
    const auto data = admin.read(QStringLiteral("users/%1/loops/%2").arg(auth->currentUser()->uid, jobId));
    const ActivityLight &light = ActivityLight::instance();
    return "job card " + (data ? platform::cloud::toJson(*data).dump() : std::string("(missing)")) + "\n  light: started " +
           std::to_string(light.started()) + ", runs " + std::to_string(light.runs().size()) + ", count " +
           std::to_string(light.count());
}

// The rail's Activity badge text, empty while it is hidden.
QString railBadge(const Walk &walk) {
    QQuickItem *badge = walk.find(QStringLiteral("railActivityBadge"));
    return badge ? badge->property("label").toString() : QString();
}

TEST(ActivityLightWalk, BadgeShowsTheJobWaitingAndClearsWhenItMovesOn) {
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";

    ConfiguredModelEndpoint endpoint;
    PlanningModel model(endpoint.provider());
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("activity.walk@example.com"));
    if (HasFatalFailure()) return;
    EXPECT_EQ(railBadge(walk), QString()) << "a new person has nothing waiting";

    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    walk.type("composer_field", "Add two tasks: buy milk and call the bank. And have the agent draft the newsletter");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Added two tasks and the newsletter job."); }, 60s))
        << "the model was told: " << model.toolResults.join(QStringLiteral(" || ")).toStdString() << "\n  "
        << walk.screen().toStdString();
    ASSERT_FALSE(model.jobId.isEmpty()) << "no job card came back: " << model.toolResults.join(QStringLiteral(" || ")).toStdString();

    // The job runs on this computer and stops on its question: one thing waits on the person.
    ASSERT_TRUE(walk.waitFor([&] { return railBadge(walk) == QStringLiteral("1"); }, 150s))
        << "the badge reads '" << railBadge(walk).toStdString() << "' after " << model.jobTurns << " job turns\n  "
        << jobState(model.jobId) << "\n  " << walk.screen().toStdString();
    EXPECT_GE(model.jobTurns, 1);
    walk.shot("a01-waiting");

    // The person tells the Companion to finish the job; the badge clears.
    walk.type("composer_field", "Please finish the newsletter job");
    walk.key(Qt::Key_Return);
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Marked it done."); }, 60s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return railBadge(walk).isEmpty(); }, 60s))
        << "the badge still reads " << railBadge(walk).toStdString() << "\n  " << jobState(model.jobId);
    walk.shot("a02-cleared");
}

} // namespace
