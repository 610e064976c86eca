/*
 * Drives the tools that open and close editor tabs against a scripted browser and a scripted list
 * of open editors, and checks addresses, window identities, sign-in handoffs, remembered documents
 * and failures. An open lists the open editors, asks the browser for a tab, then lists again each
 * second until the wanted page is there; it then binds the document to the tab and writes the
 * memory file. The fixture feeds the listings from a queue, so a test decides at which poll the
 * page turns up, and the fake browser keeps what it was asked. Tests that look at an open in the
 * middle of its wait start it with startOpen and move time by hand; the others run it to its end.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>
#include <deque>
#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "platform/json_fields.h"
#include "services/device/browser/agent_chrome.h"
#include "services/device/channel/device_presence.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/dispatcher/editor_services.h"
#include "services/device/dispatcher/tool_failure_mailbox.h"
#include "services/device/channel/editor_tab_identity.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// The agent browser as the editor tools see it: records what it is asked, answers as scripted.
class FakeChrome : public AgentChrome {
public:
    // Grows by one for each call, also when tabAnswer makes the browser refuse, so its size tells
    // how often an open got as far as the browser.
    QList<EditorTabRequest> ensured;
    // One row per binding, in the order browser, tab id, document address, identity, opened
    // address; tests pick columns by index, for instance [2] for the document address.
    QList<QStringList> bound;
    QList<QString> closedFor;
    std::optional<Json> tabAnswer;  // none: ok, a new tab on the plain address
    bool reuse = false;
    // The address describeTarget reports for the tab. The timeout test sets it to tell a page
    // stuck on its editor from one sent to the sign-in page.
    QString targetUrl;

    QCoro::Task<Json> ensureEditorTab(EditorTabRequest request) override {
        ensured << request;
        if (tabAnswer) co_return Json(*tabAnswer);
        // Answers without the fragment, where the open puts its sign-in code. The result's "url"
        // is therefore the plain address, while the recorded request still holds the full one.
        const QString plain = QUrl(request.address).adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
        co_return Json{{"ok", true}, {"browser_tab_id", "T1"}, {"url", toStd(plain)}, {"reused", reuse}, {"browser", "chrome"}};
    }
    QCoro::Task<> bindEditorDocument(QString browser, QString tabId, QString documentUrl, QString identity,
                                     QString openedUrl) override {
        bound << QStringList{browser, tabId, documentUrl, identity, openedUrl};
        co_return;
    }
    QCoro::Task<Json> closeEditorTabs(QString editorAddress) override {
        closedFor << editorAddress;
        co_return Json{{"ok", true}, {"closed", 1}};
    }
    QCoro::Task<std::optional<Json>> describeTarget(QString, QString) override {
        co_return Json{{"url", toStd(targetUrl)}, {"title", "t"}};
    }
};

// Holds a single failure: a later one replaces it, and clearing leaves none. Tests compare it with
// the failure in the tool's result to see that both carry the same record.
struct FakeLedger : ToolFailureMailbox {
    std::optional<Json> failure;
    int cleared = 0;
    void putToolFailure(Json f) override { failure = std::move(f); }
    void clearToolFailure() override {
        failure.reset();
        ++cleared;
    }
};

// Video projects are the studio's documents; which ids are is the test's to say.
class EditorTools : public DeviceTools {
public:
    QSet<QString> videoProjects;
    // Answers from the set alone, so the check for a video project needs no server. The id is
    // trimmed first: " vp1 " counts as vp1.
    QCoro::Task<bool> isVideoProjectId(QString id) override { co_return videoProjects.contains(id.trimmed()); }
};

// Wires the tools to the fakes in its constructor, so a test only has to script listings and
// browser answers before it opens something. The fakes are shared pointers because both the tools
// and the test use them.
class EditorToolTest : public test::SignedInCloudTest {
protected:
    EditorTools tools;
    std::shared_ptr<FakeChrome> chrome = std::make_shared<FakeChrome>();
    std::shared_ptr<FakeLedger> ledger = std::make_shared<FakeLedger>();
    // Each listing call takes the next answer; the last one repeats.
    std::deque<Json> listings{Json{{"success", true}, {"open", Json::array()}}};
    // Counts the listing before the tab is asked for as well as the polls after it, so a value of
    // 2 means that the open has polled once and is now waiting.
    int listingCalls = 0;
    // Counts requests for a sign-in code, including those answered with none. An open that finds
    // its page already listed should leave it unchanged.
    int handoffs = 0;
    bool handoffAvailable = true;
    const QString device = DevicePresence::instance().id();
    const QString web = EnvConfig::websiteOrigin();

    EditorToolTest() {
        tools.agentChrome = chrome;
        auto services = std::make_shared<EditorServices>();
        // A coroutine lambda reads its captures through the closure, which must outlive the
        // coroutine. Storing it in services, which tools holds, keeps it alive while a listing
        // runs; a temporary lambda here would leave a dangling closure.
        services->listEditors = [this]() -> QCoro::Task<Json> {
            ++listingCalls;
            // Copied before the pop, which destroys the front element. With answers A, B, C the
            // calls give A, B, C, C and so on. The queue must never be empty, since front() on an
            // empty deque is undefined.
            Json answer = listings.front();
            if (listings.size() > 1) listings.pop_front();
            co_return answer;
        };
        services->browserHandoff = [this]() -> QCoro::Task<std::optional<BrowserHandoff>> {
            ++handoffs;
            if (!handoffAvailable) co_return std::nullopt;
            // The first field is the code that the first-open test finds again as zq_auth in the
            // address.
            co_return BrowserHandoff{"code-1", "n", "c"};
        };
        services->avatarName = [](Json) -> QCoro::Task<QString> { co_return QStringLiteral("Nova"); };
        tools.editorServices = services;
    }

    // Builds the row of a page that is ready: it has a document and runs on this device. The
    // thread is left out altogether when empty, which is how a page without a known conversation
    // looks.
    Json entry(const QString &editor, const QString &doc, const QString &tab = "t-new", const QString &thread = {}) {
        Json e{{"tab_id", toStd(tab)},
               {"editor", toStd(editor)},
               {"doc_id", toStd(doc)},
               {"executor_device", toStd(device)},
               {"has_document", true}};
        if (!thread.isEmpty()) e["conversation_id"] = toStd(thread);
        return e;
    }
    static Json listing(std::initializer_list<Json> entries) {
        Json open = Json::array();
        for (const Json &e : entries) open.push_back(e);
        return Json{{"success", true}, {"open", open}};
    }
    // Runs an open to its end. It suits scripts where a listing ends the wait by itself; where the
    // clock has to move between polls, the test uses startOpen.
    DeviceToolResult open(Json args) { return test::runTask(tools._openEditor(std::move(args), ledger)); }
    // A negative index means the latest request. There must be at least one, because last() on an
    // empty list is not allowed.
    QUrlQuery askedQuery(int i = -1) const {
        const auto &r = i < 0 ? chrome->ensured.last() : chrome->ensured[i];
        return QUrlQuery(QUrl(r.address));
    }
    // Reads the memory from disk, not from the tools, so it shows what was really written. A
    // missing file gives a null Json, which differs from an empty object and lets a test prove
    // that nothing was saved.
    static Json memory() {
        QFile f(QuarnholdPaths::root() + "/editor-windows.json");
        if (!f.open(QIODevice::ReadOnly)) return Json();
        return parseJson(f.readAll());
    }
};

// Starts an open and keeps its outcome in shared state while the test moves time.
std::shared_ptr<std::optional<DeviceToolResult>> startOpen(DeviceTools &tools, Json args,
                                                           std::shared_ptr<ToolFailureMailbox> ledger) {
    auto out = std::make_shared<std::optional<DeviceToolResult>>();
    // Captures nothing on purpose: the closure is gone when startOpen returns, but the coroutine
    // goes on. The task and the shared state come in as by-value parameters, which live in the
    // coroutine's own frame.
    auto body = [](QCoro::Task<DeviceToolResult> t, std::shared_ptr<std::optional<DeviceToolResult>> o) -> QCoro::Task<> {
        *o = co_await std::move(t);
    };
    // A QCoro task starts running when it is called, and dropping the returned task does not stop
    // it. The open is thus already at its first real wait when startOpen returns, and the result
    // appears in out later.
    body(tools._openEditor(std::move(args), std::move(ledger)), out);
    return out;
}

} // namespace

// Pins which key a window gets. A document id wins over everything; without one, a new document
// made for a card belongs to that card, and the rest belongs to the conversation. Ids are trimmed,
// so " b1 " and "b1" are the same window.
TEST(EditorIdentity, WindowKeysAndCreationMint) {
    EXPECT_EQ(editorWindowIdentity("board", " b1 ", "u1", "lp_1", "c1", "k", true), "u1:doc:board:b1");
    EXPECT_EQ(editorWindowIdentity("image", "", "u1", " lp_1 ", "c1", " k ", true), "u1:activity:lp_1:image:k");
    // An empty creation key drops the last part together with its colon.
    EXPECT_EQ(editorWindowIdentity("image", "", "u1", "lp_1", "c1", "", true), "u1:activity:lp_1:image");
    // Without a new document, or without a card, the thread's window.
    EXPECT_EQ(editorWindowIdentity("image", "", "u1", "lp_1", " c1 ", "k", false), "u1:conversation:c1:image");
    // A new document without a card falls back to the thread. The missing user leaves an empty
    // first part, so the key starts with a colon instead of changing shape.
    EXPECT_EQ(editorWindowIdentity("studio", "", "", "", "c1", "", true), ":conversation:c1:studio");
    // sha1("u1:activity:lp_1:image|post|Cover") begins b59ed6080c70d1d0.
    EXPECT_EQ(editorCreationMint("u1:activity:lp_1:image", "post", "Cover"), "db59ed6080c70d1d0");
}

// The cases also fix how strictly each argument is read. The editor name is lowercased before the
// lookup, so "Sheets" is quoted as "sheets"; a preset is matched as written, so "Post" is unknown;
// a doc_id of one blank still counts as given next to new_document.
TEST_F(EditorToolTest, ArgumentFailuresComeBeforeTheBrowserOrTheServer) {
    // Makes vp1 a studio project, which is what turns the image case with that id into a refusal.
    tools.videoProjects = {"vp1"};
    struct Case {
        Json args;
        const char *error;
    } cases[] = {
        {Json{{"editor", "Sheets"}}, "Unknown editor \"sheets\". Use board, image, studio or music."},
        {Json{{"editor", "board"}, {"new_document", true}, {"doc_id", " "}},
         "Choose an existing doc_id or new_document, not both."},
        {Json{{"editor", "image"}, {"preset", "Post"}}, "Unknown image preset. Use post, presentation, "
                                                         "presentation-4-3, carousel, story, thumbnail or poster."},
        {Json{{"editor", "board"}, {"src", "https://x.test/a.png"}},
         "src only applies to the image editor. For \"board\", pass doc_id."},
        {Json{{"editor", "image"}, {"doc_id", "vp1"}},
         "\"vp1\" is a video project (the studio editor), not an image document. Its cover, frames and timeline "
         "belong to the studio editor: use editor \"studio\" with this doc_id (a new cover is its make_cover step). "
         "Only for standalone first frames open a NEW image document: open_editor(editor: \"image\", new_document: "
         "true, preset: \"story\" for 9:16), then ask_editor the Image agent on it."},
    };
    for (const Case &c : cases) {
        const DeviceToolResult r = open(c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, QString::fromUtf8(c.error)) << c.args.dump();
        // A wrong argument gives a plain error without a failure record, unlike an editor that is
        // unavailable: the caller has to change the call, not try it again later.
        EXPECT_FALSE(r.failure) << c.args.dump();
    }
    EXPECT_TRUE(chrome->ensured.isEmpty());
    EXPECT_EQ(listingCalls, 0);
    EXPECT_EQ(handoffs, 0);
}

// Follows one open from an empty memory to a bound document, then opens the same window again to
// see what was remembered.
TEST_F(EditorToolTest, AFirstOpenSignsTheTabInWaitsForTheNewPageAndRemembersItsDocument) {
    signIn("ada");
    // A failure left from an earlier try; the successful open has to clear it.
    ledger->failure = Json{{"code", "editor_unavailable"}};
    // A page of another window is already listed; the new page shows up on the second listing.
    const Json other = entry("board", "b-old", "t-old");
    // The first answer serves the listing before the tab, the second the first poll, the third the
    // poll one second later. No doc_id is asked for, so the open must not take b-old, which was
    // there before, for its own page.
    listings = {listing({other}), listing({other}), listing({other, entry("board", "b1", "t-new", "c_legacy_th1")})};
    QFile seed(QuarnholdPaths::root() + "/editor-windows.json");
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    // An entry that belongs to somebody else. It has to survive, which proves that the open merges
    // its keys into the file.
    seed.write(R"({"someone:else":"keep me"})");
    seed.close();

    auto out = startOpen(tools, Json{{"editor", " Board "}, {"conversation_id", "conv1"}}, ledger);
    // Two listings mean the first poll has found only the old page and the open is now in its
    // one-second wait, so it must not have finished yet.
    ASSERT_TRUE(test::waitUntil([&] { return listingCalls == 2; }));
    EXPECT_FALSE(out->has_value());
    advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }));
    const DeviceToolResult r = **out;
    ASSERT_TRUE(r.ok) << r.error.toStdString();

    ASSERT_EQ(chrome->ensured.size(), 1);
    const AgentChrome::EditorTabRequest &asked = chrome->ensured[0];
    const QUrl address(asked.address);
    EXPECT_EQ(address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString(), web + "/ai/board");
    EXPECT_EQ(QUrlQuery(address).queryItemValue("focus"), "split");
    // The sign-in code travels in the fragment, which a browser does not send to the web server,
    // so it stays out of the request for the page.
    const QUrlQuery fragment(address.fragment());
    EXPECT_EQ(fragment.queryItemValue("zq_auth"), "code-1");
    EXPECT_EQ(fragment.queryItemValue("zq_device"), device);
    // No page of this window was listed before the open, so the tab has to load again to take the
    // new sign-in.
    EXPECT_TRUE(asked.refresh);
    EXPECT_EQ(asked.identity, "ada:conversation:conv1:board");
    EXPECT_EQ(asked.avatarName, "Nova");
    EXPECT_EQ(asked.groupTitle, "Quarnhold · Board");

    // The address bound to the tab names the document, which the request could not do yet, and
    // carries no fragment.
    const QString docUrl = web + "/ai/board?focus=split&board=b1";
    const Json expected{{"ok", true},
                        {"editor", "board"},
                        {"url", toStd(web + "/ai/board?focus=split")},
                        {"browser_tab_id", "T1"},
                        {"reused", false},
                        {"browser", "chrome"},
                        {"doc_id", "b1"},
                        {"ready", true},
                        {"note", "Editor window ensured and ready. Address it with doc_id. browser_tab_id is only the "
                                 "browser lifecycle handle and must never be passed to editors or ask_editor."}};
    EXPECT_EQ(*r.result, expected);
    ASSERT_EQ(chrome->bound.size(), 1);
    // The last column keeps the address exactly as it was asked for, with its fragment, next to
    // the clean document address in the third.
    EXPECT_EQ(chrome->bound[0],
              (QStringList{"chrome", "T1", docUrl, "ada:conversation:conv1:board", address.toString(QUrl::FullyEncoded)}));
    // One open adds five keys: the conversation's window and the document's window each get their
    // document and their browser, and the document gets its thread. A later open can then find b1
    // by conversation or by id.
    EXPECT_EQ(memory(), (Json{{"someone:else", "keep me"},
                              {"ada:conversation:conv1:board", "b1"},
                              {"browser:ada:conversation:conv1:board", "chrome"},
                              {"ada:doc:board:b1", "b1"},
                              {"browser:ada:doc:board:b1", "chrome"},
                              {"thread:board:b1", "c_legacy_th1"}}));
    EXPECT_FALSE(ledger->failure);

    // Closed and opened again for the same window: the remembered document, and the page
    // that is already open and signed in is neither signed in again nor reloaded.
    EXPECT_TRUE(test::runTask(tools._closeEditor(Json{{"editor", "board"}})).ok);
    // A single answer repeats, so the page is listed before the tab is asked for and again at the
    // first poll; the wait ends without moving time.
    listings = {listing({entry("board", "b1", "t-new")})};
    const DeviceToolResult again = open(Json{{"editor", "board"}, {"conversation_id", "conv1"}});
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    // The call names no document, so b1 can only come from the memory file.
    EXPECT_EQ(askedQuery().queryItemValue("board"), "b1");
    EXPECT_FALSE(chrome->ensured.last().refresh);
    EXPECT_FALSE(chrome->ensured.last().handoff);
    // Still the one handoff of the first open.
    EXPECT_EQ(handoffs, 1);
}

// Closing finds tabs by the editor's bare address, without the focus or document items an open
// adds, so it is not tied to one document. The name is lowercased as in an open, and an unknown
// editor is refused.
TEST_F(EditorToolTest, CloseAnswersWithTheBrowsersCountAndANote) {
    const DeviceToolResult r = test::runTask(tools._closeEditor(Json{{"editor", "MUSIC"}}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(*r.result, (Json{{"ok", true},
                               {"closed", 1},
                               {"editor", "music"},
                               {"note", "Editor tabs closed. Its last document is remembered for reopen."}}));
    EXPECT_EQ(chrome->closedFor, QList<QString>{web + "/ai?mode=music"});
    EXPECT_EQ(test::runTask(tools._closeEditor(Json{{"editor", "sheet"}})).error,
              "Unknown editor \"sheet\". Use board, image, studio or music.");
}

TEST_F(EditorToolTest, StudioAndMusicAddresses) {
    struct Case {
        Json args;
        Json listed;  // the ready page
        // Compared as an ordered list with the address's items, so an item too many, missing or
        // out of place fails the case.
        QList<std::pair<QString, QString>> query;
    } cases[] = {
        // Music keeps its mode and is listed as the studio.
        {Json{{"editor", "music"}, {"doc_id", "s1"}}, entry("studio", "s1"),
         {{"mode", "music"}, {"focus", "split"}, {"fromSceneList", "s1"}}},
        // A new studio document gets an aspect: the one asked for when known, else 16:9.
        {Json{{"editor", "studio"}, {"aspect", "9:16"}, {"new_document", true}}, entry("studio", "s2"),
         {{"focus", "split"}, {"aspect", "9:16"}}},
        {Json{{"editor", "studio"}, {"aspect", "4:3"}, {"new_document", true}, {"title", "Trip"}}, entry("studio", "s3"),
         {{"focus", "split"}, {"aspect", "16:9"}, {"title", "Trip"}}},
        // A document that is a chat thread resumes it, without the legacy prefix.
        {Json{{"editor", "studio"}, {"doc_id", "c_legacy_chat_9"}}, entry("studio", "x", "t", "c_legacy_chat_9"),
         {{"focus", "split"}, {"resume", "chat_9"}}},
    };
    for (const Case &c : cases) {
        // The listing before the open is empty, so no thread is known for s1 and its address says
        // fromSceneList. In the resume case the listed document is "x", so the ready page is
        // recognised by its conversation id.
        listings = {listing({}), listing({c.listed})};
        const DeviceToolResult r = open(c.args);
        EXPECT_TRUE(r.ok) << c.args.dump() << r.error.toStdString();
        EXPECT_EQ(askedQuery().queryItems(QUrl::FullyDecoded), c.query) << c.args.dump();
        // Studio and music share the path /ai; only the query tells them apart.
        EXPECT_EQ(QUrl(chrome->ensured.last().address).path(), "/ai");
    }
}

// In contrast to the music case above, the page is already listed here with its thread, so the
// address resumes that thread instead of naming the document. The prefix is cut for the address,
// c_legacy_th7 becoming th7, but the memory keeps the full id.
TEST_F(EditorToolTest, TheListingTellsTheStudioWhichThreadToResume) {
    listings = {listing({entry("studio", "s1", "t1", "c_legacy_th7")})};
    const DeviceToolResult r = open(Json{{"editor", "studio"}, {"doc_id", "s1"}});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(askedQuery().queryItemValue("resume"), "th7");
    EXPECT_FALSE(askedQuery().hasQueryItem("fromSceneList"));
    // The document's address resumes the thread the ready page reported.
    EXPECT_EQ(QUrlQuery(QUrl(chrome->bound.last()[2])).queryItemValue("resume"), "th7");
    EXPECT_EQ(memory()["thread:studio:s1"], "c_legacy_th7");
}

// A repeated request to create the same image must carry the same mint. The mint and the identity
// use the whole title and only the address shortens it, so two titles that share their first 160
// characters still get different mints.
TEST_F(EditorToolTest, ANewImageIsMintedTheSameWayEachTimeAndLongTitlesAreCut) {
    signIn("ada");
    const QString title(200, QChar('t'));
    for (int i = 0; i < 2; ++i) {
        // The page is listed under t0 in the first run and t1 in the second, so the mint is shown
        // not to depend on the tab.
        listings = {listing({}), listing({entry("image", "img1", QString("t%1").arg(i))})};
        const DeviceToolResult r = open(Json{{"editor", "image"},
                                             {"new_document", true},
                                             {"title", toStd(title)},
                                             {"_activity_id", "act-1"},
                                             {"conversation_id", "c"}});
        ASSERT_TRUE(r.ok) << r.error.toStdString();
    }
    const QString identity = "ada:activity:act-1:image:" + title;
    EXPECT_EQ(chrome->ensured[0].identity, identity);
    // No preset was given, so a new image falls back to "post", and the mint is computed with that
    // value too.
    EXPECT_EQ(askedQuery(0).queryItemValue("new"), "post");
    EXPECT_EQ(askedQuery(0).queryItemValue("mint"), editorCreationMint(identity, "post", title));
    EXPECT_EQ(askedQuery(1).queryItemValue("mint"), askedQuery(0).queryItemValue("mint"));
    EXPECT_EQ(askedQuery(0).queryItemValue("title"), title.left(160));
    // Without a loop card, the group shows the title's first 31 characters and "…".
    EXPECT_EQ(chrome->ensured[0].groupTitle, title.left(31) + "…");
}

// Both runs see the same empty listing for a minute; only the address the browser reports for the
// tab decides which explanation is given.
TEST_F(EditorToolTest, AnEditorThatNeverReportsReadyTimesOutOrShowsTheSignInWall) {
    for (const bool signInWall : {false, true}) {
        listingCalls = 0;
        listings = {listing({})};
        chrome->targetUrl = signInWall ? web + "/login?next=%2Fai%2Fboard" : web + "/ai/board?focus=split";
        auto out = startOpen(tools, Json{{"editor", "board"}, {"doc_id", "b9"}}, ledger);
        // Call 1 is the listing before the tab, call 2 the poll at second 0.
        ASSERT_TRUE(test::waitUntil([&] { return listingCalls == 2; }));
        // Moves one second at a time so that each poll can run and start the next wait. Polls at
        // seconds 1 to 59 add 59 calls to the first 2, which gives 61; the 60th second then ends
        // the wait.
        for (int s = 0; s < 59; ++s) advance(1s);
        EXPECT_FALSE(out->has_value());
        EXPECT_EQ(listingCalls, 61);
        advance(1s);
        ASSERT_TRUE(test::waitUntil([&] { return out->has_value(); }));
        const DeviceToolResult r = **out;
        EXPECT_FALSE(r.ok);
        ASSERT_TRUE(r.failure);
        EXPECT_EQ((*r.failure)["code"], "editor_unavailable");
        EXPECT_EQ((*r.failure)["retryable"], true);
        // The result and the ledger must hold the same record, whichever of the two a caller
        // reads.
        EXPECT_EQ(ledger->failure, r.failure);
        if (signInWall) {
            EXPECT_TRUE(r.error.startsWith("editor_unavailable: The agent browser is not signed in to Quarnhold: the "
                                           "board editor was sent to the sign-in page"));
            EXPECT_EQ((*r.failure)["message"], "The agent browser is signed out of Quarnhold.");
        } else {
            EXPECT_EQ(r.error, "editor_unavailable: The board editor tab is open, but the editor did not become ready "
                               "within 60 seconds. The same tab is retained and will be reused automatically; do not "
                               "create another project. If it is still not ready after that, report editor_unavailable "
                               "and stop: the task is tried again later.");
            EXPECT_EQ((*r.failure)["message"], "The board editor did not become ready on this computer.");
        }
    }
    // A failed wait leaves the memory as it was.
    EXPECT_TRUE(memory().is_null());
}

// The browser's own reason goes into both the error and the failure's message.
TEST_F(EditorToolTest, ATabTheBrowserRefusedIsAnUnavailableEditor) {
    chrome->tabAnswer = Json{{"ok", false}, {"error", "no profile window"}};
    DeviceToolResult r = open(Json{{"editor", "image"}, {"doc_id", "p1"}});
    EXPECT_EQ(r.error, "editor_unavailable: no profile window");
    EXPECT_EQ((*r.failure)["message"], "The image editor could not be opened on this computer: no profile window.");
    // Without a reason, the two texts fall back to different wordings.
    chrome->tabAnswer = Json{{"ok", false}};
    r = open(Json{{"editor", "image"}, {"doc_id", "p1"}});
    EXPECT_EQ(r.error, "editor_unavailable: Cannot ensure editor tab");
    EXPECT_EQ((*r.failure)["message"],
              "The image editor could not be opened on this computer: the agent browser did not accept it.");
}

// Wrapping an error that already has the prefix leaves it as it is, and a message of 400
// characters is cut to 300.
TEST(EditorUnavailable, ThePrefixIsNeverDoubledAndTheMessageIsCut) {
    auto ledger = std::make_shared<FakeLedger>();
    const DeviceToolResult r = DeviceTools::_editorUnavailable("editor_unavailable: gone", QString(400, 'm'), ledger);
    EXPECT_EQ(r.error, "editor_unavailable: gone");
    EXPECT_EQ(json::text(*r.failure, "message").size(), 300);
    EXPECT_EQ(ledger->failure, r.failure);
    // A null ledger is allowed: the error is still returned, it is just recorded nowhere else.
    EXPECT_EQ(DeviceTools::_editorUnavailable("x", "m", nullptr).error, "editor_unavailable: x");
}

// Opens of one document run one after the other. If both ran at once, each would find no page
// listed, and both would sign in and reload the same tab.
TEST_F(EditorToolTest, ASecondOpenOfTheSameDocumentWaitsItsTurnAndFindsTheEditorOpen) {
    signIn("ada");
    // The first open uses answers 1 and 2, then finds b1 in the third at the next poll. That
    // answer repeats, so the second open already sees the page in its first listing.
    listings = {listing({}), listing({}), listing({entry("board", "b1", "t1")})};
    auto first = startOpen(tools, Json{{"editor", "board"}, {"doc_id", "b1"}}, ledger);
    ASSERT_TRUE(test::waitUntil([&] { return listingCalls == 2; }));
    // The blank before b1 shows that the turn is taken by the trimmed id.
    auto second = startOpen(tools, Json{{"editor", "board"}, {"doc_id", " b1"}}, ledger);
    test::drainEvents();
    // The second open has run as far as it can and has not reached the browser.
    EXPECT_EQ(chrome->ensured.size(), 1);
    advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_TRUE((*first)->ok);
    EXPECT_TRUE((*second)->ok);
    ASSERT_EQ(chrome->ensured.size(), 2);
    EXPECT_EQ(handoffs, 1);
    EXPECT_TRUE(chrome->ensured[0].refresh);
    EXPECT_FALSE(chrome->ensured[1].refresh);
}

// Titles keep within 32 characters. "Weekly newsletter about the gar" is 31, plus the ellipsis.
// With an episode the name gives way to the tag: "A Very Long Series Name" is 23, the ellipsis
// makes 24, and " · S1E3" brings it to 31.
TEST_F(EditorToolTest, TheGroupTitleComesFromTheLoopCard) {
    signIn("ada");
    // No season number is set, so the tag counts it as season 1: S1E3.
    admin.set("users/ada/loops/lp_series",
              {{"context", platform::cloud::CloudMap{{"series_title", "A Very Long Series Name Indeed — Pilot"},
                                                    {"episode_number", 3}}}});
    // The episode stands beside the context here, not inside it, so both places have to be read to
    // get S2E5.
    admin.set("users/ada/loops/lp_s2",
              {{"context", platform::cloud::CloudMap{{"series_title", "Cats"}, {"season_number", 2}}},
               {"episode_number", 5}});
    admin.set("users/ada/loops/lp_text", {{"text", "  Weekly newsletter about the garden and its many plants  "}});
    struct Case {
        const char *uid, *activity, *editor, *title, *expected;
    } cases[] = {
        {"ada", "lp_series", "board", "", "A Very Long Series Name… · S1E3"},
        {"ada", "lp_s2", "board", "", "Cats · S2E5"},
        {"ada", "lp_text", "board", "", "Weekly newsletter about the gar…"},
        {"ada", "lp_missing", "image", "My deck", "My deck"},
        {"ada", "not a loop", "board", "", "Quarnhold · Board"},
        {"", "lp_series", "studio", "", "Quarnhold · Video"},
        {"ada", "", "music", " ", "Quarnhold · Music"},
    };
    // Without a usable card the given title is next, and a blank one counts as none; last comes
    // the editor's name, with studio shown as "Video". An empty user skips the card even though
    // lp_series exists.
    for (const Case &c : cases)
        EXPECT_EQ(test::runTask(tools._editorGroupTitle(c.uid, c.activity, c.editor, c.title)),
                  QString::fromUtf8(c.expected))
            << c.activity;
}

// Goes through execute by tool name, so it fails if the ledger in the options is not passed on to
// the open, which the direct calls in the other tests would not notice.
TEST_F(EditorToolTest, TheDispatcherHandsTheRunsLedgerToTheOpen) {
    chrome->tabAnswer = Json{{"ok", false}, {"error", "down"}};
    DeviceTools::ExecuteOptions options;
    options.failureLedger = ledger;
    const DeviceToolResult r = test::runTask(tools.execute("open_editor", Json{{"editor", "board"}}, {}, options));
    EXPECT_EQ(r.error, "editor_unavailable: down");
    ASSERT_TRUE(ledger->failure);
    EXPECT_EQ((*ledger->failure)["code"], "editor_unavailable");
}

TEST_F(EditorToolTest, FailedListingsAndABrokenMemoryNeverFailAnOpenByThemselves) {
    // A memory that is not JSON reads as empty and is written whole again.
    QFile broken(QuarnholdPaths::root() + "/editor-windows.json");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{not json");
    broken.close();
    // A failed listing before the open counts as nothing open: the tab is signed in afresh.
    listings = {Json{{"success", false}}, listing({entry("image", "p7")})};
    // The blanks around src are trimmed before it goes into the address.
    const DeviceToolResult r = open(Json{{"editor", "image"}, {"src", " https://m.test/a.png "}});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(handoffs, 1);
    // An image to import replaces the new-document preset.
    EXPECT_EQ(askedQuery().queryItemValue("src", QUrl::FullyDecoded), "https://m.test/a.png");
    EXPECT_FALSE(askedQuery().hasQueryItem("new"));
    // Nobody is signed in and no conversation was given, so both parts of the key are empty. That
    // the key can be read at all shows the broken file was replaced by valid JSON.
    EXPECT_EQ(memory()[":conversation::image"], "p7");

    // A listing that fails while waiting ends the wait at once, without the minute.
    listingCalls = 0;
    // The first answer lets the open reach the browser; the second fails the first poll. The count
    // of 2 below shows that no further poll followed.
    listings = {listing({}), Json{{"success", false}}};
    const DeviceToolResult failed = open(Json{{"editor", "board"}, {"doc_id", "b5"}});
    EXPECT_EQ(listingCalls, 2);
    EXPECT_TRUE(failed.error.contains("did not become ready within 60 seconds"));
}
