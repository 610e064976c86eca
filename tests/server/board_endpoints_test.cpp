/*
 * These tests run the board, recall, playbook and directive tools through the server's two tool
 * endpoints, and check the merging of board text directly. The helpers website() and server() both
 * post through reply() and reduce the two answer shapes to either the data or an "error" field.
 * The person is whoever token belongs to, ann from SetUp on, and the chat is c_1 unless a test
 * says otherwise, so later calls in a test find what earlier ones stored.
 */
#include <gtest/gtest.h>

#include "cloud_admin.h"
#include "server_fixture.h"

#include "server/tools/board_endpoints.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

class BoardEndpointsTest : public test::ServerFixture {
protected:
    // Sent by reply() with every call, so assigning another person's token in the middle of a test
    // makes all later calls theirs.
    QString token;

    void SetUp() override {
        start();
        token = idTokenFor(QStringLiteral("ann"));
    }
    // A tool that fails still answers with status 200 and says so in its body, so this check also
    // holds for the calls that are expected to be refused.
    Json reply(const QString &path, const Json &body) {
        const auto r = call("POST", path, QByteArray::fromStdString(body.dump()), token);
        EXPECT_EQ(r.status, 200) << path.toStdString();
        return Json::parse(r.body.toStdString(), nullptr, false);
    }
    // A website tool's data, or {"error"}.
    Json website(const char *name, const Json &arguments, const QString &conversation = "c_1") {
        // This endpoint puts both the data and the error inside "result", while the one used by
        // server() has the error beside it.
        const Json r = reply(QStringLiteral("/api/agent/server-tools/%1/execute").arg(name),
                             Json{{"arguments", arguments}, {"conversationId", toStd(conversation)}});
        return r.value("success", false) ? r["result"]["data"] : Json{{"error", r["result"]["error"]}};
    }
    // A server tool's result, or {"error"}.
    Json server(const char *name, const Json &arguments, const QString &avatar = {}) {
        Json body{{"arguments", arguments}};
        // This is the selected avatar and stands beside the arguments. The avatar_id inside the
        // arguments is a separate value that names the avatar a directive is for.
        if (!avatar.isEmpty()) body["avatar_id"] = toStd(avatar);
        const Json r = reply(QStringLiteral("/api/agent/tools/%1/execute").arg(name), body);
        return r.value("success", false) ? r["result"] : Json{{"error", r["error"]}};
    }
};

} // namespace

TEST(BoardMarkdown, SectionsReplaceAddAndSourcesJoin) {
    // The three cases each show one rule. A section with a known heading is replaced in its place,
    // a new heading goes in before Sources, and Sources are joined, so the link to a that is given
    // twice appears once.
    const QString stored = "## Question\nWhich visa?\n\n## Options\nO-1, H-1B\n\n## Sources\n- [a](https://a.example)";
    struct Case {
        const char *update;
        const char *expected;
    } cases[] = {
        {"## Options\nO-1 only", "## Question\nWhich visa?\n\n## Options\nO-1 only\n\n## Sources\n- [a](https://a.example)"},
        {"## Costs\n$10k", "## Question\nWhich visa?\n\n## Options\nO-1, H-1B\n\n## Costs\n$10k\n\n## Sources\n- [a](https://a.example)"},
        {"## Sources\n- [a](https://a.example)\n- [b](https://b.example)",
         "## Question\nWhich visa?\n\n## Options\nO-1, H-1B\n\n## Sources\n- [a](https://a.example)\n- [b](https://b.example)"},
    };
    for (const Case &c : cases) EXPECT_EQ(server::BoardEndpoints::mergeMarkdown(stored, c.update), c.expected) << c.update;
    // With nothing stored the update becomes the document, without its final line break.
    EXPECT_EQ(server::BoardEndpoints::mergeMarkdown("", "## Question\nQ\n"), "## Question\nQ");
}

