/*
 * Checks how a link to a website editor is turned into an address, a document identity and at last
 * an open tab or a page in the default browser. The fixture installs hooks that write what the
 * launcher asks for into a shared log, and the tests flip the log's switches between calls to
 * steer the launcher into its other branches. runTask drives each coroutine to its end, so the log
 * can be read as soon as open returns. The hooks are process-wide and are therefore cleared after
 * use. The closing test leaves the tab hook empty and watches the built-in way through an
 * AgentChrome in the registry.
 */
#include <gtest/gtest.h>
#include <memory>

#include "base/config/env_config.h"
#include "run_task.h"
#include "platform/registry/registry.h"
#include "services/device/browser/agent_chrome.h"
#include "services/media_tools/editor_launcher.h"

using namespace qh;

namespace {

// What the launcher asked of the outside: hand-offs, tabs, external opens.
struct LauncherLog {
    // The switches are read when a hook runs, not when it is installed, so a test may change them
    // between two opens. An empty uid stands for a signed-out user.
    QString uid = "u1";
    bool handoffWorks = true;
    bool tabOk = true;
    bool externalOk = true;
    // Counts attempts, not successes: it goes up before handoffWorks is looked at.
    int handoffs = 0;
    QList<EditorLauncher::EditorTab> tabs;
    QList<QUrl> external;
    QStringList avatarIds;
};

// Each test starts with user u1 signed in and every hook succeeding, so a test only states what
// differs from that.
class EditorLauncherTest : public ::testing::Test {
protected:
    // Relative links are resolved against this origin. As a member it outlasts the destructor's
    // body, so the override is still in force when the hooks are cleared.
    EnvConfig::ScopedOverride origins{std::nullopt, QString("https://web.example")};
    std::shared_ptr<LauncherLog> log = std::make_shared<LauncherLog>();

    EditorLauncherTest() {
        EditorLauncher::Hooks hooks;
        hooks.userId = [log = log] { return log->uid; };
        // The captured pointer lives in the lambda object, not in the coroutine's frame, so the
        // installed hook has to stay in place until the task it started has finished.
        hooks.handoff = [log = log]() -> QCoro::Task<std::optional<BrowserHandoff>> {
            ++log->handoffs;
            if (!log->handoffWorks) co_return std::nullopt;
            // The slash and the plus sign force percent-encoding: this code must show up in the
            // tab's address as c%2Fde%2B1.
            co_return BrowserHandoff{"c/de+1", "n", "k"};
        };
        hooks.deviceId = [] { return QString("dev 7"); };
        hooks.avatarName = [log = log](QString avatarId) -> QCoro::Task<QString> {
            log->avatarIds << avatarId;
            co_return QString("Nova");
        };
        hooks.showTab = [log = log](EditorLauncher::EditorTab tab) -> QCoro::Task<bool> {
            // The tab is logged before the answer is given, so a refused tab is in the list as
            // well.
            log->tabs << tab;
            bool shown = log->tabOk;
            co_return shown;
        };
        hooks.openExternally = [log = log](const QUrl &url) {
            log->external << url;
            return log->externalOk;
        };
        EditorLauncher::setHooks(std::move(hooks));
    }
    // Later tests in the same process would otherwise still reach this fixture's log through the
    // hooks.
    ~EditorLauncherTest() override { EditorLauncher::setHooks({}); }

