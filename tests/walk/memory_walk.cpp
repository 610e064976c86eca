// The agent's memory from a new person's first chats: from an empty home folder they sign up,
// tell the Companion something worth keeping and have it start a research board. After a
// restart of the app, in a new chat, the Companion finds the earlier words with `recall`, reads
// the board back, and asks one question on a task card, which waits on the rail's Activity badge.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "fake_model_provider.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/db_core.h"
#include "platform/json_fields.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Carries the home folder's path into the restarted process and also picks the half that runs: the
// first test skips when it is set, the second when it is empty. An ordinary run of both tests
// therefore does its second half only through the child process.
constexpr const char *kMemoryHomeVariable = "QH_MEMORY_WALK_HOME";
// Sent to the chat after "Remember this: ", then looked for word for word in the stored messages.
// It must keep "blue heron", which the scripted recall answer tests for.
constexpr const char *kRemembered = "The spare key is under the blue heron statue";

// The endpoint's side: each request of the person is answered by one tool call, then by a
// sentence made from what the tool answered. The app's own calls beside the chat (the
// Companion's looks, whose bundle quotes the person's recent words) get their quiet answer.
class MemoryModel {
public:
    // The handler captures `this`, so the model has to outlive the app that sends the requests.
    // Both tests declare it before RunningApp, which destroys it after the app.
    explicit MemoryModel(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    // Gains an entry for each chat request that carries a tool answer newer than the last user
    // message; the failure messages print it.
    QStringList toolResults;
    QStringList shapes;  // each request's messages, role and opening, for a failure's message

private:
    // Searches from the end because a request can carry the whole conversation: an earlier
    // "Remember this" must not decide the reply to a later question. Empty when there is no user
    // message.
    static QString lastUserText(const Json &messages) {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (json::string(*it, "role") == u"user") return json::text(*it, "content");
        return {};
    }
    // A streamed reply that holds one tool call and no text. The id comes from the tool's name, so
    // recall gets "call_recall", and the arguments travel as JSON text.
    static FakeReply call(const char *tool, const Json &args) {
        FakeReply reply;
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_%1").arg(QLatin1String(tool)), QString::fromLatin1(tool))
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

    // Keeps no step counter: the messages alone tell how far a turn has got. No tool answer since
    // the last user message means the tool is still to be called; an answer there means it is time
    // to speak, or to make the next call.
    FakeReply answer(const Json &body) {
        if (std::optional<FakeReply> background = FakeModelProvider::ownTimeLook(body)) return *background;
        const Json *found = json::member(body, "messages");
        // A body without a messages array counts as an empty conversation, which falls through to
        // "Okay."
        const Json messages = found && found->is_array() ? *found : Json::array();
        const QString asked = lastUserText(messages);
        QString shape;
        // For instance, a user message that starts with the remembered sentence is noted as
        // "user:Remember this: The spare key i|", cut at 30 characters.
        for (const Json &m : messages)
            shape += json::string(m, "role") + u':' + json::text(m, "content").left(30).replace(u'\n', u' ') + u'|';
        shapes << shape;
        QString result;
        // Stops at the last user message, so a tool answer from an earlier turn is never taken for
        // this one's. Going backwards, the first non-empty text found is the newest.
        for (auto it = messages.rbegin(); it != messages.rend() && json::string(*it, "role") != u"user"; ++it)
            if (json::string(*it, "role") == u"tool" && result.isEmpty()) result = json::text(*it, "content");
        if (!result.isEmpty()) toolResults << result;

        if (asked.contains(QStringLiteral("Remember this"))) return say(QStringLiteral("Noted."));
        if (asked.contains(QStringLiteral("Research"))) {
            if (result.isEmpty())
                return call("research_board", {{"title", "Heron statues"}, {"question", "Where are heron statues?"},
                                               {"markdown", "## Question\nWhere are heron statues?\n\n## Findings\nOne in the park."}});
            // The success sentence, which the test waits for, depends on what the tool really
            // returned. Otherwise the tool's own answer is put on screen, where the failure
            // message can show it.
            return say(result.contains(QStringLiteral("board_id")) ? QStringLiteral("The research board is started.")
                                                                   : QStringLiteral("The board failed: ") + result);
        }
        if (asked.contains(QStringLiteral("Where is the spare key"))) {
            if (result.isEmpty()) return call("recall", {{"query", "spare key"}, {"scope", "all"}});
            return say(result.contains(QStringLiteral("blue heron")) ? QStringLiteral("You told me: under the blue heron statue.")
                                                                     : QStringLiteral("I could not find it: ") + result);
        }
        if (asked.contains(QStringLiteral("my heron board"))) {
            if (result.isEmpty()) return call("recall_recent_work", {{"query", "heron"}, {"kind", "board"}});
            // This turn takes two tools. An answer without a "board_id" key is read as the one
            // from recall_recent_work, and its "named" value becomes the id for read_board. On the
            // next request the newest answer has that key, so the model speaks.
            if (!result.contains(QStringLiteral("\"board_id\""))) {
                // With exceptions switched off, malformed text gives a discarded value instead of
                // throwing inside the handler.
                const Json parsed = Json::parse(result.toStdString(), nullptr, false);
                const QString board = json::text(parsed, "named");
                if (board.isEmpty()) return say(QStringLiteral("No board came back: ") + result);
                return call("read_board", {{"boardId", board.toStdString()}, {"documents", true}});
            }
            return say(result.contains(QStringLiteral("One in the park.")) ? QStringLiteral("The board says: one in the park.")
                                                                          : QStringLiteral("The board read failed: ") + result);
        }
        if (asked.contains(QStringLiteral("Ask me"))) {
            if (result.isEmpty())
                return call("request_decision", {{"question", "Which heron should the next post show?"}, {"kind", "question"},
                                                 {"options", {"The park one", "The river one"}}});
            return say(result.contains(QStringLiteral("activity_id")) ? QStringLiteral("The question is on your Activity.")
                                                                      : QStringLiteral("Asking failed: ") + result);
        }
        return say(QStringLiteral("Okay."));
    }
};

// A missing badge and an empty label both compare equal to QString(), so either one means that
// nothing waits.
QString memoryRailBadge(const Walk &walk) {
    QQuickItem *badge = walk.find(QStringLiteral("railActivityBadge"));
    return badge ? badge->property("label").toString() : QString();
}

// Whether the person's stored threads hold the words (the app saved the chat).
bool storedThreadsHold(const QString &words) {
    auto *db = AppCloud::db();
    auto *auth = AppCloud::auth();
    // False until someone is signed in, so a caller that polls simply keeps waiting.
    if (!db || !auth || !auth->currentUser()) return false;
    const QString prefix = QStringLiteral("users/%1/conversations").arg(auth->currentUser()->uid);
    // Only documents below a "/messages/" path count; the words in a conversation's own document
    // would not do. The search runs over serialised JSON, so words with quotes or backslashes
    // would be escaped there and not match.
    for (const auto &doc : platform::cloud::AdminAccess::core(*db).adminDump(prefix))
        if (doc->path.contains(QStringLiteral("/messages/")) && doc->data.toJson().dump().find(words.toStdString()) != std::string::npos)
            return true;
    return false;
}

// The paths of the person's stored documents, for a failure's message.
std::string storedPaths() {
    auto *db = AppCloud::db();
    auto *auth = AppCloud::auth();
    if (!db || !auth || !auth->currentUser()) return "nobody signed in";
    std::string out;
    for (const auto &doc : platform::cloud::AdminAccess::core(*db).adminDump(QStringLiteral("users/") + auth->currentUser()->uid))
        out += doc->path.toStdString() + " ";
    return out;
}

// Returns without waiting for the reply; each caller waits for the expected sentence before it
// asks again.
void ask(Walk &walk, const QString &text) {
    walk.type("composer_field", text);
    walk.key(Qt::Key_Return);
}

TEST(MemoryWalk, TellAndResearchThenRestart) {
    if (!qEnvironmentVariableIsEmpty(kMemoryHomeVariable)) GTEST_SKIP() << "the restarted half runs in its own process";
    const QString home = TempHome::current()->path();
    ASSERT_TRUE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()) << "the walk starts from an empty home folder";
    {
        // The inner block ends the app, the model and the endpoint before the child process opens
        // the same home folder.
        ConfiguredModelEndpoint endpoint;
        MemoryModel model(endpoint.provider());
        SignInBrowserStandIn browser;
        RunningApp app;
        ASSERT_TRUE(app.start());
        Walk walk(app.window);
        signUpAndEnter(walk, browser.page(), QStringLiteral("memory.walk@example.com"));
        // A fatal assertion inside the helper returns only from the helper, so the test has to
        // stop itself.
        if (HasFatalFailure()) return;

        walk.click("railItem_2");
        ASSERT_TRUE(walk.wait("desktopAgentView"));
        ask(walk, QStringLiteral("Remember this: ") + QString::fromLatin1(kRemembered));
        ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Noted."); }, 60s)) << walk.screen().toStdString();
        ask(walk, QStringLiteral("Research heron statues on a board"));
        ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("The research board is started."); }, 60s))
            << model.toolResults.join(" || ").toStdString() << "\n  " << walk.screen().toStdString();
        // A reply on screen does not prove that the chat was stored, and the restarted app has
        // only the home folder to read from.
        ASSERT_TRUE(walk.waitFor([&] { return storedThreadsHold(QString::fromLatin1(kRemembered)); }, 30s)) << "the chat was not saved: " << storedPaths();
        walk.shot("m01-told");
    }
    restartInChild(kMemoryHomeVariable, home, QStringLiteral("MemoryWalk.AfterARestartTheAgentRemembers"));
}

