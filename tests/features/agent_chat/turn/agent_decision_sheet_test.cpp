/*
 * Checks the sheet on which a person answers an agent's request: which buttons it offers, what it
 * sends, what it says afterwards and when it closes. The first fixture builds a controller from
 * JSON and hands it hooks that record each way out instead of taking it, so a test sets the reply,
 * runs an action and then reads the recorded values. Some tests go further and draw the QML sheet
 * or open it through the common opener. The second fixture leaves most hooks empty and uses a
 * scripted server and a registered chat instead.
 */
#include <gtest/gtest.h>

#include "common/app_fonts.h"
#include "features/agent_chat/turn/sheets/agent_decision_sheet_controller.h"
#include "features/agent_chat/turn/sheets/approval_sheet_routing.h"
#include "platform/registry/navigator.h"
#include "features/agent_chat/turn/cards/talk_about_card.h"
#include "platform/async/fire_and_forget.h"
#include "signed_in_cloud.h"
#include "features/requests/contract_words.h"
#include "features/requests/request_card_controller.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

using namespace qh;

namespace {

// The decision sheet over recorded ways out: what it sends, what it shows, when it closes.
class AgentDecisionSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppFonts::loadApplicationFonts();
        test::installContractWords();
    }

    // Fills in the event id and the status only where the test gave none, so an item can start out
    // answered or still generating. The hooks write into the fixture through this, which is sound
    // because the sheets are locals of a test body and go before the fixture does.
    std::unique_ptr<AgentDecisionSheetController> sheet(Json m) {
        if (!m.contains("eventId")) m["eventId"] = "ev1";
        if (!m.contains("status")) m["status"] = "pending";
        AgentDecisionSheetController::Hooks hooks;
        hooks.respond = [this](QString id, ActionRequiredService::RespondArgs args) -> QCoro::Task<ActionRequiredResponse> {
            // Recorded before the throw, so a send that fails still shows what was tried.
            sentId = id;
            sent = args;
            // Thrown inside a coroutine, this is kept in the task and surfaces where the task is
            // awaited, as a lost connection would.
            if (throwNext) throw std::runtime_error("offline");
            co_return reply;
        };
        hooks.snack = [this](QString text) { snacks << text; };
        hooks.openChat = [this](QString id) { chats << id; };
        hooks.openEditor = [this](QString link) -> QCoro::Task<bool> {
            links << link;
            co_return editorOpens;
        };
        hooks.talkAbout = [this](QString id) -> QCoro::Task<> {
            talks << id;
            co_return;
        };
        auto s = std::make_unique<AgentDecisionSheetController>(ActionRequiredItem::fromJson(m), hooks);
        // One counter serves every sheet a test makes, so its value adds up across them.
        QObject::connect(s.get(), &AgentDecisionSheetController::closed, [this] { ++closes; });
        return s;
    }
    static QStringList values(const RequestModel &r) {
        QStringList out;
        for (const auto &b : r.buttons) out << b.id;
        return out;
    }
    // A missing button comes back with its id as its label, so a label check fails with a readable
    // value: "talk" instead of "Talk about this".
    static RequestButton button(const AgentDecisionSheetController &s, const QString &id) {
        for (const auto &b : s.request().buttons)
            if (b.id == id) return b;
        return RequestButton{id, id};
    }

    // What the respond hook answers, and whether it throws, is read at the moment of the call, so
    // a test must set both before it responds.
    ActionRequiredResponse reply{true, {}};
    bool throwNext = false;
    bool editorOpens = true;
    QString sentId;
    ActionRequiredService::RespondArgs sent;
    QStringList snacks, chats, links, talks;
    int closes = 0;
};

// The message itself is the part of the body between the curly quotes. The spaces around the chat
// id are there to be trimmed.
const Json kWhatsApp = {{"widgetType", "approval"},
                        {"title", "Send a WhatsApp message?"},
                        {"body", "To Ana\n\u201CSee you at 6\u201D\nIt goes only if you say yes."},
                        {"widgetConfig", {{"approval_kind", "whatsapp_send"}, {"conversationId", " c_chat_1 "}}}};

