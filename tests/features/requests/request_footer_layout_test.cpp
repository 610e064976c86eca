#include <gtest/gtest.h>

#include "contract_words.h"
#include "features/requests/request_footer_layout.h"

using namespace qh;
using Shape = RequestFooterLayout::Shape;

namespace {

class RequestFooterLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { test::installContractWords(); }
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
    EXPECT_EQ(RequestFooterLayout::full(ask({allow, deny}), 600, true).buttonHeight, 44);

    const auto halves = RequestFooterLayout::full(ask({deny, allow}), 439, false);
    EXPECT_EQ(halves.shape, Shape::halves);
    EXPECT_EQ(ids(halves.main), (QStringList{"deny", "allow"}));  // primary moved first, then shown on the right
    EXPECT_EQ(halves.buttonHeight, 44);

    const auto column = RequestFooterLayout::full(ask({allow, deny, always}), 300, false);
    EXPECT_EQ(column.shape, Shape::column);
    EXPECT_EQ(ids(column.main), (QStringList{"allow", "deny"}));
    EXPECT_EQ(ids(column.quiet), QStringList{"always"});

    RequestModel typed = ask({allow});
    typed.typed = RequestTyped{"hint", "Send answer"};
    EXPECT_TRUE(RequestFooterLayout::full(typed, 600, false).sendOutlined);
    typed.buttons = {deny};
    EXPECT_FALSE(RequestFooterLayout::full(typed, 600, false).sendOutlined);
}

TEST_F(RequestFooterLayoutTest, Footnotes) {
    RequestModel r = ask({allow, deny});
    EXPECT_EQ(RequestFooterLayout::footnote(r), "Nothing runs until you answer.");
    r.footnote = QString();
    EXPECT_EQ(RequestFooterLayout::footnote(r), "");
    r.footnote = QStringLiteral("The browser is paused until you answer.");
    EXPECT_EQ(RequestFooterLayout::footnote(r), "The browser is paused until you answer.");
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
