// What a screen reader reads of the kit's drop-down and of a popup: the names and values the
// accessibility tree gives them, read in the process through QAccessible.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QQuickItem>

#include "platform/os/quick_accessibility.h"
#include "features/analysis/entry_edit_actions.h"
#include "gallery.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;

namespace {

QAccessibleInterface *nodeOf(QObject *o) { return o ? QAccessible::queryAccessibleInterface(o) : nullptr; }

// The item a popup draws in (the node a screen reader finds for it).
// Every item drawn under `item`, in the order of its visual children.
void itemsUnder(QQuickItem *item, QList<QQuickItem *> &out) {
    for (QQuickItem *child : item->childItems()) {
        out << child;
        itemsUnder(child, out);
    }
}

// What holds the keyboard, for a failure's message.
std::string held(QQuickWindow *window) {
    QQuickItem *item = window->activeFocusItem();
    return item ? (QString::fromLatin1(item->metaObject()->className()) + " " + item->objectName()).toStdString() : "nothing";
}

QQuickItem *popupItemOf(QObject *popup) {
    auto *content = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

class AccessibleNames : public ::testing::Test {
protected:
    void SetUp() override {
        // The app's layer over Qt's nodes, as the app has it.
        platform::QuickAccessibility::install();
        ASSERT_TRUE(h.load(test::testQmlPage("kit/widgets", "NamesProbe.qml"))) << h.errors().join('\n').toStdString();
        h.waitForFrames(1);
    }
    test::QmlHarness h;
};

// A drop-down is named by its label and reads its choice after it; its open list is named after
// it, and each option by its text, whether the model is a list of words or of records.
TEST_F(AccessibleNames, ADropDownIsNamedByItsLabelAndEachOptionByItsText) {
    const struct { const char *combo, *label, *value; QStringList options; } cases[] = {
        {"assignee", "Assigned to", "Me", {"Me", "Nova"}},
        {"roles", "Story Style", "Calm", {"Calm", "Bold"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.combo);
        QObject *combo = h.findObject(c.combo);
        QAccessibleInterface *node = nodeOf(combo);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role(), QAccessible::ComboBox);
        EXPECT_EQ(node->text(QAccessible::Name), c.label);
        EXPECT_EQ(node->text(QAccessible::Description), c.value);

        QObject *popup = combo->property("popup").value<QObject *>();
        QMetaObject::invokeMethod(popup, "open");
        ASSERT_TRUE(test::waitUntil([&] { return popup->property("opened").toBool(); }));
        h.waitForFrames(1);
        // The popup is a plain container a reader passes through, not a dialog; the list in it
        // is named after the drop-down.
        QAccessibleInterface *around = nodeOf(popupItemOf(popup));
        ASSERT_TRUE(around);
        EXPECT_NE(around->role(), QAccessible::Dialog);
        EXPECT_EQ(around->text(QAccessible::Name), "");
        QAccessibleInterface *list = nodeOf(popup->property("contentItem").value<QObject *>());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->role(), QAccessible::List);
        EXPECT_EQ(list->text(QAccessible::Name), c.label);
        QStringList named;
        QList<QQuickItem *> rows;
        itemsUnder(popupItemOf(popup), rows);
        for (QQuickItem *row : rows)
            if (QAccessibleInterface *r = nodeOf(row); r && r->role() == QAccessible::ListItem) named << r->text(QAccessible::Name);
        EXPECT_EQ(named, c.options);
        QMetaObject::invokeMethod(popup, "close");
        ASSERT_TRUE(test::waitUntil([&] { return !popup->property("visible").toBool(); }));
    }
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// A drop-down by the keyboard, as a screen reader follows it: the open list holds the keyboard
// on the option the arrows reach (a named option of a list named after the drop-down), Return
// takes it and gives the keyboard back to the box, which then reads it; the arrows on the closed
// box open the list rather than change the choice unheard; the hint is not an option; a click
// on an option still takes it.
TEST_F(AccessibleNames, ADropDownOpenedByKeysHoldsTheKeyboardOnEachOption) {
    auto *combo = h.find<QQuickItem>("age");
    QQuickWindow *window = h.window();
    ASSERT_TRUE(combo && window);
    QObject *popup = combo->property("popup").value<QObject *>();
    QAccessibleInterface *box = nodeOf(combo);
    EXPECT_EQ(box->text(QAccessible::Name), "Age");
    EXPECT_EQ(box->text(QAccessible::Description), "Age") << "the hint shows until a value is chosen";
    const auto focusedOption = [&] {
        QAccessibleInterface *n = nodeOf(window->activeFocusItem());
        return n && n->role() == QAccessible::ListItem ? n->text(QAccessible::Name) : QString();
    };
    const auto key = [&](Qt::Key k, const QString &option) {
        test::keyClick(window, k);
        return test::waitUntil([&] { return focusedOption() == option; }, std::chrono::seconds(5));
    };
    combo->forceActiveFocus(Qt::TabFocusReason);

    ASSERT_TRUE(key(Qt::Key_Space, "13 to 17")) << "Space opens the list on its first option; the keyboard is on "
                                                << held(window);
    QAccessibleInterface *list = nodeOf(window->activeFocusItem())->parent();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Age");
    // Every option laid out, each by its text: none nameless, the hint none of them.
    QStringList options;
    test::waitUntil([&] {
        options.clear();
        for (int i = 0; i < list->childCount(); ++i)
            if (QAccessibleInterface *o = list->child(i); o && o->role() == QAccessible::ListItem) options << o->text(QAccessible::Name);
        options.sort();
        return options.size() >= 3;
    }, std::chrono::seconds(5));
    EXPECT_EQ(options, (QStringList{"13 to 17", "18 to 24", "25 to 34"}));

    EXPECT_TRUE(key(Qt::Key_Down, "18 to 24"));
    EXPECT_TRUE(key(Qt::Key_Up, "13 to 17"));
    EXPECT_TRUE(key(Qt::Key_Down, "18 to 24"));
    EXPECT_TRUE(key(Qt::Key_Down, "25 to 34"));
    test::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !popup->property("visible").toBool() && combo->hasActiveFocus(); }))
        << "Return leaves the keyboard on " << held(window);
    EXPECT_EQ(combo->property("currentText").toString(), "25 to 34");
    EXPECT_EQ(box->text(QAccessible::Description), "25 to 34");

    // Down on the closed box: the list opens on the choice, which stays until one is taken.
    EXPECT_TRUE(key(Qt::Key_Down, "25 to 34"));
    test::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !popup->property("visible").toBool() && combo->hasActiveFocus(); }));
    EXPECT_EQ(combo->property("currentText").toString(), "25 to 34");

    // By the pointer.
    QMetaObject::invokeMethod(popup, "open");
    QQuickItem *first = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        QList<QQuickItem *> rows;
        itemsUnder(popupItemOf(popup), rows);
        for (QQuickItem *row : rows)
            if (QAccessibleInterface *r = nodeOf(row); r && r->role() == QAccessible::ListItem && r->text(QAccessible::Name) == "13 to 17") first = row;
        return first && first->isVisible();
    }));
    h.waitForFrames(1);
    test::clickItem(first);
    ASSERT_TRUE(test::waitUntil([&] { return !popup->property("visible").toBool(); }));
    EXPECT_EQ(combo->property("currentText").toString(), "13 to 17");
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The journal's dialogs and its entry menu as a screen reader finds them open: each popup named
// by its title, a question's words on the dialog itself and in a text of their own, and the
// menu a menu of items (not a dialog of buttons, nor a dialog holding a menu).
TEST(AccessiblePopups, DialogsAreNamedAndSayTheirQuestionMenusAreMenusOfItems) {
    EntryEditActions actions;
    const struct {
        const char *file, *name, *description;
        QAccessible::Role role, rowRole;
        QStringList rows;
    } cases[] = {
        {"DeleteEntryDialog.qml", "Delete Entry",
         "Are you sure you want to delete this journal entry? This action cannot be undone.",
         QAccessible::Dialog, QAccessible::Button, {"Cancel", "Delete"}},
        {"EditEntryDialog.qml", "Edit Entry", "", QAccessible::Dialog, QAccessible::Button, {}},
        {"JournalEntryMenu.qml", "Entry menu", "", QAccessible::PopupMenu, QAccessible::MenuItem, {"Edit", "Delete"}},
        {"MusicConfirmDialog.qml", "Delete Glow?", "This cannot be undone.", QAccessible::Dialog, QAccessible::Button, {}},
        {"MeditationConfirmDialog.qml", "End the session?", "Your minutes so far are kept.", QAccessible::Dialog, QAccessible::Button, {}},
        {"MusicTextDialog.qml", "Edit title", "", QAccessible::Dialog, QAccessible::Button, {}},
        {"MoveWhenDialog.qml", "By when?", "", QAccessible::Dialog, QAccessible::Button, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        test::QmlHarness h;
        ASSERT_TRUE(h.load(test::testQmlPage("kit/widgets", "JournalPopupsProbe.qml"), {{"actions", QVariant::fromValue(&actions)}}))
            << h.errors().join('\n').toStdString();
        QObject *popup = h.findObject(c.file);
        ASSERT_TRUE(popup);
        QMetaObject::invokeMethod(popup, "open");
        ASSERT_TRUE(test::waitUntil([&] { return popup->property("opened").toBool(); }));
        h.waitForFrames(1);
        QAccessibleInterface *node = nodeOf(popupItemOf(popup));
        ASSERT_TRUE(node);
        // What it is, on the popup itself: a reader announces a dialog of buttons, however a
        // list inside it calls itself.
        EXPECT_EQ(node->role(), c.role);
        EXPECT_EQ(node->text(QAccessible::Name), c.name);
        EXPECT_EQ(node->text(QAccessible::Description), c.description);
        QList<QQuickItem *> items;
        itemsUnder(popupItemOf(popup), items);
        QStringList rows, texts, menus;
        for (QQuickItem *item : items) {
            QAccessibleInterface *n = nodeOf(item);
            if (!n || !item->isVisible()) continue;
            if (n->role() == c.rowRole && n->text(QAccessible::Name) != "Close") rows << n->text(QAccessible::Name);
            if (n->role() == QAccessible::StaticText) texts << n->text(QAccessible::Name);
            if (n->role() == QAccessible::PopupMenu) menus << n->text(QAccessible::Name);
        }
        if (!c.rows.isEmpty()) EXPECT_EQ(rows, c.rows);
        EXPECT_TRUE(menus.isEmpty()) << "a menu inside the popup: " << menus.join(u" | ").toStdString();
        if (*c.description) EXPECT_TRUE(texts.contains(c.description)) << texts.join(u" | ").toStdString();
    }
}

} // namespace
