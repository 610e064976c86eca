/*
 * Checks how the server's list of tools narrows what the agent offers the model, against a
 * scripted fake server. ServedTools is one shared instance: signing in starts a read of
 * /api/agent/tools, the answer is kept there, and an offering built afterwards reflects it. Rows
 * that run on this computer stay in the offer whatever the list says. While no list is known
 * (signed out, not yet answered, or answered 404) the whole table is offered.
 */
#include "signed_in_cloud.h"


#include "features/agent_chat/settings/agent_chat_settings_sheet_state.h"
#include "services/agent/loop/system_prompt.h"
#include "services/agent/tools/local_tool_dispatcher.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/served_tools.h"
#include "services/agent/tools/tool_offering.h"

using namespace qh;

namespace {

class ServedToolsTest : public test::SignedInCloudTest {
protected:
    // What the loop's owner offers and tells the model, through the dispatcher's own table.
    QSet<QString> offered() {
        // Built anew on each call, so a changed result comes from shared state and not from an old
        // offering.
        LocalToolDispatcher dispatcher;
        const ToolOffering offering(dispatcher.table());
        return offering.offeredToolNames(true, ToolOffering::Agent{});
    }
    // Sign-in starts the read; this waits for its answer to land.
    void signInAndRead(const QString &uid) {
        int changed = 0;
        // The lambda writes to a local by reference; guard is its context object, so the
        // connection ends with this function. Connecting before signIn keeps a quick answer from
        // being missed.
        QObject guard;
        QObject::connect(&ServedTools::instance(), &ServedTools::servedChanged, &guard, [&] { ++changed; });
        signIn(uid);
        ASSERT_TRUE(test::waitUntil([&] { return changed > 0; }));
    }
    // Scripting the route again replaces the earlier answer, which lets a test change the list
    // midway.
    void listTools(const Json &names) { server.on("GET", "/api/agent/tools").replyJson(200, Json{{"tools", names}}); }
};

TEST(ServedToolsMapping, TableRowsNameTheServerToolTheyCall) {
    const struct {
        const char *row;
        const char *server;  // "" for a row that runs on this computer
    } cases[] = {
        {"research_board", "research_board"}, {"get_recent_posts", "get_recent_posts"}, {"list_devices", "list_devices"},
        {"web_search", "web_search"},         {"recall", "recall"},                     {"avatars", "avatars"},
        {"inspect_media", "inspect_media"},   {"astrology", "astrology"},               {"bash", ""},
        {"fetch_page", ""},                   {"load_tools", ""},                       {"manage_tasks", ""},
        {"export_project", "export_worker"},
    };
    for (const auto &c : cases) {
        ASSERT_NE(LocalTools::find(QString::fromLatin1(c.row)), nullptr) << c.row;
        // value_or turns a missing server tool into a null QString, which Qt counts as equal to
        // "". The export_project row shows that a row and its server tool may have different
        // names.
        EXPECT_EQ(ServedTools::serverToolOf(QString::fromLatin1(c.row)).value_or(QString()), QString::fromLatin1(c.server)) << c.row;
    }
}

TEST_F(ServedToolsTest, AServerListingASubsetTakesTheRestOutOfTheOfferAndThePrompt) {
    const QSet<QString> whole = offered();
    ASSERT_TRUE(whole.contains("research_board"));
    ASSERT_TRUE(whole.contains("web_search"));
    listTools(Json::array({"list_devices", "loops"}));

    ServedTools::instance().install();
    signInAndRead("ann");
    ASSERT_EQ(server.requestsTo("GET", "/api/agent/tools").size(), 1);
    EXPECT_FALSE(server.requestsTo("GET", "/api/agent/tools")[0].header("Authorization").isEmpty());

    const QSet<QString> now = offered();
    // export_project goes because the list lacks export_worker, the server tool behind it.
    for (const char *gone : {"research_board", "web_search", "get_recent_posts", "activity_run", "recall", "export_project"})
        EXPECT_FALSE(now.contains(gone)) << gone;
    for (const char *kept : {"list_devices", "loops", "bash", "fetch_page", "manage_tasks"})
        EXPECT_TRUE(now.contains(kept)) << kept;
    EXPECT_TRUE(SystemPrompt::basePrompt(whole).contains("research_board"));
    EXPECT_FALSE(SystemPrompt::basePrompt(now).contains("research_board"));

    // A server that serves more gets them all back at the next sign-in.
    signOut();
    // Signing out drops the list, so the offer equals the baseline taken before install().
    EXPECT_EQ(offered(), whole);
    listTools(Json::array({"list_devices", "loops", "research_board", "web_search"}));
    signInAndRead("ann");
    EXPECT_TRUE(offered().contains("research_board"));
    EXPECT_TRUE(offered().contains("web_search"));
    EXPECT_FALSE(offered().contains("get_recent_posts"));
}

TEST_F(ServedToolsTest, AServerWithoutTheListKeepsTheWholeTableAndAFailedReadKeepsWhatWasKnown) {
    // Not scripted: the fake server answers 404.
    ServedTools::instance().install();
    const QSet<QString> whole = offered();
    // servedChanged fires for the 404 too, otherwise the wait in here would fail.
    signInAndRead("ann");
    EXPECT_EQ(server.requestsTo("GET", "/api/agent/tools").size(), 1);
    EXPECT_EQ(offered(), whole);

    listTools(Json::array({"list_devices"}));
    test::runTask(ServedTools::instance().refresh());
    EXPECT_FALSE(offered().contains("research_board"));
    // A 503 says nothing about the tools, so the list from the last good read, list_devices alone,
    // stays in force.
    server.on("GET", "/api/agent/tools").reply(503, "{}");
    test::runTask(ServedTools::instance().refresh());
    EXPECT_FALSE(offered().contains("research_board"));
}

TEST_F(ServedToolsTest, AnotherServerIsAskedForItsOwnListOnce) {
    listTools(Json::array({"list_devices"}));
    ServedTools::instance().install();
    signInAndRead("ann");
    ASSERT_FALSE(offered().contains("research_board"));

    test::FakeServer other;
    other.on("GET", "/api/agent/tools").replyJson(200, Json{{"tools", Json::array({"list_devices", "research_board"})}});
    EnvConfig::overrideOrigins(other.baseUrl().toString(), std::nullopt);
    // Until the new server answers, nothing is held back on the old one's word.
    EXPECT_TRUE(offered().contains("get_recent_posts"));
    // get_recent_posts is on neither list, so it marks the stages: offered while no list is known,
    // gone once the second one lands.
    ASSERT_TRUE(test::waitUntil([&] { return !offered().contains("get_recent_posts"); }));
    EXPECT_TRUE(offered().contains("research_board"));
    EXPECT_EQ(other.requestsTo("GET", "/api/agent/tools").size(), 1);
}

// An unknown list gives no note, just like a list with web_search; the note needs a known list
// without it.
TEST(ServedToolsSettings, TheChatSettingsSayHowToAddSearchOnlyWhenTheServerServesNone) {
    using State = AgentChatSettingsSheetState;
    EXPECT_EQ(State::webSearchNoteFor(std::nullopt), QString());
    EXPECT_EQ(State::webSearchNoteFor(QSet<QString>{"web_search", "loops"}), QString());
    const QString note = State::webSearchNoteFor(QSet<QString>{"loops"});
    EXPECT_TRUE(note.contains("QUARNHOLD_SEARCH_URL"));
    EXPECT_TRUE(note.contains("search.json"));
}

} // namespace
