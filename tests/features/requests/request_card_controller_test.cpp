/*
 * Drives RequestCardController through its public calls and reads back what a card would draw:
 * state, settled and error lines, buttons, body items and sizes. A press or a typed reply starts a
 * coroutine that calls the installed handler, and its result is laid over the request given by
 * setRequest; effective() is the merged view. Time comes from a manual clock, so a sleeping answer
 * stays in flight until a test advances it. That separates what holds while sending, what holds
 * after, and what survives a new request.
 */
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
    // Declared before card, so the clock is in place when the controller is built and outlives it.
    // The 14:05 start explains the 2:05 PM in the settled line: five seconds later the minute is
    // the same.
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
            // The result is fixed at the press, so a test can change answerTaken for a later press
            // while this one still sleeps.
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
        // The no label comes first in this call, yet buttons[0] is the yes button, with value
        // once; the tests rely on that order.
        r.buttons = Requests::yesNo("Not now", "Do it", "no", "once");
        return r;
    }
    void advance(std::chrono::seconds s) { clock->advance(s); }
    RequestState state() const { return card.effective().state; }
};

TEST_F(RequestCardControllerTest, ATakenAnswerSettlesAtOnceAndOneAnswerFliesAtATime) {
    // The coroutine runs as far as its first wait inside the call, so the state is sending before
    // any time passes.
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
    // This answer comes with its text and no time, hence no clock part in the line below.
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
    // The retry clears the error as soon as it starts, not when it succeeds.
    QCoro::Task<> again = card.press(card.request().buttons[0]);
    EXPECT_EQ(state(), RequestState::sending);
    EXPECT_EQ(card.errorLine(), "");
    advance(5s);
    EXPECT_EQ(state(), RequestState::answered);
    EXPECT_EQ(answers, 2);

    RequestModel withError = ask("r2");
    // An error text on the request takes the place of the standard sentence when the answer is
    // refused.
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
    // Runs what is due without moving the time, enough here because the handler fails without
    // sleeping.
    clock->runDue();
    EXPECT_EQ(state(), RequestState::undelivered);
}

TEST_F(RequestCardControllerTest, TheSameKeyKeepsAPendingAnswerANewKeyStartsClean) {
    QCoro::Task<> pressing = card.press(card.request().buttons[0]);
    RequestModel same = ask("r1");
    // The id is the same and only the title differs, so the pending answer carries over; the id
    // other then drops it.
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
    // Thirty seconds are shown as 1 min. After 20 s the request still waits; after 40 s it has
    // lapsed, since 40 is past 30.
    r.lapsesAt = platform::now().toDateTime().addSecs(30);
    int redraws = 0;
    QObject::connect(&card, &RequestCardController::changed, [&] { ++redraws; });
    card.setRequest(r);
    EXPECT_TRUE(card.ticking());
    EXPECT_EQ(card.metaLine(), "Lapses in 1 min");
    // setRequest may have redrawn already, so the count restarts to isolate the single redraw of
    // the first 20 s.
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
    // A reply of blanks alone leaves the state untouched.
    QCoro::Task<> blank = card.sendTyped("   ");
    EXPECT_EQ(state(), RequestState::waiting);
    const QString forty = QStringLiteral("Use the blue one please, and make it  b");
    QCoro::Task<> typing = card.sendTyped("  " + forty + " ");
    clock->runDue();
    EXPECT_EQ(sent, forty);
    // The handler gets the whole text, trimmed at its ends with the inner double space kept, while
    // the settled label holds the first 32 characters and an ellipsis.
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

    // Holds the tasks until the test ends. In the order pressed, open counts once, the link is
    // followed and the disabled button does nothing; own then brings opened to 2.
    std::vector<QCoro::Task<>> presses;
    presses.push_back(card.press(Requests::open("Answer")));
    presses.push_back(card.press(link));
    presses.push_back(card.press(off));
    presses.push_back(card.press(own));  // no typed box: opens the request
    // With a typed box present the same button asks for focus there and leaves opened as it is.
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
    // Index 0 is plain text and 1 is read-only, so the words that go with an answer are those at
    // index 2.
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
    // The handler is asleep at this point, so the pending press has to notice on resuming that its
    // controller is gone.
    gone.reset();
    advance(5s);  // the answer comes back after the card is gone and must not touch it
    // Both must hold: the handler ran to its end, and the press finished instead of hanging.
    EXPECT_TRUE(returned);
    EXPECT_TRUE(pressing.isReady());
}

