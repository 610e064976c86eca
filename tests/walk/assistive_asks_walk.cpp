// Asks by the keyboard and the tree: a turn stopped while its ask waited, then a second ask,
// which the chat draws in its list's footer under the messages; Shift+Tab from the composer and
// Tab meet the transcript's stops in the order drawn. Then the Activity board's row of that ask,
// its answers side by side and not on one another, and the dialogs a person opens from the
// pages (the new card, the ask in full, renaming and deleting a chat, the chat's settings and
// its model picker, the log-out sheet): each control named, the title read as a heading, the keyboard on a
// control when it opens, Tab kept inside both ways, Escape back to what opened it. The same
// walk runs at twice the scale (AssistiveAsksAtTwiceWalk).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <memory>

#include "accessibility_bus.h"
#include "assistive.h"
#include "fake_model_provider.h"
#include "platform/json_fields.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Asked to tidy a list, deletes it (the older one when asked about it); told what came of
// it, says so.
class TwoDeletions {
public:
    explicit TwoDeletions(FakeModelProvider &provider) {
        provider.completions().handle([this](const RecordedRequest &request) { return answer(request.json()); });
    }
    QStringList targets;

private:
    FakeReply answer(const Json &body) {
        if (std::optional<FakeReply> quiet = FakeModelProvider::ownTimeLook(body)) return *quiet;
        const Json *found = json::member(body, "messages");
        const Json messages = found && found->is_array() ? *found : Json::array();
        QString asked;
        for (const Json &message : messages)
            if (json::string(message, "role") == u"user") asked = json::text(message, "content");
        const bool toolAnswered = !messages.empty() && json::string(messages.back(), "role") == u"tool";
        FakeReply reply;
        if (!asked.contains(QStringLiteral("tidy")) || toolAnswered || targets.size() < 2) {
            reply.stream = FakeModelProvider::textReply({QStringLiteral("It is dealt with.")}).stream();
            return reply;
        }
        const QString target = asked.contains(QStringLiteral("older")) ? targets[1] : targets[0];
        const Json args = {{"action", "delete"}, {"path", target.toStdString()}};
        reply.stream = ProviderChunks()
                           .role()
                           .toolCallStart(0, QStringLiteral("call_delete_") + QString::number(qHash(target)), QStringLiteral("file_op"))
                           .toolCallArguments(0, QString::fromStdString(args.dump()))
                           .finish(QStringLiteral("tool_calls"))
                           .done()
                           .stream();
        return reply;
    }
};

// The shown answers of the asks, in the order a person reads them: row by row, left to right.
QList<QAccessibleInterface *> answersInReadingOrder(const Assistive &tree, QQuickItem *under) {
    QList<QAccessibleInterface *> answers = tree.all([&](QAccessibleInterface *node) {
        if (node->role() != QAccessible::Button) return false;
        const QString name = node->text(QAccessible::Name);
        if (name != u"Delete" && name != u"Keep it") return false;
        for (auto *item = qobject_cast<QQuickItem *>(node->object()); item; item = item->parentItem())
            if (item == under) return true;
        return false;
    });
    std::stable_sort(answers.begin(), answers.end(), [](QAccessibleInterface *a, QAccessibleInterface *b) {
        const QRect ra = a->rect(), rb = b->rect();
        if (ra.bottom() < rb.top()) return true;
        if (rb.bottom() < ra.top()) return false;
        return ra.left() < rb.left();
    });
    return answers;
}

QString names(const QList<QAccessibleInterface *> &nodes) {
    QStringList out;
    for (QAccessibleInterface *node : nodes)
        out << QStringLiteral("%1@%2,%3").arg(node->text(QAccessible::Name)).arg(node->rect().x()).arg(node->rect().y());
    return out.join(QStringLiteral(" > "));
}

