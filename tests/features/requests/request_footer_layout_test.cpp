/*
 * Checks the choices and arithmetic of RequestFooterLayout as plain values, with no view loaded.
 * Requests are built by ask() and the resulting button lists are compared by id, so the order of
 * buttons is part of what is tested. The board row tests pass in a measuring function of fixed
 * width, which lets the limits be worked out by hand; the last test turns to the measuring
 * function made by urbanist().
 */
#include <gtest/gtest.h>

#include "contract_words.h"
#include "features/requests/request_footer_layout.h"

using namespace qh;
using Shape = RequestFooterLayout::Shape;

namespace {

class RequestFooterLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { test::installContractWords(); }
    // Sets just the id and the buttons. The other fields keep their defaults, and a test changes
    // the one it is about.
    static RequestModel ask(QList<RequestButton> buttons) {
        RequestModel r;
        r.id = QStringLiteral("r");
        r.buttons = std::move(buttons);
        return r;
    }
    static QStringList ids(const QList<RequestButton> &buttons) {
        QStringList out;
        for (const auto &b : buttons) out << b.id;
        return out;
    }
    const RequestButton allow{"allow", "Allow", RequestButtonRole::primary};
    const RequestButton deny{"deny", "Don't allow", RequestButtonRole::decline};
    const RequestButton always{"always", "Always", RequestButtonRole::quiet};
};

TEST_F(RequestFooterLayoutTest, ButtonsForTheWidth) {
    const auto wide = RequestFooterLayout::full(ask({allow, deny}), 600, false);
    EXPECT_EQ(wide.shape, Shape::wideRow);
    EXPECT_EQ(ids(wide.main), (QStringList{"deny", "allow"}));  // the first button at the right end
    EXPECT_EQ(wide.buttonHeight, 36);
    // The third argument alone raises the wide row's buttons from 36 to 44.
    EXPECT_EQ(RequestFooterLayout::full(ask({allow, deny}), 600, true).buttonHeight, 44);

    const auto halves = RequestFooterLayout::full(ask({deny, allow}), 439, false);
    EXPECT_EQ(halves.shape, Shape::halves);
    EXPECT_EQ(ids(halves.main), (QStringList{"deny", "allow"}));  // primary moved first, then shown on the right
    EXPECT_EQ(halves.buttonHeight, 44);

    // A column keeps the primary button first instead of putting it last as a row does, and quiet
    // buttons come back in a list of their own.
    const auto column = RequestFooterLayout::full(ask({allow, deny, always}), 300, false);
    EXPECT_EQ(column.shape, Shape::column);
    EXPECT_EQ(ids(column.main), (QStringList{"allow", "deny"}));
    EXPECT_EQ(ids(column.quiet), QStringList{"always"});

    RequestModel typed = ask({allow});
    typed.typed = RequestTyped{"hint", "Send answer"};
    // A primary button beside the typed answer gives an outlined Send; with the decline button
    // alone, below, it is not outlined.
    EXPECT_TRUE(RequestFooterLayout::full(typed, 600, false).sendOutlined);
    typed.buttons = {deny};
    EXPECT_FALSE(RequestFooterLayout::full(typed, 600, false).sendOutlined);
}

// Each case undoes the change before it, so an empty footnote has one cause at a time.
TEST_F(RequestFooterLayoutTest, Footnotes) {
    RequestModel r = ask({allow, deny});
    EXPECT_EQ(RequestFooterLayout::footnote(r), "Nothing runs until you answer.");
    // An optional holding an empty string means no line at all, while an unset optional gives the
    // default line above.
    r.footnote = QString();
    EXPECT_EQ(RequestFooterLayout::footnote(r), "");
    r.footnote = QStringLiteral("The browser is paused until you answer.");
    EXPECT_EQ(RequestFooterLayout::footnote(r), "The browser is paused until you answer.");
    // Unset again, since a footnote given by the request would hide the effect of `things`.
    r.footnote.reset();
    r.things = {RequestWords{.words = "draft", .label = "Message"}};
    EXPECT_EQ(RequestFooterLayout::footnote(r), "");
    r.things.clear();
    r.notice = QStringLiteral("Answer on your computer or phone.");
    EXPECT_EQ(RequestFooterLayout::footnote(r), "");
    r.notice.clear();
    r.kind = RequestKind::question;
    EXPECT_EQ(RequestFooterLayout::footnote(r), "");
    r.kind = RequestKind::approval;
    r.state = RequestState::sending;
    EXPECT_EQ(RequestFooterLayout::footnote(r), "");
}

} // namespace

