/*
 * Exercises the journal screen's view state, from its static rules on the starting tab, capitals,
 * send symbol and menu routes to a live view working with a home controller. The fixture joins the
 * view to an attachment holder and a submit path and records its signals. A fixture test usually
 * starts the view, drives it with requests, taps, edits or scrolls, and reads back the bars, the
 * focus and the controller's text. Effects that come later are checked by advancing time or
 * settling between assertions.
 */
#include <gtest/gtest.h>

#include "base/state/app_state_service.h"
#include "base/state/journal_tab_request.h"
#include "features/home/home_controller.h"
#include "features/journal/journal_attachments.h"
#include "features/journal/journal_submit_path.h"
#include "features/journal/journal_view_state.h"
#include "features/journal/question_suggestion_chat_controller.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/speech/scripted_speech_engine.h"
#include "clock_support.h"
#include "journal_home_fixture.h"
#include "signed_in_cloud.h"
#include "widgets/dialogs/image_popup.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

TEST(JournalViewRules, InitialTabIsClampedAndFallsBackToTheSavedOne) {
    struct Case {
        QVariant requested;
        int saved;
        int tab;
    };
    // A requested tab wins over the saved one and is clamped to 0 or 1, so -1 gives 0 even with 1
    // saved. Only an invalid QVariant falls back to the saved tab, which is clamped too: 9 gives
    // 1.
    for (const Case &c : {Case{5, 0, 1}, Case{-1, 1, 0}, Case{QVariant(), 0, 0}, Case{QVariant(), 1, 1}, Case{QVariant(), 9, 1}})
        EXPECT_EQ(JournalViewState::initialTabFor(c.requested, c.saved), c.tab) << c.requested.toString().toStdString() << " " << c.saved;
}