// From `from`, the answers among `answers` that `key` reaches, in the order it reaches them,
// until all are met or `limit` keys.
QList<QAccessibleInterface *> reached(Walk &walk, QQuickWindow *window, const QList<QAccessibleInterface *> &answers,
                                      Qt::Key key, int limit = 40) {
    QList<QAccessibleInterface *> met;
    for (int i = 0; i < limit && met.size() < answers.size(); ++i) {
        walk.key(key);
        QQuickItem *at = window->activeFocusItem();
        for (QAccessibleInterface *answer : answers)
            if (answer->object() == at && !met.contains(answer)) met << answer;
    }
    return met;
}

void walkAsksAndDialogs() {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    QAccessible::setActive(true);

    ConfiguredModelEndpoint endpoint;
    TwoDeletions model(endpoint.provider());
    SignInBrowserStandIn browser;
    auto app = std::make_unique<RunningApp>();
    ASSERT_TRUE(app->start());
    QQuickWindow *window = app->window;
    Walk walk(window);
    Assistive tree(window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("asks@example.com"));
    if (::testing::Test::HasFatalFailure()) return;
    const auto noFaults = [&](QQuickItem *root, const char *screen) {
        const QStringList faults = screenFaults(root);
        EXPECT_TRUE(faults.isEmpty()) << "on " << screen << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    };

    // Two files to tidy away, asked about at once.
    const QString folder = TempHome::current()->path() + QStringLiteral("/Documents/notes");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *name : {"/old list.txt", "/older list.txt"}) {
        model.targets << folder + QLatin1String(name);
        QFile file(model.targets.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a list\n");
    }
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Companion"))));
    QAccessibleInterface *composer = tree.wait(QAccessible::EditableText, QStringLiteral("Message"));
    ASSERT_TRUE(composer) << tree.tree().toStdString();
    walk.settle(walk.find(QStringLiteral("desktopAgentView")));
    const auto say = [&](const QString &words) {
        ASSERT_TRUE(Assistive::focus(tree.wait(QAccessible::EditableText, QStringLiteral("Message"))));
        for (const QChar c : words) QTest::keyClick(window, c.toLatin1());
        walk.key(Qt::Key_Return);
    };
    QQuickItem *chat = walk.wait(QStringLiteral("desktopAgentView"));
    ASSERT_TRUE(chat);
    QList<QAccessibleInterface *> answers;
    // The first ask still waits when the person asks for the second.
    say(QStringLiteral("Please tidy my old list"));
    ASSERT_TRUE(walk.waitFor([&] { return (answers = answersInReadingOrder(tree, chat)).size() == 2; }, 60s))
        << "no first ask: " << names(answers).toStdString() << "\n" << tree.tree().toStdString();
    // Stopped, the turn leaves its ask waiting; the next one asks too.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::Button, QStringLiteral("Stop"))));
    ASSERT_TRUE(walk.waitFor([&] { return !tree.find(QAccessible::Button, QStringLiteral("Stop")); }, 20s)) << tree.tree().toStdString();
    say(QStringLiteral("And tidy the older list too"));
    ASSERT_TRUE(walk.waitFor([&] {
        answers = answersInReadingOrder(tree, chat);
        return answers.size() == 2 && tree.find(QAccessible::Button, QStringLiteral("Delete a file: Stopped"));
    }, 60s)) << "no second ask: " << names(answers).toStdString() << "\n" << tree.tree().toStdString();
    QQuickItem *transcript = walk.wait(QStringLiteral("chat_thread"));
    ASSERT_TRUE(transcript);
    walk.settle(walk.find(QStringLiteral("chat_tail")));
    QTest::qWait(300);
    noFaults(chat, "the second ask");
    walk.shot("01-second-ask");
    // Shift+Tab from the composer meets the transcript's stops from the bottom up, the waiting
    // ask first, as they are drawn; Tab from the top one meets them again top down.
    const auto insideTranscript = [&](QQuickItem *item) {
        for (QQuickItem *up = item; up; up = up->parentItem())
            if (up == transcript) return true;
        return false;
    };
    // Whether `a` is read before `b`: above it, or beside it on its left.
    const auto readBefore = [](QQuickItem *a, QQuickItem *b) {
        const QRectF ra = a->mapRectToScene(QRectF(0, 0, a->width(), a->height()));
        const QRectF rb = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
        if (ra.bottom() <= rb.top()) return true;
        if (rb.bottom() <= ra.top()) return false;
        return ra.left() < rb.left();
    };
    const auto stopsFrom = [&](Qt::Key key) {
        QList<QQuickItem *> met;
        for (int i = 0; i < 30; ++i) {
            walk.key(key);
            QQuickItem *at = window->activeFocusItem();
            if (!at || !insideTranscript(at)) break;
            if (met.contains(at)) break;
            met << at;
        }
        return met;
    };
    const auto said = [](const QList<QQuickItem *> &stops) {
        QStringList out;
        for (QQuickItem *stop : stops) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(stop);
            out << QStringLiteral("%1@%2").arg(node ? node->text(QAccessible::Name) : stop->objectName()).arg(int(stop->mapToScene(QPointF(0, 0)).y()));
        }
        return out.join(QStringLiteral(" < ")).toStdString();
    };
    ASSERT_TRUE(Assistive::focus(tree.find(QAccessible::EditableText, QStringLiteral("Message"))));
    const QList<QQuickItem *> upward = stopsFrom(Qt::Key_Backtab);
    ASSERT_GE(upward.size(), 3) << said(upward);
    for (QAccessibleInterface *answer : answers)
        EXPECT_TRUE(upward.contains(qobject_cast<QQuickItem *>(answer->object())))
            << "Shift+Tab from the composer skips " << Assistive::describe(answer).toStdString() << ": " << said(upward);
    EXPECT_TRUE(std::is_sorted(upward.begin(), upward.end(), [&](QQuickItem *a, QQuickItem *b) { return readBefore(b, a); }))
        << "Shift+Tab goes " << said(upward);
    upward.last()->forceActiveFocus(Qt::TabFocusReason);
    QList<QQuickItem *> downward = QList<QQuickItem *>{upward.last()} + stopsFrom(Qt::Key_Tab);
    std::reverse(downward.begin(), downward.end());
    EXPECT_EQ(said(downward), said(upward)) << "Tab goes another way than Shift+Tab";

    // The Activity board lists the waiting ask with its answers side by side, not on one another.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Activity"))));
    QQuickItem *board = walk.wait(QStringLiteral("todayScreen"));
    ASSERT_TRUE(board);
    QList<QAccessibleInterface *> onBoard;
    ASSERT_TRUE(walk.waitFor([&] { return (onBoard = answersInReadingOrder(tree, board)).size() >= 2; }, 30s))
        << "the board shows " << names(onBoard).toStdString() << "\n" << tree.tree().toStdString();
    walk.settle(board);
    QTest::qWait(300);
    onBoard = answersInReadingOrder(tree, board);
    walk.shot("02-board");
    noFaults(board, "the board");
    ASSERT_TRUE(Assistive::focus(onBoard.first()));
    EXPECT_EQ(names(QList<QAccessibleInterface *>{onBoard.first()} + reached(walk, window, onBoard.mid(1), Qt::Key_Tab)), names(onBoard))
        << "Tab on the board";
    ASSERT_TRUE(Assistive::focus(onBoard.last()));
    QList<QAccessibleInterface *> boardBack =
        QList<QAccessibleInterface *>{onBoard.last()} + reached(walk, window, onBoard.mid(0, onBoard.size() - 1), Qt::Key_Backtab);
    std::reverse(boardBack.begin(), boardBack.end());
    EXPECT_EQ(names(boardBack), names(onBoard)) << "Shift+Tab on the board";

    // A dialog opened from the keyboard: its controls named, its title a heading, Tab kept
    // inside it both ways, Escape closing it with the keyboard back on what opened it.
    const auto checkDialogFrom = [&](const std::function<bool()> &toOpener, const QString &title, const char *what,
                                     const std::function<void()> &inside) {
        checkPopupFrom(walk, tree, toOpener, {.title = title, .what = what, .inside = inside});
    };
    const auto checkDialog = [&](QAccessibleInterface *opener, const QString &title, const char *what) {
        checkDialogFrom([&] { return opener && Assistive::focus(opener); }, title, what, {});
    };
    // The chat's row in the list of chats, for the keyboard.
    const auto onChatRow = [&] {
        QQuickItem *row = walk.findPrefix(QStringLiteral("agentThread_"));
        QQuickItem *surface = row ? row->childItems().value(0) : nullptr;
        for (QQuickItem *child : row ? row->childItems() : QList<QQuickItem *>())
            if (child->activeFocusOnTab()) surface = child;
        return surface && Assistive::focus(QAccessible::queryAccessibleInterface(surface));
    };

    // The new card's choices: each set a named group of radio buttons with one Tab stop, the
    // arrows moving and choosing inside it.
    checkDialogFrom([&] { return Assistive::focus(tree.find(QAccessible::Button, QStringLiteral("New"))); }, QStringLiteral("New card"),
                    "the new card", [&] {
        const auto radiosIn = [&](QAccessibleInterface *group) {
            auto *area = group ? qobject_cast<QQuickItem *>(group->object()) : nullptr;
            return tree.all([&](QAccessibleInterface *node) {
                auto *item = qobject_cast<QQuickItem *>(node->object());
                return node->role() == QAccessible::RadioButton && area && item && area->isAncestorOf(item);
            });
        };
        for (const QString &name : {QStringLiteral("When"), QStringLiteral("Repeat"), QStringLiteral("Kind")}) {
            QAccessibleInterface *group = tree.find(QAccessible::Grouping, name);
            ASSERT_TRUE(group) << "no group named " << name.toStdString() << "\n" << tree.tree().toStdString();
            const auto radios = radiosIn(group);
            EXPECT_GE(radios.size(), 2) << name.toStdString();
            const auto stops = std::count_if(radios.begin(), radios.end(), [](QAccessibleInterface *node) {
                return qobject_cast<QQuickItem *>(node->object())->activeFocusOnTab();
            });
            EXPECT_EQ(stops, 1) << "the group " << name.toStdString() << " has " << stops << " Tab stops";
        }
        const auto repeats = radiosIn(tree.find(QAccessible::Grouping, QStringLiteral("Repeat")));
        ASSERT_GE(repeats.size(), 2);
        QAccessibleInterface *stop = nullptr;
        for (QAccessibleInterface *node : repeats)
            if (qobject_cast<QQuickItem *>(node->object())->activeFocusOnTab()) stop = node;
        ASSERT_TRUE(stop && Assistive::focus(stop));
        const qsizetype at = repeats.indexOf(stop);
        walk.key(Qt::Key_Right);
        QAccessibleInterface *next = repeats.value((at + 1) % repeats.size());
        EXPECT_TRUE(walk.waitFor([&] { return tree.focused() == next && next->state().checked; }, 3s))
            << "Right in the Repeat group went to " << Assistive::describe(tree.focused()).toStdString();
        walk.key(Qt::Key_Left);
        EXPECT_TRUE(walk.waitFor([&] { return tree.focused() == stop && stop->state().checked; }, 3s))
            << "Left in the Repeat group went to " << Assistive::describe(tree.focused()).toStdString();
        // Its drop-down opens a list, not a dialog, which Escape closes alone.
        QAccessibleInterface *who = tree.find(QAccessible::ComboBox, QStringLiteral("Assigned to"));
        ASSERT_TRUE(who && Assistive::focus(who)) << tree.tree().toStdString();
        QQuickItem *sheet = popupAround(window->activeFocusItem());
        walk.key(Qt::Key_Down);
        QQuickItem *list = nullptr;
        ASSERT_TRUE(walk.waitFor([&] { return (list = popupAround(window->activeFocusItem())) && list != sheet; }, 5s))
            << "the drop-down's list did not take the keyboard";
        QAccessibleInterface *listNode = QAccessible::queryAccessibleInterface(list);
        ASSERT_TRUE(listNode);
        EXPECT_NE(listNode->role(), QAccessible::Dialog) << "the drop-down's list reads as a dialog";
        walk.key(Qt::Key_Escape);
        EXPECT_TRUE(walk.waitFor([&] { return popupAround(window->activeFocusItem()) == sheet && !list->isVisible(); }, 5s))
            << "Escape on the list left the keyboard on " << Assistive::describe(tree.focused()).toStdString();
    });
    if (::testing::Test::HasFatalFailure()) return;
    // The ask's title opens it in full, in a dialog of its own.
    checkDialog(tree.find(QAccessible::Button, QStringLiteral("Delete a file?")), QStringLiteral("Delete a file?"), "the ask in full");
    if (::testing::Test::HasFatalFailure()) return;

    // The chat's own: renaming and deleting it from the list of chats, its settings and their pickers.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Companion"))));
    walk.settle(walk.wait(QStringLiteral("desktopAgentView")));
    checkDialogFrom([&] { return onChatRow() && tabTo(walk, tree, QStringLiteral("Rename chat")); }, QStringLiteral("Rename chat"),
                    "the chat's new name", {});
    if (::testing::Test::HasFatalFailure()) return;
    checkDialogFrom([&] { return onChatRow() && tabTo(walk, tree, QStringLiteral("Delete chat")); }, QStringLiteral("Delete \u201c"),
                    "the chat's deletion", {});
    if (::testing::Test::HasFatalFailure()) return;
    // The settings sheet, and over it the picker of the chat's model.
    checkDialogFrom([&] { return Assistive::focus(tree.wait(QAccessible::Button, QStringLiteral("Chat settings"), 5s)); },
                    QStringLiteral("Settings"), "the chat's settings", [&] {
                        QAccessibleInterface *model = nullptr;
                        walk.waitFor([&] { return (model = tree.find(QAccessible::Button, QStringLiteral("AI model: "), true)) != nullptr; }, 10s);
                        checkDialog(model, QStringLiteral("AI model"), "the model picker");
                    });
    if (::testing::Test::HasFatalFailure()) return;

    // Preferences' first question has one answer: its options read as radio buttons, with their state.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Settings"))));
    walk.settle(walk.wait(QStringLiteral("settingsView")));
    walk.click(walk.wait(QStringLiteral("settingsPreferences")));
    QAccessibleInterface *option = nullptr;
    ASSERT_TRUE(walk.waitFor([&] { return (option = tree.find(QAccessible::RadioButton, QStringLiteral("Female"))) != nullptr; }, 10s))
        << tree.tree().toStdString();
    EXPECT_TRUE(option->state().checkable);
    walk.key(Qt::Key_Escape);

    // The log-out sheet, from the foot of Settings.
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Settings"))));
    walk.settle(walk.wait(QStringLiteral("settingsView")));
    checkDialog(tree.wait(QAccessible::Button, QStringLiteral("Log out"), 10s), QStringLiteral("Please confirm"), "the log-out sheet");
}

