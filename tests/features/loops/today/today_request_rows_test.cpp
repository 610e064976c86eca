/*
 * Covers how a card that asks something is shown and answered on the Today screen: its meta line,
 * where a button press is sent, how long its row controller lives, and when a dialog opens. The
 * fixture puts a LoopsController and a set of answer channels into the process-wide registry
 * before each test, and the page objects built later find the board there. Cards are pushed
 * through that shared controller, answers are caught by a fake channel and messages by a toaster.
 * A manual clock fixes the waiting times and decides when a dropped row controller is freed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/today_screen_state.h"
#include "features/requests/request_answers.h"
#include "features/requests/request_card_controller.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "support/run_task.h"

using namespace qh;
using qh::test::runTask;

namespace {

class TodayRequestRows : public ::testing::Test {
protected:
    // Declared before the controller, so the manual clock is in place while the controller is
    // built and is still there while it is destroyed.
    platform::ScopedManualClock clock;
    std::shared_ptr<LoopsController> controller = std::make_shared<LoopsController>();
    QStringList responded;
    QStringList toasts;

    void SetUp() override {
        platform::Registry::instance().put(controller);
        RequestAnswers::Channels channels;
        // Takes every answer as accepted and writes it down as event id, equals sign, decision,
        // for example ev9=approve. The body has no co_await, so it never resumes later and never
        // needs its closure again after the call.
        channels.respond = [this](QString eventId, EventAnswer answer) -> QCoro::Task<bool> {
            responded << eventId + "=" + answer.decision;
            co_return true;
        };
        platform::Registry::instance().put(std::make_shared<RequestAnswers::Channels>(std::move(channels)));
    }
    void TearDown() override {
        // The channel's lambda holds a pointer to this fixture, so it has to leave the registry
        // before the fixture is destroyed; a later test would otherwise answer into a dead object.
        platform::Registry::instance().remove<RequestAnswers::Channels>();
        platform::Registry::instance().remove<LoopsController>();
    }
    // Gives the ISO text that loop documents use for times. Minutes become microseconds: 5 is
    // 300'000'000 before the manual now.
    std::string minutesBack(int m) {
        return Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - std::int64_t(m) * 60'000'000))->toStdString();
    }
    // Status and asked_at are written over whatever the caller's run holds, so the card is always
    // asking. It was asked 5 minutes ago but created 30 minutes ago, which lets a test tell which
    // of the two ages a text was taken from.
    LoopPtr asking(const QString &id, Json run, const std::string &text = "Plan the trip") {
        run["status"] = "needs_input";
        run["asked_at"] = minutesBack(5);
        return std::make_shared<const Loop>(
            Loop::fromFirestore(id, {{"text", text}, {"created_at", minutesBack(30)}, {"run", std::move(run)}}));
    }
    std::function<void(QString)> toaster() {
        return [this](QString t) { toasts << t; };
    }
};

} // namespace

TEST_F(TodayRequestRows, MetaSaysHowLongItWaitedAndWhatTheCardIsWhenTheHeadlineDoesNot) {
    const LoopPtr card = asking("lp_1", {{"needs_kind", "question"}, {"needs", "Which hotel?"}});
    RequestModel request;
    request.title = "Which hotel?";
    // Three minutes against the run's five: reading 3 min proves that the request's own time wins.
    // Once it is reset below, the run's asked_at takes over and the line reads 5 min.
    request.askedAt = clock->now().toDateTime().addSecs(-3 * 60);
    EXPECT_EQ(TodayScreenState::requestMeta(*card, request, clock->now()), "3 min · Plan the trip");

    request.title = "Plan the trip";
    EXPECT_EQ(TodayScreenState::requestMeta(*card, request, clock->now()), "3 min") << "the headline already names the card";

    request.askedAt.reset();
    EXPECT_EQ(TodayScreenState::requestMeta(*card, request, clock->now()), "5 min") << "the run's own waiting time";

    // This card has no run at all. The asker's name arrives padded with spaces and must come out
    // trimmed, in the place where the card's text stood before.
    const auto event = std::make_shared<const Loop>(Loop::fromFirestore("ar_ev1", {{"text", "Post the draft"}, {"source_ref", "draft:ev1"}}));
    request.askedAt = clock->now().toDateTime().addSecs(-60);
    request.asker = "  Nova ";
    EXPECT_EQ(TodayScreenState::requestMeta(*event, request, clock->now()), "1 min · Nova") << "a request's own card names who asks";
}

TEST_F(TodayRequestRows, ButtonsTheRunDoesNotKnowGoTheRequestsOwnWay) {
    const LoopPtr card = asking("lp_1", {{"needs_kind", "approval"}, {"needs", "Book it?"}, {"needs_event_id", "ev9"},
                                         {"asked_options", Json::array({"yes", "no"})}});
    RequestModel request;
    request.kind = RequestKind::approval;
    request.source = RequestSource::run;
    request.sourceId = "lp_1";
    request.needsEventId = "ev9";
    // The run offers yes and no, and approve is neither, so the press cannot be given to the run
    // as one of its options. It goes to the event named in needsEventId instead.
    RequestButton other{"approve", "Approve"};
    EXPECT_TRUE(runTask(TodayScreenState::answerRequest(controller.get(), card, request, other, std::nullopt, toaster())));
    EXPECT_EQ(responded, QStringList{"ev9=approve"}) << "no asked option matches: the event answers it";

    // A request that is no run's goes the same way whatever its value.
    request.source = RequestSource::event;
    request.sourceId = "ev9";
    RequestButton stop{"stop", "Stop"};
    responded.clear();
    EXPECT_TRUE(runTask(TodayScreenState::answerRequest(controller.get(), card, request, stop, std::nullopt, toaster())));
    EXPECT_EQ(responded.size(), 1);
    // The list was not cleared between the two presses, so this covers both: an answer that was
    // accepted shows no message.
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(TodayRequestRows, ACardKeepsItsRowCardWhileItAsksAndLosesItAfter) {
    const LoopPtr card = asking("lp_1", {{"needs_kind", "question"}, {"needs", "Which hotel?"}});
    // The page is handed nothing; it reads the controller from the registry, so cards set here are
    // the ones it looks up by id.
    controller->_setLoops({card});
    TodayScreenState page;
    QObject *row = page.requestCard("lp_1");
    ASSERT_TRUE(row);
    auto *rc = qobject_cast<RequestCardController *>(row);
    ASSERT_TRUE(rc);
    EXPECT_EQ(rc->size(), RequestSize::row);
    EXPECT_EQ(page.requestCard("lp_1"), row) << "the same card keeps its row card";
    EXPECT_FALSE(page.requestMetaOf("lp_1").isEmpty());

    const auto plain = std::make_shared<const Loop>(Loop::fromFirestore("lp_2", {{"text", "Buy milk"}}));
    controller->_setLoops({card, plain});
    EXPECT_EQ(page.requestCard("lp_2"), nullptr) << "a card that asks nothing is a plain tile";

    controller->_setLoops({std::make_shared<const Loop>(Loop::fromFirestore("lp_1", {{"text", "Plan the trip"}})), plain});
    // A QPointer turns null when its object is destroyed, so the test can watch for the deletion
    // without touching freed memory. It has to be taken before the next call, which is the one
    // that lets the row go.
    QPointer<QObject> kept(row);
    EXPECT_EQ(page.requestCard("lp_1"), nullptr) << "answered: back to a plain tile";
    // The leaving row may still read its card while the list moves on: freed a moment later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No event loop runs here, so deferred deletes are carried out by hand. The first flush finds
    // nothing to delete because the delay has not passed; after the clock moves on by a second,
    // the second flush frees the row.
    EXPECT_TRUE(kept);
    clock->advance(std::chrono::seconds(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(kept);
}

TEST_F(TodayRequestRows, AComputersAskOpensInADialogOfItsOwn) {
    const QDateTime now = clock->now().toDateTime().toLocalTime();
    const QString at = now.addSecs(-60).toUTC().toString(Qt::ISODateWithMs);
    // The conversation belongs to no card on the board, so the ask stands alone under an id made
    // from its own: a4 is reached as ar_device_a4.
    const QList<Json> records = {
        {{"id", "a4"}, {"status", "pending_approval"}, {"what", "Install"}, {"conversationId", "c_124"}, {"createdAt", toStd(at)}}};
    controller->setComputerAsks(LoopsController::splitAsks(records, now));
    TodayScreenState page;
    QStringList dialog;
    QObject::connect(&page, &TodayScreenState::requestDialogRequested, [&dialog](const QString &id) { dialog << id; });
    page.openCard("ar_device_a4");
    EXPECT_EQ(dialog, QStringList{"ar_device_a4"}) << "the ask has no card to open: its request shows in a dialog";
    auto *full = qobject_cast<RequestCardController *>(page.requestDialogCard("ar_device_a4"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), RequestSize::full);
    // One ask can have two controllers at once, a row-sized one in the list and a full one in the
    // dialog.
    EXPECT_NE(full, page.requestCard("ar_device_a4")) << "the row keeps its own card";
    EXPECT_EQ(page.requestDialogCard("lp_none"), nullptr);
}

TEST_F(TodayRequestRows, TheAskACardsOwnRunRaisedWaitsOnTheBoardAndOpensAsThatAsk) {
    const QDateTime now = clock->now().toDateTime().toLocalTime();
    const QString at = now.addSecs(-60).toUTC().toString(Qt::ISODateWithMs);
    // Nothing in this run asks for anything; it only says running. The waiting comes from the
    // computer's ask below, whose conversation id is chat_run_ followed by this card's id.
    controller->_setLoops({std::make_shared<const Loop>(
        Loop::fromFirestore("lp_card1", {{"text", "Tidy my documents"}, {"state", "committed"},
                                         {"run", {{"status", "running"}, {"phase", "working"}}}}))});
    controller->setComputerAsks(LoopsController::splitAsks(
        {{{"id", "a1"}, {"status", "pending_approval"}, {"what", "Delete files"}, {"conversationId", "chat_run_lp_card1"},
          {"createdAt", toStd(at)}}},
        now));

    // Taken after both the cards and the asks are set, since the lists checked here depend on the
    // two together.
    const auto snapshot = controller->snapshot();
    const auto ids = [](const QList<LoopPtr> &cards) {
        QStringList out;
        for (const LoopPtr &c : cards) out << c->id;
        return out;
    };
    EXPECT_EQ(ids(snapshot->waitingOnYou()), QStringList{"lp_card1"}) << "the run waits on the person's answer";
    EXPECT_TRUE(ids(snapshot->workingNow()).isEmpty()) << "not shown as still working";
    EXPECT_EQ(snapshot->waitingCount(), 1);
    const LoopPtr card = snapshot->cards().first();
    // The ask was created 60 seconds ago and its headline is not the card's text, so the text is
    // added after the time.
    EXPECT_EQ(TodayScreenState::requestMeta(*card, *controller->requestFor(*card), clock->now()), "1 min · Tidy my documents");

    TodayScreenState page;
    auto *row = qobject_cast<RequestCardController *>(page.requestCard("lp_card1"));
    ASSERT_TRUE(row) << "the card draws as its ask";
    EXPECT_EQ(row->request().id, "a1");
    QStringList dialog;
    QObject::connect(&page, &TodayScreenState::requestDialogRequested, [&dialog](const QString &id) { dialog << id; });
    page.openCard("lp_card1");
    EXPECT_EQ(dialog, QStringList{"lp_card1"}) << "opening the card puts the ask to the person, not a sheet with Stop alone";
    auto *full = qobject_cast<RequestCardController *>(page.requestDialogCard("lp_card1"));
    ASSERT_TRUE(full);
    QStringList buttons;
    for (const RequestButton &b : full->request().buttons) buttons << b.id;
    EXPECT_EQ(buttons, QStringList({"allow", "deny"}));
}