namespace {

// Every character is 7 px wide at any size: the choice is made from the numbers alone.
double sevenPerChar(const QString &text, double, int) { return 7.0 * text.size(); }

TEST_F(RequestFooterLayoutTest, BoardRowsBesideTheirMetaText) {
    RequestModel r = ask({allow, deny});
    r.kind = RequestKind::approval;
    // Buttons: "Allow" 35+34, "Don't allow" 77+34, one gap 8 = 188; room at 400 = 400-188-8 = 204.
    const auto one = RequestFooterLayout::rowWithMeta(r, 400, false, QStringLiteral("Waiting 5m"), sevenPerChar);
    EXPECT_TRUE(one.oneLine);
    EXPECT_EQ(ids(one.buttons), (QStringList{"deny", "allow"}));
    EXPECT_EQ(one.inset, 0);
    // The width after the inset less 72: 400 - 0 - 72 = 328, and 300 - 50 - 72 = 178 for the row
    // with a face.
    EXPECT_EQ(one.buttonsMaxWidth, 328);

    // The meta text may take up to 2 x room - 12 = 396 px (56 characters), not one more.
    EXPECT_TRUE(RequestFooterLayout::rowWithMeta(r, 400, false, QString(56, 'm'), sevenPerChar).oneLine);
    // 56 characters measure 392 px and 57 measure 399, one on each side of the 396 limit.
    EXPECT_FALSE(RequestFooterLayout::rowWithMeta(r, 400, false, QString(57, 'm'), sevenPerChar).oneLine);

    // A face insets the row by 50, which leaves too little room (< 64) here.
    const auto faced = RequestFooterLayout::rowWithMeta(r, 300, true, QStringLiteral("x"), sevenPerChar);
    EXPECT_EQ(faced.inset, 50);
    // The room is 300 - 50 - 188 - 8 = 54. The text is 7 px wide and would fit, so it is the least
    // room of 64 that decides.
    EXPECT_FALSE(faced.oneLine);
    EXPECT_EQ(faced.buttonsMaxWidth, 178);

    // One button always shares the line, however long the text.
    RequestModel review = ask({allow});
    review.kind = RequestKind::review;
    const auto single = RequestFooterLayout::rowWithMeta(review, 120, true, QString(300, 'm'), sevenPerChar);
    EXPECT_TRUE(single.oneLine);
    // For a review the row shows a single "open" button in place of the request's own "allow".
    EXPECT_EQ(ids(single.buttons), QStringList{"open"});
    // 60 - 72 is already below zero, and the result stops at 0 instead of going negative.
    EXPECT_EQ(RequestFooterLayout::rowWithMeta(review, 60, true, "", sevenPerChar).buttonsMaxWidth, 0);
}

TEST_F(RequestFooterLayoutTest, ARowWithoutMetaEndsWithItsFirstButton) {
    const auto row = RequestFooterLayout::row(ask({allow, deny, always}));
    EXPECT_EQ(ids(row.main), (QStringList{"deny", "allow"}));  // quiet buttons never reach a row
    EXPECT_EQ(row.buttonHeight, 36);
}

TEST_F(RequestFooterLayoutTest, UrbanistIsMeasuredAtTheTextScale) {
    const auto at1 = RequestFooterLayout::urbanist(1.0);
    const auto at2 = RequestFooterLayout::urbanist(2.0);
    const double w1 = at1(QStringLiteral("Allow"), 14, 600);
    EXPECT_GT(w1, 0);
    // Twice the scale has to give clearly wider text, but 1.7 leaves slack for widths that do not
    // double exactly.
    EXPECT_GT(at2(QStringLiteral("Allow"), 14, 600), 1.7 * w1);
    EXPECT_GT(at1(QStringLiteral("Allow all of it"), 14, 600), w1);
}

} // namespace
