// Changing page and opening a sheet by the keyboard alone, from an empty home folder, as a screen
// reader follows it: every way to another page (Ctrl+K's rows, the page chords, the rail) puts the
// keyboard on the new page and says its title, a sheet holds the keyboard from its first key on
// and gives it back on Escape, and Save in the card editor gives the keyboard back to the card.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPointer>
#include <QTest>
#include <functional>

#include "assistive.h"
#include "fake_model_provider.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/announcer.h"
#include "platform/registry/navigator.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

bool underNamed(const QQuickItem *item, const QString &name) {
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (up->objectName() == name) return true;
    return false;
}

// The keyboard is on a control of the page in the shell's pane (`page`, an object's name there,
// or any page): not in the title bar, the rail or a layer over the page.
bool keyboardOnPage(QQuickWindow *window, const QString &page = QStringLiteral("shellPane")) {
    QQuickItem *at = window->activeFocusItem();
    return at && at->isVisible() && underNamed(at, page) && underNamed(at, QStringLiteral("shellPane")) &&
           (at->activeFocusOnTab() || at->inherits("QQuickTextInput") || at->inherits("QQuickTextEdit"));
}

// Where a card's tile is on the board: its tap area's parent, the control Tab reaches.
QQuickItem *cardTile(Walk &walk, const QString &title) {
    QQuickItem *board = walk.find(QStringLiteral("todayScreen"));
    QQuickItem *found = nullptr;
    visit(board, [&](QQuickItem *item) {
        if (!found && item->objectName().startsWith(QStringLiteral("activityTitle_")) && item->isVisible() &&
            item->property("text").toString() == title)
            if (QQuickItem *tap = walk.find(QStringLiteral("activityTile_") + item->objectName().mid(14))) found = tap->parentItem();
        return found != nullptr;
    });
    return found;
}

