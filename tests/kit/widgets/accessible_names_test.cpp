// What a screen reader reads of the kit's drop-down and of a popup: the names and values the
// accessibility tree gives them, read in the process through QAccessible.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QQuickItem>

#include "features/analysis/entry_edit_actions.h"
#include "gallery.h"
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

QQuickItem *popupItemOf(QObject *popup) {
    auto *content = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

class AccessibleNames : public ::testing::Test {
protected:
    void SetUp() override {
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
        QAccessibleInterface *list = nodeOf(popupItemOf(popup));
        ASSERT_TRUE(list);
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