TEST(JournalViewRules, SentencesAfterFullStopAndSpaceStartWithACapital) {
    struct Case {
        const char *in;
        const char *out;
    };
    // Besides the first letter of the text, only a letter after a full stop and exactly one space
    // is raised. No space, a newline or two spaces leave the next letter alone.
    for (const Case &c : {Case{"", ""}, Case{"today was long. i slept", "Today was long. I slept"}, Case{"a.b", "A.b"},
                          Case{"done.\nnext", "Done.\nnext"}, Case{"one.  two", "One.  two"}, Case{". x", ". X"},
                          Case{"éclair. über", "Éclair. Über"}})
        EXPECT_EQ(JournalViewState::capitalizeText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(JournalViewRules, SendSymbolAndSideMenuDestinations) {
    // The first argument outranks the text: "hello" still gives stop. Otherwise the text counts as
    // empty when it holds nothing but whitespace.
    EXPECT_EQ(JournalViewState::sendSymbolFor(true, "hello"), "stop");
    EXPECT_EQ(JournalViewState::sendSymbolFor(false, "  \n "), "mic");
    EXPECT_EQ(JournalViewState::sendSymbolFor(false, " hi "), "send");

    EXPECT_EQ(JournalViewState::menuRoute("feed"), "") << "the Feed tab, no page";
    EXPECT_EQ(JournalViewState::menuRoute("messages"), "/messages");
    EXPECT_EQ(JournalViewState::menuRoute("reminders"), "/today");
    EXPECT_EQ(JournalViewState::menuRoute("places"), "/map");
    EXPECT_EQ(JournalViewState::menuRoute("settings"), "/settings");
    EXPECT_EQ(JournalViewState::menuRoute("somethingNew"), "/settings") << "any other value opens the settings";
}

namespace {

// The view is declared after media and submit, so it is destroyed before the two objects whose
// addresses it was given.
class JournalViewTest : public JournalHomeTest {
protected:
    JournalViewTest() {
        view.setAttachments(&media);
        view.setSubmitPath(&submit);
        // The signal is only recorded, no page moves. A test has to call tabSettled itself to
        // report that the tab has arrived.
        QObject::connect(&view, &JournalViewState::tabRequested, [this](int i) { requested << i; });
        QObject::connect(&view, &JournalViewState::focusComposer, [this] { ++focused; });
    }

    JournalAttachments media;
    JournalSubmitPath submit;
    JournalViewState view;
    QList<int> requested;
    int focused = 0;
};

} // namespace

TEST_F(JournalViewTest, DictatedWordsScrollTheComposerToItsEnd) {
    view.start();
    int scrolls = 0;
    QObject::connect(&view, &JournalViewState::composerScrollToEnd, [&scrolls] { ++scrolls; });
    auto engine = std::make_shared<ScriptedSpeechEngine>();
    home->setSpeechEngine(engine);
    runTask(home->toggleRecording());
    ASSERT_TRUE(home->isRecording());
    settle();
    // The baseline is taken after settling, so scrolls caused by starting the recording are not
    // counted with the one for the heard words.
    const int before = scrolls;
    engine->hear("and then it rained all afternoon", true);
    EXPECT_EQ(scrolls, before) << "after the frame that lays the words out";
    settle();
    EXPECT_EQ(scrolls, before + 1);
    runWithClock(clock.clock, home->toggleRecording());
}

TEST_F(JournalViewTest, TabRequestsAreClampedAndAFocusRequestWaitsItsDelay) {
    view.setInitialTab(0);
    view.start();
    journalTabRequest().request(7);
    EXPECT_EQ(requested, QList<int>{1}) << "7 means the Feed tab";
    view.tabSettled(1);
    EXPECT_EQ(AppStateService::state().journalInnerTab, 1) << "the settled tab is saved";

    requested.clear();
    // The second argument asks for the composer's focus. Tab 1 is already settled, so only the
    // focus is left to do, and its signal comes at 300 ms: none at 299, one a millisecond later.
    journalTabRequest().request(1, true);
    EXPECT_TRUE(requested.isEmpty()) << "already there: no tab change";
    EXPECT_EQ(focused, 0);
    advance(299ms);
    EXPECT_EQ(focused, 0);
    advance(1ms);
    EXPECT_EQ(focused, 1);
    EXPECT_TRUE(view.composerFocusable());
}

TEST_F(JournalViewTest, BarsFollowTheScrollAndATabTapBringsThemBack) {
    view.start();
    // The tap makes the composer focusable first, so its loss below can be put down to the scroll.
    view.composerTapped();
    ASSERT_TRUE(view.composerFocusable());
    view.userScrolled(12);
    EXPECT_EQ(view.bottomBarOpacity(), 0);
    EXPECT_FALSE(view.topBarShown());
    EXPECT_FALSE(view.composerFocusable()) << "a change of the screen's own state lets go of the composer";

    view.tabSettled(1);  // a swipe leaves the bars as they are
    EXPECT_FALSE(view.topBarShown());
    // Choosing a tab brings back both bars and asks for the tab. The settled swipe before it asked
    // for nothing, which is why the list holds 0 alone.
    view.selectTab(0);
    EXPECT_EQ(view.bottomBarOpacity(), 1);
    EXPECT_TRUE(view.topBarShown());
    EXPECT_EQ(requested, QList<int>{0});
}

TEST_F(JournalViewTest, TypingCapitalisesUnlessDictatingAndKeyStrokesKeepTheFocus) {
    view.start();
    view.composerTapped();
    QString typed;
    // Each key is added to the controller's current text, so capitals already made carry over: "h"
    // becomes "H", and "Hello. " plus "w" becomes "Hello. W". Building on the raw string instead
    // would undo them with the next key.
    for (QChar c : QStringLiteral("hello. world")) {
        typed = home->journalText() + c;
        view.composerEdited(typed, int(typed.size()));
    }
    EXPECT_EQ(home->journalText(), "Hello. World");
    EXPECT_TRUE(view.composerFocusable()) << "the home controller's updates do not take the focus away";

    view.sendTapped();
    settle();
    ASSERT_FALSE(home->entries().isEmpty());
    EXPECT_EQ(home->entries().first()->entry, "Hello. World");
    EXPECT_EQ(home->journalText(), "");
}

TEST_F(JournalViewTest, ABlankComposerDictatesAndKeepsThePictureAttached) {
    auto engine = std::make_shared<ScriptedSpeechEngine>();
    home->setSpeechEngine(engine);
    view.start();
    media.apply(MediaResult{QStringLiteral("/tmp/cat.png"), false});
    // Three spaces count as blank, so sending starts dictation instead of submitting. The picture
    // stays for a later send.
    home->setJournalText("   ");
    EXPECT_EQ(view.sendSymbol(), "mic");
    runTask(view._send());
    EXPECT_TRUE(home->isRecording());
    EXPECT_TRUE(home->entries().isEmpty()) << "nothing is sent";
    EXPECT_EQ(media.imagePath(), "/tmp/cat.png");
    EXPECT_EQ(view.sendSymbol(), "stop");
}

TEST_F(JournalViewTest, APicturesUrlNamesItsFileWhateverThePathHolds) {
    // In a URL, # starts a fragment, ? a query and % an escape. Parsing this path as URL text
    // would end the path at "/tmp/odd ", so the name must survive the round trip through
    // toLocalFile.
    media.apply(MediaResult{QStringLiteral("/tmp/odd #1/100% cat?.png"), false});
    EXPECT_EQ(media.imageUrl().toLocalFile(), "/tmp/odd #1/100% cat?.png");
    EXPECT_TRUE(media.imageUrl().fragment().isEmpty() && media.imageUrl().query().isEmpty());
    media.removeImage();
    EXPECT_TRUE(media.imageUrl().isEmpty());
}

TEST(QuestionSuggestionChat, MakesSureAHomeControllerIsThereAndKeepsTheFirstRegistration) {
    // The registry is shared by the whole process. Both controllers are removed first, since one
    // left by another test would hide whether ensureRegistered creates it, and removed again at
    // the end so that none leaks into the next test.
    auto &registry = platform::Registry::instance();
    registry.remove<QuestionSuggestionChatController>();
    registry.remove<HomeController>();
    const auto first = QuestionSuggestionChatController::ensureRegistered();
    const auto home = registry.tryFind<HomeController>();
    ASSERT_TRUE(home) << "a screen that reads the home controller finds one";
    EXPECT_EQ(QuestionSuggestionChatController::ensureRegistered(), first);
    EXPECT_EQ(registry.tryFind<HomeController>(), home) << "the registered home controller stays";
    registry.remove<QuestionSuggestionChatController>();
    registry.remove<HomeController>();
}

TEST_F(JournalViewTest, TheSideMenuFadesItsPagesInAndSwitchesToTheFeedInPlace) {
    platform::Registry registry;
    platform::Navigator navigator(registry);
    navigator.setRoutes({platform::Route{.pattern = "/journal"}, platform::Route{.pattern = "/messages"}});
    // The view is never handed this navigator, so it has to reach it through the global instance.
    platform::Navigator::setInstance(&navigator);
    navigator.push("/journal");

    view.menuSelected("messages");
    drainEvents();
    ASSERT_EQ(navigator.top()->pattern, "/messages");
    EXPECT_EQ(navigator.top()->arguments.toMap().value("transition").toString(), "fade");

    navigator.back();
    // Going back leaves the journal page alone on the stack, so a size of 1 after choosing the
    // feed means nothing was pushed.
    view.menuSelected("feed");
    drainEvents();
    EXPECT_EQ(navigator.pages().size(), 1) << "Feed is a tab of this screen, no page";
    platform::Navigator::setInstance(nullptr);
}