TEST_F(RequestCardControllerTest, WordsBoxesKeepTheirEditsUntilANewKey) {
    QStringList told;
    card.setOnWords([&](QString text) { told << text; });
    RequestModel r = ask("w1");
    r.title = QStringLiteral("Has a question");  // the kind's label: the first text becomes the headline
    r.kind = RequestKind::question;
    r.things = {RequestText{"Send this to Ana?"}, RequestWords{.words = "Hi Ana", .label = "Message"}};
    card.setRequest(r);
    EXPECT_EQ(card.headline(), "Send this to Ana?");
    const QVariantList body = card.bodyItems();
    // Two things give one body item because the first text moved up into the headline.
    ASSERT_EQ(body.size(), 1);
    const QVariantMap words = body[0].toMap();
    EXPECT_EQ(words["kind"], "words");
    EXPECT_EQ(words["position"], 1);  // the index among the request's things, not the body's
    EXPECT_EQ(card.wordsAt(1), "Hi Ana");

    card.editWords(1, QStringLiteral("Hi Ana!"));
    card.editWords(1, QStringLiteral("Hi Ana!"));  // no change, nothing told
    EXPECT_EQ(told, QStringList{"Hi Ana!"});

    // The source redraws the same request with other words: the person's edit stays.
    r.things[1] = RequestWords{.words = "Hello Ana", .label = "Message"};
    card.setRequest(r);
    EXPECT_EQ(card.wordsAt(1), "Hi Ana!");
    EXPECT_EQ(card.editedWords(), "Hi Ana!");

    // While an answer travels the box cannot change.
    QCoro::Task<> pressing = card.press(r.buttons[0]);
    card.editWords(1, QStringLiteral("late"));
    EXPECT_EQ(card.wordsAt(1), "Hi Ana!");
    EXPECT_EQ(lastWords, "Hi Ana!");
    advance(5s);

    // The source's later words, held back by the edit so far, show once the id is new.
    r.id = QStringLiteral("w2");
    card.setRequest(r);
    EXPECT_EQ(card.wordsAt(1), "Hello Ana");
}

TEST_F(RequestCardControllerTest, WhatEachSizeDraws) {
    RequestModel r = ask("s1");
    r.kind = RequestKind::review;
    r.reason = QStringLiteral("Nova made these.");
    const ReviewMediaItem pic{"image", "https://s/o/1", "Cover", ""};
    // Three pictures in one block and a video in another give the four media items expected below.
    r.things = {RequestText{"Post it?"}, RequestMedia{{pic, pic, pic}}, RequestCommand{"a\nb"},
                RequestMedia{{ReviewMediaItem{"video", "https://s/o/2", "", ""}}}};
    card.setRequest(r);
    card.setSize(RequestSize::row);
    EXPECT_EQ(card.layoutName(), "row");
    EXPECT_EQ(card.mediaItems().size(), 4);  // every media item, not only the body's
    EXPECT_EQ(card.rowQuote(), "");           // the first line only repeats the headline
    const QVariantList row = card.rowButtonMaps();
    // In a row a review offers one open button in place of its yes and no pair.
    ASSERT_EQ(row.size(), 1);
    EXPECT_EQ(row[0].toMap()["value"], "open");
    EXPECT_EQ(row[0].toMap()["label"], "Review");
    int opened = 0;
    card.setOnOpen([&] { ++opened; });
    // pressValue finds the button by its value; open goes to the open handler and does not count
    // as an answer.
    card.pressValue("open");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(card.hasDetails());
    EXPECT_EQ(card.kindIcon(), "visibility_outlined");

    // The reason is still set, so neither it nor the media counts as details.
    r.things = {RequestMedia{{pic}}};
    r.state = RequestState::answered;
    r.answer = QStringLiteral("Do it");
    card.setRequest(r);
    EXPECT_EQ(card.layoutName(), "line");  // settled: a line whatever size was asked
    EXPECT_EQ(card.lineIcon(), "check");
    EXPECT_FALSE(card.hasDetails());  // media only
    r.state = RequestState::lapsed;
    card.setRequest(r);
    EXPECT_EQ(card.lineIcon(), "schedule");

    // No kind is set here, so the shield icon at the end is that of a default request; without
    // things the quote is the reason.
    RequestModel q = ask("s2");
    q.reason = QStringLiteral("Because the draft is ready.");
    card.setRequest(q);
    card.setSize(RequestSize::full);
    EXPECT_EQ(card.layoutName(), "full");
    EXPECT_EQ(card.rowQuote(), "Because the draft is ready.");
    card.setSize(RequestSize::line);
    EXPECT_EQ(card.lineText(), "Post it?");
    EXPECT_EQ(card.lineIcon(), "shield_outlined");
}

