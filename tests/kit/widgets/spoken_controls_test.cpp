// What a screen reader reads of the kit's password fields and of controls that take no click:
// the names, states and text the AT-SPI bus carries, read there with pyatspi from a child of
// this program that shows them (AccessibilityBus).
#include <gtest/gtest.h>
#include <QAccessible>
#include <QKeyEvent>
#include <QQuickItem>
#include <poll.h>
#include <unistd.h>

#include "accessibility_bus.h"
#include "platform/os/quick_accessibility.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

constexpr const char *kSpokenChild = "QH_SPOKEN_CONTROLS_CHILD";

// One line from standard input, or empty once it closed.
QByteArray nextInputLine() {
    QByteArray line;
    char c;
    while (true) {
        test::waitUntil([] {
            pollfd in{0, POLLIN, 0};
            return ::poll(&in, 1, 0) > 0;
        }, 60s);
        if (::read(0, &c, 1) != 1) return line;
        if (c == '\n') return line.isEmpty() ? QByteArray("\n") : line;
        line += c;
    }
}

// Runs only inside SpokenControls.OnTheAccessibilityBus, which starts it: shows the scene with
// a password typed, then turns the controls on when told, until its input closes.
TEST(SpokenControlsInASession, ShowsTheSceneForTheReader) {
    if (qEnvironmentVariableIsEmpty(kSpokenChild)) GTEST_SKIP() << "runs inside SpokenControls.OnTheAccessibilityBus";
    platform::QuickAccessibility::install();
    ASSERT_TRUE(test::waitUntil([] { return QAccessible::isActive(); }, 10s)) << "the AT-SPI bridge did not turn accessibility on";
    test::QmlHarness h;
    QObject *root = h.load(QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/kit/widgets/qml/SpokenControls.qml");
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.find<QObject>("secretField")->setProperty("text", "hunter2");
    h.find<QObject>("labelledField")->setProperty("text", "swordfish");
    h.waitForFrames(1);
    printf("scene up\n");
    fflush(stdout);
    for (QByteArray line = nextInputLine(); !line.isEmpty(); line = nextInputLine()) {
        if (line == "turn on") root->setProperty("canPlay", true);
        if (line == "type")
            for (const char *input : {"zqTextFieldInput", "appInputText"}) {
                h.find<QQuickItem>(QString::fromLatin1(input))->forceActiveFocus();
                for (const char c : QByteArray("zebra")) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
                    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
                    QCoreApplication::sendEvent(h.window(), &press);
                    QCoreApplication::sendEvent(h.window(), &release);
                }
            }
        printf("done: %s\n", line.constData());
        fflush(stdout);
    }
}

// Prints every node of the child's application (role|name|states|description|labelled by|text)
// and "dumped", then "listening", then each change of a control's enabled state and of a text
// it hears; each line on its input prints the nodes again.
const char *kTreeReader = R"(
import sys, time, pyatspi
from gi.repository import GLib
pid = %1
def app_of(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
def nodes(node):
    yield node
    for child in node:
        if child is not None:
            yield from nodes(child)
def described(n):
    states = n.getState()
    said = [name for s, name in ((pyatspi.STATE_ENABLED, "enabled"), (pyatspi.STATE_SENSITIVE, "sensitive"),
                                 (pyatspi.STATE_FOCUSABLE, "focusable")) if states.contains(s)]
    labels = []
    for r in n.getRelationSet():
        if r.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            labels += [r.getTarget(i).name for i in range(r.getNTargets())]
    try:
        text = n.queryText().getText(0, -1)
    except NotImplementedError:
        text = ""
    return "node|%s|%s|%s|%s|%s|%s" % (n.getRoleName(), n.name, ",".join(said), n.description, ",".join(labels), text)
deadline = time.time() + 30
app = None
while time.time() < deadline:
    app = app_of(pid)
    if app is not None and any(n.getRoleName() == "push button" for n in nodes(app)):
        break
    time.sleep(0.1)
if app is None:
    print("no application", flush=True)
    sys.exit(1)
def dump():
    for n in nodes(app):
        print(described(n), flush=True)
    print("dumped", flush=True)
dump()
def heard(e):
    print("event|%s|%d|%s" % (e.type, e.detail1, e.source.name), flush=True)
pyatspi.Registry.registerEventListener(heard, "object:state-changed:enabled")
def changed(e):
    print("text|%s|%s|%s" % (e.type, e.source.name, e.any_data), flush=True)
pyatspi.Registry.registerEventListener(changed, "object:text-changed")
def command(*args):
    if not sys.stdin.readline():
        pyatspi.Registry.stop()
        return False
    dump()
    return True
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
GLib.timeout_add(60000, lambda: pyatspi.Registry.stop())
GLib.idle_add(lambda: print("listening", flush=True))
pyatspi.Registry.start()
)";