    // Without an avatarId the launcher still asks for a name, with an empty id.
    bool open(const QString &link, std::optional<QString> avatarId = {}) {
        return test::runTask(EditorLauncher::open(link, std::move(avatarId)));
    }
};

// A usable link is trimmed and taken first. In the rows without one, only the image type with a
// media address that is not blank leads to an editor. The media address is encoded whole, because
// a bare & would make y=2 a parameter of the editor page instead of a part of src.
TEST_F(EditorLauncherTest, AddressesOfLinks) {
    const struct {
        std::optional<QString> link;
        std::optional<QString> mediaType;
        QString mediaUrl;
        std::optional<QString> address;
    } rows[] = {
        {"  /ai/board?board=abc ", {}, {}, "https://web.example/ai/board?board=abc"},
        {"https://other.example/x", {}, {}, "https://other.example/x"},
        // Two slashes are neither a website path nor an https address.
        {"//evil.example/ai", {}, {}, std::nullopt},
        {"http://web.example/ai", {}, {}, std::nullopt},
        {std::nullopt, " Image ", "https://cdn.example/a b.png?x=1&y=2",
         "https://web.example/ai/image?src=https%3A%2F%2Fcdn.example%2Fa%20b.png%3Fx%3D1%26y%3D2"},
        {"", "video", "https://cdn.example/a.mp4", std::nullopt},
        {"", "image", "   ", std::nullopt},
    };
    for (const auto &row : rows) {
        const auto url = EditorLauncher::urlFor(row.link, row.mediaType, row.mediaUrl);
        // Both sides must agree on having a value before either is read, which makes the
        // dereference of row.address below valid.
        ASSERT_EQ(url.has_value(), row.address.has_value()) << row.link.value_or("<none>").toStdString();
        if (url) EXPECT_EQ(url->toString(QUrl::FullyEncoded), *row.address);
    }
}

// Each editor names its document by its own query parameter: board on /ai/board, project on
// /ai/image and fromSceneList on /ai, which stands for the studio. A parameter on the wrong page,
// such as board on /ai, names no document.
TEST_F(EditorLauncherTest, EditorDocumentsPathsAndLabels) {
    using Doc = EditorLauncher::EditorDoc;
    EXPECT_EQ(EditorLauncher::editorDocOf(QUrl("https://web.example/ai/board?board=abc")), (Doc{"board", "abc"}));
    EXPECT_EQ(EditorLauncher::editorDocOf(QUrl("https://web.example/ai/image?project=p%201")), (Doc{"image", "p 1"}));
    EXPECT_EQ(EditorLauncher::editorDocOf(QUrl("https://web.example/ai/?fromSceneList=s9")), (Doc{"studio", "s9"}));
    EXPECT_EQ(EditorLauncher::editorDocOf(QUrl("https://web.example/ai?board=abc")), std::nullopt);
    EXPECT_EQ(EditorLauncher::editorDocOf(QUrl("https://web.example/ai/board")), std::nullopt);
    EXPECT_EQ(EditorLauncher::editorDocOf(QUrl("https://web.example/ai/music?project=1")), std::nullopt);

    // Music and studio share the /ai page and its fromSceneList parameter. The id is encoded, so
    // a/b becomes a%2Fb, and the editor's name is matched without regard to blanks around it or
    // letter case.
    EXPECT_EQ(EditorLauncher::docPath("music", "a/b"), "/ai?fromSceneList=a%2Fb&focus=split");
    EXPECT_EQ(EditorLauncher::docPath(" Studio", "x"), "/ai?fromSceneList=x&focus=split");
    EXPECT_EQ(EditorLauncher::docPath("board", "b1"), "/ai/board?board=b1&focus=split");
    EXPECT_EQ(EditorLauncher::docPath("image", "i1"), "/ai/image?project=i1&focus=split");
    // An unknown editor or a blank id gives an empty path rather than a page without a document.
    EXPECT_EQ(EditorLauncher::docPath("slides", "x"), "");
    EXPECT_EQ(EditorLauncher::docPath("board", "  "), "");

    const struct {
        const char *editor, *label;
    } labels[] = {{"board", "Open the board"},          {" VIDEO ", "Open the video editor"},
                  {"studio", "Open the video editor"},  {"image", "Open the image editor"},
                  {"music", "Open the music editor"},   {"", "Open the editor"}};
    for (const auto &row : labels) EXPECT_EQ(EditorLauncher::openLabel(row.editor), row.label) << row.editor;
}

// The identity joins user, document kind and id, so it stays the same whatever sign-in code the
// address carries. The code and the device id travel after the # sign, a part of the address that
// browsers do not send to the server.
TEST_F(EditorLauncherTest, WebsiteEditorOpensInItsSignedInTab) {
    EXPECT_TRUE(open("/ai/board?board=abc", QString("av1")));
    ASSERT_EQ(log->tabs.size(), 1);
    const EditorLauncher::EditorTab &tab = log->tabs[0];
    EXPECT_EQ(tab.identity, "u1:doc:board:abc");
    EXPECT_EQ(tab.url, "https://web.example/ai/board?board=abc#zq_auth=c%2Fde%2B1&zq_device=dev%207");
    ASSERT_TRUE(tab.handoff.has_value());
    EXPECT_EQ(tab.handoff->code, "c/de+1");
    EXPECT_EQ(tab.avatarName, "Nova");
    EXPECT_TRUE(tab.activate);
    EXPECT_EQ(log->avatarIds, QStringList{"av1"});
    EXPECT_TRUE(log->external.isEmpty());
}

// Without a document the identity is built from the user and the whole path with its query, so
// /ai/settings?tab=2 and ?tab=3 would be different tabs.
TEST_F(EditorLauncherTest, PageUnderEditorsGetsAPageTab) {
    EXPECT_TRUE(open("/ai/settings?tab=2"));
    ASSERT_EQ(log->tabs.size(), 1);
    EXPECT_EQ(log->tabs[0].identity, "page:u1:/ai/settings?tab=2");
    EXPECT_EQ(log->avatarIds, QStringList{""});
}

// Another site whose path looks like an editor page must never receive a sign-in code.
TEST_F(EditorLauncherTest, NoHandoffForAnotherHost) {
    // Three near misses: a foreign host, a host that merely begins with the website's name, and
    // the right host on another port.
    for (const QString link : {"https://evil.example/ai/board?board=abc", "https://web.example.evil.example/ai?fromSceneList=1",
                               "https://web.example:8443/ai/image?project=1"}) {
        log->tabs.clear();
        EXPECT_TRUE(open(link)) << link.toStdString();
        // The counter is not reset between rounds, so zero here covers the earlier links too.
        EXPECT_EQ(log->handoffs, 0) << link.toStdString();
        ASSERT_EQ(log->tabs.size(), 1) << link.toStdString();
        EXPECT_FALSE(log->tabs[0].handoff.has_value());
        EXPECT_FALSE(log->tabs[0].url.contains("zq_auth")) << log->tabs[0].url.toStdString();
    }
    // Letter case in the host and a spelled-out default port make no difference, unlike port 8443
    // above.
    EXPECT_TRUE(EditorLauncher::onWebsite(QUrl("https://WEB.example/ai")));
    EXPECT_TRUE(EditorLauncher::onWebsite(QUrl("https://web.example:443/ai")));
}

// The steps share one log, so external is emptied before each new count, and a switch stays as the
// last step left it.
TEST_F(EditorLauncherTest, FallbacksToTheDefaultBrowser) {
    // Another host with no editor document goes straight out.
    EXPECT_TRUE(open("https://other.example/ai/settings"));
    EXPECT_TRUE(log->tabs.isEmpty());
    ASSERT_EQ(log->external.size(), 1);
    EXPECT_EQ(log->external[0].toString(), "https://other.example/ai/settings");

    // A website page outside the editors is not an agent-browser page.
    log->external.clear();
    EXPECT_TRUE(open("/pricing"));
    EXPECT_TRUE(log->tabs.isEmpty());
    EXPECT_EQ(log->external.size(), 1);

    // Signed out: no tab, no hand-off.
    log->external.clear();
    log->uid = "";
    EXPECT_TRUE(open("/ai/board?board=abc"));
    EXPECT_EQ(log->handoffs, 0);
    EXPECT_TRUE(log->tabs.isEmpty());
    EXPECT_EQ(log->external.size(), 1);

    // The agent's browser refuses: the default browser, whose own answer is the result.
    log->uid = "u1";
    log->external.clear();
    log->tabOk = false;
    log->externalOk = false;
    EXPECT_FALSE(open("/ai/board?board=abc"));
    // The refused tab was asked for once and logged, then the same link went to the default
    // browser.
    EXPECT_EQ(log->tabs.size(), 1);
    EXPECT_EQ(log->external.size(), 1);

    // A link without an address goes nowhere. externalOk is still false here, so it is the
    // unchanged count that shows nothing was opened.
    EXPECT_FALSE(open("//evil.example/ai"));
    EXPECT_EQ(log->external.size(), 1);
}

// A missing code costs only the automatic sign-in: the address has no fragment, while the identity
// is the one a signed-in tab would have.
TEST_F(EditorLauncherTest, FailedHandoffStillOpensTheTab) {
    log->handoffWorks = false;
    EXPECT_TRUE(open("/ai?fromSceneList=s1"));
    EXPECT_EQ(log->handoffs, 1);
    ASSERT_EQ(log->tabs.size(), 1);
    EXPECT_EQ(log->tabs[0].url, "https://web.example/ai?fromSceneList=s1");
    EXPECT_EQ(log->tabs[0].identity, "u1:doc:studio:s1");
    EXPECT_FALSE(log->tabs[0].handoff.has_value());
}

// Both ids are trimmed and required. The blank inside " b 1 " is kept as %20, and the & in the
// item's id is encoded so that it does not end the open parameter.
TEST_F(EditorLauncherTest, PlanBoards) {
    const auto url = EditorLauncher::planUrl(" b 1 ", "i&2");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toString(QUrl::FullyEncoded), "https://web.example/ai/board?board=b%201&open=i%262");
    EXPECT_EQ(EditorLauncher::planUrl("b", "  "), std::nullopt);
    EXPECT_EQ(EditorLauncher::planUrl("", "i"), std::nullopt);

