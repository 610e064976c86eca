/*
 * Loads RequestCard.qml over a filled RequestCardController and checks what the card shows before
 * and after a press. Items are looked up by the key prefix joined to a part name, so prefix
 * "approval" and button id "allow" give "approval_allow". A click passes through the view and the
 * controller to the answer handler set in SetUp, whose true or false decides between the answered
 * line and the error line. The last test has no view: it counts the words spoken by the shared
 * announcer.
 */
#include <gtest/gtest.h>
#include <QQuickItem>

#include "contract_words.h"
#include "features/requests/request_card_controller.h"
#include "platform/registry/navigator.h"
#include "pointer_input.h"
#include "qml_harness.h"

using namespace qh;

namespace {

// The card view over its controller: keyed items, presses reaching the answer handler.
class RequestCardViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::installContractWords();
        RequestModel r;
        r.id = QStringLiteral("req_1");
        r.title = QStringLiteral("Install requests with pip?");
        r.reason = QStringLiteral("Nova asked for this.");
        r.things = {RequestCommand{QStringLiteral("pip install requests")}};
        r.buttons = {RequestButton{"allow", "Install", RequestButtonRole::primary},
                     RequestButton{"deny", "Don't install", RequestButtonRole::decline}};
        card.setRequest(r);
        // The handler runs to its end inside the press, since a QCoro::Task starts at once and
        // nothing is awaited here. It reads `taken` at that moment, so a test can still change the
        // outcome after SetUp.
        card.setOnAnswer([this](RequestButton b, std::optional<QString>) -> QCoro::Task<bool> {
            pressed << b.id;
            co_return taken;
        });
    }
    QObject *load() {
        return h.load("features/requests/RequestCard.qml",
                      {{"controller", QVariant::fromValue(&card)}, {"keyPrefix", QStringLiteral("approval")}});
    }
    // "<missing>" keeps a wrong item name apart from an item whose text is empty.
    QString text(const QString &name) const {
        QObject *o = h.findObject(name);
        return o ? o->property("text").toString() : QStringLiteral("<missing>");
    }
    // An absent item counts as not visible, so false does not tell a hidden item from one that was
    // never created.
    bool visible(const QString &name) const {
        QObject *o = h.findObject(name);
        return o && o->property("visible").toBool();
    }

    RequestCardController card;
    // Members are destroyed in reverse order of declaration, so its place below `card` is what
    // makes the view go first.
    test::QmlHarness h;  // goes first, before the controller its view reads
    QStringList pressed;
    bool taken = true;
};

TEST_F(RequestCardViewTest, ShowsTheAskAndAnswersWithTheButton) {
    ASSERT_TRUE(load()) << h.errors().join('\n').toStdString();
    h.waitForFrames(1);
    EXPECT_EQ(text("approval_question"), "Install requests with pip?");
    EXPECT_EQ(text("approval_reason"), "Nova asked for this.");
    EXPECT_EQ(text("approval_command"), "pip install requests");
    EXPECT_EQ(text("approval_allow"), "Install");
    EXPECT_FALSE(visible("approval_answered"));
    EXPECT_EQ(text("approval_footer"), "Nothing runs until you answer.");

    test::clickItem(h.find<QQuickItem>("approval_allow"));
    h.waitForFrames(1);
    EXPECT_EQ(pressed, QStringList{"allow"});
    EXPECT_TRUE(visible("approval_answered"));
    // The title's question mark has become a colon. Comparing the start alone leaves open what
    // follows the answer.
    EXPECT_TRUE(text("approval_answered").startsWith("Install requests with pip: You said Install")) << text("approval_answered").toStdString();
    EXPECT_FALSE(visible("approval_question"));
}

TEST_F(RequestCardViewTest, ARefusedAnswerShowsTheErrorAndKeepsTheButtons) {
    taken = false;
    ASSERT_TRUE(load()) << h.errors().join('\n').toStdString();
    h.waitForFrames(1);
    test::clickItem(h.find<QQuickItem>("approval_deny"));
    h.waitForFrames(1);
    EXPECT_EQ(pressed, QStringList{"deny"});
    EXPECT_TRUE(visible("approval_error"));
    EXPECT_EQ(text("approval_error"), "Your answer didn't go through. Try again.");
    EXPECT_TRUE(h.findObject("approval_allow")->property("enabled").toBool());
}

// A host that drops a settled request sets the card's controller to null in the same change
// that removes the card: the card never reads through the null.
TEST_F(RequestCardViewTest, ADroppedControllerDrawsNoErrors) {
    for (const int size : {0, 1, 2}) {
        test::QmlHarness view;
        QObject *root = view.load("features/requests/RequestCard.qml",
                                  {{"controller", QVariant::fromValue(&card)}, {"keyPrefix", QStringLiteral("approval")}, {"size", size}});
        ASSERT_TRUE(root) << view.errors().join('\n').toStdString();
        view.waitForFrames(1);
        root->setProperty("controller", QVariant::fromValue<QObject *>(nullptr));
        // The size moves on too, 0 to 1, 1 to 2 and 2 to 0, so bindings on either property run
        // again while the controller is null.
        root->setProperty("size", (size + 1) % 3);
        view.waitForFrames(1);
        EXPECT_TRUE(view.errors().isEmpty()) << size << ": " << view.errors().join('\n').toStdString();
    }
}

} // namespace

namespace {

// A new ask is spoken once, however many cards draw it; a settled one is not news.
TEST(RequestCardArrival, AWaitingAskIsSpokenOnceAndASettledOneNot) {
    QStringList said;
    // The announcer belongs to a singleton and outlives this test. The connection ends with its
    // context object, and `guard` is destroyed before `said`, so the lambda cannot write to a list
    // that is gone.
    QObject guard;
    QObject::connect(&platform::Navigator::instance().announcer(), &platform::Announcer::said, &guard,
                     [&](const QString &words) { said << words; });
    RequestModel ask;
    ask.id = QStringLiteral("req_arrival_1");
    ask.title = QStringLiteral("Delete old notes.txt?");
    ask.buttons = {RequestButton{"allow", "Delete", RequestButtonRole::primary}};
    RequestCardController inChat, inActivity;
    inChat.setRequest(ask);
    inActivity.setRequest(ask);
    // The same id and title set a second time stand for a repeated update, which must stay silent.
    inChat.setRequest(ask.copyWith({.title = QStringLiteral("Delete old notes.txt?")}));
    ASSERT_EQ(said.size(), 1) << said.join(" | ").toStdString();
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Waiting on you: "))) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(inChat.headline())) << said[0].toStdString();

    RequestModel answered = ask;
    // With a fresh id, silence has to come from the answered state and not from the id having been
    // spoken already.
    answered.id = QStringLiteral("req_arrival_2");
    answered.state = RequestState::answered;
    RequestCardController settled;
    settled.setRequest(answered);
    EXPECT_EQ(said.size(), 1) << "a settled ask was announced: " << said.join(" | ").toStdString();
}

} // namespace