struct SpokenNode {
    QString role, name, states, description, labelledBy, text;
};

QList<SpokenNode> spokenNodes(const QStringList &lines) {
    QList<SpokenNode> out;
    for (const QString &l : lines)
        if (const QStringList f = l.split(u'|'); f.size() == 7 && f[0] == u"node") out.append(SpokenNode{f[1], f[2], f[3], f[4], f[5], f[6]});
    return out;
}

TEST(SpokenControls, OnTheAccessibilityBus) {
    test::AccessibilityBus bus;
    if (!bus.missing().isEmpty()) GTEST_SKIP() << bus.missing().toStdString();
    auto &child = bus.child(QStringLiteral("SpokenControlsInASession.*"), QString::fromLatin1(kSpokenChild));
    ASSERT_TRUE(child.waitFor(QStringLiteral("scene up"), 30s)) << child.lines.join('\n').toStdString();
    auto &reader = bus.python(QByteArray(kTreeReader).replace("%1", QByteArray::number(child.process.processId())));
    ASSERT_TRUE(reader.waitFor(QStringLiteral("listening"), 40s)) << reader.lines.join('\n').toStdString();
    const QList<SpokenNode> nodes = spokenNodes(reader.lines);
    const auto named = [&](const QString &role, const QString &name) -> std::optional<SpokenNode> {
        for (const SpokenNode &n : nodes)
            if (n.role == role && n.name == name) return n;
        return std::nullopt;
    };
    const QString all = reader.lines.join('\n');

    // Each password field is a named password edit (labelled by its label where it shows one),
    // its text dots.
    for (const auto &[name, label, typed] : {std::tuple{"Login password", "", "hunter2"},
                                             std::tuple{"Password", "Password", "swordfish"}}) {
        const auto field = named(QStringLiteral("password text"), QString::fromUtf8(name));
        ASSERT_TRUE(field) << name << " is no named password edit:\n" << all.toStdString();
        if (*label) EXPECT_EQ(field->labelledBy, QString::fromUtf8(label)) << name;
        EXPECT_EQ(field->text, QString(QString::fromUtf8(typed).size(), QChar(0x2022))) << name;
        EXPECT_TRUE(field->states.contains(u"focusable")) << name;
        EXPECT_FALSE(all.contains(QString::fromUtf8(typed))) << "the password is on the bus";
    }

    // The controls that take no click say so, and a reader hears when they turn on.
    for (const char *name : {"Continue", "Play all"}) {
        const auto button = named(QStringLiteral("push button"), QString::fromUtf8(name));
        ASSERT_TRUE(button) << name << ":\n" << all.toStdString();
        EXPECT_FALSE(button->states.contains(u"enabled")) << name << " reads as enabled";
        EXPECT_FALSE(button->states.contains(u"sensitive")) << name << " reads as sensitive";
    }
    child.say("turn on");
    for (const char *name : {"Continue", "Play all"}) {
        const QString heard = QStringLiteral("event|object:state-changed:enabled|1|") + QString::fromUtf8(name);
        EXPECT_TRUE(reader.waitFor(heard, 20s)) << "not heard: " << heard.toStdString() << "\n" << reader.lines.join('\n').toStdString();
    }
    // Typed keys lengthen the dots; what was typed reaches the bus nowhere, events included.
    child.say("type");
    ASSERT_TRUE(child.waitFor(QStringLiteral("done: type"), 20s)) << child.lines.join('\n').toStdString();
    reader.lines.clear();
    reader.say("dump");
    ASSERT_TRUE(reader.waitFor(QStringLiteral("dumped"), 20s)) << reader.lines.join('\n').toStdString();
    const QList<SpokenNode> after = spokenNodes(reader.lines);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const SpokenNode &n) {
                  return n.role == u"password text" && (n.text == QString(12, QChar(0x2022)) || n.text == QString(14, QChar(0x2022)));
              }), 2) << reader.lines.join('\n').toStdString();
    // A field that is a path (the application's program) may hold the letter wherever the tree was checked out.
    for (const QString &l : reader.lines)
        for (const QString &field : l.split(u'|'))
            if (!field.startsWith(u'/')) EXPECT_FALSE(field.contains(u'z') || field.contains(u"ebr")) << "typed text on the bus: " << l.toStdString();
}

} // namespace
