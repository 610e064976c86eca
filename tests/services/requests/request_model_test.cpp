/*
 * Checks the helpers that turn a RequestModel into what a card or row shows: title fitting,
 * headline, size budget, time words, row buttons, settled lines and command previews.
 * RequestModelTest installs the contract words and builds a minimal model, which each test then
 * changes step by step, so later checks often rest on fields set earlier. Times are passed in
 * rather than read from the clock. Body share values come from a registered source that the test
 * sets up for a limited scope.
 */
#include <gtest/gtest.h>
#include <limits>

#include "features/requests/contract_words.h"
#include "registered.h"
#include "services/requests/request_model.h"

using namespace qh;
namespace R = qh::Requests;

namespace {

class RequestModelTest : public ::testing::Test {
protected:
    void SetUp() override { test::installContractWords(); }

    // Sets id and title and leaves the rest at its defaults. Tests below rely on those being the
    // approval kind and the waiting state, for example when a long title gives way to "Needs your
    // OK".
    static RequestModel approval(const QString &title) {
        RequestModel r;
        r.id = QStringLiteral("r1");
        r.title = title;
        return r;
    }
    static QDateTime at(int h, int m) { return QDateTime(QDate(2026, 3, 5), QTime(h, m)); }
};

TEST_F(RequestModelTest, LongOrMultiLineTitlesMoveIntoTheBody) {
    // Exactly 140 characters still fit; the loop below starts at 141.
    const QString exact(140, QLatin1Char('a'));
    EXPECT_EQ(R::fitTitle(approval(exact)).title, exact);
    const RequestModel untouched = R::fitTitle(approval(QStringLiteral("  Post it?  ")));
    EXPECT_EQ(untouched.title, "  Post it?  ");  // unchanged, untrimmed

    // Two separate reasons to move a title: one character too many, or a line break in a short
    // one.
    for (const QString &title : {QString(141, QLatin1Char('b')), QStringLiteral(" Line one\nline two ")}) {
        RequestModel r = approval(title);
        // An existing note shows that the moved title goes in front of the body rather than
        // replacing it.
        r.things = {RequestNote{QStringLiteral("small print")}};
        const RequestModel fitted = R::fitTitle(r);
        EXPECT_EQ(fitted.title, "Needs your OK");
        ASSERT_EQ(fitted.things.size(), 2);
        EXPECT_EQ(std::get<RequestText>(fitted.things[0]).text, title.trimmed());
        EXPECT_EQ(R::headline(fitted), title.trimmed());
        EXPECT_TRUE(R::headlineFromBody(fitted));
        // The text used as headline is removed from the body, so it isn't shown twice and just the
        // note remains.
        ASSERT_EQ(R::bodyThings(fitted).size(), 1);
        EXPECT_TRUE(std::holds_alternative<RequestNote>(R::bodyThings(fitted)[0]));
    }
}

TEST_F(RequestModelTest, HeadlineComesFromTheBodyOnlyBehindTheKindLabel) {
    RequestModel r = approval(QStringLiteral("Post it?"));
    r.things = {RequestText{QStringLiteral("Body")}};
    // A real title wins over the body, and the body text then stays where it is.
    EXPECT_EQ(R::headline(r), "Post it?");
    EXPECT_EQ(R::bodyThings(r).size(), 1);
    // Once the title is just the kind's label, the body may supply the headline, but blank text
    // and a command don't qualify.
    r.title = QStringLiteral("Needs your OK");
    r.things = {RequestText{QStringLiteral("   ")}};
    EXPECT_FALSE(R::headlineFromBody(r));
    r.things = {RequestCommand{QStringLiteral("ls")}};
    EXPECT_FALSE(R::headlineFromBody(r));
}

TEST_F(RequestModelTest, BodyBudget) {
    // The fallback equals the result for a pane 800 high: 800 - 16 = 784, and 0.4 × 800 = 320.
    const RequestFit fallback{784, 320, false};
    // NaN fails ordinary comparisons, so it needs its own check alongside zero, negative and
    // infinite heights.
    for (double h : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(R::fitBody(h), fallback) << h;
    // 300 - 16 = 284 and 318 - 16 = 302. The last flag changes between these two heights, so they
    // pin the switch from both sides.
    EXPECT_EQ(R::fitBody(300), (RequestFit{284, 72, true}));
    EXPECT_EQ(R::fitBody(318), (RequestFit{302, 72, false}));
    // 10 - 16 would be negative, so the first value stops at 0, while the body gets 0.4 × 10 = 4.
    EXPECT_EQ(R::fitBody(10), (RequestFit{0, 4, true}));
}

TEST_F(RequestModelTest, ShareOutsideTheOpenUnitRangeFallsBack) {
    // 0 and 1 themselves are outside the accepted range, and a source that returns nothing is
    // handled the same way: all give 0.4.
    for (const std::optional<double> share : {std::optional<double>(0.0), std::optional<double>(1.0), std::optional<double>()}) {
        RequestContract::Source s;
        s.bodyMaxPaneShare = [share] { return share; };
        // Lives for one pass of the loop, so its destructor runs before the next share is
        // registered.
        const test::Registered<RequestContract::Source> registered(std::make_shared<RequestContract::Source>(s));
        EXPECT_DOUBLE_EQ(R::bodyMaxPaneShare(), 0.4);
    }
    RequestContract::Source s;
    s.bodyMaxPaneShare = [] { return std::optional<double>(0.5); };
    const test::Registered<RequestContract::Source> registered(std::make_shared<RequestContract::Source>(s));
    // 800 × 0.5 = 400, against 320 with the default share, which shows that the registered value
    // is used.
    EXPECT_EQ(R::fitBody(800).bodyMax, 400);
}

TEST_F(RequestModelTest, AgoWords) {
    const QDateTime now = at(12, 0);
    // Units round down: 1439 minutes is one short of a day and reads 23h, and 10079 minutes is one
    // short of a week and reads 6d. A time in the future reads "just now", not a negative age.
    const std::pair<qint64, const char *> cases[] = {
        {59, "just now"},           {59 * 60, "59m ago"},        {60 * 60, "1h ago"},
        {1439 * 60, "23h ago"},     {24 * 3600, "1d ago"},      {10079 * 60, "6d ago"},
        {7 * 86400, "1w ago"},      {-3600, "just now"},
    };
    for (const auto &[secs, words] : cases) EXPECT_EQ(R::requestAgo(now.addSecs(-secs), now), words) << secs;
}

TEST_F(RequestModelTest, LapseWords) {
    const QDateTime now = at(12, 0);
    // Remaining time rounds up, unlike the ages above: 30 seconds gives 1 min and 90 minutes gives
    // 2 h. Hours run up to 2879 minutes, shown as 48 h; days start at 2880. At or past the limit
    // there are no words.
    const std::pair<qint64, const char *> cases[] = {
        {30, "Lapses in 1 min"}, {90 * 60, "Lapses in 2 h"}, {2879 * 60, "Lapses in 48 h"},
        {2880 * 60, "Lapses in 2 days"}, {0, ""}, {-60, ""},
    };
    for (const auto &[secs, words] : cases) EXPECT_EQ(R::lapsesIn(now.addSecs(secs), now), words) << secs;
    EXPECT_EQ(R::lapsesIn(std::nullopt, now), "");
    // The lapse moment itself already counts as lapsed, matching the empty text for 0 seconds
    // above.
    EXPECT_TRUE(R::hasLapsed(now, now));
    EXPECT_FALSE(R::hasLapsed(now.addSecs(1), now));
}

TEST_F(RequestModelTest, MetaLineJoinsThePartsThatAreThere) {
    const QDateTime now = at(12, 0);
    RequestModel r = approval(QStringLiteral("x"));
    // With no parts set the line is empty, without stray separators.
    EXPECT_EQ(R::metaLine(r, now), "");
    r.asker = QStringLiteral(" Nova ");
    r.askedAt = now.addSecs(-120);
    r.lapsesAt = now.addSecs(600);
    EXPECT_EQ(R::metaLine(r, now), QStringLiteral("Nova \u00B7 2m ago \u00B7 Lapses in 10 min"));
}

TEST_F(RequestModelTest, RowButtons) {
    const RequestButton a{QStringLiteral("a"), QStringLiteral("A"), RequestButtonRole::option};
    const RequestButton b{QStringLiteral("b"), QStringLiteral("B"), RequestButtonRole::option};
    const RequestButton c{QStringLiteral("c"), QStringLiteral("C"), RequestButtonRole::decline};
    const RequestButton q{QStringLiteral("q"), QStringLiteral("Q"), RequestButtonRole::quiet};
    RequestModel r = approval(QStringLiteral("Which?"));
    r.kind = RequestKind::question;
    // Three choices are too many for a row, so a single button that opens the request takes their
    // place.
    r.buttons = {a, b, c};
    EXPECT_EQ(R::rowButtons(r), QList<RequestButton>{R::open(QStringLiteral("Answer"))});
    // Quiet buttons don't count: dropping q leaves two, which fit.
    r.buttons = {a, q, b};
    EXPECT_EQ(R::rowButtons(r), (QList<RequestButton>{a, b}));
    // Nothing is left after dropping the quiet button, so the row falls back to opening the
    // request, worded by kind: "Answer" for a question, "Review" for a problem.
    r.buttons = {q};
    EXPECT_EQ(R::rowButtons(r), QList<RequestButton>{R::open(QStringLiteral("Answer"))});
    r.kind = RequestKind::problem;
    EXPECT_EQ(R::rowButtons(r), QList<RequestButton>{R::open(QStringLiteral("Review"))});
    // A review gets the open button even though it has one usable choice.
    r.kind = RequestKind::review;
    r.buttons = {a};
    EXPECT_EQ(R::rowButtons(r), QList<RequestButton>{R::open(QStringLiteral("Review"))});
}

TEST_F(RequestModelTest, RowQuoteTakesTheFirstNonBlankLine) {
    RequestModel r = approval(QStringLiteral("x"));
    r.reason = QStringLiteral("  why  ");
    EXPECT_EQ(R::rowQuote(r), "why");
    // With a body present the reason is no longer used. The empty media gives no text and is
    // skipped, then the command's blank lines, leaving its first real line trimmed.
    r.things = {RequestMedia{}, RequestCommand{QStringLiteral("\r\n  \r\n  rm -rf build  \nls")}};
    EXPECT_EQ(R::rowQuote(r), "rm -rf build");
}

TEST_F(RequestModelTest, AnsweredLabel) {
    RequestModel r = approval(QStringLiteral("x"));
    r.buttons = {RequestButton{QStringLiteral("once"), QStringLiteral("Do it")}};
    EXPECT_EQ(R::answeredLabel(r, QStringLiteral("once")), "Do it");
    // An answer that matches no button id is shown as typed, and 32 characters still fit whole.
    EXPECT_EQ(R::answeredLabel(r, QString(32, QLatin1Char('x'))), QString(32, QLatin1Char('x')));
    // The 32nd character is the space after "01234". Cutting there would leave a gap before the
    // ellipsis, so the cut text is trimmed first.
    const QString forty = QStringLiteral("abcdefghijklmnopqrstuvwxyz01234 6789abcd");
    EXPECT_EQ(R::answeredLabel(r, forty), QStringLiteral("abcdefghijklmnopqrstuvwxyz01234") + QChar(0x2026));
}

TEST_F(RequestModelTest, SettledLines) {
    RequestModel r = approval(QStringLiteral("Post it now? "));
    EXPECT_EQ(R::settledLine(r), "Post it now");  // waiting: the lead alone
    r.state = RequestState::answered;
    r.answer = QStringLiteral("Yes");
    EXPECT_EQ(R::settledLine(r), "Post it now: You said Yes");
    r.answeredAt = at(14, 5);
    EXPECT_EQ(R::settledLine(r), QStringLiteral("Post it now: You said Yes \u00B7 2:05 PM"));
    // The answer time is still set, but without an answer there is nothing to attach it to, so the
    // lead stands alone.
    r.answer.clear();
    EXPECT_EQ(R::settledLine(r), "Post it now");
    // With no title there is no lead, so the state's own sentence stands by itself, without a
    // colon in front.
    r.title.clear();
    r.state = RequestState::lapsed;
    EXPECT_EQ(R::settledLine(r), "This lapsed without an answer.");
    r.state = RequestState::stopped;
    EXPECT_EQ(R::settledLine(r), "Stopped");
    r.state = RequestState::elsewhere;
    // A whole run of closing punctuation is removed, not just one mark, before the colon is added.
    r.title = QStringLiteral("Send?!.");
    EXPECT_EQ(R::settledLine(r), "Send: Answered on another device");
    EXPECT_TRUE(r.settled());
    // An undelivered answer isn't settled, since the user may still have to act.
    r.state = RequestState::undelivered;
    EXPECT_FALSE(r.settled());
}

TEST_F(RequestModelTest, CardClockWordsMidnightAndNoon) {
    // Both hour 0 and hour 12 show as 12, told apart by AM and PM.
    EXPECT_EQ(R::cardClock(at(0, 7)), "12:07 AM");
    EXPECT_EQ(R::cardClock(at(12, 30)), "12:30 PM");
    EXPECT_EQ(R::cardClock(at(23, 59)), "11:59 PM");
}

TEST_F(RequestModelTest, CommandPreview) {
    // Trailing empty lines are dropped before counting, so they can't bring up the toggle.
    EXPECT_EQ(R::commandView(QStringLiteral("a\r\nb\r\n\r\n"), false), (CommandView{{"a", "b"}, false, ""}));
    const QString seven = QStringLiteral("1\n2\n3\n4\n5\n6\n7");
    // Six lines are shown at most, and the toggle counts all seven.
    EXPECT_EQ(R::commandView(seven, false), (CommandView{{"1", "2", "3", "4", "5", "6"}, true, "Show all (7 lines)"}));
    EXPECT_EQ(R::commandView(seven, true).lines.size(), 7);
    EXPECT_EQ(R::commandView(seven, true).toggle, "Show less");
    // A lone \r also ends a line. Exactly six lines fit, so no toggle appears.
    EXPECT_EQ(R::commandView(QStringLiteral("1\r2\r3\r4\r5\r6"), false), (CommandView{{"1", "2", "3", "4", "5", "6"}, false, ""}));
}

TEST_F(RequestModelTest, CopyWithKeepsWhatItIsNotGiven) {
    RequestModel r = approval(QStringLiteral("t"));
    r.answeredAt = at(1, 0);
    // yesNo takes the no label before the yes label, then the ids in the same order, yet returns
    // the yes button first. Swapped arguments would compile, as all four are strings.
    r.buttons = R::yesNo(QStringLiteral("No"), QStringLiteral("Yes"), QStringLiteral("no"), QStringLiteral("once"));
    // Fields not named in the braces keep the model's values. Designated initializers must follow
    // the order of declaration, so sending has to stay before state.
    const RequestModel c = r.copyWith({.sending = std::nullopt, .state = RequestState::sending});
    EXPECT_EQ(c.state, RequestState::sending);
    EXPECT_EQ(c.answeredAt, r.answeredAt);
    EXPECT_EQ(c.buttons, r.buttons);
    EXPECT_EQ(r.buttons[0], (RequestButton{QStringLiteral("once"), QStringLiteral("Yes"), RequestButtonRole::primary}));
    EXPECT_EQ(r.buttons[1].role, RequestButtonRole::decline);
    EXPECT_EQ(toString(RequestState::lapsed), "RequestState.lapsed");
    EXPECT_EQ(toString(RequestButtonRole::quiet), "RequestButtonRole.quiet");
}

} // namespace
