/*
 * Loads the QML for an empty chat, the follow-up chips and the opening title, and checks what a
 * person sees and can tap. Items are found by object name through QmlHarness. In the first test a
 * StartScreenPresenter feeds the view and a tap comes back through its questionChosen signal; the
 * other two set properties on the root item. The first two drain queued events after a change,
 * before they look at the items again.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "features/agent_chat/start_screen_presenter.h"
#include "pointer_input.h"
#include "qml_harness.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

TEST(StartScreenView, PlaceholdersGiveWayToTappableStarters) {
    StartScreenPresenter presenter;
    presenter.setPriming(true);
    test::drainEvents();
    QStringList chosen;
    QObject::connect(&presenter, &StartScreenPresenter::questionChosen, [&chosen](const QString &q) { chosen << q; });
    test::QmlHarness h;
    QObject *root = h.load("AgentStartScreen.qml", {{"presenter", QVariant::fromValue(&presenter)}, {"width", 560}, {"height", 600}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    EXPECT_NE(h.find<QQuickItem>("openers-pending"), nullptr);
    EXPECT_NE(h.find<QQuickItem>("opener_placeholder_2"), nullptr);
    EXPECT_EQ(h.find<QQuickItem>("start_face")->width(), 56);
    EXPECT_EQ(h.find<QObject>("start_title")->property("text").toString(), "Companion");

    // The doubled backslash puts a backslash and an "n" into the string, not a line break. Both
    // that and the "Q1:" label must be gone from the shown text and from the question that a tap
    // sends.
    presenter.setControllerQuestions({"Q1: First\\nidea?", "Second?"});
    presenter.setPriming(false);
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_EQ(h.find<QQuickItem>("openers-pending"), nullptr);
    auto *first = h.find<QQuickItem>("starter_0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(h.find<QObject>("starter_text_0")->property("text").toString(), "First idea?");
    EXPECT_EQ(h.find<QQuickItem>("starter_2"), nullptr);
    test::clickItem(first);
    EXPECT_EQ(chosen, QStringList{"First idea?"});
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(StartScreenView, FollowUpChipsShowTheCleanedQuestionAndSendItAsGiven) {
    test::QmlHarness h;
    QObject *root = h.load("FollowUpChips.qml", {{"questions", QStringList{"1. What next?", " what next? ", "Show me porn?"}},
                                                  {"width", 400}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    test::drainEvents();
    // The chip's name holds the question as given, with its "1.", while the text on it is the
    // cleaned one.
    auto *chip = h.find<QQuickItem>("follow_up_1. What next?");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(h.find<QObject>("follow_up_text")->property("text").toString(), "What next?");
    EXPECT_EQ(h.find<QQuickItem>("follow_up_Show me porn?"), nullptr);
    EXPECT_TRUE(root->property("visible").toBool());

    // This question got no chip above. On its own it leaves nothing to offer, so the whole strip
    // must hide.
    root->setProperty("questions", QStringList{"Show me porn?"});
    test::drainEvents();
    EXPECT_FALSE(root->property("visible").toBool());
}

TEST(StartScreenView, OpeningViewShowsTheTrimmedTitle) {
    test::QmlHarness h;
    QObject *root = h.load("AgentOpeningChat.qml", {{"title", "  Trip plans  "}, {"width", 300}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_EQ(h.find<QObject>("opening_title")->property("text").toString(), "Trip plans");
    root->setProperty("title", " ");
    EXPECT_FALSE(h.find<QQuickItem>("opening_title")->isVisible());
}

} // namespace