TEST_F(AgentDecisionSheetTest, ExtraButtonsAndWhereTheyLead) {
    auto s = sheet(kWhatsApp);
    const RequestModel r = s->request();
    // Both extra buttons come after the card's own answers, with the chat last.
    EXPECT_EQ(values(r).mid(values(r).size() - 2), (QStringList{"talk", "chat"}));
    EXPECT_EQ(button(*s, "talk").label, "Talk about this");
    EXPECT_EQ(button(*s, "talk").role, RequestButtonRole::quiet);
    EXPECT_EQ(button(*s, "chat").label, "Open chat");
    EXPECT_EQ(s->cardKey(), "decision_ev1");

    test::runTask(s->followLink(AgentDecisionSheetController::ChatLink));
    // The id reaches the hook without the spaces it has in the item.
    EXPECT_EQ(chats, QStringList{"c_chat_1"});
    EXPECT_EQ(closes, 1);

    // Not waiting: no "Talk about this". No chat id: no "Open chat".
    Json answered = kWhatsApp;
    answered["status"] = "approved";
    answered["widgetConfig"].erase("conversationId");
    EXPECT_FALSE(values(sheet(answered)->request()).contains("talk"));
    EXPECT_FALSE(values(sheet(answered)->request()).contains("chat"));
    // An editor's chat keeps the button while its card names no editor address.
    Json editor = {{"widgetType", "buttons"}, {"widgetConfig", {{"conversationId", "c_video_9"}}}};
    EXPECT_TRUE(values(sheet(editor)->request()).contains("chat"));
    EXPECT_TRUE(AgentDecisionSheetController::isEditorChat("c_video_9"));
    EXPECT_FALSE(AgentDecisionSheetController::isEditorChat("c_chat_9"));

    // Following the chat link closed the first sheet, so the other links are tried on fresh ones.
    auto t = sheet(kWhatsApp);
    test::runTask(t->followLink(AgentDecisionSheetController::TalkLink));
    EXPECT_EQ(talks, QStringList{"ev1"});

    auto u = sheet(kWhatsApp);
    // A link that is neither the chat nor the talk link goes to the editor hook. When that reports
    // false, the message must appear both on the controller and in the request the card is drawn
    // from.
    editorOpens = false;
    test::runTask(u->followLink("/studio/doc-1"));
    EXPECT_EQ(links, QStringList{"/studio/doc-1"});
    EXPECT_EQ(u->errorText(), "Could not open the document. Please try again.");
    EXPECT_EQ(u->request().error, "Could not open the document. Please try again.");
}

TEST_F(AgentDecisionSheetTest, TheItemsEditorNamesItsButtonAndTakesTheEditorChatsPlace) {
    const auto openWork = [](const AgentDecisionSheetController &s) { return button(s, "open-work").label; };
    // The chat belongs to the board editor and the address opens that same editor, so only the
    // button to the work remains. Both values carry spaces to be trimmed.
    Json item = {{"widgetType", "buttons"},
                 {"widgetConfig", {{"conversationId", " c_board_7 "}, {"editorUrl", " https://app.test/board/b1 "}}}};
    auto s = sheet(item);
    EXPECT_EQ(openWork(*s), "Open board");
    EXPECT_FALSE(values(s->request()).contains("chat"));

    // A chat outside the editors keeps its button beside the editor's.
    item["widgetConfig"]["conversationId"] = "c_chat_3";
    EXPECT_TRUE(values(sheet(item)->request()).contains("chat"));
    EXPECT_TRUE(values(sheet(item)->request()).contains("open-work"));

    // The editor agent decides the label before the address does.
    item["widgetConfig"]["agentId"] = "music";
    // The address still points to a board, yet the agent's name wins.
    EXPECT_EQ(openWork(*sheet(item)), "Open music");

    // An item still in the making stands for no decision: its card has no editor address.
    item["widgetConfig"]["conversationId"] = "c_board_7";
    item["status"] = "generating";
    auto making = sheet(item);
    // The chat and the address are those of the first sheet, which said "Open board". Only the
    // status differs, and with it the label and the return of the chat button.
    EXPECT_EQ(openWork(*making), "Open the board");
    EXPECT_TRUE(values(making->request()).contains("chat"));

    // A blank chat id never gets the button.
    item["status"] = "pending";
    item["widgetConfig"]["conversationId"] = "   ";
    EXPECT_FALSE(values(sheet(item)->request()).contains("chat"));
}