TEST(MemoryWalk, AfterARestartTheAgentRemembers) {
    const QString home = qEnvironmentVariable(kMemoryHomeVariable);
    if (home.isEmpty()) GTEST_SKIP() << "started by TellAndResearchThenRestart";
    // Has to come before the app starts, so that it opens the first half's folder.
    useHome(home);
    ConfiguredModelEndpoint endpoint;
    MemoryModel model(endpoint.provider());
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    // Nobody signs up or in here: the rail appears only if the session survived the restart.
    ASSERT_TRUE(walk.wait("railItem_2", 40s)) << walk.screen().toStdString();
    walk.click("railItem_2");
    ASSERT_TRUE(walk.wait("desktopAgentView"));
    // In a new thread the earlier words are not part of the conversation, so they have to come
    // back through recall.
    walk.click("header_new_chat");

    ask(walk, QStringLiteral("Where is the spare key?"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("You told me: under the blue heron statue."); }, 60s))
        << model.toolResults.join(" || ").toStdString() << "\n  " << walk.screen().toStdString();
    walk.shot("m02-recalled");

    ask(walk, QStringLiteral("What is on my heron board?"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("The board says: one in the park."); }, 60s))
        << model.shapes.join("\n").toStdString() << "\n  " << walk.screen().toStdString();

    // Taken before the question is asked, so the "1" below can be put down to this one card.
    EXPECT_EQ(memoryRailBadge(walk), QString()) << "nothing waits yet";
    ask(walk, QStringLiteral("Ask me which heron to post"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("The question is on your Activity."); }, 60s))
        << model.toolResults.join(" || ").toStdString() << "\n  " << walk.screen().toStdString();
    // Waited for separately, since the reply in the chat does not show that the rail has caught
    // up.
    ASSERT_TRUE(walk.waitFor([&] { return memoryRailBadge(walk) == QStringLiteral("1"); }, 60s))
        << "the badge reads '" << memoryRailBadge(walk).toStdString() << "'";
    walk.shot("m03-asked");
}

} // namespace