TEST_F(BoardEndpointsTest, ResearchGoesToTheChatsBoardAndIsFoundAndReadBack) {
    const Json first = website("research_board", {{"title", "O-1 visa options"}, {"question", "Can I get an O-1?"},
                                                  {"markdown", "## Question\nCan I get an O-1?\n\n## Findings\nLikely."}});
    const std::string board = first["board_id"];
    EXPECT_EQ(first["created"], true);
    EXPECT_EQ(first.value("state", ""), "written");
    // The same chat writes to the same board; its document grows by section.
    const Json second = website("research_board", {{"markdown", "## Evidence\nThree press articles."}});
    // No board id was given: the board is found through the conversation, which is c_1 in both
    // calls.
    EXPECT_EQ(second["board_id"], board);
    EXPECT_EQ(second["created"], false);
    // The new section is added after the ones already there. A braced list of three strings makes
    // a JSON array, so the order is compared too.
    EXPECT_EQ(second["sections"], (Json{"Question", "Findings", "Evidence"}));
    // new_board makes a second board in the same chat. The count of two for the empty search below
    // depends on it.
    EXPECT_NE(website("research_board", {{"markdown", "## Q\nx"}, {"new_board", true}})["board_id"], board);

    // "my" and "board" stand in neither the title nor the text, so they cannot be required words
    // here; "visa" from the title finds the board.
    const Json found = website("recall_recent_work", {{"query", "my visa board"}, {"kind", "board"}});
    ASSERT_EQ(found["items"].size(), 1u);
    EXPECT_EQ(found["items"][0]["id"], board);
    EXPECT_EQ(found["named"], board);
    // Words from the content find it too; every word must be there.
    EXPECT_EQ(website("recall_recent_work", {{"query", "press articles"}})["items"].size(), 1u);
    // "press" is in the document and "tomatoes" is not, so one matching word is not enough.
    EXPECT_EQ(website("recall_recent_work", {{"query", "press tomatoes"}})["items"].size(), 0u);
    EXPECT_EQ(website("recall_recent_work", Json::object())["items"].size(), 2u);

    // Without further arguments the documents are only listed, with their ids. The text comes when
    // one of those ids is passed back as noteId.
    const Json outline = website("read_board", {{"boardId", board}});
    ASSERT_EQ(outline["documents"].size(), 1u);
    EXPECT_FALSE(outline["documents"][0].contains("markdown"));
    const Json full = website("read_board", {{"boardId", board}, {"noteId", outline["documents"][0]["id"]}});
    EXPECT_NE(QString::fromStdString(full["documents"][0]["markdown"]).indexOf("Three press articles."), -1);
    // The whole document is about 85 characters long, so a budget of 500 cuts nothing.
    const Json cut = website("read_board", {{"boardId", board}, {"documents", true}, {"budget", 500}});
    EXPECT_EQ(cut["truncated"], false);

    for (const Json &bad : {Json{{"boardId", "nope"}}, Json{{"boardId", "../x"}}, Json{{"boardId", board}, {"noteId", "doc_x"}}})
        EXPECT_TRUE(website("read_board", bad).contains("error")) << bad.dump();
    EXPECT_TRUE(website("research_board", {{"markdown", ""}}).contains("error"));
    EXPECT_TRUE(website("research_board", {{"markdown", "x"}, {"board_id", "brd_missing"}}).contains("error"));
}

TEST_F(BoardEndpointsTest, AnotherPersonsBoardsAreNeitherFoundNorRead) {
    const std::string board = website("research_board", {{"title", "Secret plan"}, {"markdown", "## Question\nq"}})["board_id"];
    // From here on the calls are bob's, still in chat c_1. The board must stay out of reach even
    // when its exact id is given.
    token = idTokenFor(QStringLiteral("bob"));
    EXPECT_EQ(website("recall_recent_work", {{"query", "secret"}})["items"].size(), 0u);
    EXPECT_TRUE(website("read_board", {{"boardId", board}}).contains("error"));
    EXPECT_TRUE(website("research_board", {{"markdown", "## Question\nmine now"}, {"board_id", board}}).contains("error"));
}