TEST_F(AgentDecisionSheetTest, AnApprovedWhatsAppSendCarriesTheEditedWords) {
    auto s = sheet(kWhatsApp);
    EXPECT_EQ(s->words(), "See you at 6");
    // editWords takes a position in the request's list of things, so the test looks for the words
    // that can be edited instead of relying on a fixed place. A box left at -1 means there are
    // none, and the assertion below stops the test before that value is used as an index.
    int box = -1;
    const RequestModel drawn = s->request();
    for (int i = 0; i < drawn.things.size(); ++i)
        if (const auto *w = std::get_if<RequestWords>(&drawn.things[i]); w && !w->readOnly) box = i;
    ASSERT_GE(box, 0);
    s->card()->editWords(box, "See you at 7");
    EXPECT_EQ(s->words(), "See you at 7");
    // The button's value and the decision are separate: "once" is sent on as the widget response,
    // while the decision becomes "approve".
    EXPECT_TRUE(test::runTask(s->respond("once")));
    EXPECT_EQ(sentId, "ev1");
    EXPECT_EQ(sent.decision, "approve");
    EXPECT_EQ(sent.editedText, "See you at 7");
    EXPECT_EQ(*sent.widgetResponse, (Json{{"value", "once"}}));
    EXPECT_EQ(snacks, QStringList{"Sending"});
    EXPECT_EQ(closes, 1);

    auto no = sheet(kWhatsApp);
    EXPECT_TRUE(test::runTask(no->respond("no")));
    EXPECT_EQ(sent.decision, "reject");
    // The whole record is replaced on each send, so this shows that a refusal carries no text and
    // not merely that the old text was cleared.
    EXPECT_FALSE(sent.editedText);
    EXPECT_EQ(snacks.back(), "OK, not sent");
}

TEST_F(AgentDecisionSheetTest, ChoicesRatingsAndTypedAnswers) {
    auto s = sheet({{"widgetType", "mcq"},
                    {"widgetConfig", {{"allowMultiple", true},
                                      {"options", {{{"label", "Red"}, {"value", "r"}}, {{"label", " "}, {"value", "x"}},
                                                   {{"label", "Blue"}, {"value", "b"}}}}}}});
    ASSERT_TRUE(s->multipleChoice());
    ASSERT_EQ(s->choices().size(), 2);  // a blank label gets no checkbox
    // Blue is ticked first, and Red is ticked, cleared and ticked again, so the order of the
    // clicks differs from the order of the options that the answer must follow.
    s->setChoice("b", true);
    s->setChoice("r", true);
    s->setChoice("r", false);
    s->setChoice("r", true);
    EXPECT_TRUE(s->choices()[0].toMap()["checked"].toBool());
    EXPECT_TRUE(test::runTask(s->answer(RequestButton{"selected", "Send"})));
    EXPECT_EQ(sent.decision, "submitted");
    EXPECT_EQ(*sent.widgetResponse, (Json{{"selected", {"r", "b"}}}));  // in the options' order

    auto rating = sheet({{"widgetType", "rating"}});
    // The number after the colon is sent as a JSON number under "rating".
    EXPECT_TRUE(test::runTask(rating->answer(RequestButton{"rating:4", "4"})));
    EXPECT_EQ(sent.decision, "submitted");
    EXPECT_EQ(*sent.widgetResponse, (Json{{"rating", 4}}));
    auto odd = sheet({{"widgetType", "rating"}});
    // Without a number after the colon the button's id is sent whole as a plain value, so the
    // answer is not lost.
    EXPECT_TRUE(test::runTask(odd->answer(RequestButton{"rating:lots", "lots"})));
    EXPECT_EQ(sent.decision, "submitted");
    EXPECT_EQ(*sent.widgetResponse, (Json{{"value", "rating:lots"}}));

    auto closedChoice = sheet({{"widgetType", "mcq"}, {"status", "approved"},
                               {"widgetConfig", {{"allowMultiple", true}, {"options", {{{"label", "Red"}, {"value", "r"}}}}}}});
    EXPECT_FALSE(closedChoice->waiting());
    // An answered item ignores new ticks, so the selection stays empty.
    closedChoice->setChoice("r", true);
    EXPECT_TRUE(closedChoice->selected().isEmpty());

    auto typed = sheet({{"widgetType", "text_input"}});
    ASSERT_TRUE(typed->request().typed);
    // QCoro tasks start running at once and the recording hook never suspends, so the trimmed text
    // is already there on the next line without waiting for the task.
    QCoro::Task<> sending = typed->card()->sendTyped("  tomorrow  ");
    EXPECT_EQ(*sent.widgetResponse, (Json{{"text", "tomorrow"}}));
    EXPECT_EQ(sent.decision, "submitted");
}