TEST(AssistiveAsksWalk, TwoAsksTheBoardAndTheDialogsByTheKeyboard) { walkAsksAndDialogs(); }

// CTest runs it with QT_SCALE_FACTOR=2: the window is half as wide in its own pixels.
TEST(AssistiveAsksAtTwiceWalk, TheSameAtTwiceTheScale) {
    if (QGuiApplication::primaryScreen()->devicePixelRatio() < 2) GTEST_SKIP() << "runs at twice the scale (QT_SCALE_FACTOR=2)";
    walkAsksAndDialogs();
}

constexpr const char *kAskArrivalChild = "QH_ASK_ARRIVAL_CHILD";

// With the bridge live (only there does Qt tell of changes at all): an ask arrives in the
// chat, and what the layer over Qt's nodes hands the bridge meanwhile is what a screen reader
// gets. Then the keyboard on its answer.
TEST(AssistiveAskArrivalInASession, AnAskArrivesAsOneAnnouncement) {
    if (qEnvironmentVariableIsEmpty(kAskArrivalChild)) GTEST_SKIP() << "runs inside AssistiveAsksWalk.AnAskArrivesAsOneAnnouncementOnTheBus";
    ASSERT_TRUE(waitUntil([] { return QAccessible::isActive(); }, 10s)) << "the AT-SPI bridge did not turn accessibility on";
    // Before the app: it hears what the app's layer passes on.
    HeardEvents heard({QAccessible::NameChanged, QAccessible::DescriptionChanged, QAccessible::LocationChanged});
    ConfiguredModelEndpoint endpoint;
    TwoDeletions model(endpoint.provider());
    SignInBrowserStandIn browser;
    auto app = std::make_unique<RunningApp>();
    ASSERT_TRUE(app->startActive()) << "the app did not start, or its window never held the keyboard";
    QQuickWindow *window = app->window;
    Walk walk(window);
    Assistive tree(window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("arrival@example.com"));
    if (HasFatalFailure()) return;
    const QString folder = TempHome::current()->path() + QStringLiteral("/Documents/notes");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *name : {"/old list.txt", "/older list.txt"}) {
        model.targets << folder + QLatin1String(name);
        QFile file(model.targets.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a list\n");
    }
    ASSERT_TRUE(Assistive::press(tree.wait(QAccessible::PageTab, QStringLiteral("Companion"))));
    QQuickItem *chat = walk.wait(QStringLiteral("desktopAgentView"));
    ASSERT_TRUE(chat);
    walk.settle(chat);
    ASSERT_TRUE(Assistive::focus(tree.wait(QAccessible::EditableText, QStringLiteral("Message"))));
    for (const QChar c : QStringLiteral("Please tidy my old list")) QTest::keyClick(window, c.toLatin1());
    QStringList said;
    QObject::connect(&platform::Navigator::instance().announcer(), &platform::Announcer::said, window,
                     [&](const QString &words) { said << words; });
    heard.lines.clear();
    walk.key(Qt::Key_Return);
    QList<QAccessibleInterface *> answers;
    ASSERT_TRUE(walk.waitFor([&] { return (answers = answersInReadingOrder(tree, chat)).size() == 2; }, 60s))
        << "no ask: " << names(answers).toStdString() << "\n" << tree.tree().toStdString();
    walk.settle(walk.find(QStringLiteral("chat_tail")));
    QTest::qWait(100);

    EXPECT_EQ(said.filter(QStringLiteral("Waiting on you")), QStringList{QStringLiteral("Waiting on you: Delete a file?")});
    // A reader takes a hundred changes at once as a flood and drops them, the announcement too.
    EXPECT_LT(heard.lines.size(), 100) << heard.lines.join(u'\n').toStdString();
    // The card's own controls are new: a reader reads their names with them, not as changes.
    for (const QString &line : std::as_const(heard.lines))
        EXPECT_FALSE(!line.startsWith(QStringLiteral("800b ")) && line.contains(QStringLiteral("AnswerButton")))
            << "told as a change: " << line.toStdString();
    // Tab onto an answer says the question: the card's group carries it.
    QAccessibleInterface *group = answers.first();
    while (group && group->role() != QAccessible::Grouping) group = group->parent();
    ASSERT_TRUE(group) << "the answer sits in no group";
    EXPECT_TRUE((group->text(QAccessible::Name) + group->text(QAccessible::Description)).contains(QStringLiteral("Delete a file?")))
        << Assistive::describe(group).toStdString();
    // Stays up, answering the listener's questions about the announcement's node, until the
    // parent has heard it and closes this process's input.
    test::AccessibilityBus::stayUpUntilInputCloses(90s);
}

