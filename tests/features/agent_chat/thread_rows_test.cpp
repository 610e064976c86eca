/*
 * Tests the chat thread from the message list to the drawn rows. ThreadRowsModel turns
 * ChatRowMessages, together with the state of the current turn, into rows, and the first tests
 * read those rows or call its static helpers directly. The view tests load ThreadMessageList.qml
 * over such a model, find items by object name, click them and change properties on the root.
 * Several tests follow a failed turn, whose failure must be told once, on a card, and not again as
 * the reply's text. The msg and file helpers build the input for both kinds of test.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "features/agent_chat/controller/turn_rules.h"
#include "features/agent_chat/thread/thread_rows_model.h"
#include "features/agent_chat/turn/cards/moment_actions.h"
#include "features/agent_chat/turn/steps/stream_follow.h"
#include "platform/time/clock.h"
#include "services/agent/runs/turn_stopped.h"
#include "services/ai/events/chunk_event.h"
#include "services/ai/events/error_event.h"
#include "services/ai/events/full_response_event.h"
#include "services/ai/events/thinking_step_event.h"
#include "services/chat/failed_reply.h"
#include "pointer_input.h"
#include "qml_harness.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

// Leaves timestamp, metadata and stop reason at their defaults; a test that needs one sets it on
// the result.
ChatRowMessage msg(const QString &id, const QString &role, const QString &content, const QString &author = {},
                   QVariantList attachments = {}) {
    ChatRowMessage m;
    m.id = id;
    m.role = role;
    m.content = content;
    m.author = author;
    m.attachments = std::move(attachments);
    return m;
}
QVariantMap file(const char *type, const char *url, const char *thumb = "") {
    return {{"type", type}, {"url", url}, {"thumbnail_url", thumb}};
}

TEST(ThreadRows, DecidesTheRowKindAndThePersonsBubble) {
    // The role alone does not decide the row. An author that starts with "system:" turns a user
    // message into a brief or a system row, even with a space in front of it, and the row's id
    // takes a matching prefix, as in brief_b and system_s.
    const QList<ChatRowMessage> thread{
        msg("b", "user", "Do the thing", "system:run_brief"),
        msg("s", "user", "hidden", " system:loop"),
        msg("p1", "user", "You asked me: why?\nMy answer: because"),
        msg("a1", "assistant", "Sure"),
        msg("p2", "user", "", {}, {file("image", "https://f.example/a.png"), file("video", "https://f.example/v.mp4")}),
        msg("p3", "user", "", {}, {file("image", "")}),
        msg("x", "user", "done", "system:notice"),
    };
    ThreadRowsModel model;
    model.setMessages(thread, false);
    const auto &rows = model.rowList();
    // The rows are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(rows.count(), 7);
    EXPECT_EQ(rows.at(0).id, "brief_b");
    EXPECT_EQ(rows.at(0).kind, "brief");
    EXPECT_EQ(rows.at(1).id, "system_s");
    // Of a question stored with its answer, just the part after "My answer:" is shown.
    EXPECT_EQ(rows.at(2).shownText, "because");
    EXPECT_FALSE(rows.at(2).showActions);  // a later message of the person exists
    // The two gaps checked here go along with the actions: 24 on this row, which has none, and 4
    // on p3, which shows them.
    EXPECT_EQ(rows.at(2).bottomGap, 24);
    EXPECT_EQ(rows.at(3).kind, "agent");
    EXPECT_FALSE(rows.at(4).showBubble);  // attachments only
    EXPECT_EQ(rows.at(4).tiles.size(), 2);
    // The image of p3 has an empty url and makes no tile. With no text either, the row would be
    // blank if the bubble were left out as it is for p2.
    EXPECT_TRUE(rows.at(5).showBubble);  // neither text nor a shown attachment
    // The message x comes later and has the user role, but its author is a system one, so it does
    // not take the actions away from p3.
    EXPECT_TRUE(rows.at(5).showActions);  // the latest of the person's own messages
    EXPECT_EQ(rows.at(5).bottomGap, 4);
    EXPECT_EQ(rows.at(6).kind, "system");
}

TEST(ThreadRows, ATurnStartsAtThePersonsMessageBeforeIt) {
    QList<ChatRowMessage> thread{msg("p1", "user", "a"), msg("a1", "assistant", "b"), msg("a2", "assistant", "c")};
    thread[0].timestamp = platform::Timestamp::fromMillis(1000);
    // The search goes back from a2 at index 2, past a1, to p1 and takes its time. At index 0
    // nothing lies before, and p1's own time is not used in its place.
    EXPECT_EQ(ThreadRowsModel::turnStartFor(thread, 2), platform::Timestamp::fromMillis(1000));
    EXPECT_EQ(ThreadRowsModel::turnStartFor(thread, 0), std::nullopt);
}

TEST(ThreadRows, SentAttachmentTilesBySizeAndKind) {
    const QVariantList one = ThreadRowsModel::sentAttachmentTiles({file("image", "https://f.example/a.png")});
    ASSERT_EQ(one.size(), 1);
    // A tile that stands alone is 264 wide; in the group below the width drops to 168.
    EXPECT_EQ(one[0].toMap()["width"].toInt(), 264);
    EXPECT_EQ(one[0].toMap()["kind"].toString(), "image");

    // Six attachments give five tiles, since the image with an empty url is left out. Case does
    // not matter in the type: "VIDEO" and "Video" are both treated as video.
    const QVariantList many = ThreadRowsModel::sentAttachmentTiles(
        {file("VIDEO", "https://f.example/v.mp4", "https://f.example/v.jpg"), file("Video", "https://f.example/w.mp4", "/home/me/w.jpg"),
         file("image", "file:///etc/x.png"), file("audio", "https://f.example/s.mp3"), file("doc", "https://f.example/d.pdf"),
         file("image", "")});
    ASSERT_EQ(many.size(), 5);
    auto field = [&many](int i, const char *key) { return many[i].toMap()[key].toString(); };
    EXPECT_EQ(many[0].toMap()["width"].toInt(), 168);
    EXPECT_EQ(field(0, "kind"), "poster");
    EXPECT_EQ(field(0, "key"), "sent_video_poster_https://f.example/v.mp4");
    EXPECT_EQ(field(1, "kind"), "label");  // a poster on this computer is never loaded
    EXPECT_EQ(field(1, "label"), "VIDEO");
    EXPECT_EQ(field(1, "icon"), "film");
    // An image with a file address still gets a tile, but one marked as unsupported, instead of
    // being dropped like the one without a url.
    EXPECT_EQ(field(2, "kind"), "unsupportedImage");
    EXPECT_EQ(field(3, "icon"), "music");
    EXPECT_EQ(field(4, "icon"), "clip");
}

// A failed turn's reply is the failure's sentence, which the card after the thread shows too:
// only a last reply that says nothing else is left undrawn.
TEST(ThreadRows, ALastReplyThatOnlyRepeatsTheShownFailureDrawsNothing) {
    const QString failure = QStringLiteral("The server is temporarily unavailable. Please try again in a few minutes.");
    auto fullResponse = [](const QString &text) {
        auto e = std::make_shared<FullResponseEvent>();
        e->text = text;
        return AnswerEngineEventPtr(e);
    };
    // A step is something the turn did, so a reply that has one says more than the failure and
    // must stay drawn.
    auto step = [] {
        auto e = std::make_shared<ThinkingStepEvent>();
        e->step.tool = QStringLiteral("read");
        e->step.summary = QStringLiteral("Read · notes.md");
        return AnswerEngineEventPtr(e);
    };
    const AnswerEngineEventPtr error = std::make_shared<ErrorEvent>(failure, true);
    // The field hidden is the expected answer, and the others are the conditions it depends on.
    // The first case meets them all; the cases that expect false each change a single one.
    struct Case {
        const char *name;
        QString content;
        QList<AnswerEngineEventPtr> events;
        std::optional<QString> shown;
        bool busy;
        bool lastIsAgent;
        bool attachment;
        bool hidden;
    };
    // Whitespace around the failure does not count: the second case has a space before it and a
    // line break after it and is still hidden. Its error and final response events only repeat the
    // same sentence, so they do not save the reply either.
    const Case cases[] = {
        {"the failure alone", failure, {}, failure, false, true, false, true},
        {"with its stored error and final response", " " + failure + "\n", {error, fullResponse(failure)}, failure, false, true, false, true},
        {"no card shown", failure, {}, std::nullopt, false, true, false, false},
        {"a turn running", failure, {}, failure, true, true, false, false},
        {"another text", QStringLiteral("Here is the plan."), {}, failure, false, true, false, false},
        {"a step before the failure", failure, {step(), error}, failure, false, true, false, false},
        {"an attachment", failure, {}, failure, false, true, true, false},
        {"not the last message", failure, {}, failure, false, false, false, false},
    };
    for (const Case &c : cases) {
        QList<ChatRowMessage> thread{msg("p1", "user", "hi"),
                                     msg("a1", "assistant", c.content, {},
                                         c.attachment ? QVariantList{file("image", "https://f.example/a.png")} : QVariantList{})};
        // Added behind the reply, so index 1 is still the message under test and merely stops
        // being the last.
        if (!c.lastIsAgent) thread << msg("p2", "user", "again");
        ThreadTurnState turn;
        turn.failureShownBelow = c.shown;
        turn.isLoading = c.busy;
        EXPECT_EQ(ThreadRowsModel::onlyRepeatsShownFailure(thread, 1, turn, c.events), c.hidden) << c.name;
    }

    // Through the rows: the agent row is empty while the card shows, and drawn once it is gone.
    const QList<ChatRowMessage> thread{msg("p1", "user", "hi"), msg("a1", "assistant", failure)};
    ThreadRowsModel model;
    ThreadTurnState turn;
    turn.failureShownBelow = failure;
    // The messages are the same in both calls and just the turn state differs, so bodyEmpty has to
    // be worked out anew and not kept from the earlier row.
    model.setMessages(thread, false, turn);
    EXPECT_TRUE(model.rowList().at(1).bodyEmpty);
    model.setMessages(thread, false, ThreadTurnState{});
    EXPECT_FALSE(model.rowList().at(1).bodyEmpty);
}

// Once the live card is gone (the next message, a restart), a failed turn still shows its card
// as the live one told it (the sentence, the endpoint's words under it), and a reply cut short by
// the failure does not read as a finished answer.
TEST(ThreadRows, AFailedTurnKeepsItsCardAfterTheNextMessage) {
    // The reason is the raw text that the error event carries, and the sentence is what the person
    // reads. The cases store the reply as one or the other, and both must lead to the same card.
    const QString reason = QStringLiteral("The model endpoint at h refused the request (HTTP 401). Check the API key.");
    const QString sentence = turn_rules::humanizeAgentError(reason);
    auto chunk = [](const QString &text) {
        auto e = std::make_shared<ChunkEvent>();
        e->text = text;
        return AnswerEngineEventPtr(e);
    };
    const AnswerEngineEventPtr error = std::make_shared<ErrorEvent>(reason, false);
    // A stop by the person is stored as an error event too. This word tells it apart from a
    // failure, and it must give no card.
    const AnswerEngineEventPtr stopped = std::make_shared<ErrorEvent>(TurnStopped::word(), false);
    // The fields card and text are the expected split of content: the sentence for the card, or
    // nullopt for no card, and what is left of the reply once the failure is taken out. In "a
    // reply cut short" the two line breaks before the reason must go as well, which leaves "Here
    // is the first half".
    struct Case {
        const char *name;
        QString content;
        QList<AnswerEngineEventPtr> events;
        std::optional<QString> card;
        QString text;
    };
    const Case cases[] = {
        {"the failure alone", reason, {chunk(reason), error}, sentence, QString()},
        {"a reply cut short", "Here is the first half\n\n" + reason, {chunk("Here is the first half"), chunk(reason), error}, sentence,
         QStringLiteral("Here is the first half")},
        // Nothing said: the reply was stored as the sentence the person was shown.
        {"stored as its sentence", sentence, {error}, sentence, QString()},
        // As a stored reply's blocks read back: the error, then the sentence as its text.
        {"stored as its sentence after the error", sentence, {error, chunk(sentence)}, sentence, QString()},
        {"stopped by the person", QStringLiteral("Half"), {chunk("Half"), stopped}, std::nullopt, QStringLiteral("Half")},
        {"no error", QStringLiteral("All done"), {chunk("All done")}, std::nullopt, QStringLiteral("All done")},
    };
    // Each case runs with and without a later message from the person. Card and text must come out
    // the same both times; the offer to try again is what differs.
    for (const bool lastTurn : {false, true}) {
        for (const Case &c : cases) {
            QList<ChatRowMessage> thread{msg("p1", "user", "hi"), msg("a1", "assistant", c.content)};
            if (!lastTurn) thread << msg("p2", "user", "next");
            ThreadTurnState settled;
            // Gives turnInputFor the known sentences to compare with, as a reply stored as its
            // sentence has nothing of the raw reason in its text.
            settled.failureSentences = turn_rules::failureSentences();
            const TurnBoxInput in = ThreadRowsModel::turnInputFor(thread, 1, settled, c.events);
            EXPECT_EQ(in.failureMessage, c.card) << c.name;
            EXPECT_EQ(in.text, c.text) << c.name;
            // Goes on from the input to the rows, to see that the failure message really ends up
            // as a row of its own.
            const std::vector<TurnBoxRow> rows = TurnBoxModel::rowsFor(in);
            const auto failureRow = std::find_if(rows.begin(), rows.end(), [](const TurnBoxRow &r) { return r.kind == "failure"; });
            // Checks both directions: a card where one is expected, and no failure row for the
            // stopped and the finished turn.
            ASSERT_EQ(failureRow != rows.end(), c.card.has_value()) << c.name;
            if (failureRow != rows.end()) {
                // The detail is the raw reason even where the reply's text is only the sentence,
                // so it has to come from the error event.
                EXPECT_EQ(failureRow->data["detail"].toString(), reason) << c.name;
                // The last turn's card is the one a restart leaves: it still offers to try again.
                EXPECT_EQ(failureRow->data["offersRetry"].toBool(), lastTurn) << c.name;
            }
            // Looks for both wordings, because the reply may have been stored as either.
            for (const TurnBoxRow &r : rows)
                if (r.kind == "text")
                    EXPECT_TRUE(!r.data.value("text").toString().contains(reason) && !r.data.value("text").toString().contains(sentence))
                        << c.name << ": the failure is told once, on its card";
        }
    }

    // While the live card after the thread shows, the last turn leaves the card to it.
    const QList<ChatRowMessage> last{msg("p1", "user", "hi"), msg("a1", "assistant", reason)};
    ThreadTurnState live;
    live.failureShownBelow = reason;
    // The same reply and events gave a card in the first case of the loop; with failureShownBelow
    // set there must be none.
    EXPECT_FALSE(ThreadRowsModel::turnInputFor(last, 1, live, {chunk(reason), error}).failureMessage);
}

// A server's JSON answer reaches the person, and the model, as its words.
TEST(ThreadRows, AFailuresJsonBodyIsToldAsItsWords) {
    // The words can sit in detail itself, in detail.message, in error.message or in
    // failure.message. Text in front of the JSON is kept, so the first case ends in "(503): busy",
    // and a reason that is JSON alone becomes just its words. Raw strings spare the quotes their
    // backslashes.
    const struct {
        const char *reason;
        const char *words;
    } cases[] = {
        {R"(The model call failed (503): {"detail":"busy"})", "The model call failed (503): busy"},
        {R"(The model call failed (400): {"detail":{"code":"content_policy","message":"Refused by policy"}})",
         "The model call failed (400): Refused by policy"},
        {R"(The model call failed (401): {"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})",
         "The model call failed (401): Incorrect API key provided"},
        {R"({"failure":{"code":"auth","message":"The model endpoint refused the API key."}})", "The model endpoint refused the API key."},
        // Nothing to read out, or no JSON: as it is.
        {R"(The model call failed (500): {"ok":false})", R"(The model call failed (500): {"ok":false})"},
        {R"(The model call failed (500): {"detail":"cut off)", R"(The model call failed (500): {"detail":"cut off)"},
        {"The model call failed (429): not json", "The model call failed (429): not json"},
    };
    for (const auto &c : cases) EXPECT_EQ(FailedReply::readable(QString::fromUtf8(c.reason)), QString::fromUtf8(c.words)) << c.reason;
    // The card's detail must go through the same reading: cases[0] ends in "busy" there too, not
    // in its JSON.
    EXPECT_EQ(turn_rules::failureHelp(QStringLiteral("x"), QString::fromUtf8(cases[0].reason), std::nullopt).detail,
              QString::fromUtf8(cases[0].words));
    // The type stands beside the message in the same JSON object. Its absence shows that the words
    // were picked out and the body was not pasted in whole.
    EXPECT_TRUE(FailedReply::historyText(QString(), QString::fromUtf8(cases[2].reason), QString()).contains("Incorrect API key provided"));
    EXPECT_FALSE(FailedReply::historyText(QString(), QString::fromUtf8(cases[2].reason), QString()).contains("invalid_request_error"));
}

TEST(ThreadRowsView, KeyedRowsSurviveANewPageAndAStreamedAnswer) {
    ThreadRowsModel model;
    QList<ChatRowMessage> thread{msg("p1", "user", "Hello"), msg("a1", "assistant", "Hi **there**")};
    model.setMessages(thread, true);
    test::QmlHarness h;
    QObject *root = h.load("ThreadMessageList.qml", {{"thread", QVariant::fromValue(&model)}, {"width", 600}, {"height", 800}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    // The number in the name is the row's index. Two messages are put in front below, so the same
    // item has to turn up as row_person_2 afterwards.
    QQuickItem *personRow = h.find<QQuickItem>("row_person_0");
    ASSERT_NE(personRow, nullptr);
    EXPECT_TRUE(h.find<QQuickItem>("person_actions")->isVisible());

    // An older page arrives above, and the answer grows: the person's row keeps its delegate.
    thread.prepend(msg("a0", "assistant", "Earlier answer"));
    thread.prepend(msg("p0", "user", "Earlier question"));
    thread.last().content = "Hi **there**, and more";
    thread.last().stopReason = "user";
    model.setMessages(thread, false);
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    // Compares addresses, so a delegate built anew with the same content would fail.
    EXPECT_EQ(h.find<QQuickItem>("row_person_2"), personRow);
    // The stopped answer's own Continue: the rows are kept in drawn order, so the earlier
    // answer's (hidden) one may come first in the tree.
    const auto inRow = [&](const char *row, const char *name) -> QQuickItem * {
        // Goes breadth first through the visual children. The list grows while it is walked, hence
        // the index and no iterators, and the null check covers a row that was not found.
        QList<QQuickItem *> queue{h.find<QQuickItem>(QString::fromLatin1(row))};
        for (qsizetype i = 0; i < queue.size(); ++i) {
            if (!queue[i]) continue;
            if (queue[i]->objectName() == QLatin1String(name)) return queue[i];
            queue += queue[i]->childItems();
        }
        return nullptr;
    };
    // Looks the item up again on each call, so no pointer is held across a change of the thread.
    const auto continueOfStopped = [&] { return inRow("row_agent_3", "stopped_continue"); };
    ASSERT_NE(continueOfStopped(), nullptr);
    EXPECT_TRUE(continueOfStopped()->isVisible());

    // While a turn can be stopped: no Edit, no Continue.
    root->setProperty("canStopTurn", true);
    // Read straight after the property is set, with no events drained, so the visibility has to
    // follow at once.
    EXPECT_FALSE(continueOfStopped()->isVisible());
    // Edit stays in the tree and is only disabled here, so its presence is checked first and then
    // its state.
    ASSERT_NE(inRow("row_person_2", "action_edit_area"), nullptr);
    EXPECT_FALSE(inRow("row_person_2", "action_edit_area")->property("enabled").toBool());

    test::clickItem(inRow("row_person_2", "action_copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello");

    // The bubble's right button offers the actions; Edit only while no turn runs.
    QObject *menu = h.find<QObject>("message_actions");
    ASSERT_NE(menu, nullptr);
    QQuickItem *bubble = nullptr;
    // The search stays inside this row, as the older question now has a row and a bubble of its
    // own.
    for (QQuickItem *item : personRow->findChildren<QQuickItem *>())
        if (item->objectName() == QLatin1String("person_bubble")) bubble = item;
    ASSERT_NE(bubble, nullptr);
    const auto rightClick = [&] {
        // The event needs the point both inside the window and on the screen. In the release, the
        // right button is named as the cause while no button is given as still held, which is how
        // Qt describes a button that has just gone up.
        const QPoint at = bubble->mapToScene(QPointF(bubble->width() / 2, bubble->height() / 2)).toPoint();
        const QPointF global = h.window()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.window(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.window(), &release);
        test::drainEvents();
    };
    rightClick();
    // The state is polled, since opening may take more than one pass of the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_FALSE(h.find<QQuickItem>("message_action_edit")->isVisible());
    // Emptied first: "Hello" is still there from the copy above and would let an entry that does
    // nothing pass.
    QGuiApplication::clipboard()->clear();
    test::clickItem(h.find<QQuickItem>("message_action_copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello");
    // The next right click has to start from a closed menu; otherwise opened would already be true
    // and prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return !menu->property("opened").toBool(); }));

    root->setProperty("canStopTurn", false);
    // Serves as a flag: a running timer means the signal came. The signal is declared in QML and
    // has no C++ member to name, hence the string form of connect; start() takes no argument, so
    // the row number is dropped. With an interval of one hour the timer does not fire during the
    // test.
    QTimer edited;  // started by the signal
    edited.setInterval(std::chrono::hours(1));
    ASSERT_TRUE(QObject::connect(root, SIGNAL(editRequested(int)), &edited, SLOT(start())));
    rightClick();
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
    auto *editEntry = h.find<QQuickItem>("message_action_edit");
    ASSERT_TRUE(editEntry->isVisible());
    ASSERT_TRUE(h.waitForFrames(2));
    test::clickItem(editEntry);
    EXPECT_TRUE(edited.isActive());

    // Shift+F10 (or the menu key) on the bubble opens the menu with the keyboard on its first
    // entry shown, not on the menu itself.
    ASSERT_TRUE(test::waitUntil([&] { return !menu->property("opened").toBool(); }));
    // Edit is the first entry shown while no turn runs. Once a turn can be stopped it is hidden
    // and Copy comes first, so the focus must pass over the hidden entry.
    for (const bool canStop : {false, true}) {
        root->setProperty("canStopTurn", canStop);
        // Key events go to the item with active focus, so the bubble must have it before Shift+F10
        // is sent.
        bubble->forceActiveFocus(Qt::TabFocusReason);
        test::keyClick(h.window(), Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
        const char *first = canStop ? "message_action_copy" : "message_action_edit";
        EXPECT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>(first)->hasActiveFocus(); }))
            << "the keyboard is on " << (h.window()->activeFocusItem() ? h.window()->activeFocusItem()->objectName().toStdString() : "nothing");
        // Escape closes the menu again, so that the second pass really waits for a new opening.
        test::keyClick(h.window(), Qt::Key_Escape);
        ASSERT_TRUE(test::waitUntil([&] { return !menu->property("opened").toBool(); }));
    }
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}


// A finger or button resting on the thread holds the follower's jumps, dragged or not.
TEST(ThreadRowsView, APressOnTheThreadCountsAsThePersonsHand) {
    // Time moves only when the test advances it, so the seconds below cost no waiting. It is set
    // up before the model and the view, so that they are built under the manual clock.
    platform::ScopedManualClock clock;
    ThreadRowsModel model;
    model.setMessages({msg("p1", "user", "Hello"), msg("a1", "assistant", "Hi")}, true);
    test::QmlHarness h;
    QObject *root = h.load("ThreadMessageList.qml", {{"thread", QVariant::fromValue(&model)}, {"width", 600}, {"height", 400}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(h.waitForFrames(1));
    auto *follow = h.find<StreamFollow>("thread_follow");
    ASSERT_NE(follow, nullptr);
    // The starting point: building the view does not by itself count as the person's hand.
    EXPECT_FALSE(follow->byUser());
    QQuickItem *row = h.find<QQuickItem>("row_person_0");
    ASSERT_NE(row, nullptr);
    const QPoint at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    test::press(h.window(), at);
    EXPECT_TRUE(follow->byUser());
    // Two seconds with the button down must not end the hold, while the same two seconds after the
    // release do. The time therefore runs from the release, not from the press.
    clock->advance(std::chrono::seconds(2));
    EXPECT_TRUE(follow->byUser()) << "still held";
    test::release(h.window(), at);
    clock->advance(std::chrono::seconds(2));
    EXPECT_FALSE(follow->byUser());
}

// An agent message about a moment of the day carries its metadata to the row of moment
// actions; an old one, a mirror moment, a person's message or an empty body get none.
TEST(ThreadRowsView, AMomentMessageDrawsItsActionsUnderTheAnswer) {
    // Three actions, of which one asks for input, one goes to the day's own endpoint and one goes
    // elsewhere; the view below must make a button of the second alone.
    const Json moment{{"moment", "task:42"},
                      {"ref", "r1"},
                      {"actions", Json::array({Json{{"label", "Type it"}, {"type", "input"}},
                                               Json{{"label", "Done"}, {"submit_endpoint", "/api/v1/day/act?m=task:42&ref=r1&a=done"}},
                                               Json{{"label", "Elsewhere"}, {"submit_endpoint", "/api/v1/other"}}})}};
    // Read once, so the ages of the messages are measured from the same instant.
    const platform::Timestamp now = platform::now();
    auto at = [&](const char *id, const char *role, const char *text, Json meta, std::int64_t agoMs) {
        ChatRowMessage m = msg(id, role, text);
        m.metadata = std::move(meta);
        // The last argument is the message's age: 5000 puts it five seconds before now.
        m.timestamp = platform::Timestamp::fromMillis(now.millis() - agoMs);
        return m;
    };
    Json mirror = moment;
    mirror["moment"] = "mirror:week";
    // Four of the five fail on one point each: written by the person, one second older than
    // DayMillis, a mirror moment, a body of spaces. Only a1 passes, and its key is "moment_" with
    // the message id behind it.
    const QList<ChatRowMessage> thread{at("p1", "user", "What now?", moment, 5000),
                                       at("old", "assistant", "Yesterday's", moment, MomentActions::DayMillis + 1000),
                                       at("mir", "assistant", "Mirror", mirror, 5000),
                                       at("blank", "assistant", "  ", moment, 5000),
                                       at("a1", "assistant", "Your task is due.", moment, 5000)};
    ThreadRowsModel model;
    model.setMessages(thread, false);
    QStringList keys;
    for (const ThreadRow &r : model.rowList().rows()) keys << r.momentKey;
    EXPECT_EQ(keys, (QStringList{"", "", "", "", "moment_a1"}));

    test::QmlHarness h;
    QObject *root = h.load("ThreadMessageList.qml", {{"thread", QVariant::fromValue(&model)}, {"width", 600}, {"height", 900}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    // The message a1 is at index 4, and the item's name carries that number. Row 1 has such an
    // item too, so there it is the visibility that tells that no actions are offered.
    QQuickItem *row = h.find<QQuickItem>("moment_row_4");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isVisible());
    EXPECT_FALSE(h.find<QQuickItem>("moment_row_1")->isVisible());
    // The input action is skipped and the other endpoint gets no button: only "Done".
    // Repeated buttons are items of the row, not its object children.
    std::function<QQuickItem *(QQuickItem *, const QString &)> inRow = [&](QQuickItem *at, const QString &name) -> QQuickItem * {
        // Goes depth first through the visual children and stops at the first match. The lambda
        // calls itself, which is why it is held in a std::function and captured by reference.
        if (at->objectName() == name) return at;
        for (QQuickItem *child : at->childItems())
            if (QQuickItem *found = inRow(child, name)) return found;
        return nullptr;
    };
    // Buttons are numbered as drawn: "Done" is second in the metadata but gets 0, because the
    // input action before it takes no number.
    EXPECT_NE(inRow(row, "moment_action_0"), nullptr);
    EXPECT_EQ(inRow(row, "moment_action_1"), nullptr);
    ASSERT_NE(inRow(row, "moment_not_useful"), nullptr);
    EXPECT_TRUE(inRow(row, "moment_not_useful")->isVisible());
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace

namespace {
// Draws a thread with Markdown, a stopped answer and a sent image, and can save it as a picture to
// look at.
TEST(ThreadRowsView, ShotOfAThread) {
    ThreadRowsModel model;
    QList<ChatRowMessage> thread{msg("p1", "user", "Find me three **ideas** for a reel"),
                                 msg("a1", "assistant", "## Ideas\n\n1. Morning routine\n2. Behind the scenes\n3. A quick tip\n\nWant a script?"),
                                 msg("p2", "user", "Yes, the second one", {}, {file("image", "https://f.example/a.png")})};
    thread[1].stopReason = "user";
    model.setMessages(thread, false);
    test::QmlHarness h;
    QObject *root = h.load("ThreadMessageList.qml", {{"thread", QVariant::fromValue(&model)}, {"width", 640}, {"height", 620}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(2));
    // qgetenv gives an empty array when the variable is not set, so an ordinary run writes no file
    // and only checks the tile below.
    if (const QByteArray dir = qgetenv("QH_SHOT_DIR"); !dir.isEmpty()) h.savePng(QString::fromLocal8Bit(dir) + "/thread.png");
    EXPECT_NE(h.find<QQuickItem>("sent_tile_image"), nullptr);  // its picture cannot load here
}
} // namespace
