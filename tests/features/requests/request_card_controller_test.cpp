#include <gtest/gtest.h>
#include <memory>

#include "contract_words.h"
#include "features/requests/request_card_controller.h"
#include "platform/time/clock.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// A request card over a manual clock; answers take 5 s to come back.
class RequestCardControllerTest : public ::testing::Test {
protected:
    platform::ScopedManualClock clock{platform::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(14, 5)))};
    RequestCardController card;
    int answers = 0;
    bool answerTaken = true;
    std::optional<QString> lastWords;

    void SetUp() override {
        test::installContractWords();
        card.setOnAnswer([this](RequestButton, std::optional<QString> words) -> QCoro::Task<bool> {
            ++answers;
            lastWords = words;
            const bool taken = answerTaken;
            co_await platform::sleep(5s);
            co_return taken;
        });
        card.setRequest(ask("r1"));
    }
    static RequestModel ask(const QString &id) {
        RequestModel r;
        r.id = id;
        r.title = QStringLiteral("Post it?");
        r.buttons = Requests::yesNo("Not now", "Do it", "no", "once");
        return r;
    }
    void advance(std::chrono::seconds s) { clock->advance(s); }
    RequestState state() const { return card.effective().state; }
};

TEST_F(RequestCardControllerTest, ATakenAnswerSettlesAtOnceAndOneAnswerFliesAtATime) {
    QCoro::Task<> pressing = card.press(card.request().buttons[0]);
    EXPECT_EQ(state(), RequestState::sending);
    EXPECT_EQ(card.sendingValue(), "once");
    QCoro::Task<> second = card.press(card.request().buttons[1]);  // ignored while sending
    EXPECT_EQ(answers, 1);

    advance(5s);
    EXPECT_EQ(state(), RequestState::answered);
    EXPECT_EQ(card.settledLine(), QStringLiteral("Post it: You said Do it \u00B7 2:05 PM"));

    // The source's own settled answer wins over the local one.
    RequestModel fromSource = ask("r1");
    fromSource.state = RequestState::answered;
    fromSource.answer = QStringLiteral("Not now");
    card.setRequest(fromSource);
    EXPECT_EQ(card.settledLine(), "Post it: You said Not now");
}

TEST_F(RequestCardControllerTest, ARefusedAnswerShowsTheErrorAndCanBeTriedAgain) {
    answerTaken = false;
    QCoro::Task<> first = card.press(card.request().buttons[0]);
    advance(5s);
    EXPECT_EQ(state(), RequestState::undelivered);
    EXPECT_EQ(card.errorLine(), "Your answer didn't go through. Try again.");

    answerTaken = true;
    QCoro::Task<> again = card.press(card.request().buttons[0]);
    EXPECT_EQ(state(), RequestState::sending);
    EXPECT_EQ(card.errorLine(), "");
    advance(5s);
    EXPECT_EQ(state(), RequestState::answered);
    EXPECT_EQ(answers, 2);

    RequestModel withError = ask("r2");
    withError.error = QStringLiteral("The server said no.");
    card.setRequest(withError);
    answerTaken = false;
    QCoro::Task<> third = card.press(withError.buttons[0]);
    advance(5s);
    EXPECT_EQ(card.errorLine(), "The server said no.");
}

TEST_F(RequestCardControllerTest, AThrowingHandlerIsNotTaken) {
    card.setOnAnswer([](RequestButton, std::optional<QString>) -> QCoro::Task<bool> {
        throw std::runtime_error("boom");
        co_return true;
    });
    QCoro::Task<> pressing = card.press(card.request().buttons[0]);
    clock->runDue();
    EXPECT_EQ(state(), RequestState::undelivered);
}

TEST_F(RequestCardControllerTest, TheSameKeyKeepsAPendingAnswerANewKeyStartsClean) {
    QCoro::Task<> pressing = card.press(card.request().buttons[0]);
    RequestModel same = ask("r1");
    same.title = QStringLiteral("Post it now?");
    card.setRequest(same);
    EXPECT_EQ(state(), RequestState::sending);
    card.setRequest(ask("other"));
    EXPECT_EQ(state(), RequestState::waiting);
    advance(5s);
    // The old answer's result lands on a card that shows another request: it stays clean.
    EXPECT_EQ(state(), RequestState::waiting);
    EXPECT_EQ(card.sendingValue(), "");
}