// What a screen reader hears spoken on its own: notifications that become showing.
const char *kShownListener = R"(
import sys, pyatspi
from gi.repository import GLib
def heard(e):
    try:
        if e.source.getRoleName() == "notification" and e.detail1 == 1:
            print("notification|%s" % e.source.name, flush=True)
    except Exception as x:
        print("error|%s" % x, flush=True)
pyatspi.Registry.registerEventListener(heard, "object:state-changed:showing")
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, lambda *a: pyatspi.Registry.stop())
GLib.timeout_add(240000, lambda: pyatspi.Registry.stop())
GLib.idle_add(lambda: print("ready", flush=True))
pyatspi.Registry.start()
)";

// The child above, on a bus of its own with the AT-SPI bridge live, and a listener there.
TEST(AssistiveAsksWalk, AnAskArrivesAsOneAnnouncementOnTheBus) {
    AccessibilityBus bus;
    if (!bus.missing().isEmpty()) GTEST_SKIP() << bus.missing().toStdString();
    auto &listener = bus.python(kShownListener);
    ASSERT_TRUE(listener.waitFor(QStringLiteral("ready"), 20s)) << listener.lines.join('\n').toStdString();
    auto &child = bus.child(QStringLiteral("AssistiveAskArrivalInASession.*"), QString::fromLatin1(kAskArrivalChild));
    // The listener asks the app about each node it hears of: the app stays up until it is heard.
    waitUntil([&] {
        listener.read();
        return !listener.lines.filter(QStringLiteral("notification|Waiting on you")).isEmpty() ||
               child.process.state() == QProcess::NotRunning;
    }, 200s);
    child.process.closeWriteChannel();
    const bool ended = waitUntil([&] { return child.process.state() == QProcess::NotRunning; }, 60s);
    child.read();
    const std::string out = (child.lines.join('\n') + QString::fromUtf8(child.process.readAll())).toStdString();
    ASSERT_TRUE(ended) << out;
    EXPECT_EQ(child.process.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    listener.process.closeWriteChannel();
    listener.process.waitForFinished(5000);
    listener.read();
    EXPECT_EQ(listener.lines.filter(QStringLiteral("Waiting on you")), QStringList{QStringLiteral("notification|Waiting on you: Delete a file?")})
        << "spoken on the bus:\n" << listener.lines.join('\n').toStdString();
}

} // namespace

