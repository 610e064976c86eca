/*
 * Follows a journal entry's analysis into a chat page and on to the agent chat. The journal builds
 * a map of arguments that travels with the route; the controller reads its chat list into
 * messages, and the page shows them as turns. The first test feeds the controller directly, the
 * next draws the page through the app's own routes, and the last two use the page state alone,
 * with hooks in the registry taking the place of the agent sheet. Navigator and registry are
 * shared instances, so the fixture fills both and clears the navigator afterwards.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/app_bindings.h"
#include "app/app_routes.h"
#include "core/analysis.h"
#include "shell/workspace/journal/desktop_journal_page_state.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "features/onboarding/screens/analysis_chat_page_state.h"
#include "features/onboarding/screens/detail_chat_bot_controller.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;
using namespace qh::test;
using platform::Registry;

namespace {

// Role and content go into one string, such as user:first, so a wrong order, speaker or text shows
// in a single comparison.
QStringList turnsOf(const DetailChatBotController &c) {
    QStringList out;
    for (const QVariant &m : c.chatMaps()) out << m.toMap().value("role").toString() + ":" + m.toMap().value("content").toString();
    return out;
}

TEST(DetailChatBotController, ReadsTheTurnsItWasHanded) {
    struct Case {
        const char *label;
        Json arguments;
        QStringList turns;
        bool fails;
    };
    // In the second case a role of 3 throws at the middle turn: the first stays in the list and
    // the third is not reached. A chat that is missing or null is an empty chat, not an error.
    const std::vector<Case> cases = {
        {"two turns", {{"chat", {{{"content", "I slept badly"}, {"role", "user"}}, {{"content", "Rest matters"}, {"role", "assistant"}}}}},
         {"user:I slept badly", "assistant:Rest matters"}, false},
        {"a turn whose role is not a text stops there", {{"chat", {{{"content", "first"}, {"role", "user"}}, {{"content", "x"}, {"role", 3}}, {{"content", "third"}, {"role", "user"}}}}},
         {"user:first"}, true},
        {"a turn that is not a map", {{"chat", {"just text"}}}, {}, true},
        {"no chat", Json::object(), {}, false},
        {"a null chat", {{"chat", nullptr}}, {}, false},
    };
    for (const Case &c : cases) {
        DetailChatBotController controller(c.arguments);
        if (c.fails)
            EXPECT_THROW(controller.getAllMessages(), chat_model::ChatModelFormatError) << c.label;
        else
            EXPECT_NO_THROW(controller.getAllMessages()) << c.label;
        // Checked after a throw as well: the turns read before the bad one have to remain.
        EXPECT_EQ(turnsOf(controller), c.turns) << c.label;
        ASSERT_EQ(controller.messages().size(), c.turns.size()) << c.label;
        for (const auto &m : controller.messages()) {
            EXPECT_TRUE(m.time.has_value() && !m.time->isEmpty()) << c.label << ": each message is stamped now";
            EXPECT_TRUE(m.attachments.isEmpty());
        }
    }
    DetailChatBotController bare(Json::object());
    bare.getAllMessages();
    EXPECT_EQ(bare.arguments(), (Json{{"chat", Json::array()}})) << "arguments without a chat gain an empty one";
}

// The journal's analysis chat page over the app's routes and bindings, drawn by the root view.
class AnalysisChatPageTest : public ::testing::Test {
protected:
    AnalysisChatPageTest() : navigator(Registry::instance()) {
        // Bindings and routes are in place before the navigator becomes the shared instance, so a
        // push finds a page and its controller.
        AppBindings::dependencies(Registry::instance());
        navigator.setRoutes(AppRoutes::allPages());
        platform::Navigator::setInstance(&navigator);
    }
    ~AnalysisChatPageTest() override {
        // The view goes first, and the events drained next can run pending deletions while the
        // shared pointer still names a live navigator.
        harness.reset();
        drainEvents();
        platform::Navigator::setInstance(nullptr);
    }
    // Gives null while the stack view is still moving between pages, so waiting on it also waits
    // for the transition. The stack's current item is a host that holds the real page in its page
    // property. Call it again after navigating, as the old page may be gone.
    QQuickItem *shownChatPage() {
        auto *stack = harness->find<QQuickItem>("rootStack");
        if (!stack || stack->property("busy").toBool()) return nullptr;
        auto *host = stack->property("currentItem").value<QQuickItem *>();
        auto *page = host ? host->property("page").value<QQuickItem *>() : nullptr;
        return page && page->objectName() == "analysisChatPage" ? page : nullptr;
    }
    // The page only decides whether to look at all; the search itself goes through the harness, so
    // object names have to be unique there.
    QQuickItem *childNamed(QQuickItem *page, const QString &name) { return page ? harness->find<QQuickItem>(name) : nullptr; }

    platform::Navigator navigator;
    std::unique_ptr<QmlHarness> harness = std::make_unique<QmlHarness>();
};

TEST_F(AnalysisChatPageTest, TheEntrysAnalysisOpensAsTheFirstTwoTurnsOfItsOwnChat) {
    Analysis entry;
    entry.id = "e1";
    entry.title = "Rain";
    // The outer spaces show two treatments: the context keeps the entry as written, the turn on
    // the page is trimmed.
    entry.entry = "  The rain kept me in. ";
    entry.analysis = "You seem to welcome quiet days.";
    entry.nextMove = "Take a short walk";
    const QVariantMap args = DesktopJournalPageState::analysisChatArguments(entry);
    EXPECT_EQ(args.value("title").toString(), "Questions about \"Rain\"");
    EXPECT_EQ(args.value("context").toMap().value("entry").toString(), "  The rain kept me in. ");

    navigator.addRoute(platform::Route{.pattern = "/under"});  // the placeholder page beneath
    navigator.push("/under");
    ASSERT_NE(harness->load("Main.qml"), nullptr) << harness->errors().join('\n').toStdString();
    navigator.push("/analysis-chat", args);
    ASSERT_TRUE(waitUntil([&] { return shownChatPage() != nullptr; })) << harness->errors().join('\n').toStdString();
    QQuickItem *page = shownChatPage();
    ASSERT_TRUE(waitUntil([&] { return childNamed(page, "analysisChatTurn1") != nullptr; }));
    const auto shown = [&](const char *name) {
        QQuickItem *bubble = childNamed(page, name);
        // An empty name matches any child, so this takes the bubble's first direct child item as
        // its text; a missing bubble gives an empty string.
        auto *text = bubble ? bubble->findChild<QQuickItem *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        return text ? text->property("text").toString() : QString();
    };
    EXPECT_EQ(shown("analysisChatTurn0"), "The rain kept me in.");
    EXPECT_EQ(shown("analysisChatTurn1"), "You seem to welcome quiet days.\n\nNext move: Take a short walk");
    EXPECT_EQ(childNamed(page, "analysisChatHeading")->property("text").toString(), "Analysis Chat");

    const auto first = Registry::instance().tryFind<DetailChatBotController>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->messages().size(), 2);
    ASSERT_TRUE(navigator.back());
    // Waits for the controller to leave the registry, not just for the page: one left behind would
    // hand its two old turns to the next chat.
    ASSERT_TRUE(waitUntil([&] { return shownChatPage() == nullptr && !Registry::instance().isCreated<DetailChatBotController>(); }))
        << "the controller leaves with its page";

    QVariantMap other = args;
    other.insert("chat", QVariantList{QVariantMap{{"content", "Another day"}, {"role", "user"}}});
    navigator.push("/analysis-chat", other);
    ASSERT_TRUE(waitUntil([&] { return shownChatPage() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return childNamed(shownChatPage(), "analysisChatTurn0") != nullptr; }));
    EXPECT_EQ(childNamed(shownChatPage(), "analysisChatTurn1"), nullptr) << "a new chat reads its own arguments";
    EXPECT_TRUE(harness->errors().isEmpty()) << harness->errors().join('\n').toStdString();
}

TEST_F(AnalysisChatPageTest, AQuestionGoesOnToTheAgentChatAboutTheSameEntry) {
    Analysis entry;
    entry.title = "Rain";
    entry.entry = "The rain kept me in.";
    entry.analysis = "Quiet days.";
    // The push comes first because the page state takes its turns from the current route's
    // arguments; no QML is loaded in this test.
    navigator.push("/analysis-chat", DesktopJournalPageState::analysisChatArguments(entry));
    AnalysisChatPageState state;
    ASSERT_EQ(state.chatMaps().size(), 2);
    std::optional<SearchAgentDrawer::Options> opened;
    SearchAgentDrawer::Hooks hooks;
    hooks.openSheet = [&](const SearchAgentDrawer::Options &o) -> QCoro::Task<> {
        opened = o;
        co_return;
    };
    // The hooks are put in after the state was built and still take effect, so they are looked up
    // no earlier than when a question is sent.
    Registry::instance().put<SearchAgentDrawer::Hooks>(std::make_shared<SearchAgentDrawer::Hooks>(hooks));

    state.setText("   ");
    EXPECT_FALSE(state.canSend());
    // send() checks the text for itself and does not rely on a disabled button.
    state.send();
    EXPECT_FALSE(opened.has_value()) << "a blank question opens nothing";
    state.setText(" Why quiet? ");
    EXPECT_TRUE(state.canSend());
    state.send();
    drainEvents();
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->initialQuery, "Why quiet?");
    EXPECT_EQ(opened->initialUserMessage, "The rain kept me in.");
    EXPECT_EQ(opened->initialAssistantMessage, "Quiet days.");
    EXPECT_EQ(opened->contextTitle, "Questions about \"Rain\"");
    ASSERT_TRUE(opened->analysisContext.has_value());
    EXPECT_EQ(opened->analysisContext->analysis, "Quiet days.");
    EXPECT_EQ(state.text(), "") << "the input is cleared once the question is on its way";
}

// The sheet answers the question; the page shows the question at once and the answer once it is
// whole, which on a busy machine can be after the sheet has closed.
TEST_F(AnalysisChatPageTest, TheQuestionAndItsAnswerStayOnThePageAfterTheSheetCloses) {
    Analysis entry;
    entry.title = "Rain";
    entry.entry = "The rain kept me in.";
    entry.analysis = "Quiet days.";
    navigator.push("/analysis-chat", DesktopJournalPageState::analysisChatArguments(entry));
    AnalysisChatPageState state;
    SearchAgentDrawer::Hooks hooks;
    QString asked;
    std::function<void(const QString &)> answer;
    // Returns at once, which stands for a sheet that closes immediately. The next hook keeps the
    // callback instead of calling it, so the test decides when the answer is whole.
    hooks.openSheet = [](const SearchAgentDrawer::Options &) -> QCoro::Task<> { co_return; };
    hooks.whenAnswered = [&](const QString &question, QObject *, std::function<void(const QString &)> answered) {
        asked = question;
        answer = std::move(answered);
    };
    Registry::instance().put<SearchAgentDrawer::Hooks>(std::make_shared<SearchAgentDrawer::Hooks>(hooks));

    state.setText("Why quiet?");
    state.send();
    ASSERT_GE(state.chatMaps().size(), 3);
    EXPECT_EQ(state.chatMaps().at(2).toMap(), (QVariantMap{{"content", "Why quiet?"}, {"role", "user"}})) << "the question shows at once";
    ASSERT_TRUE(waitUntil([&] { return bool(answer); })) << "the page waits for the answer once the sheet closes";
    EXPECT_EQ(asked, "Why quiet?");
    EXPECT_EQ(state.chatMaps().size(), 3) << "nothing is shown for an answer not yet whole";
    // Plays the answer arriving late: the stored callback adds it as the fourth turn, with the
    // assistant role.
    answer(QStringLiteral("Because the rain gave you room."));
    ASSERT_EQ(state.chatMaps().size(), 4);
    EXPECT_EQ(state.chatMaps().at(3).toMap(), (QVariantMap{{"content", "Because the rain gave you room."}, {"role", "assistant"}}));
}

} // namespace
