/*
 * Checks the text rules for renaming and deleting a chat, then drives the rename dialog with real
 * key events. The dialog's state object emits answered, which the tests collect in a list, so its
 * length shows that one dialog gives one answer however many keys follow.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "features/agent_chat/history/chat_actions.h"
#include "qml_harness.h"

using namespace qh;

namespace qh::test { void drainEvents(); }

namespace {

// An empty target means no rename. That covers a dismissed dialog, a blank answer and a name that
// is equal once trimmed: " Trip " and "Trip  " both come down to "Trip".
TEST(ChatActionsRules, RenamesOnlyToANewNonBlankName) {
    struct Case {
        const char *old;
        std::optional<QString> answer;
        std::optional<QString> target;
    } cases[] = {
        {"Trip", std::nullopt, std::nullopt},   {"Trip", "   ", std::nullopt},    {" Trip ", "Trip  ", std::nullopt},
        {"Trip", " Holiday ", "Holiday"},       {"", "New", "New"},
    };
    for (const Case &c : cases) EXPECT_EQ(ChatActions::renameTarget(c.old, c.answer), c.target) << c.old;
    EXPECT_EQ(ChatActions::deleteQuestion("  "), QString::fromUtf16(u"Delete \u201CUntitled chat\u201D?"));
    EXPECT_EQ(ChatActions::deleteQuestion(" Trip "), QString::fromUtf16(u"Delete \u201CTrip\u201D?"));
}

// An empty entry is a dismissal, which keeps it distinct from an answer whose text happens to be
// empty.
struct Answers {
    QList<std::optional<QString>> got;
};

TEST(RenameChatDialogView, EnterAnswersOnceWithTheTextAndTheFieldTakes200Characters) {
    test::QmlHarness h;
    QObject *root = h.load("RenameChatDialog.qml", {{"initialName", "Old name"}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *state = root->findChild<RenameChatDialogState *>();
    ASSERT_NE(state, nullptr);
    Answers answers;
    QObject::connect(state, &RenameChatDialogState::answered, [&answers](const QString &name, bool has) {
        answers.got.append(has ? std::optional(name) : std::nullopt);
    });
    auto *field = h.find<QQuickItem>("rename_field");
    ASSERT_NE(field, nullptr);
    // The old name starts out selected, so the first typed character replaces it.
    EXPECT_EQ(field->property("selectedText").toString(), "Old name");
    EXPECT_EQ(field->property("maximumLength").toInt(), 200);
    h.window()->requestActivate();
    field->forceActiveFocus();
    // The first press answers and closes the dialog; the two auto-repeats and the Escape after
    // them must add nothing to the list.
    for (int i = 0; i < 3; ++i) {  // a held Enter repeats
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", i > 0);
        QCoreApplication::sendEvent(h.window(), &press);
    }
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(h.window(), &escape);
    ASSERT_EQ(answers.got.size(), 1);
    EXPECT_EQ(answers.got[0], "Old name");
    EXPECT_TRUE(state->closed());
}

TEST(RenameChatDialogView, EscapeAnswersNothing) {
    test::QmlHarness h;
    QObject *root = h.load("RenameChatDialog.qml", {{"initialName", "Old"}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *state = root->findChild<RenameChatDialogState *>();
    Answers answers;
    QObject::connect(state, &RenameChatDialogState::answered, [&answers](const QString &name, bool has) {
        answers.got.append(has ? std::optional(name) : std::nullopt);
    });
    h.window()->requestActivate();
    h.find<QQuickItem>("rename_field")->forceActiveFocus();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(h.window(), &escape);
    // save() is called directly because the state object can still be reached after closing; the
    // earlier dismissal has to stand.
    state->save("late");  // a tap after closing changes nothing
    ASSERT_EQ(answers.got.size(), 1);
    EXPECT_EQ(answers.got[0], std::nullopt);
}

} // namespace