TEST_F(RequestCardControllerTest, TheCommandPreviewAndItsToggle) {
    RequestModel r = ask("c1");
    QStringList lines;
    for (int i = 1; i <= 10; ++i) lines << QStringLiteral("echo %1").arg(i);
    r.things = {RequestCommand{lines.join("\r\n")}};
    int bodyRedraws = 0;
    QObject::connect(&card, &RequestCardController::bodyChanged, [&] { ++bodyRedraws; });
    card.setRequest(r);
    QVariantMap c = card.bodyItems()[0].toMap();
    // Ten lines are cut to six and get a toggle; the six-line command further down fits and gets
    // none.
    EXPECT_EQ(c["text"].toString().split('\n').size(), 6);
    EXPECT_TRUE(c["clipped"].toBool());
    EXPECT_EQ(c["toggle"], "Show all (10 lines)");
    // maxLines is a separate limit from the cut: 12 for the six-line preview, 24 for the command
    // that needs no cut.
    EXPECT_EQ(c["maxLines"], 12);
    EXPECT_FALSE(c["scrolls"].toBool());
    card.toggleShowAll();
    c = card.bodyItems()[0].toMap();
    EXPECT_EQ(c["text"].toString().split('\n').size(), 10);
    EXPECT_EQ(c["toggle"], "Show less");
    EXPECT_TRUE(c["scrolls"].toBool());
    // One from setRequest and one from the toggle.
    EXPECT_EQ(bodyRedraws, 2);

    r.things = {RequestCommand{"a\nb\nc\nd\ne\nf"}};
    card.setRequest(r);
    c = card.bodyItems()[0].toMap();
    EXPECT_FALSE(c["clipped"].toBool());
    EXPECT_EQ(c["toggle"], "");
    EXPECT_EQ(c["maxLines"], 24);

    // The tick redraws the meta line only: the body (and its words boxes) stays.
    RequestModel lapsing = r;
    lapsing.lapsesAt = platform::now().toDateTime().addSecs(600);
    card.setRequest(lapsing);
    // Cleared after setRequest, which redraws the body itself.
    bodyRedraws = 0;
    advance(20s);
    EXPECT_EQ(bodyRedraws, 0);
}

TEST_F(RequestCardControllerTest, ButtonsWhileAnAnswerTravels) {
    RequestModel r = ask("b1");
    RequestButton link{"docs", "Open the doc", RequestButtonRole::quiet};
    link.url = QStringLiteral("https://example.com/doc");
    r.buttons << link;
    r.typed = RequestTyped{"Or say", "Send answer", 20};
    card.setRequest(r);
    EXPECT_TRUE(card.canSendTyped("a"));
    EXPECT_FALSE(card.canSendTyped("   "));
    EXPECT_EQ(card.typedMaxLength(), 20);
    QCoro::Task<> pressing = card.press(r.buttons[0]);
    const QVariantList buttons = card.buttons();
    // The pressed button is busy as well as disabled; the other answer is disabled too, so a
    // second one cannot start.
    EXPECT_TRUE(buttons[0].toMap()["busy"].toBool());
    EXPECT_TRUE(buttons[0].toMap()["disabled"].toBool());
    EXPECT_TRUE(buttons[1].toMap()["disabled"].toBool());
    EXPECT_FALSE(buttons[2].toMap()["disabled"].toBool());  // a quiet link looks enabled...
    QString followed;
    card.setOnLink([&](QString url) { followed = url; });
    card.pressValue("docs");
    EXPECT_EQ(followed, "");  // ...but does nothing while the answer travels
    EXPECT_FALSE(card.canSendTyped("a"));
    // Lets the sleeping answer finish while the card and the clock still exist.
    advance(5s);
}

TEST_F(RequestCardControllerTest, FitsTheBodyAndItsMedia) {
    // cardMax is the height less 16: 1000 gives 984, and a height of 0 is taken as 800 and gives
    // 784. At 300 the layout is tight, with smaller limits for media and details.
    const QVariantMap roomy = card.fit(1000);
    EXPECT_EQ(roomy["cardMax"].toDouble(), 984);
    EXPECT_EQ(roomy["bodyMax"].toDouble(), 400);
    EXPECT_FALSE(roomy["tight"].toBool());
    EXPECT_EQ(roomy["mediaMax"].toDouble(), 372);
    EXPECT_EQ(roomy["detailsMax"].toDouble(), 260);
    const QVariantMap tight = card.fit(300);
    EXPECT_TRUE(tight["tight"].toBool());
    EXPECT_EQ(tight["mediaMax"].toDouble(), 120);
    EXPECT_EQ(tight["detailsMax"].toDouble(), 72);
    EXPECT_EQ(card.fit(0)["cardMax"].toDouble(), 784);  // no height: 800
}

} // namespace