TEST_F(AgentDecisionSheetTest, RefusalsFailuresAndDismissals) {
    auto s = sheet({{"widgetType", "buttons"}, {"widgetConfig", {{"options", {{{"label", "Go"}, {"value", "go"}}}}}}});
    // A refusal arrives as an ordinary reply, not as an exception: its own message is shown, the
    // sheet stays open and nothing is confirmed.
    reply = {false, QStringLiteral("That request has expired.")};
    EXPECT_FALSE(test::runTask(s->respond("go")));
    EXPECT_EQ(s->errorText(), "That request has expired.");
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(snacks.isEmpty());

    // A failed call has no message from the server, so a general line takes the place of the
    // earlier one.
    throwNext = true;
    EXPECT_FALSE(test::runTask(s->respond("go")));
    EXPECT_EQ(s->errorText(), "Your answer didn't go through. Try again.");
    throwNext = false;

    reply = {true, {}};
    EXPECT_TRUE(test::runTask(s->respond("dismissed")));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(snacks.isEmpty());  // a dismissal closes without a confirmation

    // Closed while the answer travelled: nothing more is shown.
    auto gone = sheet({{"widgetType", "buttons"}});
    // Responding still succeeds after the sheet has closed. Only the confirmation is dropped.
    gone->closeSheet();
    EXPECT_TRUE(test::runTask(gone->respond("go")));
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(AgentDecisionSheetTest, ConfirmationsAndTheScreenWidth) {
    // The WhatsApp flag changes the words for approve and reject alone; a submitted answer reads
    // "Done" either way.
    const struct {
        const char *decision;
        bool whatsApp;
        const char *said;
    } rows[] = {{"approve", true, "Sending"},     {"approve", false, "Done"},         {"reject", true, "OK, not sent"},
                {"reject", false, "OK, declined"}, {"submitted", true, "Done"},       {"submitted", false, "Done"}};
    for (const auto &r : rows) EXPECT_EQ(AgentDecisionSheetController::saidFor(r.decision, r.whatsApp), r.said) << r.decision;
    // The limit belongs to the dialog: at 700 it is used, one pixel less gives the sheet.
    EXPECT_TRUE(AgentDecisionSheetController::usesDialog(700));
    EXPECT_FALSE(AgentDecisionSheetController::usesDialog(699));
}

TEST_F(AgentDecisionSheetTest, TheOpenerSeesTheAppWindowsWidth) {
    // The common opener is given no width by its callers: it must read the window the app shows.
    const ActionRequiredItem item = ActionRequiredItem::fromJson(
        {{"eventId", "ev-w"}, {"status", "pending"}, {"widgetType", "buttons"}, {"title", "Go?"}});
    auto &modals = platform::Navigator::instance().modals();
    // The two widths lie on either side of the 700 limit, so each kind of modal is opened once.
    for (const auto &[width, kind] : {std::pair{600, platform::Modal::Kind::Sheet}, std::pair{1000, platform::Modal::Kind::Dialog}}) {
        QQuickWindow window;
        window.resize(width, 700);
        window.show();
        // The opener's task is not awaited, since the checks need the modal while it is still
        // open.
        platform::fireAndForget(ApprovalSheetRouting::openApprovalSheet(item), QStringLiteral("[test]"));
        // The next line follows the pointer for the top modal, so the loop must stop here if
        // nothing was opened.
        ASSERT_GT(modals.count(), 0) << width;
        EXPECT_EQ(modals.find(modals.topId())->kind, kind) << width;
        modals.clear();
        // Queued work left by the cleared modal gets to run while this pass's window still exists,
        // as the window is destroyed at the end of the pass.
        QCoreApplication::processEvents();
    }
}

TEST_F(AgentDecisionSheetTest, TheSheetDrawsTheCardAndItsChoices) {
    const Json choice = {{"widgetType", "mcq"},
                         {"title", "Which days should it post?"},
                         {"widgetConfig", {{"allowMultiple", true},
                                           {"options", {{{"label", "Monday"}, {"value", "mon"}}, {{"label", "Friday"}, {"value", "fri"}}}}}}};
    // The controller is made outside the block and handed to QML as a plain pointer, so it
    // outlives the harness that draws it.
    auto s = sheet(choice);
    {
        test::QmlHarness h;
        ASSERT_TRUE(h.load("features/agent_chat/turn/sheets/AgentDecisionSheet.qml",
                           {{"controller", QVariant::fromValue(s.get())}, {"asDialog", true}}))
            << h.errors().join('\n').toStdString();
        h.window()->resize(700, 900);  // the sheet sizes itself to the window it is shown in
        h.waitForFrames(2);
        // In a window 700 wide the dialog takes 600, not the full width.
        EXPECT_EQ(h.find<QQuickItem>("decision_sheet")->width(), 600);
        EXPECT_EQ(h.findObject("decision_question")->property("text").toString(), "Which days should it post?");
        QQuickItem *friday = h.find<QQuickItem>("decision_choice_1");
        ASSERT_TRUE(friday);
        EXPECT_TRUE(friday->isEnabled());
        // Nothing is ticked yet, so there is nothing to send and the button is off.
        EXPECT_FALSE(h.find<QQuickItem>("decision_selected")->isEnabled());
        test::clickItem(friday);
        h.waitForFrames(1);
        EXPECT_EQ(s->selected(), QSet<QString>{"fri"});
        EXPECT_TRUE(h.find<QQuickItem>("decision_selected")->isEnabled());  // something chosen: it can be sent
        // Saving does not create folders, so the picture would fail to be written without this.
        QDir().mkpath("/tmp/reqviews");
        EXPECT_TRUE(h.grab().save("/tmp/reqviews/decision-sheet.png"));
        // The close button must reach the controller, whose closed signal is what the fixture
        // counts.
        test::clickItem(h.find<QQuickItem>("decision_close"));
        EXPECT_EQ(closes, 1);
    }

    Json answered = choice;
    answered["status"] = "approved";
    auto done = sheet(answered);
    // Declared after the controller, so it is destroyed before it, and the QML never holds a dead
    // pointer.
    test::QmlHarness h;
    ASSERT_TRUE(h.load("features/agent_chat/turn/sheets/AgentDecisionSheet.qml",
                       {{"controller", QVariant::fromValue(done.get())}, {"asDialog", true}}));
    h.waitForFrames(2);
    ASSERT_TRUE(h.find<QQuickItem>("decision_choice_0"));
    // An answered item still shows its choices, but they can no longer be changed.
    EXPECT_FALSE(h.find<QQuickItem>("decision_choice_0")->isEnabled());
}

} // namespace

