/*
 * Tests the script card as an object and as a QML item. The object tests follow an edit from
 * typing through the autosave to a write, with a hook that records writes and can hold one open,
 * and then against the embedded database, where the document may also change from outside. The
 * card takes the document's words as long as nothing unsaved is typed. The view tests load a small
 * scrolling page and check that the card shrinks to fit while its field has focus. Saves run one
 * at a time, and a later one writes just what the earlier left unsaved.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/turn/cards/script_card.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "signed_in_cloud.h"

using namespace qh;
using qh::test::runTask;

namespace {

TEST(ScriptCardRules, TitleStatusAndFittedLines) {
    // Outer white space is cut, and a title with nothing else in it becomes "Script".
    EXPECT_EQ(ScriptCard::titleOf("  Launch day  "), "Launch day");
    EXPECT_EQ(ScriptCard::titleOf(" \n "), "Script");

    // The flags have a rank: saving wins over dirty, dirty over savedOnce. The first row sets all
    // three and must still say Saving.
    struct Case {
        bool saving, dirty, savedOnce;
        const char *word, *tone;
    };
    const Case cases[] = {{true, true, true, "Saving…", "waiting"},
                          {false, true, true, "Edited", "waiting"},
                          {false, false, true, "Saved", "done"},
                          {false, false, false, "Draft", "muted"}};
    for (const Case &c : cases) {
        EXPECT_EQ(ScriptCard::statusWordFor(c.saving, c.dirty, c.savedOnce), QString::fromUtf8(c.word));
        EXPECT_EQ(ScriptCard::toneFor(c.saving, c.dirty, c.savedOnce), c.tone) << c.word;
    }

    // A viewport leaving room for 7 lines below the header and buttons shows 7; never under 3 or over 12.
    const double line = 21;
    // The box is 12 * 21 + 16 = 268 high, so the card without its 12 text lines takes 300 - 252 =
    // 48.
    const double card = 300, box = 12 * line + 16;
    const double chrome = card - (box - 16);
    // The viewport is 48 + 12 + 147 + 5 = 212. Less the 60 that is not text, 152 remain; seven
    // lines need 147, and the 5 left over are too few for an eighth.
    EXPECT_EQ(ScriptCard::linesThatFit(card, box, chrome + 12 + 7 * line + 5, line), 7);
    // 100 would leave room for one whole line, so the lower bound of 3 decides.
    EXPECT_EQ(ScriptCard::linesThatFit(card, box, 100, line), 3);
    EXPECT_EQ(ScriptCard::linesThatFit(card, box, 5000, line), 12);
}

class ScriptCardTest : public test::SignedInCloudTest {
protected:
    void SetUp() override { signIn("ada"); }

    // Builds a started card. With realSave the save hook stays unset, so the card's own write to
    // the database is used; otherwise writes land in `saves`.
    std::unique_ptr<ScriptCard> card(const QString &id, const QString &script, bool realSave = false) {
        auto c = std::make_unique<ScriptCard>();
        ScriptCard::Hooks hooks;
        if (!realSave)
            hooks.save = [this](QString scriptId, QString text) -> QCoro::Task<bool> {
                // Noted as "id|text" when the write starts, so a write that fails or is still held
                // counts as well.
                saves << scriptId + "|" + text;
                // Takes its own share of the gate: a test may reset nextGate while this write is
                // waiting, and the slot must live until the wait is over.
                std::shared_ptr<platform::ResultSlot<bool>> gate = nextGate;
                if (gate) {
                    const bool ok = co_await gate->wait();
                    co_return ok;
                }
                co_return saveOk;
            };
        hooks.toast = [this](QString text) { toasts << text; };
        // Hooks, id and texts are in place before start(). The settling afterwards lets the
        // document's words arrive before a test looks at the card.
        c->setHooks(hooks);
        c->setScriptId(id);
        c->setTitle("Launch");
        c->setScript(script);
        c->start();
        settle();
        return c;
    }

    QStringList saves, toasts;
    bool saveOk = true;
    // When set, the next writes wait for its value; when null, they answer with saveOk at once.
    std::shared_ptr<platform::ResultSlot<bool>> nextGate;
};

TEST_F(ScriptCardTest, TypingArmsTheAutosaveAndASaveStoresIt) {
    auto c = card("s1", "Hello there");
    EXPECT_EQ(c->statusWord(), "Draft");
    EXPECT_TRUE(c->editable());

    // The same text again (the caret moved) changes nothing.
    c->setText("Hello there");
    // The autosave is armed by a difference in the text, not by the call to setText.
    EXPECT_FALSE(c->autosavePending());

    c->setText("Hello there, friends");
    EXPECT_TRUE(c->autosavePending());
    EXPECT_EQ(c->statusWord(), "Edited");
    EXPECT_EQ(c->tone(), "waiting");
    // Saving by hand does not wait for the autosave, and it disarms it, so the same text is not
    // written twice.
    EXPECT_TRUE(runTask(c->saveNow()));
    EXPECT_FALSE(c->autosavePending());
    EXPECT_EQ(saves, QStringList{"s1|Hello there, friends"});
    EXPECT_EQ(c->statusWord(), "Saved");
    c->setText("Hello there, friends!");
    EXPECT_EQ(c->statusWord(), "Edited");

    // A cleared field arms nothing and writes nothing, not even when the card goes away.
    c->setText("  ");
    EXPECT_FALSE(c->autosavePending());
    // Returns true with nothing written: having nothing to store is not a failure, so a caller can
    // go on.
    EXPECT_TRUE(runTask(c->saveIfEdited()));
    // Destroying the card could still start a write for an unsaved edit, so the events are settled
    // before the count is checked.
    c.reset();
    settle();
    EXPECT_EQ(saves.size(), 1);
}

TEST_F(ScriptCardTest, AFailedSaveKeepsTheEditAndItsNoticeThroughRecord) {
    auto c = card("s2", "Words");
    saveOk = false;
    c->setText("Better words");
    // The edit stays dirty after the failure, which is what lets the next attempt send it again.
    EXPECT_FALSE(runTask(c->saveNow()));
    EXPECT_EQ(c->statusWord(), "Edited");
    EXPECT_TRUE(c->noticeIsError());
    EXPECT_EQ(c->notice(), "Couldn't save your changes. Check your connection and try again.");

    // Recording saves first, hence the second entry in `saves`. As that fails too, the error stays
    // and the hint to go on at the phone is withheld.
    runTask(c->recordNow());
    EXPECT_EQ(saves.size(), 2);
    EXPECT_EQ(c->notice(), "Couldn't save your changes. Check your connection and try again.");

    saveOk = true;
    // The third attempt stores the words, and the hint now replaces the error.
    runTask(c->recordNow());
    EXPECT_FALSE(c->noticeIsError());
    EXPECT_EQ(c->notice(), "Open this chat in the Quarnhold app on your phone and tap Record it. Your changes are saved.");
    EXPECT_EQ(c->statusWord(), "Saved");
}

TEST_F(ScriptCardTest, ASaveAskedDuringAnotherWaitsAndRunsOnlyForWhatRemains) {
    auto c = card("s3", "One");
    nextGate = std::make_shared<platform::ResultSlot<bool>>();
    // A second handle to the gate, because nextGate is reset further down while the first write
    // still waits on it.
    auto gate = nextGate;
    c->setText("Two");
    bool firstOk = false, secondOk = false, thirdOk = false;
    // The lambda has a name for a reason: a coroutine reaches its captures through the lambda
    // object, so that object must live until the coroutine ends. A temporary would be gone at the
    // first suspension.
    auto first = [&]() -> QCoro::Task<> { firstOk = co_await c->saveNow(); };
    platform::fireAndForget(first(), "first");
    // Lets the first save run up to the gate, so the later calls really meet a save in progress.
    settle();
    EXPECT_EQ(c->statusWord(), "Saving…");

    // Nothing new typed: the second save only waits for the first.
    auto second = [&]() -> QCoro::Task<> { secondOk = co_await c->saveNow(); };
    platform::fireAndForget(second(), "second");
    settle();
    EXPECT_EQ(saves, QStringList{"s3|Two"});

    // Typed during the save: the third runs once the first has stored its text.
    c->setText("Three");
    // From here a new write is not held. The third save still has to wait, because the first one
    // has not finished.
    nextGate.reset();
    auto third = [&]() -> QCoro::Task<> { thirdOk = co_await c->saveNow(); };
    platform::fireAndForget(third(), "third");
    settle();
    EXPECT_EQ(saves.size(), 1);
    // Opens the gate: the first save stores "Two", the second finds nothing left to write, and the
    // third writes "Three". Three calls make two writes.
    gate->setValue(true);
    settle();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
    EXPECT_TRUE(thirdOk);
    EXPECT_EQ(saves, (QStringList{"s3|Two", "s3|Three"}));
    EXPECT_EQ(c->statusWord(), "Saved");
}

TEST_F(ScriptCardTest, TheDocumentRevisesTheFieldOnlyWhenNothingIsTyped) {
    // The document must exist before the card starts, so that its words can replace the ones
    // handed to the card.
    admin.set("users/ada/video_scripts/s4", platform::cloud::CloudMap::fromJson(Json{{"script", "Agent take"}, {"title", "Reel"}}));
    auto c = card("s4", "Event take", true);
    EXPECT_EQ(c->text(), "Agent take");
    EXPECT_EQ(c->headerTitle(), "Reel");

    c->setText("My take");
    // Stands for a change from outside while the user has unsaved words; taking it over would lose
    // them.
    admin.merge("users/ada/video_scripts/s4", platform::cloud::CloudMap::fromJson(Json{{"script", "Agent revised"}}));
    settle();
    EXPECT_EQ(c->text(), "My take");
    EXPECT_TRUE(c->dirty());

    // The real write: the document holds the words, by the desktop.
    {
        // Stamped from the app's clock, to the millisecond.
        platform::ScopedManualClock clock(platform::Timestamp::fromMillis(1'780'000'000'123));
        // The manual clock covers this write alone, so the time stamp is known to the millisecond:
        // 1780000000123 ms after 1970 is the moment checked below.
        EXPECT_TRUE(runTask(c->saveNow()));
    }
    settle();
    const std::optional<platform::cloud::CloudMap> stored = admin.read("users/ada/video_scripts/s4");
    ASSERT_TRUE(stored);
    const Json doc = platform::cloud::toJson(*stored, platform::cloud::CloudJsonForm{.plain = true});
    EXPECT_EQ(json::text(doc, "script"), "My take");
    EXPECT_EQ(json::text(doc, "updatedBy"), "desktop");
    EXPECT_EQ(json::text(doc, "updatedAt"), "2026-05-28T20:26:40.123Z");

    // After the save nothing is unsaved any more, so the card follows the document again.
    admin.merge("users/ada/video_scripts/s4", platform::cloud::CloudMap::fromJson(Json{{"script", "Agent again"}}));
    settle();
    EXPECT_EQ(c->text(), "Agent again");
}

TEST_F(ScriptCardTest, NoScriptIdOrNoDocumentNeverStores) {
    auto readOnly = card("", "Say this", true);
    EXPECT_FALSE(readOnly->editable());
    // Without an id there is no document to write to, so the typed text is ignored and neither
    // dirty nor the autosave is set.
    readOnly->setText("Say that");
    EXPECT_FALSE(readOnly->dirty());
    EXPECT_FALSE(readOnly->autosavePending());
    // A read-only card has nothing to save, so recording goes straight to its notice and shows no
    // error.
    runTask(readOnly->recordNow());
    EXPECT_FALSE(readOnly->noticeIsError());
    EXPECT_FALSE(readOnly->notice().isEmpty());

    // The card only updates: a script document that does not exist is not created.
    EXPECT_FALSE(runTask(ScriptCard::saveToRecord("missing", "Text")));
    EXPECT_FALSE(admin.read("users/ada/video_scripts/missing"));
    signOut();
    EXPECT_FALSE(runTask(ScriptCard::saveToRecord("s5", "Text")));
}

} // namespace

#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include "platform/prefs/key_value_store.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "services/theme/app_theme_service.h"

namespace {

using namespace qh::test;

// A short chat column: the live card at the top of a scrolling view, an earlier stub below.
const char *kScriptFixture = R"(
import QtQuick
import Quarnhold
Item {
    width: 420
    height: 260
    Flickable {
        id: view
        anchors.fill: parent
        contentHeight: column.height
        Column {
            id: column
            width: view.width
            ScriptCard {
                objectName: "card"
                width: parent.width
                scriptId: ""
                script: Array(30).fill("A line of the words to say.").join("\n")
                title: "  "
            }
            ScriptCardStub { objectName: "stub"; width: parent.width; title: " Reel " }
        }
    }
}
)";

// Puts a theme service of its own into the registry for the QML to find, and writes the page to a
// temporary folder. The destructor takes the service out again, so that later tests do not meet
// it.
class ScriptCardView : public ::testing::Test {
protected:
    ScriptCardView() {
        platform::Registry::instance().remove<AppThemeService>({}, true);
        platform::Registry::instance().put(theme);
        drainEvents();
        QFile f(dir.filePath("Fixture.qml"));
        f.open(QIODevice::WriteOnly);
        f.write(kScriptFixture);
    }
    ~ScriptCardView() override {
        platform::Registry::instance().remove<AppThemeService>({}, true);
        drainEvents();
    }
    QTemporaryDir dir;
    // Kept in memory, so no settings remain after the test. It is declared before the theme
    // because members are built in this order and the theme needs it.
    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    std::shared_ptr<AppThemeService> theme = std::make_shared<AppThemeService>(box);
};

TEST_F(ScriptCardView, ReadOnlyWithoutAnIdAndFittedToTheViewWhileFocused) {
    QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load(dir.filePath("Fixture.qml")));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.waitForFrames(2);
    auto *card = h.find<QQuickItem>("card");
    auto *field = h.find<QQuickItem>("script_card_text");
    ASSERT_TRUE(card && field);
    EXPECT_TRUE(field->property("readOnly").toBool());
    // The empty scriptId makes the field read-only and hides Save, while Copy stays because
    // reading is still possible.
    EXPECT_FALSE(h.find<QQuickItem>("script_card_save")->isVisible());
    EXPECT_EQ(h.find<QQuickItem>("script_card_title")->property("text").toString(), "Script");
    EXPECT_EQ(h.find<QQuickItem>("script_card_status")->property("label").toString(), "Draft");
    EXPECT_TRUE(h.find<QQuickItem>("script_card_copy")->isVisible());
    EXPECT_EQ(card->property("fitLines").toInt(), 12);

    // A 260 px view leaves room for only a few lines: the field shrinks while focused, not under 3.
    field->forceActiveFocus();
    // The new height takes some frames to arrive. The loop ends as soon as the number changes, or
    // after ten rounds, when the checks below report the failure.
    for (int i = 0; i < 10 && card->property("fitLines").toInt() == 12; ++i) h.waitForFrames(2);
    const int fitted = card->property("fitLines").toInt();
    EXPECT_GE(fitted, 3);
    EXPECT_LT(fitted, 12);
    EXPECT_LE(card->height(), 260 + 21) << "the fitted card about fits the view";

    // Moving the focus away lifts the limit, and the field goes back to its 12 lines.
    root->forceActiveFocus();
    h.waitForFrames(2);
    EXPECT_EQ(card->property("fitLines").toInt(), 12);

    auto *stub = h.find<QQuickItem>("stub");
    ASSERT_TRUE(stub);
    bool lineFound = false;
    // Looks at the stub's direct children. An item without a text property gives an empty string,
    // so it cannot match by accident.
    for (QQuickItem *child : stub->childItems())
        lineFound |= child->property("text").toString() == QString::fromUtf8("Reel · updated below");
    EXPECT_TRUE(lineFound);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace
