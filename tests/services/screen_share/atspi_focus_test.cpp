/*
 * Decides whether the focused control takes text, first by rule and then over a real D-Bus
 * connection. The rule test passes roles and state bits straight in. The bus tests start a private
 * dbus-daemon, register one handler that plays a whole tree of accessible objects, and let
 * AtspiFocus walk it from the registry. Changing a node between probes changes the next reply,
 * because the handler reads the tree at each call.
 */
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include "run_task.h"
#include "services/screen_share/atspi_focus.h"

using namespace qh;
using test::runTask;

namespace {

// Packs state numbers into two 32-bit words, the form in which AT-SPI sends a state set: bit 33
// sets bit 1 of the second word, so that word becomes 2. Numbers must stay below 64.
QList<quint32> statesOf(std::initializer_list<int> bits) {
    QList<quint32> words{0, 0};
    for (const int bit : bits) words[bit / 32] |= 1u << (bit % 32);
    return words;
}

TEST(AtspiFocusRules, EditableOrATextRoleTakesText) {
    using F = AtspiFocus;
    struct Case {
        const char *what;
        quint32 role;
        QList<quint32> states;
        bool takes;
    };
    // Either sign is enough. The first three rows pass on their role alone, and the document
    // passes because it is editable. A button has neither, so focus doesn't help it.
    const Case cases[] = {
        {"an entry", 79, statesOf({F::StateFocused}), true},
        {"a password field", 40, statesOf({F::StateFocused}), true},
        {"a terminal", 60, statesOf({F::StateFocused}), true},
        {"an editable document", 82, statesOf({F::StateFocused, F::StateEditable}), true},
        {"a button", 43, statesOf({F::StateFocused}), false},
        {"a link", 88, {}, false},
    };
    for (const Case &c : cases) EXPECT_EQ(F::takesText(c.role, c.states), c.takes) << c.what;
    EXPECT_TRUE(F::hasState(statesOf({F::StateShowing}), F::StateShowing));
    EXPECT_FALSE(F::hasState({}, F::StateShowing)) << "a short state set lacks the bit";
}

// An accessibility bus of our own: a dbus-daemon on a private address, with a desktop of one
// application whose second window is active and holds the focused control.
class FakeDesktop : public QDBusVirtualObject {
public:
    struct Node {
        QStringList children;
        QList<quint32> states;
        quint32 role = 0;
    };
    // Keyed by object path. A path that is not in here is treated as an object that doesn't exist.
    QMap<QString, Node> nodes;
    // Sent with each child, since an AT-SPI reference is a pair of bus name and object path. It
    // has to be this connection's own name, or calls to the children would go elsewhere.
    QString service;

    QString introspect(const QString &) const override { return {}; }
    // Answers by object path and member name alone; the interface is not looked at. Returning
    // false leaves the call unhandled, and Qt then replies with an error.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        const auto it = nodes.constFind(message.path());
        if (it == nodes.constEnd()) return false;
        QDBusMessage reply;
        if (message.member() == "GetChildren") {
            QDBusArgument list;
            // The array needs its element type up front, so that even an empty list of children
            // has the right signature. That works only once the pair type is registered, which
            // SetUp does first.
            list.beginArray(QMetaType::fromType<std::pair<QString, QDBusObjectPath>>());
            for (const QString &child : it->children) {
                list.beginStructure();
                list << service << QDBusObjectPath(child);
                list.endStructure();
            }
            list.endArray();
            reply = message.createReply(QVariant::fromValue(list));
        } else if (message.member() == "GetState") {
            reply = message.createReply(QVariant::fromValue(it->states));
        } else if (message.member() == "GetRole") {
            reply = message.createReply(QVariant::fromValue(it->role));
        } else {
            return false;
        }
        connection.send(reply);
        return true;
    }
};

class AtspiFocusBus : public ::testing::Test {
protected:
    QProcess daemon;
    QString address;
    FakeDesktop desktop;

    void SetUp() override {
        // Skipping leaves SetUp at once, but TearDown still runs, which is why it checks that the
        // daemon is running.
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "no dbus-daemon here";
        qDBusRegisterMetaType<std::pair<QString, QDBusObjectPath>>();
        qDBusRegisterMetaType<QList<quint32>>();
        // With --nofork the daemon stays the process that QProcess started, so kill() reaches it.
        // It prints its address to standard output, where the next lines wait for it.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return daemon.canReadLine(); }));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QDBusConnection bus = QDBusConnection::connectToBus(address, "fake-a11y");
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerService("org.a11y.atspi.Registry"));
        desktop.service = bus.baseService();
        // SubPath sends calls for the paths below this one to the same handler, so no node needs
        // registering by itself.
        ASSERT_TRUE(bus.registerVirtualObject("/org/a11y/atspi", &desktop, QDBusConnection::SubPath));
        using F = AtspiFocus;
        // Three entries have focus and all have the same role, but only one should count. The one
        // in back is in a window that isn't active, and the one under hidden isn't showing. Only
        // the control in front's panel is focused, showing and in the active window.
        desktop.nodes["/org/a11y/atspi/accessible/root"] = {{"/org/a11y/atspi/app"}, {}, 75};
        desktop.nodes["/org/a11y/atspi/app"] = {{"/org/a11y/atspi/back", "/org/a11y/atspi/front"}, {}, 75};
        desktop.nodes["/org/a11y/atspi/back"] = {{"/org/a11y/atspi/back/entry"}, statesOf({F::StateShowing}), 23};
        desktop.nodes["/org/a11y/atspi/back/entry"] = {{}, statesOf({F::StateFocused, F::StateShowing}), 79};
        desktop.nodes["/org/a11y/atspi/front"] = {{"/org/a11y/atspi/front/hidden", "/org/a11y/atspi/front/panel"},
                                                  statesOf({F::StateActive, F::StateShowing}), 23};
        desktop.nodes["/org/a11y/atspi/front/hidden"] = {{"/org/a11y/atspi/front/hidden/entry"}, {}, 39};
        desktop.nodes["/org/a11y/atspi/front/hidden/entry"] = {{}, statesOf({F::StateFocused}), 79};
        desktop.nodes["/org/a11y/atspi/front/panel"] = {{"/org/a11y/atspi/front/panel/control"}, statesOf({F::StateShowing}), 39};
        desktop.nodes["/org/a11y/atspi/front/panel/control"] = {{}, statesOf({F::StateFocused, F::StateShowing}), 79};
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("fake-a11y");
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished();
        }
    }
    // Three results: true or false for a focused control that does or doesn't take text, and
    // nullopt when none is found or the bus can't be reached.
    std::optional<bool> probe() { return runTask(AtspiFocus::focusTakesTextOn(address)); }
};

// Only the active window counts, and only what is on screen in it.
TEST_F(AtspiFocusBus, TheFocusedControlOfTheActiveWindowDecides) {
    EXPECT_EQ(probe(), std::optional<bool>(true));
    // The other two entries keep their role, so a false here proves that the answer came from this
    // control.
    desktop.nodes["/org/a11y/atspi/front/panel/control"].role = 43;  // a button
    EXPECT_EQ(probe(), std::optional<bool>(false));
    // The control is still showing but has lost focus. The focused entries elsewhere must not take
    // its place, so there is no answer instead of a false.
    desktop.nodes["/org/a11y/atspi/front/panel/control"].states = statesOf({AtspiFocus::StateShowing});
    EXPECT_EQ(probe(), std::nullopt) << "nothing focused where the person is";
    EXPECT_EQ(runTask(AtspiFocus::focusTakesTextOn("unix:path=/nonexistent/bus")), std::nullopt);
}

} // namespace