TEST_F(AgentDecisionSheetTest, TheContextBlockIsTheRegisteredOneAndGetsTheItemsCard) {
    auto s = sheet({{"widgetType", "approval"}, {"title", "Approve the cut"}, {"series_title", "Night Shift"}, {"episode_number", 4}});
    EXPECT_TRUE(s->contextBlock().isEmpty()) << "no block registered: none is shown";
    // The card travels as JSON text and is parsed again here. Its id is the event id with "ar_" in
    // front, and the series fields from the top level of the item end up in the document's
    // context.
    const Json card = parseJson(s->contextCard().toUtf8());
    EXPECT_EQ(json::text(card, "id"), "ar_ev1");
    EXPECT_EQ(card["doc"]["context"]["series_title"], "Night Shift");
    EXPECT_EQ(card["doc"]["context"]["episode_number"], 4);

    auto &registry = platform::Registry::instance();
    const QUrl block(QStringLiteral("qrc:/Quarnhold/features/loops/today/activity/ActivityContextInfo.qml"));
    // The block is registered after the sheet was made, so the controller has to look it up on
    // each call and not keep the empty answer from above.
    registry.put(std::make_shared<AgentDecisionSheetController::ContextBlock>(AgentDecisionSheetController::ContextBlock{block}));
    EXPECT_EQ(s->contextBlock(), block);
    // The registry is shared by the whole process, and the first check of this test relies on
    // finding no block in it. The check before this line does not end the test when it fails, so
    // the removal is still reached.
    registry.remove<AgentDecisionSheetController::ContextBlock>();
}