TEST(AssistiveJumpsWalk, EveryWayToAPageTakesTheKeyboardThereAndSaysIt) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    QAccessible::setActive(true);
    ConfiguredModelEndpoint endpoint;
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    QQuickWindow *window = app.window;
    Walk walk(window);
    Assistive tree(window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("jumps@example.com"));
    if (HasFatalFailure()) return;
    QStringList said;
    QObject::connect(&platform::Navigator::instance().announcer(), &platform::Announcer::said, window, [&](const QString &text) { said << text; });

    // The keyboard on the title bar's Search, as after a look at the breadcrumb.
    const auto toTitleBar = [&] {
        QAccessibleInterface *search = tree.wait(QAccessible::Button, QStringLiteral("Search"), 10s);
        ASSERT_TRUE(search && Assistive::focus(search)) << tree.tree().toStdString();
        ASSERT_TRUE(walk.waitFor([&] { return underNamed(window->activeFocusItem(), QStringLiteral("desktopTitleBar")); }, 5s));
        said.clear();
    };
    const auto arrived = [&](const char *how, const QString &title, const QString &page = QStringLiteral("shellPane")) {
        EXPECT_TRUE(walk.waitFor([&] { return keyboardOnPage(window, page); }, 10s))
            << how << ": the keyboard is on " << Assistive::describe(tree.focused()).toStdString();
        EXPECT_TRUE(walk.waitFor([&] { return said.contains(title); }, 5s))
            << how << ": \"" << title.toStdString() << "\" is not said; said: " << said.join(u" | ").toStdString();
    };
    // Ctrl+K from the title bar, `query` typed, Return on the first row once it is `row`.
    const auto paletteTo = [&](const char *query, const QString &row) {
        QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(walk.waitFor([&] {
            QQuickItem *field = walk.find(QStringLiteral("paletteField"));
            return field && field->isAncestorOf(window->activeFocusItem());
        }, 5s)) << "Ctrl+K opened no field";
        for (const char *c = query; *c; ++c) QTest::keyClick(window, *c);
        ASSERT_TRUE(walk.waitFor([&] {
            QQuickItem *first = walk.find(QStringLiteral("paletteRow_0"));
            return first && first->property("accessibleName").toString() == row;
        }, 5s)) << walk.screen().toStdString();
        walk.key(Qt::Key_Return);
    };

    toTitleBar();
    if (HasFatalFailure()) return;
    paletteTo("music", QStringLiteral("Music"));
    if (HasFatalFailure()) return;
    arrived("Ctrl+K to Music", QStringLiteral("Music"));

    // A page the rail has no row for, by its row in Ctrl+K.
    toTitleBar();
    if (HasFatalFailure()) return;
    paletteTo("record", QStringLiteral("Recordings"));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(walk.waitFor([&] {
        QQuickItem *at = window->activeFocusItem();
        return at && at->activeFocusOnTab() && underNamed(at, QStringLiteral("recordingsScreen"));
    }, 10s)) << "Ctrl+K to Recordings: the keyboard is on " << Assistive::describe(tree.focused()).toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return said.contains(QStringLiteral("Recordings")); }, 5s)) << said.join(u" | ").toStdString();
    platform::Navigator::instance().back();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find(QStringLiteral("recordingsScreen")) == nullptr; }, 10s));

    // The page chords, from the title bar.
    for (const auto &[key, title] : {std::pair{Qt::Key_4, QStringLiteral("Explore")}, std::pair{Qt::Key_6, QStringLiteral("Videos")}}) {
        toTitleBar();
        if (HasFatalFailure()) return;
        QTest::keyClick(window, key, Qt::ControlModifier);
        arrived(title == u"Explore" ? "Ctrl+4" : "Ctrl+6", title);
    }

    // The rail's Return, which took the keyboard in before, says the page too.
    {
        QAccessibleInterface *tab = tree.wait(QAccessible::PageTab, QStringLiteral("Activity"), 10s);
        ASSERT_TRUE(tab && Assistive::focus(tab)) << tree.tree().toStdString();
        said.clear();
        walk.key(Qt::Key_Return);
        arrived("the rail's Return", QStringLiteral("Activity"), QStringLiteral("todayScreen"));
    }
    if (HasFatalFailure()) return;

    // A sheet opened from the keyboard takes it on its first control and never passes it to the
    // page behind meanwhile (a screen reader speaks each stop); Tab stays inside, and Escape
    // gives the keyboard back to what opened it.
    {
        const auto sheetFrom = [&](const char *what, const std::function<bool()> &toOpener, const std::function<void()> &open = {}) {
            ASSERT_TRUE(toOpener()) << what << ": no way in; the keyboard is on " << Assistive::describe(tree.focused()).toStdString();
            QQuickItem *opener = window->activeFocusItem();
            // Each item as it takes the keyboard, also one a nested move takes it from at once.
            QList<QPointer<QQuickItem>> trail;
            const QMetaObject::Connection following = QObject::connect(window, &QWindow::focusObjectChanged, window, [&](QObject *at) {
                trail << qobject_cast<QQuickItem *>(at);
            });
            if (open) open();
            else walk.key(Qt::Key_Return);
            QQuickItem *sheet = nullptr;
            ASSERT_TRUE(walk.waitFor([&] { return (sheet = popupAround(window->activeFocusItem())) != nullptr; }, 10s))
                << what << " took no keyboard: it is on " << Assistive::describe(tree.focused()).toStdString();
            walk.settle(sheet);
            QTest::qWait(300);
            QObject::disconnect(following);
            QStringList passed;
            for (const QPointer<QQuickItem> &at : std::as_const(trail))
                if (at && at != sheet && !sheet->isAncestorOf(at)) passed << Assistive::describe(QAccessible::queryAccessibleInterface(at));
            EXPECT_TRUE(passed.isEmpty()) << what << ": as it opened the keyboard went behind it to " << passed.join(u", ").toStdString();
            QQuickItem *first = sheet;
            for (QQuickItem *at = sheet->nextItemInFocusChain(true); at && at != sheet; at = at->nextItemInFocusChain(true))
                if (sheet->isAncestorOf(at) && at->isVisible() && at->isEnabled()) {
                    first = at;
                    break;
                }
            EXPECT_EQ(window->activeFocusItem(), first) << what << ": the keyboard is on " << Assistive::describe(tree.focused()).toStdString()
                                                        << ", not its first control";
            const QStringList round = tabRoundFaults(window, 60);
            EXPECT_TRUE(round.isEmpty()) << what << ":\n  " << round.join(QStringLiteral("\n  ")).toStdString();
            const QPointer<QQuickItem> shown(sheet);
            walk.key(Qt::Key_Escape);
            EXPECT_TRUE(walk.waitFor([&] { return !shown || !shown->isVisible(); }, 5s)) << "Escape leaves " << what << " open";
            EXPECT_TRUE(walk.waitFor([&] { return window->activeFocusItem() == opener; }, 5s))
                << "after " << what << " the keyboard is on " << Assistive::describe(tree.focused()).toStdString();
        };
        ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Explore"))));
        QAccessibleInterface *library = tree.wait(QAccessible::Button, QStringLiteral("Characters & scenes"), 10s);
        ASSERT_TRUE(library && Assistive::focus(library)) << tree.tree().toStdString();
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.wait(QStringLiteral("charactersScenariosLibraryView"), 20s)) << walk.screen().toStdString();
        sheetFrom("the create menu", [&] { return Assistive::focus(tree.wait(QAccessible::Button, QStringLiteral("Create"), 10s)); });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Messages"))));
        const auto toNewMessage = [&] { return Assistive::focus(tree.wait(QAccessible::Button, QStringLiteral("New message"), 10s)); };
        sheetFrom("New message", toNewMessage);
        if (HasFatalFailure()) return;
        // A sheet over a page of the desktop itself (not one pushed over it), as the character
        // cards' Create opens it.
        sheetFrom("the create menu over Messages", toNewMessage, [] {
            platform::fireAndForget(
                platform::Navigator::instance().showBottomSheet(QUrl(QStringLiteral("qrc:/Quarnhold/features/characters/CreateOptionsSheet.qml"))),
                QStringLiteral("[walk] create menu"));
        });
    }
    if (HasFatalFailure()) return;

    // The card editor: Save by the keyboard, then by the mouse, gives the keyboard back to the
    // card it was opened on, not to the board's first control.
    {
        ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Activity"))));
        QAccessibleInterface *add = tree.wait(QAccessible::Button, QStringLiteral("New"), 10s);
        ASSERT_TRUE(add && Assistive::focus(add)) << tree.tree().toStdString();
        walk.key(Qt::Key_Return);
        QQuickItem *title = walk.wait(QStringLiteral("loopEditorTitle"));
        ASSERT_TRUE(title && walk.waitFor([&] {
            QQuickItem *at = window->activeFocusItem();
            return title->isVisible() && (at == title || title->isAncestorOf(at));
        }, 10s))
            << "New card opened with the keyboard on " << Assistive::describe(tree.focused()).toStdString();
        for (const char c : std::string("Call the bank")) QTest::keyClick(window, c);
        ASSERT_TRUE(tabTo(walk, tree, QStringLiteral("Add"), false, 40)) << Assistive::describe(tree.focused()).toStdString();
        walk.key(Qt::Key_Return);
        ASSERT_TRUE(walk.waitFor([&] { return cardTile(walk, QStringLiteral("Call the bank")) != nullptr; }, 30s)) << walk.screen().toStdString();
        for (const bool byMouse : {false, true}) {
            const char *how = byMouse ? "Save by the mouse" : "Save by the keyboard";
            QQuickItem *tile = cardTile(walk, QStringLiteral("Call the bank"));
            ASSERT_TRUE(tile && tile->activeFocusOnTab()) << how;
            tile->forceActiveFocus(Qt::TabFocusReason);
            walk.key(Qt::Key_Return);
            QQuickItem *sheet = walk.wait(QStringLiteral("loopEditorHeading"));
            ASSERT_TRUE(sheet && walk.waitFor([&] { return sheet->isVisible() && popupAround(window->activeFocusItem()); }, 10s))
                << how << ": Edit card did not open with the keyboard in it";
            if (byMouse) {
                walk.click("loopEditorSave");
            } else {
                ASSERT_TRUE(tabTo(walk, tree, QStringLiteral("Save"), false, 40)) << Assistive::describe(tree.focused()).toStdString();
                walk.key(Qt::Key_Return);
            }
            ASSERT_TRUE(walk.waitFor([&] { return !sheet->isVisible(); }, 30s)) << how << " leaves Edit card open";
            const auto onCard = [&] {
                QQuickItem *now = cardTile(walk, QStringLiteral("Call the bank"));
                return now && window->activeFocusItem() == now;
            };
            EXPECT_TRUE(walk.waitFor(onCard, 5s)) << how << ": the keyboard is on " << Assistive::describe(tree.focused()).toStdString();
            // And stays there while the board settles with the saved card.
            QTest::qWait(1500);
            EXPECT_TRUE(onCard()) << how << ": a moment later the keyboard is on " << Assistive::describe(tree.focused()).toStdString();
        }
    }
}

} // namespace