    // A plan skips the agent's browser: openPlan hands its address to openExternally and returns
    // that hook's answer, or false without calling it when an id is missing.
    EXPECT_FALSE(test::runTask(EditorLauncher::openPlan("b", "")));
    EXPECT_TRUE(log->external.isEmpty());
    EXPECT_TRUE(test::runTask(EditorLauncher::openPlan("b", "i")));
    ASSERT_EQ(log->external.size(), 1);
    log->externalOk = false;
    EXPECT_FALSE(test::runTask(EditorLauncher::openPlan("b", "i")));
    EXPECT_TRUE(log->tabs.isEmpty());
}

} // namespace

namespace {

// The agent's browser as the launcher's built-in tab hook reaches it.
class RecordingChrome : public AgentChrome {
public:
    QList<EditorTabRequest> requests;
    // Sent back as the answer's "ok" field; false makes the launcher turn to the default browser.
    bool ok = true;
    QCoro::Task<Json> ensureEditorTab(EditorTabRequest request) override {
        requests << request;
        co_return Json{{"ok", ok}};
    }
};

// Without a tab hook of its own, an editor opens in the agent's browser tab of its document,
// and in the default browser only when that browser does not take it.
TEST(EditorLauncherBuiltIn, AnEditorOpensInTheAgentsBrowser) {
    EnvConfig::ScopedOverride origins{std::nullopt, QString("https://web.example")};
    auto chrome = std::make_shared<RecordingChrome>();
    // The registry is shared by the whole process, so the entry is removed again at the end of the
    // test.
    platform::Registry::instance().put<AgentChrome>(chrome);
    QList<QUrl> external;
    EditorLauncher::Hooks hooks;
    hooks.userId = [] { return QString("u1"); };
    hooks.handoff = []() -> QCoro::Task<std::optional<BrowserHandoff>> { co_return std::nullopt; };
    hooks.deviceId = [] { return QString("dev"); };
    // Captures a local list by reference, so this hook must not be called once the test has ended.
    hooks.openExternally = [&](const QUrl &url) {
        external << url;
        return true;
    };
    EditorLauncher::setHooks(std::move(hooks));

    EXPECT_TRUE(test::runTask(EditorLauncher::open(QString("/ai/board?board=b1"))));
    ASSERT_EQ(chrome->requests.size(), 1);
    // The hand-off hook returned nothing, so the address carries no sign-in fragment.
    EXPECT_EQ(chrome->requests[0].address, "https://web.example/ai/board?board=b1");
    EXPECT_EQ(chrome->requests[0].identity, "u1:doc:board:b1");
    EXPECT_TRUE(chrome->requests[0].activate);
    EXPECT_TRUE(external.isEmpty());

    chrome->ok = false;
    EXPECT_TRUE(test::runTask(EditorLauncher::open(QString("/ai/board?board=b2"))));
    // Only b2 is in the list: the first board was taken by the agent's browser and never reached
    // the external hook.
    EXPECT_EQ(external, QList<QUrl>{QUrl("https://web.example/ai/board?board=b2")});

    EditorLauncher::setHooks({});
    platform::Registry::instance().remove<AgentChrome>();
}

} // namespace