namespace {

// Without ways out of its own the sheet takes the app's: the item's thread from the server,
// opened by the chat the app registered, and the sheet closing once that thread is known.
class AgentDecisionSheetWays : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        test::installContractWords();
        signIn("ann");
        auto chat = std::make_shared<TalkAboutCard::Chat>();
        chat->openThread = [this](QString id) -> QCoro::Task<> {
            opened << id;
            co_return;
        };
        platform::Registry::instance().put(chat);
    }
    // The registered chat captures this fixture, so it must leave the shared registry before the
    // fixture is destroyed.
    void TearDown() override { platform::Registry::instance().remove<TalkAboutCard::Chat>(); }
    QStringList opened;
};

TEST_F(AgentDecisionSheetWays, TalkAndOpenChatReachTheAgentChat) {
    // Only the snack hook is set. The empty hooks for talking and opening a chat make the sheet
    // use the app's own ways.
    AgentDecisionSheetController::Hooks hooks;
    hooks.snack = [](QString) {};
    AgentDecisionSheetController sheet(ActionRequiredItem::fromJson(Json{{"eventId", "ev1"}, {"status", "pending"}, {"widgetConfig", {{"conversationId", "c_chat_1"}}}}), hooks);
    int closes = 0;
    QObject::connect(&sheet, &AgentDecisionSheetController::closed, [&] { ++closes; });

    // The server names the thread t9, which differs from the item's own c_chat_1, so the list of
    // opened chats shows which path was taken.
    server.on("POST", "/api/v1/card-threads").replyJson(200, Json{{"conversation_id", "t9"}});
    // The link goes through the server, so it is started without waiting and the test watches for
    // the chat to open.
    platform::fireAndForget(sheet.followLink(AgentDecisionSheetController::TalkLink), "talk");
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/card-threads").last().json(), (Json{{"kind", "approval"}, {"id", "ev1"}}));
    EXPECT_EQ(opened, QStringList{"t9"});
    EXPECT_EQ(closes, 1);
    // The state behind opening() is asked of the class, not of one sheet, so it has to clear
    // before a second sheet is tried. Time is moved on by half a second first.
    advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(test::waitUntil([] { return !TalkAboutCard::opening(); }));

    // No thread has to be found here: the chat link opens the conversation named in the item
    // itself.
    AgentDecisionSheetController other(ActionRequiredItem::fromJson(Json{{"eventId", "ev2"}, {"status", "pending"}, {"widgetConfig", {{"conversationId", "c_chat_1"}}}}), hooks);
    test::runTask(other.followLink(AgentDecisionSheetController::ChatLink));
    test::drainEvents();
    EXPECT_EQ(opened, (QStringList{"t9", "c_chat_1"}));
}

} // namespace