namespace {

// The overlap check, over small scenes in a window (a node has a rectangle only there).
TEST(AssistiveAsksWalk, TheCheckNamesButtonsThatLieOnOneAnother) {
    const auto button = [](const char *name, int x) {
        return QByteArray("Item { x: ") + QByteArray::number(x) + "; width: 60; height: 30; activeFocusOnTab: true; "
               "Accessible.role: Accessible.Button; Accessible.name: \"" + name + "\" } ";
    };
    struct Case {
        const char *what;
        QByteArray qml;
        int faults;
    };
    const Case cases[] = {
        {"two on one spot", button("Keep it", 0) + button("Delete", 0), 1},
        {"one half over the other", button("Keep it", 0) + button("Delete", 30), 1},
        {"side by side", button("Keep it", 0) + button("Delete", 68), 0},
        {"a button inside a button",
         "Item { width: 200; height: 40; activeFocusOnTab: true; Accessible.role: Accessible.Button; Accessible.name: \"Open\"; " +
             button("More actions", 100) + "}",
         0},
        {"a hidden one under another", button("Keep it", 0) + "Item { visible: false; width: 60; height: 30; " + button("Delete", 0) + "}", 0},
    };
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(300, 100);
    for (const Case &c : cases) {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nItem { width: 300; height: 100; ") + c.qml + " }", QUrl());
        std::unique_ptr<QObject> made(component.create());
        auto *root = qobject_cast<QQuickItem *>(made.get());
        ASSERT_TRUE(root) << c.what << ": " << component.errorString().toStdString();
        root->setParentItem(window.contentItem());
        const QStringList faults = overlappingButtons(root);
        EXPECT_EQ(faults.size(), c.faults) << c.what << ": " << faults.join(u'\n').toStdString();
        root->setParentItem(nullptr);
    }
}

} // namespace