TEST_F(BoardEndpointsTest, PlaybooksListAndGetWithThePersonsOwnFirst) {
    // ann has no playbooks of her own yet, so what is listed here does not come from her.
    const Json menu = website("playbook", {{"action", "list"}});
    ASSERT_TRUE(menu["playbooks"].is_array());
    EXPECT_FALSE(menu["playbooks"].empty());
    const Json method = website("playbook", {{"action", "get"}, {"name", "video-end-to-end"}});
    EXPECT_FALSE(method["text"].get<std::string>().empty());
    // The document id is the playbook's name. Using the name of one that already exists shows that
    // the person's own text wins.
    test::CloudAdmin(cloud().db()).set("users/ann/playbooks/video-end-to-end",
                                       CloudMap::fromJson(Json{{"summary", "Mine"}, {"text", "Always vertical."}}));
    EXPECT_EQ(website("playbook", {{"action", "get"}, {"name", "video-end-to-end"}})["text"], "Always vertical.");
    EXPECT_TRUE(website("playbook", {{"action", "get"}, {"name", "nothing-like-it"}}).contains("error"));
    EXPECT_TRUE(website("playbook", {{"action", "get"}}).contains("error"));
}

TEST_F(BoardEndpointsTest, DirectivesAreSavedOnceReplacedAndForgottenPerAvatar) {
    test::CloudAdmin(cloud().db()).set("users/ann/avatars/av_maya", CloudMap::fromJson(Json{{"name", "Maya"}}));
    // The avatar is given by its name, Maya, and the saved directive must carry the id av_maya.
    const Json saved = server("directives", {{"action", "save"}, {"text", "Captions never use emoji"}, {"avatar_id", "Maya"}, {"medium", "caption"}});
    ASSERT_EQ(saved["saved"], true);
    const std::string id = saved["directive"]["id"];
    EXPECT_EQ(saved["directive"]["avatar_id"], "av_maya");
    // The same rule twice is one directive.
    EXPECT_EQ(server("directives", {{"action", "save"}, {"text", "captions never use emoji"}}, "av_maya")["already_saved"], true);
    // This rule belongs to no single avatar, so it must turn up in every list below, with or
    // without a selected avatar.
    server("directives", {{"action", "save"}, {"text", "The video editor always adds subtitles"}, {"all_avatars", true}, {"editor", "video"}});

    const Json forMaya = server("directives", {{"action", "list"}}, "av_maya");
    // The two are Maya's emoji rule and the every-avatar rule. The repeat that differed only in
    // letter case added nothing.
    EXPECT_EQ(forMaya["count"], 2);
    EXPECT_EQ(server("directives", {{"action", "list"}})["count"], 1);  // the person's own: only the every-avatar rule

    // Saving with an existing id changes that directive and keeps the id, so the count stays at
    // two and the same id can be removed afterwards.
    EXPECT_EQ(server("directives", {{"action", "save"}, {"id", id}, {"text", "Captions use one emoji at most"}}, "av_maya")["replaced"], true);
    EXPECT_EQ(server("directives", {{"action", "list"}}, "av_maya")["count"], 2);
    EXPECT_EQ(server("directives", {{"action", "remove"}, {"id", id}}, "av_maya")["removed"], true);
    // What is left is the every-avatar rule.
    EXPECT_EQ(server("directives", {{"action", "list"}}, "av_maya")["count"], 1);

    // Each of these must be refused: an avatar name nobody has, an every-avatar rule that names no
    // editor, an empty text, and an id that was never saved.
    for (const Json &bad : {Json{{"action", "save"}, {"text", "x"}, {"avatar_id", "Zed"}},
                            Json{{"action", "save"}, {"text", "x"}, {"all_avatars", true}},
                            Json{{"action", "save"}, {"text", ""}},
                            Json{{"action", "remove"}, {"id", "dir_missing"}}})
        EXPECT_TRUE(server("directives", bad).contains("error")) << bad.dump();
    // The selected avatar must be the person's own.
    EXPECT_TRUE(server("directives", {{"action", "list"}}, "bob_avatar").contains("error"));
}
