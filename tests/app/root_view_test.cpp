/*
 * Loads the real Main.qml over a Navigator made for each test and checks that the view follows it:
 * pages, dialogs, sheets, messages, keyboard focus and Escape. A test drives the navigator, then
 * polls with waitUntil until the QML side has caught up, because loading and transitions take
 * time. Items are found by object name through the QmlHarness, which has a few tests of its own
 * first. Most tests end by checking that QML reported no errors.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QKeyEvent>
#include <QCoreApplication>

#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh::platform;
using namespace std::chrono_literals;
using qh::test::QmlHarness;
using qh::test::waitUntil;

namespace {

// The fixtures are read from the source tree, so QH_SOURCE_DIR must be set; the RootViewTest
// constructor checks that it is.
QString testQml(const QString &file) {
    return QString::fromLocal8Bit(qgetenv("QH_SOURCE_DIR")) + "/tests/app/qml/" + file;
}

// Starts the task and hands back where its result will land; safe when the test ends first.
std::shared_ptr<std::optional<QVariant>> watch(QCoro::Task<QVariant> task) {
    // The result is owned by both the caller and the running coroutine, so whichever ends first
    // leaves the other a valid object. The lambda takes parameters and captures nothing:
    // parameters live in the coroutine's frame, while captures would go with the temporary lambda
    // at the first suspension.
    auto out = std::make_shared<std::optional<QVariant>>();
    [](QCoro::Task<QVariant> t, std::shared_ptr<std::optional<QVariant>> o) -> QCoro::Task<> {
        *o = co_await std::move(t);
    }(std::move(task), out);
    return out;
}

// A missing item gives a readable mismatch in place of a null dereference.
QString textOf(QObject *o) { return o ? o->property("text").toString() : QStringLiteral("<missing>"); }

// The root view over a navigator of its own, with routes to the probe page.
class RootViewTest : public ::testing::Test {
protected:
    RootViewTest() : nav(registry) {
        EXPECT_FALSE(qgetenv("QH_SOURCE_DIR").isEmpty());
        // Hands the route's :id to the page as its label, so a test can tell which probe page it
        // is looking at.
        const auto labelled = [](const Page &p) { return QVariantMap{{"label", p.params.value("id")}}; };
        // "/later" has no source and "/broken" names a file that can't be loaded; both are there
        // to bring up the placeholder page.
        nav.setRoutes({
            Route{.pattern = "/probe/:id", .source = QUrl::fromLocalFile(testQml("ProbePage.qml")), .properties = labelled},
            Route{.pattern = "/later"},
            Route{.pattern = "/popup", .source = QUrl::fromLocalFile(testQml("PopupPage.qml"))},
            Route{.pattern = "/splash", .source = QUrl::fromLocalFile(testQml("ProbePage.qml"))},
            Route{.pattern = "/broken", .source = QUrl::fromLocalFile(testQml("Missing.qml"))},
        });
        Navigator::setInstance(&nav);
    }
    ~RootViewTest() override { Navigator::setInstance(nullptr); }

    QQuickItem *stack() { return h.find<QQuickItem>("rootStack"); }
    // The page host on top once the StackView has caught up with the navigator.
    QQuickItem *shownPage() {
        // Gives null while the view is behind: no stack yet, an empty navigator, a host whose
        // pageId is not the top entry's id, or a transition still running. Tests wait on it after
        // each change, and the id check keeps the previous page from passing for the new one.
        QQuickItem *s = stack();
        if (!s || !nav.top()) return nullptr;
        auto *host = s->property("currentItem").value<QQuickItem *>();
        if (!host || host->property("pageId").toInt() != nav.top()->id || s->property("busy").toBool()) return nullptr;
        return host->property("page").value<QQuickItem *>();
    }

    // The order matters. The navigator is built on the registry, and members are destroyed in
    // reverse, so the harness and its view go before the navigator they show.
    Registry registry;
    Navigator nav;
    QmlHarness h;
};

} // namespace

TEST(QmlHarness, LoadsWithRequiredPropertiesFindsItemsAndSavesAPng) {
    QmlHarness h;
    // The fill is a required property of the component, so it has to be given at load; the next
    // test leaves it out.
    QObject *root = h.load(testQml("Swatch.qml"), {{"fill", QColor(Qt::red)}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_NE(h.find<QQuickItem>("innerDot"), nullptr);
    EXPECT_EQ(h.window()->size(), QSize(40, 30)) << "the window takes the item's size";

    ASSERT_TRUE(h.savePng("swatch.png"));
    // A plain file name given to savePng lands in the test's temporary home.
    const QImage saved(qh::test::TempHome::current()->path() + "/swatch.png");
    ASSERT_EQ(saved.size(), QSize(40, 30));
    // Two points of different colours show that the saved picture holds the drawn item and is not
    // one flat colour.
    EXPECT_EQ(saved.pixelColor(30, 20), QColor(Qt::red));
    EXPECT_EQ(saved.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(QmlHarness, ReportsWhyAComponentDidNotLoad) {
    QmlHarness h;
    EXPECT_EQ(h.load(testQml("Swatch.qml")), nullptr) << "a required property was left unset";
    EXPECT_TRUE(h.errors().join('\n').contains("fill")) << h.errors().join('\n').toStdString();

    // A fresh harness, so the errors of the first load can't satisfy the check below.
    QmlHarness other;
    EXPECT_EQ(other.load("NoSuchView.qml"), nullptr);
    EXPECT_FALSE(other.errors().isEmpty());
}

TEST(QmlHarness, ResolvesModuleFilesByName) {
    // A bare name is looked up in the app's QML folder, a relative path starts at the module's
    // root, and an absolute path is a local file.
    EXPECT_EQ(QmlHarness::resolve("Main.qml"), QUrl("qrc:/Quarnhold/app/qml/Main.qml"));
    EXPECT_EQ(QmlHarness::resolve("app/qml/PageHost.qml"), QUrl("qrc:/Quarnhold/app/qml/PageHost.qml"));
    EXPECT_EQ(QmlHarness::resolve("/tmp/x.qml"), QUrl::fromLocalFile("/tmp/x.qml"));
}

TEST_F(RootViewTest, TheFramesBackgroundsStayOutUntilAPageAfterTheSplash) {
    QObject *root = h.load("Main.qml");
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    // Looks the shell up at each call, so it reads the current colour. Any alpha above zero counts
    // as painted.
    auto painted = [&] { return h.find<QQuickItem>("desktopShell")->property("color").value<QColor>().alpha() > 0; };
    EXPECT_FALSE(painted()) << "before the first page";
    nav.replaceAll("/splash");
    ASSERT_TRUE(waitUntil([&] { return shownPage() != nullptr; }));
    EXPECT_FALSE(painted()) << "the splash fades in over the window's colour";
    nav.replaceAll("/probe/intro");
    // The splash can't satisfy this wait, since its page id is no longer the navigator's top.
    ASSERT_TRUE(waitUntil([&] { return shownPage() != nullptr; }));
    EXPECT_TRUE(painted()) << "later pages fade in over the frame's background, as before";
}

TEST_F(RootViewTest, FollowsTheNavigatorsStack) {
    nav.push("/probe/first");  // before the view exists: shown when it loads
    QObject *root = h.load("Main.qml");
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return shownPage() != nullptr; }));
    EXPECT_EQ(shownPage()->property("label").toString(), "first");

    // The escape is decoded on the way to the page: "a%20b" in the route arrives as the label "a
    // b".
    nav.push("/probe/a%20b");
    ASSERT_TRUE(waitUntil([&] { return shownPage() != nullptr; }));
    EXPECT_EQ(textOf(shownPage()->findChild<QObject *>("probeLabel")), "a b");
    EXPECT_EQ(stack()->property("depth").toInt(), 2);

    nav.push("/later");
    ASSERT_TRUE(waitUntil([&] { return shownPage() != nullptr; }));
    EXPECT_EQ(shownPage()->objectName(), "placeholderPage");
    EXPECT_EQ(textOf(shownPage()->findChild<QObject *>("placeholderRoute")), "/later");

    // Uncovers the page pushed before "/later", so the label is "a b" again.
    nav.back();
    ASSERT_TRUE(waitUntil([&] { return shownPage() != nullptr; }));
    EXPECT_EQ(shownPage()->property("label").toString(), "a b");

    // Two pages are on the stack at this point. The depth of 1 below shows that both were dropped,
    // not just the top one.
    nav.replaceAll("/probe/only");
    ASSERT_TRUE(waitUntil([&] { return shownPage() != nullptr; }));
    EXPECT_EQ(stack()->property("depth").toInt(), 1);
    EXPECT_EQ(shownPage()->property("label").toString(), "only");

    nav.push("/broken");
    ASSERT_TRUE(waitUntil([&] { return shownPage() != nullptr; }));
    EXPECT_EQ(shownPage()->objectName(), "placeholderPage") << "a screen that fails to load shows the placeholder";

    ASSERT_TRUE(h.savePng("main.png"));
    EXPECT_TRUE(root->property("visible").toBool()) << "the root window must stay up until closed";
}

TEST_F(RootViewTest, PagesOpenedFromQmlGetTheirResult) {
    nav.push("/probe/home");
    ASSERT_NE(h.load("Main.qml"), nullptr) << h.errors().join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return shownPage() != nullptr; }));
    // Kept across the next push: the home page stays on the stack beneath the new one, so the
    // pointer is still good when the result arrives.
    QQuickItem *home = shownPage();
    QMetaObject::invokeMethod(home, "open", Q_ARG(QVariant, QVariant("/probe/next")));
    ASSERT_TRUE(waitUntil([&] { return shownPage() && shownPage() != home; }));
    // The value given to back() travels to whoever opened the page, here the home page's QML,
    // which stores it in lastResult.
    nav.back(QVariantMap{{"picked", 3}});
    ASSERT_TRUE(waitUntil([&] { return home->property("lastResult").toMap().value("picked") == 3; }))
        << home->property("lastResult").toString().toStdString();
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// A message that arrives over a dialog or sheet keeps clear of it (and so of its buttons),
// and goes back to its usual place once the dialog closes.
TEST_F(RootViewTest, MessagesKeepClearOfTheOpenDialog) {
    // With the clock held still, the 60-second message can't run out while the test waits on real
    // frames.
    ScopedManualClock clock;
    nav.push("/probe/home");
    ASSERT_NE(h.load("Main.qml"), nullptr) << h.errors().join('\n').toStdString();
    auto *bar = h.find<QQuickItem>("snackbarBar");
    ASSERT_NE(bar, nullptr);
    const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(QPointF(), item->size())); };

    nav.snackbar().show(Message{.kind = "info", .text = "Saved", .duration = 60s});
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && bar->height() > 0; }));
    // The resting place with nothing open, which the bar must return to after each round.
    const QRectF usual = sceneRect(bar);

    // A tall dialog reaching over the message's usual place, then a sheet on the bottom edge.
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "dialog");
        const QUrl box = QUrl::fromLocalFile(testQml("BoxDialog.qml"));
        if (sheet) nav.showBottomSheet(box, {{"boxHeight", 400}});
        else nav.showDialog(box, {{"boxHeight", 700}});
        QQuickItem *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = h.find<QQuickItem>("boxDialog")) != nullptr; }));
        // Without an overlap the next wait would pass at once, and the test would show nothing.
        ASSERT_TRUE(sceneRect(dialog).intersects(usual)) << "the fixture must reach over the message";
        ASSERT_TRUE(waitUntil([&] { return !sceneRect(bar).intersects(sceneRect(dialog)); }));
        const QRectF placed = sceneRect(bar);
        EXPECT_GE(placed.top(), 0);
        EXPECT_LE(placed.bottom(), h.window()->height());
        // One comparison serves both rounds: the bar's bottom must be at or above the box's top
        // for the sheet, and must not be for the dialog.
        EXPECT_EQ(placed.bottom() <= sceneRect(dialog).top(), sheet) << "a sheet's message sits above it, a dialog's below";
        nav.back();
        // Both waits must finish before the next round, which looks up the same object name and
        // compares with the same usual place.
        ASSERT_TRUE(waitUntil([&] { return h.find("modalFrame") == nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return sceneRect(bar) == usual; }));
    }
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// A sheet in the window's popup layer covers the window's message bars: while it is open the
// message is drawn inside it, where the window's bar would be, and takes its presses there;
// once it closes the window's bar shows again.
TEST_F(RootViewTest, AMessageRaisedUnderAPopupSheetIsDrawnInsideIt) {
    ScopedManualClock clock;
    nav.push("/probe/home");
    ASSERT_NE(h.load("Main.qml"), nullptr) << h.errors().join('\n').toStdString();
    auto *windowBar = h.find<QQuickItem>("snackbarBar");
    ASSERT_TRUE(windowBar);
    const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(QPointF(), item->size())); };
    // Counts the runs of the message's action; it is declared before the message because the
    // action captures it by reference.
    int undone = 0;
    const Message message{.kind = "info", .text = "Use an https:// link.", .duration = 60s,
                          .actionLabel = "Undo", .action = [&] { ++undone; }};
    nav.snackbar().show(message);
    ASSERT_TRUE(waitUntil([&] { return windowBar->isVisible() && windowBar->height() > 0; }));
    const QRectF usual = sceneRect(windowBar);

    nav.push("/popup");
    QQuickItem *popupBar = nullptr;
    // The bar is looked up again on each poll, as it may not exist until the popup page has
    // loaded. Its height is checked too, since a visible bar may not be laid out yet.
    ASSERT_TRUE(waitUntil([&] {
        popupBar = h.find<QQuickItem>("popupSnackbarBar");
        return popupBar && popupBar->isVisible() && popupBar->height() > 0;
    }));
    EXPECT_FALSE(windowBar->isVisible()) << "the window's bar lies under the sheet";
    QObject *popup = h.findObject("pagePopup");
    auto *content = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->isAncestorOf(popupBar)) << "the message is drawn in the sheet";
    ASSERT_TRUE(waitUntil([&] { return sceneRect(popupBar) == usual; })) << "it sits where the window's bar was";
    // The sheet has a second bar for the other kind of message. It must exist, yet stay hidden
    // while only a snackbar is up.
    EXPECT_TRUE(h.find<QQuickItem>("popupMessengerBar") && !h.find<QQuickItem>("popupMessengerBar")->isVisible());

    auto *action = h.find<QQuickItem>("popupSnackbarBarAction");
    ASSERT_TRUE(action && action->isVisible());
    qh::test::clickItem(action);
    ASSERT_TRUE(waitUntil([&] { return undone == 1; })) << "the press on the sheet's message reaches it";
    // A press that fell through the message could be taken as one outside it and dismiss the
    // sheet.
    EXPECT_TRUE(popup->property("visible").toBool()) << "and does not close the sheet";

    popup->setProperty("visible", false);
    // Raises a new message, so the bar's return doesn't hang on what the press did to the first
    // one.
    nav.snackbar().show(Message{.kind = "info", .text = "Saved", .duration = 60s});
    ASSERT_TRUE(waitUntil([&] { return windowBar->isVisible() && windowBar->height() > 0; }));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// At the smallest window a sheet that asks for more height keeps its top, and its close
// button, inside the window.
TEST_F(RootViewTest, ASheetTallerThanTheWindowKeepsItsTopInSight) {
    ScopedManualClock clock;
    nav.push("/probe/home");
    ASSERT_NE(h.load("Main.qml"), nullptr) << h.errors().join('\n').toStdString();
    // The sheet asks for 900 in a window 700 high. Kept at full height on the bottom edge, its top
    // would lie at 700 - 900 = -200, out of reach.
    h.window()->resize(1000, 700);
    nav.showBottomSheet(QUrl::fromLocalFile(testQml("TallSheet.qml")), {{"boxHeight", 900}});
    QQuickItem *close = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (close = h.find<QQuickItem>("tallSheetClose")) != nullptr; }));
    // Finding the button only shows that it exists; the frames give the layout time to settle
    // before positions are read.
    ASSERT_TRUE(h.waitForFrames(2));
    auto *sheet = h.find<QQuickItem>("tallSheet");
    const QRectF onWindow = sheet->mapRectToScene(QRectF(QPointF(), sheet->size()));
    EXPECT_GE(onWindow.top(), 0);
    EXPECT_EQ(onWindow.bottom(), 700) << "still on the bottom edge";
    EXPECT_GE(close->mapRectToScene(QRectF(QPointF(), close->size())).top(), 0);
    nav.back();
    ASSERT_TRUE(waitUntil([&] { return h.find("modalFrame") == nullptr; }));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST_F(RootViewTest, ShowsModalsAndMessagesAbovePages) {
    ScopedManualClock clock;
    nav.push("/probe/home");
    ASSERT_NE(h.load("Main.qml"), nullptr) << h.errors().join('\n').toStdString();

    // The dialog's task ends only when the dialog closes, so it is watched and the test goes on to
    // close it.
    auto answer = watch(nav.showDialog(QUrl::fromLocalFile(testQml("ConfirmDialog.qml")), {{"question", "Leave?"}}));
    ASSERT_TRUE(waitUntil([&] { return h.find("confirmQuestion") != nullptr; }));
    EXPECT_EQ(textOf(h.find("confirmQuestion")), "Leave?");
    EXPECT_EQ(h.find<QQuickItem>("confirmDialog")->size(), QSizeF(300, 120)) << "a dialog keeps its own size";
    nav.back(true);
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(*answer, QVariant(true));
    EXPECT_EQ(h.find("modalFrame"), nullptr);

    nav.showBottomSheet(QUrl::fromLocalFile(testQml("ConfirmDialog.qml")), {{"question", "Pick"}});
    QQuickItem *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = h.find<QQuickItem>("confirmDialog")) != nullptr; }));
    const QRectF onWindow = sheet->mapRectToScene(QRectF(QPointF(), sheet->size()));
    // The same component kept its 300 width as a dialog, so the 640 comes from the sheet's frame.
    EXPECT_EQ(onWindow.width(), 640) << "a sheet spans the window up to 640";
    EXPECT_EQ(onWindow.bottom(), h.window()->height()) << "a sheet sits on the bottom edge";
    nav.back();
    ASSERT_TRUE(waitUntil([&] { return h.find("modalFrame") == nullptr; }));

    // Its time runs from the frame that first draws it: a machine that stalls before that frame
    // does not use it up.
    nav.snackbar().show(Message{.kind = "info", .text = "Saved", .duration = 3s});
    auto *bar = h.find<QQuickItem>("snackbarBar");
    ASSERT_NE(bar, nullptr);
    // Longer than the message's 3 seconds. Had its time started at show(), it would be gone before
    // the check below.
    clock->advance(5s);
    ASSERT_TRUE(waitUntil([&] { return nav.snackbar().onScreen(); })) << "the bar never told of its frame";
    EXPECT_TRUE(bar->isVisible() && textOf(h.find("snackbarBarText")) == "Saved");
    // Together with the 1 ms that follows this makes exactly 3000 ms, so the bar must last up to
    // its limit and no longer.
    clock->advance(2999ms);
    EXPECT_TRUE(bar->isVisible());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !bar->isVisible(); }));

    // A failure's red with its own ink, then a plain message in the default look again.
    nav.snackbar().show(Message{.kind = "snackbar", .text = "Failed", .duration = 3s,
                                .style = {{"background", "#ffe53935"}, {"textColor", "#ff111111"}}});
    ASSERT_TRUE(waitUntil([&] { return textOf(h.find("snackbarBarText")) == "Failed"; }));
    // The style's colours are written with alpha first, so "#ffe53935" is the opaque form of
    // "#e53935".
    EXPECT_EQ(h.find("snackbarBarCard")->property("color").value<QColor>(), QColor("#e53935"));
    EXPECT_EQ(h.find("snackbarBarText")->property("color").value<QColor>(), QColor("#111111"));
    nav.snackbar().show(Message{.kind = "info", .text = "Plain", .duration = 3s});
    ASSERT_TRUE(waitUntil([&] { return textOf(h.find("snackbarBarText")) == "Plain"; }));
    EXPECT_EQ(h.find("snackbarBarCard")->property("color").value<QColor>(), QColor("#101d2b"));
    EXPECT_EQ(h.find("snackbarBarText")->property("color").value<QColor>(), QColor("white"));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// The keyboard goes back to where it was when a dialog that took it closes.
TEST_F(RootViewTest, ClosingADialogGivesTheKeyboardBack) {
    nav.push("/probe/home");
    ASSERT_NE(h.load("Main.qml"), nullptr) << h.errors().join('\n').toStdString();
    QQuickItem *page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = shownPage()) != nullptr; }));
    page->setProperty("activeFocusOnTab", true);
    // Puts the focus in a known place; the page has to be able to regain it after the dialog.
    page->forceActiveFocus();
    ASSERT_TRUE(page->hasActiveFocus());
    auto answer = watch(nav.showDialog(QUrl::fromLocalFile(testQml("FocusDialog.qml")), {}));
    QQuickItem *input = nullptr;
    // Waits until the dialog has really taken the focus, or the page would pass the last check by
    // never having lost it.
    ASSERT_TRUE(waitUntil([&] { return (input = h.find<QQuickItem>("focusDialogInput")) && input->hasActiveFocus(); }));
    nav.back();
    ASSERT_TRUE(waitUntil([&] { return h.find("modalFrame") == nullptr; }));
    EXPECT_TRUE(page->hasActiveFocus()) << "focus is on " << (h.window()->activeFocusItem() ? h.window()->activeFocusItem()->objectName().toStdString() : "nothing");
}


void pressEscape(QWindow *window) {
    // Events sent with sendEvent are handled before the call returns, so they can live on the
    // stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QCoreApplication::sendEvent(window, &release);
}

// Escape closes the top dialog as a tap beside it would: with nothing, and not one that may
// not be dismissed; the keyboard goes back to the page.
TEST_F(RootViewTest, EscapeClosesTheTopDialogWhenItMayBeDismissed) {
    nav.push("/probe/home");
    ASSERT_NE(h.load("Main.qml"), nullptr) << h.errors().join('\n').toStdString();
    QQuickItem *page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = shownPage()) != nullptr; }));
    page->setProperty("activeFocusOnTab", true);
    page->forceActiveFocus();

    Modal fixed;
    fixed.dismissible = false;
    // Opened first, so it lies under the dismissible dialog and comes to the top when that one
    // closes.
    auto kept = watch(nav.showDialog(QUrl::fromLocalFile(testQml("ConfirmDialog.qml")), {{"question", "Stay"}}, fixed));
    ASSERT_TRUE(waitUntil([&] { return h.find("confirmDialog") != nullptr; })) << h.errors().join('\n').toStdString();
    auto answer = watch(nav.showDialog(QUrl::fromLocalFile(testQml("ConfirmDialog.qml")), {{"question", "Leave?"}}));
    const auto open = [&] { return h.find("modalRepeater")->property("count").toInt(); };
    // Both dialogs must be up before the key is sent, or Escape could meet the fixed one first.
    ASSERT_TRUE(waitUntil([&] { return open() == 2; }));
    pressEscape(h.window());
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    // Two levels are checked: the optional having a value means that the dialog closed, and the
    // invalid QVariant inside it means that no answer was given.
    EXPECT_FALSE(answer->value().isValid()) << "Escape answers with nothing";
    ASSERT_TRUE(waitUntil([&] { return textOf(h.find("confirmQuestion")) == "Stay"; }));

    pressEscape(h.window());
    // The condition is never met, so this just runs the event loop for 50 ms and gives a wrong
    // close time to show.
    waitUntil([] { return false; }, 50ms);
    EXPECT_FALSE(kept->has_value()) << "a dialog that may not be dismissed stays";
    EXPECT_NE(h.find("modalFrame"), nullptr);
    // Being undismissible holds off Escape but not the navigator, so back() still closes the
    // dialog with an answer.
    nav.back(true);
    ASSERT_TRUE(waitUntil([&] { return h.find("modalFrame") == nullptr; }));
    // The focus must find its way to the page through two stacked dialogs, not just one.
    EXPECT_TRUE(page->hasActiveFocus());
}
