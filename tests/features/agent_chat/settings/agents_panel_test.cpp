/*
 * Checks the agents panel in two layers: its row menu as plain data from a static function, and
 * the real QML loaded in a harness. The view tests sign in first, load the panel and wait for a
 * sign that it is ready, which is the first agent row or an enabled button. They then find items
 * by object name, set properties or call actions as a control would, and wait for the view to
 * follow.
 */
#include <gtest/gtest.h>
#include <QJSValue>
#include <QQuickItem>

#include "features/agent_chat/settings/agents_panel_state.h"
#include "qml_harness.h"
#include "signed_in_cloud.h"
#include "run_task.h"

using namespace qh;

namespace {

// Picks one field out of each entry, in menu order, as text. A boolean becomes "true" or "false",
// and a field an entry lacks becomes an empty string, which is how the icon check would notice a
// gap.
QStringList menuOf(bool isPrimary, const char *key) {
    QStringList out;
    for (const QVariant &entry : AgentsPanelState::menuEntries(isPrimary)) out << entry.toMap().value(key).toString();
    return out;
}

TEST(AgentsPanelMenu, TheMainAgentCannotBeRemovedAndRemoveIsTheDangerEntry) {
    // The main agent gets four entries and no removal. Other agents get a fifth, delete, which
    // comes last and is the one marked as danger.
    EXPECT_EQ(menuOf(true, "label"), (QStringList{"Tagline", "What it is for", "What it can do", "Change picture"}));
    EXPECT_EQ(menuOf(false, "value"), (QStringList{"tagline", "brief", "scope", "image", "delete"}));
    EXPECT_EQ(menuOf(false, "danger"), (QStringList{"false", "false", "false", "false", "true"}));
    for (const QString &icon : menuOf(false, "icon")) EXPECT_FALSE(icon.isEmpty());
}

class AgentsPanelView : public test::SignedInCloudTest {};

// The panel as the settings sheet shows it: its dialogs take at most 40 and 80 characters,
// and the row menu follows the agent it opens for.
TEST_F(AgentsPanelView, DialogLimitsAndTheRowMenu) {
    signIn("ada");
    test::QmlHarness h;
    ASSERT_TRUE(h.load("features/agent_chat/settings/AgentsPanel.qml")) << h.errors().join('\n').toStdString();
    // Rows appear some time after the load has returned, so the test waits for the first one. It
    // creates no agent of its own.
    ASSERT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("agent_row_0") != nullptr; }));
    QObject *name = h.findObject("new_agent_name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("maximumLength").toInt(), 40);
    EXPECT_EQ(name->property("placeholderText").toString(), "Research, Inbox, Ops…");
    QObject *tagline = h.findObject("agent_tagline_field");
    ASSERT_TRUE(tagline);
    EXPECT_EQ(tagline->property("maximumLength").toInt(), 80);
    EXPECT_EQ(tagline->property("placeholderText").toString(), "Researches markets and cites sources");

    QObject *menu = h.findObject("agent_menu");
    ASSERT_TRUE(menu);
    // The flag is switched on one and the same menu object, and the count has to follow from 5 to
    // 4, as in menuEntries(). A menu filled once and never again would keep the wrong entries for
    // the next row.
    menu->setProperty("isPrimary", false);
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("count").toInt() == 5; }));
    menu->setProperty("isPrimary", true);
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("count").toInt() == 4; }));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// An agent without a picture, or whose picture does not load, shows the built-in face.
TEST_F(AgentsPanelView, AnAgentWithoutAWorkingPictureShowsTheMascot) {
    signIn("ada");
    test::QmlHarness h;
    ASSERT_TRUE(h.load("features/agent_chat/settings/AgentsPanel.qml")) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return h.find<QQuickItem>("agent_row_0") != nullptr; }));
    auto *picture = h.find<QQuickItem>("agent_picture");
    auto *mascot = h.find<QQuickItem>("agent_mascot");
    ASSERT_TRUE(picture && mascot);
    // The test has set no picture yet, so this is the case of an agent without one.
    EXPECT_TRUE(mascot->isVisible());
    picture->setProperty("source", QUrl::fromLocalFile("/nonexistent/agent.png"));
    // The wait is for the error state itself. While the file is still being tried, the checks
    // below would say nothing about a picture that failed.
    ASSERT_TRUE(test::waitUntil([&] { return picture->property("status").toInt() == 3; })); // Image.Error
    EXPECT_FALSE(picture->isVisible());
    EXPECT_TRUE(mascot->isVisible());
}

// A name typed and then cancelled is gone when "New agent" opens the dialog again.
TEST_F(AgentsPanelView, ANewAgentStartsFromAnEmptyName) {
    signIn("ada");
    test::QmlHarness h;
    ASSERT_TRUE(h.load("features/agent_chat/settings/AgentsPanel.qml")) << h.errors().join('\n').toStdString();
    QObject *button = h.findObject("new_agent");
    QObject *dialog = h.findObject("new_agent_dialog");
    QObject *name = h.findObject("new_agent_name");
    ASSERT_TRUE(button && dialog && name);
    ASSERT_TRUE(test::waitUntil([&] { return button->property("enabledState").toBool(); }));
    // The button's action is a JavaScript function held in a property, so the test calls it
    // directly in place of a click.
    QJSValue open = button->property("action").value<QJSValue>();
    ASSERT_TRUE(open.isCallable());
    open.call();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    // Closing without confirming must not carry this text over to the next opening.
    name->setProperty("text", "Scratch");
    QMetaObject::invokeMethod(dialog, "close");
    // Waits until the dialog is no longer visible and not merely until opened is false, because
    // opened already turns false while the closing animation runs.
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
    open.call();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(name->property("text").toString(), "");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace
