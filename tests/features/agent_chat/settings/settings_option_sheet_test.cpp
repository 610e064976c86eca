/*
 * Checks the option picker at three levels: its filter as a plain function, the sheet in a QML
 * harness with events made by hand, and the sheet on an X server with a wheel turned by xdotool.
 * The sheet tests follow one order: load the page, take the sheet from a property of its root, set
 * the options, open it, wait until it is opened, then act. For the X server, the last test starts
 * this same program again as a child process, with an environment variable that lets the
 * OptionSheetOnX test run there and skip elsewhere.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QProcess>
#include <QWheelEvent>

#include "features/agent_chat/settings/settings_option_filter.h"
#include "gallery.h"
#include "qml_harness.h"
#include "own_x_server.h"
#include "platform/os/popup_wheel_delivery.h"
#include "run_task.h"
#include "signed_in_cloud.h"

using namespace qh;

namespace {

// Ids run from vendor/model-0 to vendor/model-(count - 1), and row 0 is the checked one. Only row
// 150 has a subtitle, so a search for its words finds a single row, provided that count is above
// 150.
QVariantList models(int count) {
    QVariantList out;
    for (int i = 0; i < count; ++i)
        out << QVariantMap{{"id", QStringLiteral("vendor/model-%1").arg(i)}, {"title", QStringLiteral("Model %1").arg(i)},
                           {"subtitle", i == 150 ? QStringLiteral("Fast vision model") : QString()}, {"enabled", true}, {"checked", i == 0}};
    return out;
}

// Moves the check from row 0 to the given row. toMap returns a copy, so the changed row has to be
// written back. An index outside the list leaves no row checked.
QVariantList modelsChecked(int count, int checked) {
    QVariantList out = models(count);
    for (int i = 0; i < count; ++i) {
        QVariantMap row = out[i].toMap();
        row["checked"] = i == checked;
        out[i] = row;
    }
    return out;
}

// Keeps the order of the rows, so tests can compare order as well as content.
QStringList ids(const QVariantList &rows) {
    QStringList out;
    for (const QVariant &r : rows) out << r.toMap().value("id").toString();
    return out;
}

// Sends a press and a release straight to the window; sendEvent returns once they are handled, so
// a test can read the result on the next line. Typed characters travel in text, and keys such as
// Down need only the code.
void key(QQuickWindow *w, Qt::Key k, const QString &text = {}) {
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &up);
}

TEST(SettingsOptionFilter, EveryWordMatchesTitleSubtitleOrIdCaseAside) {
    const QVariantList rows = models(200);
    // Blanks hold no word to match, so nothing is filtered out.
    EXPECT_EQ(SettingsOptionFilter::filtered(rows, "  ").size(), 200);
    // Only the first row is compared, since longer numbers such as 150 contain "15" as well.
    EXPECT_EQ(ids(SettingsOptionFilter::filtered(rows, "model 15")).first(), "vendor/model-15");
    // Neither case nor word order counts: the subtitle reads "Fast vision model".
    EXPECT_EQ(ids(SettingsOptionFilter::filtered(rows, "VISION fast")), QStringList({"vendor/model-150"}));
    // The title is "Model 199" with a space, so the hyphenated text can match only through the id.
    EXPECT_EQ(ids(SettingsOptionFilter::filtered(rows, "model-199")), QStringList({"vendor/model-199"})) << "the id counts";
    EXPECT_TRUE(SettingsOptionFilter::filtered(rows, "model nothing").isEmpty()) << "every word must match";
    // The limit lies between these two: eight options are shown without a field, nine with one.
    EXPECT_FALSE(SettingsOptionFilter::showsField(8));
    EXPECT_TRUE(SettingsOptionFilter::showsField(9));
}

// Adds nothing to the base but a suite name. It has to differ from the plain SettingsOptionSheet
// suite below, because gtest refuses TEST and TEST_F under one name.
class SettingsOptionSheetTest : public test::SignedInCloudTest {};

// Two hundred models at 1000 × 700: the sheet stays in the window, the wheel and the arrows
// reach the last row, and the field narrows the list to what is typed.
TEST_F(SettingsOptionSheetTest, TwoHundredModelsScrollByWheelAndKeysAndFilter) {
    test::QmlHarness h;
    QObject *root = h.load(test::testQmlPage("features/agent_chat/settings", "OptionSheetGallery.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    auto *sheet = qvariant_cast<QObject *>(root->property("sheet"));
    ASSERT_TRUE(sheet);
    sheet->setProperty("options", models(200));
    QMetaObject::invokeMethod(sheet, "open");
    // Size and position are read only once the sheet is fully open and two more frames have
    // passed, so that they are final.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }));
    h.waitForFrames(2);

    const double height = sheet->property("height").toDouble();
    const double y = sheet->property("y").toDouble();
    EXPECT_GT(height, 200);
    EXPECT_GE(y, 0) << "the sheet's top is inside the window";
    // The window is 700 high; the half pixel leaves room for rounding.
    EXPECT_LE(y + height, 700.5);

    auto *list = h.find<QQuickItem>("option_list");
    ASSERT_TRUE(list);
    // The wheel events go to the window, so the middle of the list is needed in scene coordinates.
    const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    // The list works out its speed from the events' times, as a real wheel gives them.
    ulong at = 1'000'000;
    for (int i = 0; i < 10; ++i) {
        // An angle of -120 is one notch down. Ten notches follow at steps of 50 ms, with a frame
        // after each so that the list can move in between.
        QWheelEvent wheel(middle, h.window()->mapToGlobal(middle.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        wheel.setTimestamp(at += 50);
        QCoreApplication::sendEvent(h.window(), &wheel);
        h.waitForFrames(1);
    }
    EXPECT_TRUE(test::waitUntil([&] { return list->property("contentY").toDouble() > 100; }))
        << "the wheel scrolls the rows: " << list->property("contentY").toDouble() << " at " << middle.x() << "," << middle.y() << " list "
        << list->width() << "x" << list->height();

    // The keyboard starts in the field; the arrows walk the rows to the last one.
    auto *field = h.find<QQuickItem>("option_filter");
    ASSERT_TRUE(field && field->isVisible());
    EXPECT_TRUE(field->property("focused").toBool());
    // The list starts on the checked row 0, so 199 steps end on index 199, the last of 200 rows.
    for (int i = 0; i < 199; ++i) key(h.window(), Qt::Key_Down);
    EXPECT_EQ(list->property("currentIndex").toInt(), 199);
    EXPECT_TRUE(field->property("focused").toBool()) << "the arrows leave the keyboard in the field";
    h.waitForFrames(2);
    // A list view creates items only around its visible part, so finding this one already shows
    // that the view has followed the keys.
    QQuickItem *last = h.find<QQuickItem>("option_199");
    ASSERT_TRUE(last) << "the last row is made, so it can be reached";
    const QPointF lastTop = last->mapToItem(list, QPointF(0, 0));
    EXPECT_GE(lastTop.y(), -0.5);
    EXPECT_LE(lastTop.y() + last->height(), list->height() + 0.5) << "and scrolled into view";

    // Typing filters; Return takes the first match.
    for (const QChar c : QStringLiteral("vision")) key(h.window(), Qt::Key_unknown, QString(c));
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("shown").toList().size() == 1; }));
    key(h.window(), Qt::Key_Return);
    EXPECT_EQ(root->property("picked").toString(), "vendor/model-150");
    // Read without waiting: Return must have closed the sheet by the time the key has been
    // handled.
    EXPECT_FALSE(sheet->property("visible").toBool());
}

TEST_F(SettingsOptionSheetTest, AShortListHasNoField) {
    test::QmlHarness h;
    QObject *root = h.load(test::testQmlPage("features/agent_chat/settings", "OptionSheetGallery.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    auto *sheet = qvariant_cast<QObject *>(root->property("sheet"));
    // Three options stay below the limit for the field, so the keys go straight to the list: Down
    // moves from the checked row 0 to row 1, and Return picks it.
    sheet->setProperty("options", models(3));
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }));
    h.waitForFrames(2);
    // The field exists even for a short list and is only hidden, hence the test of visibility and
    // not of presence.
    EXPECT_FALSE(h.find<QQuickItem>("option_filter")->isVisible());
    key(h.window(), Qt::Key_Down);
    key(h.window(), Qt::Key_Return);
    EXPECT_EQ(root->property("picked").toString(), "vendor/model-1");
}

// A picker with nothing to offer holds the keyboard on its list, which is named by the title
// and says why it is empty: a screen reader hears more than the sheet around it.
TEST_F(SettingsOptionSheetTest, AnEmptyListSaysWhyWithTheKeyboardOnIt) {
    test::QmlHarness h;
    QObject *root = h.load(test::testQmlPage("features/agent_chat/settings", "OptionSheetGallery.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    auto *sheet = qvariant_cast<QObject *>(root->property("sheet"));
    // The title and the empty text are what the list has to report below as its accessible name
    // and description.
    sheet->setProperty("title", QStringLiteral("Image"));
    sheet->setProperty("emptyText", QStringLiteral("Nothing to choose from: the model server offers none."));
    sheet->setProperty("options", QVariantList{});
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }));
    h.waitForFrames(2);
    auto *list = h.find<QQuickItem>("option_list");
    ASSERT_TRUE(list);
    // With no rows there is no field to take the keyboard, so the list itself must hold it for a
    // screen reader to read it out.
    EXPECT_TRUE(list->hasActiveFocus());
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::List);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Image"));
    EXPECT_EQ(node->text(QAccessible::Description), QStringLiteral("Nothing to choose from: the model server offers none."));
}

// Return in the field takes the row the arrows are on, once, even where the choice gives the
// sheet its rows anew (the field passes Return on to the rows' keys, by when the list stood on
// its first row again).
TEST_F(SettingsOptionSheetTest, ReturnInTheFieldTakesTheRowTheArrowsAreOnOnce) {
    test::QmlHarness h;
    QObject *root = h.load(test::testQmlPage("features/agent_chat/settings", "OptionSheetGallery.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    root->setProperty("followsChoice", true);
    auto *sheet = qvariant_cast<QObject *>(root->property("sheet"));
    // Twenty rows are enough for the field to show. Row 5 is checked, so two steps down lead to
    // row 7.
    sheet->setProperty("options", modelsChecked(20, 5));
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool(); }));
    h.waitForFrames(2);
    ASSERT_TRUE(h.find<QQuickItem>("option_filter")->property("focused").toBool());
    key(h.window(), Qt::Key_Down);
    key(h.window(), Qt::Key_Down);
    EXPECT_EQ(h.find<QQuickItem>("option_list")->property("currentIndex").toInt(), 7);
    key(h.window(), Qt::Key_Return);
    EXPECT_EQ(root->property("picked").toString(), "vendor/model-7");
    // A count of 2 would mean that both the field and the rows had acted on the one key press.
    EXPECT_EQ(root->property("picks").toInt(), 1);
    EXPECT_FALSE(sheet->property("visible").toBool());
}

// Set by the parent test for its child process and read by the fixture below; both use this
// constant, so they can't drift apart. An empty value counts as not set.
constexpr const char *kOnXFlag = "QH_OPTION_SHEET_ON_X";

// Runs only inside SettingsOptionSheet.ScrollsByARealWheelOverAModalSheet, which starts it on an
// X server of its own, where the wheel comes from the X server as a person's does.
class OptionSheetOnX : public test::SignedInCloudTest {
protected:
    void SetUp() override {
        // The skip returns before the base class sets anything up, and gtest then leaves out the
        // test body.
        if (qEnvironmentVariableIsEmpty(kOnXFlag)) GTEST_SKIP() << "runs inside SettingsOptionSheet.ScrollsByARealWheelOverAModalSheet";
        test::SignedInCloudTest::SetUp();
    }
};

// True only if the tool ended within ten seconds with exit code 0. It blocks without running the
// window's event loop, so the input it causes is handled later, when the test waits.
bool xdotool(const QStringList &args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForFinished(10'000) && tool.exitCode() == 0;
}

// Lets the X server's events reach the window.
void letXEventsIn(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    // The limit is a second longer than the span, so the clock test ends the wait and not the
    // limit: 200 ms gets a limit of 1200 ms.
    test::waitUntil([&] { return std::chrono::steady_clock::now() >= until; }, span + std::chrono::seconds(1));
}

TEST_F(OptionSheetOnX, TheCheckedRowShowsAndTheWheelScrollsTheRows) {
    // Installed before the page loads, so it is already in place when the sheets open.
    platform::PopupWheelDelivery::install();
    test::QmlHarness h;
    QObject *root = h.load(test::testQmlPage("features/agent_chat/settings", "StackedOptionSheetGallery.qml"));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    // An X server sends pointer input only to a window that is on screen; the wait below therefore
    // asks for isExposed too.
    h.window()->show();
    auto *under = qvariant_cast<QObject *>(root->property("under"));
    auto *sheet = qvariant_cast<QObject *>(root->property("sheet"));
    ASSERT_TRUE(under && sheet);
    // Opened first, so that the picker lies on top of another sheet, the case in which the wheel
    // has to reach the upper one.
    QMetaObject::invokeMethod(under, "open");
    sheet->setProperty("options", modelsChecked(200, 150));
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(test::waitUntil([&] { return sheet->property("opened").toBool() && h.window()->isExposed(); }));
    h.waitForFrames(2);

    auto *list = h.find<QQuickItem>("option_list");
    ASSERT_TRUE(list);
    // True only if the whole row lies within the list, give or take half a pixel. A row that has
    // no item yet counts as out of view.
    const auto inView = [&](int row) {
        QQuickItem *item = h.find<QQuickItem>(QStringLiteral("option_%1").arg(row));
        if (!item || !item->isVisible()) return false;
        const QPointF top = item->mapToItem(list, QPointF(0, 0));
        return top.y() >= -0.5 && top.y() + item->height() <= list->height() + 0.5;
    };
    // Words for the failure messages. gtest evaluates them only when the check has failed, so they
    // describe the state after the wait ran out.
    const auto where = [&](int row) {
        QQuickItem *item = h.find<QQuickItem>(QStringLiteral("option_%1").arg(row));
        const double top = item ? item->mapToItem(list, QPointF(0, 0)).y() : -1;
        return QStringLiteral("row %1 at %2 of %3, the current row %4").arg(row).arg(item ? QString::number(top) : QStringLiteral("(not made)"))
            .arg(list->height()).arg(list->property("currentIndex").toInt()).toStdString();
    };
    EXPECT_TRUE(test::waitUntil([&] { return inView(150); })) << "the checked row is scrolled into view when the picker opens: " << where(150);
    // The endpoint's list arrives while the picker is open, as the chat's picker follows it.
    sheet->setProperty("options", QVariantList());
    // Gives the empty list a frame of its own, so that the rows set next arrive in a list that has
    // really been emptied.
    h.waitForFrames(1);
    sheet->setProperty("options", modelsChecked(200, 150));
    h.waitForFrames(2);
    EXPECT_TRUE(test::waitUntil([&] { return inView(150); })) << "and when the list arrives after the picker opened: " << where(150);

    // xdotool works in screen coordinates, so the point goes from the list to the scene and from
    // there to the screen.
    const QPoint middle = h.window()->mapToGlobal(list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint());
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())}));
    // The pointer's move must have arrived before the starting position is read and the wheel
    // turns.
    letXEventsIn(std::chrono::milliseconds(200));
    const double before = list->property("contentY").toDouble();
    // Button 4 is the wheel turned up in X. With row 150 in view there is plenty of room above, so
    // contentY has to fall.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("4")}));
    EXPECT_TRUE(test::waitUntil([&] { return list->property("contentY").toDouble() < before - 100; }))
        << "the wheel scrolls the rows up: " << before << " -> " << list->property("contentY").toDouble();
    EXPECT_TRUE(sheet->property("opened").toBool()) << "and the picker stays open";
}

TEST(SettingsOptionSheet, ScrollsByARealWheelOverAModalSheet) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    // Declared before the child process, so it is destroyed after it and the display lasts for the
    // whole run.
    test::OwnXServer x;
    if (x.display.isEmpty()) GTEST_SKIP() << "needs Xvfb";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child must use the X platform plugin, whatever platform this run itself uses.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display));
    env.insert(QString::fromLatin1(kOnXFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=OptionSheetOnX.*")});
    ASSERT_TRUE(child.waitForFinished(120'000)) << "the run on the X server did not end";
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // Exit code 0 alone is not enough, as a skipped test also gives 0 but is not counted as
    // passed. The text fits exactly one test: a second one in OptionSheetOnX would make it "2
    // tests".
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

} // namespace
