/*
 * Takes the preference questionnaire from storage to screen: which stored answers a controller
 * takes up, when an answer reaches the device copy, the user document and the day's activity
 * records, and how the QML screen shows and leaves the questions. Answers travel as a JSON list,
 * held under a per-person device key and in the prefs field of users/u1, and are matched to the
 * current questions by their text. The controller must be loaded before a test acts on it. Cloud
 * writes and activity records can finish after the call that starts them, so the tests poll for
 * them.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "features/preferences/preferences_controller.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "gallery.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "services/storage/store_fixture.h"
#include "services/activity/user_activity_service.h"

using namespace qh;
using namespace qh::test;
using platform::Timestamp;

namespace {

class Preferences : public StoreTest {
protected:
    // Time moves when a test advances it, so the gap between two answers is the one the test
    // chose.
    platform::ScopedManualClock clock{Timestamp::fromMicros(1'714'599'007'000'000)};

    // The user document starts with an empty list, which lets a test tell "nothing saved" (an
    // empty array) from "no user document" (a null Json from cloudPrefs()).
    Preferences() { admin.set("users/u1", CloudMap{{"prefs", CloudValue(CloudArray())}}); }

    // A stored list holding one answer per given question text.
    static Json stored(std::initializer_list<std::pair<const char *, const char *>> answers) {
        Json list = Json::array();
        // The description "old" and the empty options differ from what the controller offers, so a
        // test notices if stored wording is shown in place of the current one.
        for (const auto &[q, a] : answers) list.push_back({{"question", q}, {"description", "old"}, {"options", Json::array()}, {"selectedAnswer", a}});
        return list;
    }
    QStringList answers(const PreferencesController &c) {
        // Keeps the controller's question order, so entry 4 is the answer on page 4. An unanswered
        // question gives an empty text and still takes its place.
        QStringList out;
        for (const auto &q : c.questions()) out << q.selectedAnswer;
        return out;
    }
    Json cloudPrefs() {
        // Reads the document anew on every call, which makes it usable inside waitUntil. The list
        // may still be empty while a write is under way, so waits test the size before they look
        // at an entry.
        const auto user = admin.read("users/u1");
        return user && user->find(QStringLiteral("prefs")) ? user->find(QStringLiteral("prefs"))->toJson() : Json();
    }
    // The "preference_answered" records of the day, as question → answer lines.
    QStringList recorded() {
        // A day without a document or without activities gives an empty list, the same as a day
        // without answers. Other actions are skipped, and a record lacking its question or answer
        // still gives a line, with an empty text in that place.
        QStringList out;
        const auto usage = admin.read("users/u1/usage/" + UserActivityService::dayKey());
        if (!usage || !usage->find(QStringLiteral("activities"))) return out;
        for (const Json &a : usage->find(QStringLiteral("activities"))->toJson())
            if (a.value("action", "") == "preference_answered")
                out << QString::fromStdString(a.value("question", "") + " = " + a.value("answer", ""));
        return out;
    }
    void load(PreferencesController &c) {
        // The load runs to its end first; draining afterwards delivers what it left in the event
        // queue, so a test sees the settled state.
        run(c.loadPreferences());
        drainEvents();
    }
};

// Must match the controller's wording exactly, since a stored answer with another question text is
// dropped. Talk is the question on page 4 and Change the one on page 3.
const char *Talk = "How do you want me to talk to you?";
const char *Change = "What do you want to be different six months from now?";

} // namespace

TEST_F(Preferences, LoadsThisPersonsAnswersOnly) {
    // Another account's answers on this computer, and the old key every account shared.
    prefs().setString("userPreferences_u2", QString::fromStdString(stored({{Talk, "Push me"}}).dump()));
    prefs().setString("userPreferences", QString::fromStdString(stored({{Talk, "Warm and gentle"}}).dump()));
    // Three entries go in and one comes out: the retired question and the empty question text
    // match nothing, so just page 4 is filled. Neither device key set above may supply its answer,
    // "Push me" or "Warm and gentle".
    admin.set("users/u1", CloudMap{{"prefs", CloudValue::fromJson(stored({{Talk, "Mostly just listen"}, {"A retired question", "x"}, {"", "y"}}))}});

    PreferencesController c;
    // Loading is already true after construction, before loadPreferences() has been called, so a
    // screen can show its waiting state from the first frame.
    EXPECT_TRUE(c.loading());
    load(c);
    EXPECT_FALSE(c.loading());
    EXPECT_EQ(answers(c), (QStringList{"", "", "", "", "Mostly just listen"}));
    EXPECT_EQ(c.questions()[4].description, "You can change this any time in Settings.") << "stored descriptions are not used";
    // The option index belongs to the current page, so the page is set before it is read: the
    // stored answer is the fourth option, index 3, while the unanswered page 0 gives -1.
    c.setCurrentPage(4);
    EXPECT_EQ(c.selectedOptionIndex(), 3);
    c.setCurrentPage(0);
    EXPECT_EQ(c.selectedOptionIndex(), -1);

    // With a device copy of this person's answers the user document is not read.
    prefs().setString(PreferencesController::storeKey("u1"), QString::fromStdString(stored({{Talk, "Straight and direct"}}).dump()));
    // A second controller is needed because the first has already taken its answers. The device
    // now says "Straight and direct" and the user document still says "Mostly just listen", so the
    // result shows which source was used.
    PreferencesController again;
    load(again);
    EXPECT_EQ(answers(again)[4], "Straight and direct");

    // Question texts that are no longer asked bring no answers.
    prefs().setString(PreferencesController::storeKey("u1"), QString::fromStdString(stored({{"Who are you?", "Male"}}).dump()));
    PreferencesController reworded;
    load(reworded);
    EXPECT_EQ(answers(reworded), (QStringList{"", "", "", "", ""}));

    // Without a signed-in person there is neither a device key nor a user document to read, and
    // the copy left under u1's key must not show through.
    auth.signOut();
    PreferencesController nobody;
    load(nobody);
    EXPECT_FALSE(nobody.loading()) << "a failed load still shows the questions";
    EXPECT_EQ(answers(nobody), (QStringList{"", "", "", "", ""}));
}

TEST_F(Preferences, AnOptionIsSavedAtOnceAndReplacesTheEarlierOne) {
    PreferencesController c;
    load(c);
    c.setCurrentPage(4);
    c.selectOption("Push me");
    // Keeps the two taps from sharing a time, as the second record is expected at position 1
    // below.
    clock->advance(std::chrono::seconds(1));
    c.selectOption("Warm and gentle");
    EXPECT_EQ(c.selectedOptionIndex(), 1);
    // One tap stores the whole questionnaire, hence five entries. The wait looks for the second
    // answer by name, since the list may first arrive with "Push me" in it.
    ASSERT_TRUE(waitUntil([&] { return cloudPrefs().size() == 5 && cloudPrefs()[4]["selectedAnswer"] == "Warm and gentle"; }));
    EXPECT_EQ(cloudPrefs()[4]["question"], Talk);
    EXPECT_EQ(cloudPrefs()[4]["options"].size(), 4u);
    EXPECT_EQ(cloudPrefs()[0]["selectedAnswer"], "");
    // Both stores must hold the same list: the next load prefers the device copy, so a difference
    // would bring back other answers than the cloud has.
    const Json device = Json::parse(prefs().getString(PreferencesController::storeKey("u1"))->toStdString());
    EXPECT_EQ(device, cloudPrefs());
    EXPECT_FALSE(prefs().containsKey("userPreferences"));
    // Replacing an answer does not replace its record: two taps leave two lines.
    ASSERT_TRUE(waitUntil([&] { return recorded().size() == 2; }));
    EXPECT_EQ(recorded()[1], QString(Talk) + " = Warm and gentle");
}

// "Pick everything that is true": the several-answers questions keep every tapped option, and
// "Add your own if it is not here" has its field, whose entries follow the options.
TEST_F(Preferences, SeveralAnswersAndOwnAnswers) {
    PreferencesController c;
    load(c);
    c.setCurrentPage(1);
    c.selectOption("Money");
    c.selectOption("Family");
    // Several answers are kept as one text, joined by a comma and a space in the order of the
    // taps.
    EXPECT_EQ(c.questions()[1].selectedAnswer, "Money, Family");
    c.selectOption("Money");
    EXPECT_EQ(c.questions()[1].selectedAnswer, "Family") << "a second tap takes it away";

    c.setCurrentPage(2);
    c.selectOption("Sports");
    // The typed text is split at its commas, each piece is trimmed and empty pieces are dropped,
    // so "Chess, , Hiking " gives two entries, placed after the tapped "Sports".
    c.setOwnAnswers(2, "Chess, , Hiking ");
    EXPECT_EQ(c.questions()[2].selectedAnswer, "Sports, Chess, Hiking");
    // Own answers are the entries that are not among the question's options: "Sports" is offered
    // and left out, the other two remain.
    EXPECT_EQ(c.ownAnswersOf(2), "Chess, Hiking");
    c.selectOption("Movies");
    EXPECT_EQ(c.questions()[2].selectedAnswer, "Sports, Chess, Hiking, Movies");
    // The options keep their order and the earlier typed entries go: "Sports, Chess, Hiking,
    // Movies" loses Chess and Hiking, then gains Chess at the end. Typing alone does not save, so
    // the cloud is still expected to hold the four entries below.
    c.setOwnAnswers(2, "Chess");
    EXPECT_EQ(c.questions()[2].selectedAnswer, "Sports, Movies, Chess") << "typed entries replace the earlier typed ones";
    c.setOwnAnswers(1, "Not offered");
    EXPECT_EQ(c.questions()[1].selectedAnswer, "Family") << "a question without own answers takes none";
    EXPECT_EQ(c.answerEntries()[2].toStringList(), (QStringList{"Sports", "Movies", "Chess"}));
    // The last tap stored the own answers typed before it.
    EXPECT_TRUE(waitUntil([&] { return cloudPrefs().size() == 5 && cloudPrefs()[2]["selectedAnswer"] == "Sports, Chess, Hiking, Movies"; }));
}

// The onboarding's answers fill the questionnaire, but never over answers the person already has.
TEST_F(Preferences, OnboardingAnswersSeedTheQuestionnaireOnlyOnce) {
    // Covers three cases at once: a ready answer with two entries, an answer with blanks around it
    // that must be trimmed, and a question that is not in the questionnaire and must be ignored.
    const QVariantMap given{{"What is taking up the most room in your head right now?", "Money, Family"},
                              {Change, "  Ship the thing  "},
                              {"A retired question", "x"}};
    EXPECT_TRUE(run(PreferencesController::seedFromOnboarding(given)));
    ASSERT_EQ(cloudPrefs().size(), 5u);
    EXPECT_EQ(cloudPrefs()[1]["selectedAnswer"], "Money, Family");
    EXPECT_EQ(cloudPrefs()[3]["selectedAnswer"], "Ship the thing");
    PreferencesController c;
    load(c);
    EXPECT_EQ(answers(c), (QStringList{"", "Money, Family", "", "Ship the thing", ""}));
    EXPECT_EQ(c.answerEntries()[1].toStringList(), (QStringList{"Money", "Family"}));

    // The question about talking has no answer yet, but the seed is refused as a whole once the
    // person has other answers; it does not fill the gaps.
    EXPECT_FALSE(run(PreferencesController::seedFromOnboarding({{Talk, "Push me"}}))) << "answers already stored";
    EXPECT_EQ(cloudPrefs()[4]["selectedAnswer"], "");

    // The device copy gone but the user document holding answers: still nothing is overwritten.
    prefs().remove(PreferencesController::storeKey("u1"));
    EXPECT_FALSE(run(PreferencesController::seedFromOnboarding({{Talk, "Push me"}})));
    EXPECT_EQ(cloudPrefs()[1]["selectedAnswer"], "Money, Family");
}

TEST_F(Preferences, TypedAnswersAreRecordedOnceSettledAndSavedOnlyOnSave) {
    PreferencesController c;
    load(c);
    c.setCurrentPage(3);
    // Each call stands for the field's text after one more keystroke, so a record per change would
    // show up as four lines.
    for (const char *text : {"M", "Mo", "Mor", "More calm"}) c.setAnswerText(3, text);
    drainEvents();
    EXPECT_TRUE(recorded().isEmpty()) << "no record per keystroke";
    EXPECT_EQ(cloudPrefs(), Json::array()) << "typing saves nothing";

    // Leaving the page is what settles a typed answer, and the record then carries its last text.
    c.setCurrentPage(4);
    ASSERT_TRUE(waitUntil([&] { return recorded().size() == 1; }));
    EXPECT_EQ(recorded()[0], QString(Change) + " = More calm");
    // Going back and leaving again settles the same text a second time, which must add no record.
    c.setCurrentPage(3);
    c.setCurrentPage(4);
    drainEvents();
    EXPECT_EQ(recorded().size(), 1) << "an unchanged answer is not recorded again";

    QList<bool> saved;
    QObject::connect(&c, &PreferencesController::saved, [&](bool ok) { saved << ok; });
    c.save();
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }));
    EXPECT_TRUE(saved[0]);
    EXPECT_EQ(cloudPrefs()[3]["selectedAnswer"], "More calm");
    const auto &shown = platform::Navigator::instance().snackbar().current();
    EXPECT_EQ(shown.title, "Preferences Saved");
    EXPECT_EQ(shown.text, "Your preferences have been updated successfully");
    // The navigator is shared by the whole process, so a message left showing could be the current
    // one in a later test.
    platform::Navigator::instance().snackbar().dismiss();
}

TEST_F(Preferences, SavesThatStoreNothing) {
    PreferencesController c;
    load(c);
    // Blanks do not count as an answer, so the questionnaire is still empty when save() checks it.
    c.setAnswerText(3, "   ");
    QList<bool> saved;
    QObject::connect(&c, &PreferencesController::saved, [&](bool ok) { saved << ok; });
    c.save();
    ASSERT_TRUE(waitUntil([&] { return !saved.isEmpty(); }));
    EXPECT_FALSE(saved[0]) << "no answer at all";
    EXPECT_EQ(platform::Navigator::instance().snackbar().current().title, "Incomplete");
    EXPECT_EQ(platform::Navigator::instance().snackbar().current().text, "Please answer all questions before saving");
    platform::Navigator::instance().snackbar().dismiss();
    EXPECT_FALSE(prefs().containsKey(PreferencesController::storeKey("u1")));
    EXPECT_EQ(cloudPrefs(), Json::array());

    // No user document: the update fails, and the device copy stays.
    admin.remove("users/u1");
    c.setAnswerText(3, "Sleep more");
    // The result tells whether the user document was updated. It is false here even though the
    // device copy has been written, so a caller must not read false as "nothing stored".
    EXPECT_FALSE(run(c.savePreferences()));
    EXPECT_TRUE(prefs().containsKey(PreferencesController::storeKey("u1")));
    // The failed update must not create the document either, as that would bring back a removed
    // user.
    EXPECT_FALSE(admin.read("users/u1"));
}

TEST_F(Preferences, TheQuestionnaireInLightAndDark) {
    prefs().setString(PreferencesController::storeKey("u1"),
                      QString::fromStdString(stored({{"Which option represents you best?", "Prefer not to say"}}).dump()));
    // Prepares the screen before it is pictured. A failed ASSERT in here ends just this lambda,
    // not the test around it.
    const auto phone = [](QmlHarness &h) {
        h.window()->resize(420, 860);
        qobject_cast<QQuickItem *>(h.root())->setSize(QSizeF(420, 860));
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("preferencesPager") && h.find<QQuickItem>("preferencesPager")->isVisible(); }));
        h.waitForFrames(3);
        EXPECT_EQ(h.find<QQuickItem>("preferencesCounter")->property("text").toString(), "1/5");
        EXPECT_EQ(h.find<QQuickItem>("preferencesNext")->property("label").toString(), "Next");
        // The names count from zero, first the question and then the option: 0_3 is the fourth
        // option of the first question, chosen because of the answer stored above.
        EXPECT_TRUE(h.find<QQuickItem>("preferenceOption_0_3")->property("chosen").toBool());
        // Step 3 takes answers of the person's own beside its options.
        h.find<QQuickItem>("preferencesPager")->setProperty("currentIndex", 2);
        ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("preferenceOwnAnswerField_2") != nullptr; }));
        // Shown once the pager has moved onto it (a step out of view is not shown).
        EXPECT_TRUE(waitUntil([&] { return h.find<QQuickItem>("preferenceOwnAnswerField_2")->isVisible(); }));
        h.find<QQuickItem>("preferencesPager")->setProperty("currentIndex", 0);
        h.waitForFrames(2);
    };
    renderGalleryBoth("features/preferences/Preferencesscreen.qml", "preferences-questionnaire", {}, phone);
}

// Step 3's own answer by the keyboard: the box is named by its hint, Tab and Shift+Tab leave it
// (no tab typed into the answer), and Escape in it closes the questionnaire.
TEST_F(Preferences, TheOwnAnswerBoxLetsTheKeyboardOutAndEscapeCloses) {
    // The screen as the settings page holds it, counting its requests to close.
    const QString held = QDir::home().filePath(QStringLiteral("HeldQuestionnaire.qml"));
    {
        // The inner block closes the file at its end, so the text is on disk before the harness
        // loads it.
        QFile file(held);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\nimport Quarnhold\n"
                   "Preferencesscreen { width: 420; height: 860; property int closes: 0; onCloseRequested: closes += 1 }\n");
    }
    test::QmlHarness h;
    QObject *screen = h.load(held);
    ASSERT_TRUE(screen) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return h.find<QQuickItem>("preferencesPager") && h.find<QQuickItem>("preferencesPager")->isVisible(); }));
    h.find<QQuickItem>("preferencesPager")->setProperty("currentIndex", 2);
    QQuickItem *box = nullptr;
    // The focus belongs to the text area inside the field, not to the field itself, so the inner
    // item is looked up and kept for the key events below.
    ASSERT_TRUE(waitUntil([&] {
        auto *field = h.find<QQuickItem>("preferenceOwnAnswerField_2");
        box = field ? field->findChild<QQuickItem *>("customTextArea") : nullptr;
        return box && box->isVisible();
    }));
    h.waitForFrames(2);
    QQuickWindow *window = h.window();
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(box);
    EXPECT_EQ(node ? node->text(QAccessible::Name) : QStringLiteral("(no node)"), QStringLiteral("Something else\u2026"));
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        // Taken anew for each key, because the key before it is expected to have moved the focus
        // away.
        box->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(box->hasActiveFocus());
        // As a keyboard sends it: the key with its character.
        const Qt::KeyboardModifiers shift = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // Without the character there would be nothing to insert, and the check for a tab in
            // the answer would pass even for a box that keeps the key.
            QKeyEvent event(type, key, shift, QStringLiteral("\t"));
            QCoreApplication::sendEvent(window, &event);
        }
        EXPECT_NE(window->activeFocusItem(), box) << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab") << " stays in the box";
        EXPECT_FALSE(box->property("text").toString().contains(u'\t')) << "a tab was typed into the answer";
    }
    box->forceActiveFocus(Qt::TabFocusReason);
    test::keyClick(window, Qt::Key_Escape);
    // Exactly one request: the press and the release of Escape must not both ask to close.
    EXPECT_EQ(screen->property("closes").toInt(), 1) << "Escape in the box left the questionnaire open";
}
