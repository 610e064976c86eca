/*
 * Tests the views and logic around request cards: the brake row, the credit refusal card, the
 * approval time, and the notice and dialog for asks waiting outside the open chat. View tests load
 * one QML file, click an item and read properties back. Most tests of ApprovalsElsewhereWatch
 * replace its stream, answer call and record follower with functions before start(), then push
 * lists of asks by hand. A list decides the notice, view() opens a thread or fills the dialog with
 * card controllers, and a press on such a card reaches the answer function.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QQuickItem>
#include <QTimer>

#include "common/app_fonts.h"
#include "contract_words.h"
#include "features/requests/approvals_elsewhere_watch.h"
#include "features/requests/device_ask_focus.h"
#include "features/requests/request_card_controller.h"
#include "features/requests/turn_guards.h"
#include "platform/time/clock.h"
#include "pointer_input.h"
#include "qml_harness.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

class RequestSideViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppFonts::loadApplicationFonts();
        test::installContractWords();
        // Saving a picture does not create its folder, so without this the grab checks would fail.
        QDir().mkpath(QStringLiteral("/tmp/reqviews"));
    }
    QString text(const QString &name) const {
        QObject *o = h.findObject(name);
        return o ? o->property("text").toString() : QStringLiteral("<missing>");
    }
    // Builds a pending ask as the stream would deliver it. An empty thread or agent leaves its key
    // out of the map, so ask("a3", "") is an ask that belongs to no thread.
    static CloudMap ask(const QString &id, const QString &thread, const QString &agent = {}) {
        CloudMap m;
        m.insert(QStringLiteral("id"), id);
        m.insert(QStringLiteral("status"), QStringLiteral("pending"));
        m.insert(QStringLiteral("action"), QStringLiteral("shell"));
        m.insert(QStringLiteral("what"), QStringLiteral("Run a command"));
        m.insert(QStringLiteral("target"), QStringLiteral("ls -la"));
        if (!thread.isEmpty()) m.insert(QStringLiteral("conversationId"), thread);
        if (!agent.isEmpty()) m.insert(QStringLiteral("agentName"), agent);
        return m;
    }
    test::QmlHarness h;
};

TEST_F(RequestSideViewsTest, TheBrakeRowSaysWhyAndContinues) {
    QObject *row = h.load("features/requests/BrakeContinueRow.qml", {{"count", 12}, {"width", 420}});
    ASSERT_TRUE(row) << h.errors().join('\n').toStdString();
    h.waitForFrames(1);
    EXPECT_EQ(text("brake_continue_line"), "Stopped after 12 rounds so it would not run on.");
    // The QML signal starts a timer, so the test can see that it fired.
    QTimer go;
    // An hour is far longer than the test, so the timer never fires; isActive() is the one thing
    // read from it.
    go.setInterval(std::chrono::hours(1));
    // continueRequested is declared in QML and has no C++ member pointer, so it is connected by
    // its signature as text.
    QObject::connect(row, SIGNAL(continueRequested()), &go, SLOT(start()));
    test::clickItem(h.find<QQuickItem>("brake_continue_button"));
    EXPECT_TRUE(go.isActive());
    EXPECT_GE(h.find<QQuickItem>("brake_continue_button")->width(), 64);
    EXPECT_EQ(h.find<QQuickItem>("brake_continue_button")->height(), 34);
    EXPECT_TRUE(h.grab().save("/tmp/reqviews/brake-row.png"));
    // An invalid QVariant reaches QML as undefined, and the line then has to do without the number
    // of rounds.
    row->setProperty("count", QVariant());
    h.waitForFrames(1);
    EXPECT_EQ(text("brake_continue_line"), "Stopped here so it would not run on.");
}

TEST_F(RequestSideViewsTest, TheCreditRefusalCardOffersTheSuggestedModel) {
    // This controller is local to the test, while the fixture's harness lives on until the fixture
    // is destroyed. That is why the root item has to be deleted by hand at the end.
    RequestCardController card;
    CreditRefusal refusal;
    refusal.message = QStringLiteral("You need 40 credits for Big Model; you have 12.");
    refusal.model = QStringLiteral("big-model");
    // The suggestion carries a name and an id: the button shows "Small Model", and the handler
    // receives "small-model".
    refusal.suggestion = CreditRefusal::Suggestion{std::nullopt, QStringLiteral("Small Model"), QStringLiteral("small-model")};
    QString used;
    TurnGuards::bindCreditRefusal(card, refusal, [&used](QString model) -> QCoro::Task<bool> {
        used = model;
        co_return true;
    });
    ASSERT_TRUE(h.load("features/requests/CreditRefusalCard.qml", {{"controller", QVariant::fromValue(&card)}, {"width", 520}}))
        << h.errors().join('\n').toStdString();
    h.waitForFrames(2);
    EXPECT_EQ(text("credits_question"), "You need 40 credits for Big Model; you have 12.");
    EXPECT_EQ(text("credits_use_suggestion"), "Use Small Model for this");
    EXPECT_TRUE(h.grab().save("/tmp/reqviews/credit-refusal.png"));
    test::clickItem(h.find<QQuickItem>("credits_use_suggestion"));
    h.waitForFrames(1);
    EXPECT_EQ(used, "small-model");
    delete h.root();  // the view goes before its controller
}

TEST_F(RequestSideViewsTest, TheNoticeAndTheApprovalTime) {
    QObject *notice = h.load("features/requests/ApprovalElsewhereNotice.qml",
                             {{"text", QStringLiteral("Nova needs your OK to run a command (and 2 more)")}, {"width", 480}});
    ASSERT_TRUE(notice) << h.errors().join('\n').toStdString();
    h.waitForFrames(1);
    EXPECT_EQ(text("approval_notice_text"), "Nova needs your OK to run a command (and 2 more)");
    QQuickItem *view = h.find<QQuickItem>("approval_notice_view");
    EXPECT_GE(view->width(), 56);
    EXPECT_GE(view->height(), 32);
    QTimer viewed;
    viewed.setInterval(std::chrono::hours(1));
    // Here too the signal comes from QML, and the started timer records that it was emitted.
    QObject::connect(notice, SIGNAL(view()), &viewed, SLOT(start()));
    test::clickItem(view);
    EXPECT_TRUE(viewed.isActive());
    EXPECT_TRUE(h.grab().save("/tmp/reqviews/elsewhere-notice.png"));

    // Fixes the present at 14:05, so a time of 13:55 reads "10m ago" whenever the test runs. The
    // clock is declared before the second harness and so outlasts the view that uses it.
    platform::ScopedManualClock clock{platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(14, 5)))};
    test::QmlHarness t;
    QObject *stamp = t.load("features/requests/ApprovalTimestamp.qml",
                            {{"time", QDateTime(QDate(2026, 3, 5), QTime(13, 55))}});
    ASSERT_TRUE(stamp) << t.errors().join('\n').toStdString();
    EXPECT_EQ(stamp->property("text").toString(), "10m ago");
    EXPECT_TRUE(stamp->property("visible").toBool());
    // Without a time the stamp hides itself.
    stamp->setProperty("time", QVariant());
    EXPECT_FALSE(stamp->property("visible").toBool());
}

TEST_F(RequestSideViewsTest, AsksWaitingElsewhereFollowTheStreamAndView) {
    platform::ScopedManualClock clock{platform::Timestamp::fromDateTime(QDateTime::currentDateTime())};
    ApprovalsElsewhereWatch watch;
    // Keeps the callback the watch hands to its source. Calling push() later plays the part of the
    // stream delivering a new full list.
    std::function<void(const ApprovalsElsewhereWatch::Cards &)> push;
    int opens = 0;
    watch.setSourceForTesting([&](std::function<void(const ApprovalsElsewhereWatch::Cards &)> onCards) {
        ++opens;
        push = std::move(onCards);
        return platform::Subscription([] {});
    });
    QStringList answered;
    watch.setAnswerForTesting([&answered](QString id, QString value) -> QCoro::Task<bool> {
        answered << id + ":" + value;
        co_return true;
    });
    watch.setThreadId(QStringLiteral("chat_here"));
    watch.start();
    watch.start();
    EXPECT_EQ(opens, 1);  // one stream for the life of the view
    EXPECT_FALSE(watch.shown());

    // a1 belongs to the chat set above and is left out, so two asks remain. The notice takes the
    // agent's name from the first of them, without the spaces around it, and counts the other as
    // "1 more".
    push({ask("a1", "chat_here"), ask("a2", "chat_other", " Nova "), ask("a3", "")});
    EXPECT_TRUE(watch.shown());
    EXPECT_EQ(watch.elsewhere().size(), 2);
    EXPECT_EQ(watch.noticeText(), "Nova needs your OK to run a command (and 1 more)");
    QStringList thread;
    QObject::connect(&watch, &ApprovalsElsewhereWatch::openThread, [&](const QString &id) { thread << id; });
    // a2 is now the first ask elsewhere and has a thread, so view() asks for that thread instead
    // of the dialog.
    watch.view();
    EXPECT_EQ(thread, QStringList{"chat_other"});

    // The first ask has no thread: the dialog lists only the asks without one.
    push({ask("a3", ""), ask("a2", "chat_other"), ask("a4", "")});
    int dialog = 0, done = 0;
    QObject::connect(&watch, &ApprovalsElsewhereWatch::openDialog, [&] { ++dialog; });
    QObject::connect(&watch, &ApprovalsElsewhereWatch::dialogDone, [&] { ++done; });
    watch.view();
    EXPECT_EQ(dialog, 1);
    // a3 and a4 get cards; a2 is left out because it has a thread.
    ASSERT_EQ(watch.dialogCards().size(), 2);
    auto *first = qobject_cast<RequestCardController *>(watch.dialogCards()[0]);
    ASSERT_TRUE(first);
    // press() runs through to the answer function before it returns, because tasks start at once
    // and the function never suspends. The checks below therefore need no event loop.
    QCoro::Task<> pressing = first->press(first->request().buttons[0]);
    EXPECT_EQ(answered.size(), 1);
    EXPECT_TRUE(answered[0].startsWith("a3:"));
    EXPECT_EQ(done, 0);  // two asks: the dialog stays

    push({ask("a5", "")});
    watch.view();
    // value(0) gives null for an empty list, which the next check reports, where indexing an empty
    // list would be invalid.
    auto *only = qobject_cast<RequestCardController *>(watch.dialogCards().value(0));
    ASSERT_TRUE(only);
    QCoro::Task<> single = only->press(only->request().buttons[0]);
    // The one card in the dialog is answered, so the dialog is reported done, unlike above where
    // a4 was still waiting.
    EXPECT_EQ(done, 1);

    watch.setLiveTurnHere(true);
    // An empty list takes the notice away and leaves its text empty.
    push({});
    EXPECT_FALSE(watch.shown());
    EXPECT_EQ(watch.noticeText(), "");
}

// The person's other computer may answer first: the open card shows that answer, also when
// the answer given here then comes back as not taken.
TEST_F(RequestSideViewsTest, ADialogCardShowsTheAnswerGivenOnAnotherComputer) {
    platform::ScopedManualClock clock{platform::Timestamp::fromDateTime(QDateTime::currentDateTime())};
    ApprovalsElsewhereWatch watch;
    watch.setSourceForTesting([](std::function<void(const ApprovalsElsewhereWatch::Cards &)> onCards) {
        // Delivers the list while the stream is still being opened, before the subscription is
        // returned, so the asks are already there when start() ends.
        onCards({ask("b1", ""), ask("b2", "")});
        return platform::Subscription([] {});
    });
    // Every answer given here is refused, as when the other computer was quicker.
    watch.setAnswerForTesting([](QString, QString) -> QCoro::Task<bool> { co_return false; });
    // Holds the callback for each followed ask under its id, so the test can report a change to
    // one record and leave the other alone.
    QHash<QString, std::function<void(const std::optional<CloudMap> &)>> stored;
    int cancelled = 0;
    watch.setFollowForTesting([&](QString id, std::function<void(const std::optional<CloudMap> &)> onRecord) {
        stored.insert(id, std::move(onRecord));
        // Counts cancelled follows, so the end of the test can tell whether closing the dialog
        // released them.
        return platform::Subscription([&cancelled] { ++cancelled; });
    });
    watch.start();
    watch.view();
    ASSERT_EQ(watch.dialogCards().size(), 2);
    ASSERT_EQ(stored.size(), 2);
    auto *first = qobject_cast<RequestCardController *>(watch.dialogCards()[0]);
    auto *second = qobject_cast<RequestCardController *>(watch.dialogCards()[1]);
    // Both buttons are copied while the ask still waits, so the later presses and label checks do
    // not depend on what the settled request holds.
    const RequestButton allow = first->request().buttons[0];
    const RequestButton deny = first->request().buttons[1];

    // Still waiting in the store: the card waits too.
    stored["b1"](ask("b1", ""));
    EXPECT_FALSE(first->settled());

    CloudMap denied = ask("b1", "");
    denied.insert(QStringLiteral("status"), QStringLiteral("denied"));
    stored["b1"](denied);
    EXPECT_TRUE(first->settled());
    // The record carries just the status "denied"; the card turns it into the label of its decline
    // button.
    EXPECT_EQ(first->request().answer, deny.label);

    // Pressed here after the other computer's answer was taken: no "not delivered" line.
    QCoro::Task<> late = first->press(allow);
    // The answer function returned false, yet the card stays settled with the earlier "denied"
    // answer although "allow" was pressed.
    EXPECT_TRUE(first->settled());
    EXPECT_EQ(first->errorLine(), "");
    EXPECT_EQ(first->request().answer, deny.label);

    // Lost the race the other way round: the refusal comes first, then the winner's answer.
    QCoro::Task<> racing = second->press(allow);
    // b2 is still waiting on this card, so here the refusal does show an error. The approved
    // record that follows has to settle the card and clear that line.
    EXPECT_FALSE(second->errorLine().isEmpty());
    CloudMap approved = ask("b2", "");
    approved.insert(QStringLiteral("status"), QStringLiteral("approved"));
    stored["b2"](approved);
    EXPECT_TRUE(second->settled());
    EXPECT_EQ(second->errorLine(), "");
    EXPECT_EQ(second->request().answer, allow.label);

    watch.closeDialog();
    // One for each record followed when the dialog opened.
    EXPECT_EQ(cancelled, 2);
}

// A notification for an ask raised on another computer opens that ask: the chat may open only
// after the tap, and the ask may arrive after the chat.
TEST_F(RequestSideViewsTest, AnAskOpenedFromANotificationShowsItsCardAlone) {
    // Asked for before any watch exists: the shared instance has to keep the id until a list
    // contains it. The spaces around it must not stop it from matching "c2".
    DeviceAskFocus::instance().open(QStringLiteral(" c2 "));
    ApprovalsElsewhereWatch watch;
    std::function<void(const ApprovalsElsewhereWatch::Cards &)> push;
    watch.setSourceForTesting([&](std::function<void(const ApprovalsElsewhereWatch::Cards &)> onCards) {
        push = std::move(onCards);
        return platform::Subscription([] {});
    });
    watch.setFollowForTesting([](QString, std::function<void(const std::optional<CloudMap> &)>) { return platform::Subscription(); });
    int dialogs = 0;
    QStringList threads;
    QObject::connect(&watch, &ApprovalsElsewhereWatch::openDialog, [&] { ++dialogs; });
    QObject::connect(&watch, &ApprovalsElsewhereWatch::openThread, [&](const QString &id) { threads << id; });
    watch.start();
    EXPECT_EQ(dialogs, 0);
    push({ask("c1", ""), ask("c3", "")});
    EXPECT_EQ(dialogs, 0);  // not here yet
    push({ask("c1", ""), ask("c2", ""), ask("c3", "")});
    EXPECT_EQ(dialogs, 1);
    // view() would have listed c1, c2 and c3, as none has a thread; opening from a notification
    // shows the one ask it named.
    ASSERT_EQ(watch.dialogCards().size(), 1);
    EXPECT_EQ(qobject_cast<RequestCardController *>(watch.dialogCards()[0])->request().id, "c2");
    push({ask("c1", ""), ask("c2", ""), ask("c3", "")});
    EXPECT_EQ(dialogs, 1);  // opened once

    // This time the watch is already running when the ask is named, and c4 has a thread, so that
    // thread opens and the dialog count stays at 1.
    DeviceAskFocus::instance().open(QStringLiteral("c4"));
    push({ask("c4", "chat_9")});
    EXPECT_EQ(threads, QStringList{"chat_9"});
    EXPECT_EQ(dialogs, 1);
}

TEST_F(RequestSideViewsTest, TheElsewhereViewDrawsNothingWithoutWaitingAsks) {
    // Nobody is signed in: the asks stream gives one empty list, and nothing is drawn.
    QObject *view = h.load("features/requests/ApprovalsElsewhere.qml", {{"threadId", QStringLiteral("chat_1")}, {"width", 480}});
    ASSERT_TRUE(view) << h.errors().join('\n').toStdString();
    h.waitForFrames(1);
    EXPECT_FALSE(view->property("visible").toBool());
    // The QML view makes its own watch, which is fetched through the property so that lists can be
    // handed straight to deliver() without a stream.
    auto *watch = qvariant_cast<ApprovalsElsewhereWatch *>(view->property("watch"));
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->threadId(), "chat_1");
    // chat_2 is not the view's chat_1, so the notice appears. With a single ask it has no "(and 1
    // more)" ending.
    watch->deliver({ask("a9", "chat_2", "Nova")});
    h.waitForFrames(1);
    EXPECT_TRUE(view->property("visible").toBool());
    EXPECT_EQ(text("approval_notice_text"), "Nova needs your OK to run a command");

    // An ask outside any thread: "View" opens the dialog with its card.
    watch->deliver({ask("a10", "", "Nova")});
    // Gives the dialog more room than the 480 wide notice needs, and the frame after it lets the
    // new layout settle before the click.
    h.window()->resize(600, 700);
    h.waitForFrames(1);
    test::clickItem(h.find<QQuickItem>("approval_notice_view"));
    h.waitForFrames(2);
    QObject *dialog = h.findObject("approvals_waiting_dialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(watch->dialogCards().size(), 1);
    EXPECT_TRUE(h.grab().save("/tmp/reqviews/elsewhere-dialog.png"));
    // close() is called by name through the meta-object, as the dialog is known here just as a
    // QObject.
    QMetaObject::invokeMethod(dialog, "close");
    h.waitForFrames(2);
    // Closing the dialog from the QML side must also reach the watch and empty its list of cards.
    EXPECT_TRUE(watch->dialogCards().isEmpty());
}

} // namespace