TEST_F(RequestCardControllerTest, ItLapsesByTheTickAndStopsTicking) {
    RequestModel r = ask("r3");
    r.lapsesAt = platform::now().toDateTime().addSecs(30);
    int redraws = 0;
    QObject::connect(&card, &RequestCardController::changed, [&] { ++redraws; });
    card.setRequest(r);
    EXPECT_TRUE(card.ticking());
    EXPECT_EQ(card.metaLine(), "Lapses in 1 min");
    redraws = 0;
    advance(20s);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(state(), RequestState::waiting);
    advance(20s);
    EXPECT_EQ(state(), RequestState::lapsed);
    EXPECT_EQ(card.settledLine(), "Post it: This lapsed without an answer.");
    EXPECT_FALSE(card.ticking());

    card.setRequest(ask("r4"));  // no lapse time, no tick
    EXPECT_FALSE(card.ticking());
}

TEST_F(RequestCardControllerTest, TypedRepliesSettleWithTheirShortenedText) {
    QString sent;
    card.setOnTyped([&](QString text) -> QCoro::Task<bool> {
        sent = text;
        co_return true;
    });
    QCoro::Task<> blank = card.sendTyped("   ");
    EXPECT_EQ(state(), RequestState::waiting);
    const QString forty = QStringLiteral("Use the blue one please, and make it  b");
    QCoro::Task<> typing = card.sendTyped("  " + forty + " ");
    clock->runDue();
    EXPECT_EQ(sent, forty);
    EXPECT_EQ(card.effective().answer, QStringLiteral("Use the blue one please, and mak") + QChar(0x2026));
    EXPECT_EQ(RequestCardController::typedAnswerLabel("short"), "short");
}

TEST_F(RequestCardControllerTest, OpenLinksOwnWordsAndDisabledButtonsDoNotAnswer) {
    int opened = 0;
    int focused = 0;
    QString followed;
    card.setOnOpen([&] { ++opened; });
    card.setOnLink([&](QString link) { followed = link; });
    QObject::connect(&card, &RequestCardController::focusTypedReply, [&] { ++focused; });

    RequestModel r = ask("r5");
    RequestButton own{"paste", "I'll paste it", RequestButtonRole::option};
    own.ownWords = true;
    RequestButton link{"open-work", "Open the board", RequestButtonRole::quiet};
    link.url = QStringLiteral("https://example.com/board");
    RequestButton off{"once", "Do it"};
    off.disabled = true;
    r.buttons = {own, link, off};
    card.setRequest(r);

    std::vector<QCoro::Task<>> presses;
    presses.push_back(card.press(Requests::open("Answer")));
    presses.push_back(card.press(link));
    presses.push_back(card.press(off));
    presses.push_back(card.press(own));  // no typed box: opens the request
    r.typed = RequestTyped{"…or tell it what to do", "Send answer"};
    card.setRequest(r);
    presses.push_back(card.press(own));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(followed, "https://example.com/board");
    EXPECT_EQ(answers, 0);
}

TEST_F(RequestCardControllerTest, AnswersCarryTheEditedWords) {
    RequestModel r = ask("r6");
    r.things = {RequestText{"x"}, RequestWords{.words = "original", .label = "Message", .readOnly = true},
                RequestWords{.words = "draft", .label = "Message"}};
    card.setRequest(r);
    EXPECT_EQ(card.editedWords(), "draft");
    card.setWords(2, QStringLiteral("edited"));
    QCoro::Task<> pressing = card.press(r.buttons[0]);
    EXPECT_EQ(lastWords, "edited");
}

TEST_F(RequestCardControllerTest, AnAnswerThatReturnsAfterTheCardIsGoneChangesNothing) {
    auto gone = std::make_unique<RequestCardController>();
    gone->setRequest(ask("r7"));
    bool returned = false;
    gone->setOnAnswer([&returned](RequestButton, std::optional<QString>) -> QCoro::Task<bool> {
        co_await platform::sleep(5s);
        returned = true;
        co_return true;
    });
    QCoro::Task<> pressing = gone->press(ask("r7").buttons[0]);
    gone.reset();
    advance(5s);  // the answer comes back after the card is gone and must not touch it
    EXPECT_TRUE(returned);
    EXPECT_TRUE(pressing.isReady());
}

} // namespace
