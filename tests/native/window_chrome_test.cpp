/*
 * Checks the window chrome handler against a fake backend, and the X11 backend against a real QML
 * window. In the fixture a call passes from the messenger to the handler, which acts on the fake,
 * and the tests read the outcome from the fake's fields. The state that matters across calls is
 * the resting behaviour, captured at the first floating call that finds a window and restored when
 * floating goes off.
 */
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "channel_call.h"
#include "native/quarnhold_window_chrome.h"
#include "native/x11_window_backend.h"

using namespace qh;
using qh::test::Answer;
using qh::test::callChannel;

namespace {

// Records what the handler sets instead of touching a window. The fields are public so that a test
// can both prepare the state before a call and inspect it afterwards.
class FakeWindowBackend : public WindowBackend {
public:
    bool window = true;
    quint64 behavior = 0;
    bool movable = false;
    // Empty means never set, which a plain bool could not tell from a request for the light
    // appearance.
    std::optional<bool> appDark;
    std::optional<bool> windowDark;
    int shadowInvalidations = 0;

    void setWindow(QWindow *w) override { window = w != nullptr; }
    bool hasWindow() const override { return window; }
    quint64 collectionBehavior() const override { return behavior; }
    void setCollectionBehavior(quint64 b) override { behavior = b; }
    bool isMovableByBackground() const override { return movable; }
    void setMovableByBackground(bool m) override { movable = m; }
    void invalidateShadow() override { ++shadowInvalidations; }
    void setApplicationAppearance(bool dark) override { appDark = dark; }
    void setWindowAppearance(bool dark) override { windowDark = dark; }
};

struct ChromeFixture : ::testing::Test {
    platform::channels::Messenger messenger;
    // The handler takes ownership through the unique_ptr below; this raw pointer is only a view,
    // valid as long as chrome lives. It must stay declared before chrome, whose initializer reads
    // it.
    FakeWindowBackend *fake = new FakeWindowBackend;
    std::unique_ptr<QuarnholdWindowChrome> chrome =
        std::make_unique<QuarnholdWindowChrome>(std::unique_ptr<WindowBackend>(fake), messenger);

    Answer call(const QString &method, const QVariant &arg) {
        return callChannel(messenger, QuarnholdWindowChrome::ChannelName, method, arg);
    }
};

} // namespace

TEST_F(ChromeFixture, FloatingOnTwiceThenOffRestoresTheRestingBehaviour) {
    fake->behavior = 2;  // whatever the window had before
    fake->movable = false;
    EXPECT_EQ(call("setFloatingChrome", true).kind, Answer::Value);
    // The floating value replaces the old one rather than being merged with it: 2 | 273 would give
    // 275.
    EXPECT_EQ(fake->behavior, 273u);
    EXPECT_TRUE(fake->movable);
    EXPECT_EQ(call("setFloatingChrome", true).kind, Answer::Value);
    // The second "on" must not capture the floating state as the resting one.
    EXPECT_EQ(chrome->restingCollectionBehavior(), 2u);
    const Answer off = call("setFloatingChrome", false);
    EXPECT_EQ(off.kind, Answer::Value);
    EXPECT_FALSE(off.value.isValid());
    EXPECT_EQ(fake->behavior, 2u);
    EXPECT_FALSE(fake->movable);
    // One invalidation for each of the three calls, including the repeated "on".
    EXPECT_EQ(fake->shadowInvalidations, 3);
}

TEST_F(ChromeFixture, FloatingOffFirstCapturesAndKeepsTheCurrentBehaviour) {
    fake->behavior = 16;
    fake->movable = true;
    // Switching off with nothing captured yet takes the present state, 16 and movable, as resting
    // and restores it at once, so nothing visibly changes.
    call("setFloatingChrome", false);
    EXPECT_EQ(fake->behavior, 16u);
    EXPECT_TRUE(fake->movable);
    // Captured once: a later change of the window's own state is not taken as resting.
    fake->behavior = 99;
    call("setFloatingChrome", true);
    call("setFloatingChrome", false);
    EXPECT_EQ(fake->behavior, 16u);
}

TEST_F(ChromeFixture, ArgumentIsCheckedBeforeTheMethodName) {
    struct Case {
        const char *method;
        QVariant arg;
        Answer::Kind kind;
    };
    // An unknown method with a bad argument still answers bad_args, under its own name; only with
    // a real bool does it get as far as NotImplemented. The integer 1 is not accepted as a bool.
    const Case cases[] = {
        {"setDarkMode", QStringLiteral("yes"), Answer::Error},
        {"setFloatingChrome", QVariant(), Answer::Error},
        {"setFloatingChrome", 1, Answer::Error},
        {"noSuchMethod", QVariant(), Answer::Error},
        {"noSuchMethod", QVariantMap{{"on", true}}, Answer::Error},
        {"noSuchMethod", true, Answer::NotImplemented},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        const Answer a = call(c.method, c.arg);
        EXPECT_EQ(a.kind, c.kind);
        if (c.kind == Answer::Error) {
            EXPECT_EQ(a.code, "bad_args");
            EXPECT_EQ(a.message, QString::fromLatin1(c.method) + " expects a bool");
            EXPECT_FALSE(a.details.isValid());
        }
    }
    // The rejected calls must have left the backend untouched.
    EXPECT_EQ(fake->behavior, 0u);
    EXPECT_FALSE(fake->appDark.has_value());
}

TEST_F(ChromeFixture, DarkModeWithoutTheWindowStillSetsTheApplicationAppearance) {
    call("setDarkMode", true);
    EXPECT_EQ(fake->appDark, true);
    EXPECT_EQ(fake->windowDark, true);
    fake->window = false;
    EXPECT_EQ(call("setDarkMode", false).kind, Answer::Value);
    EXPECT_EQ(fake->appDark, false);
    // Still true from the first call: without a window only the application appearance follows the
    // new value.
    EXPECT_EQ(fake->windowDark, true);
    // Floating needs the window: nothing captured, nothing changed.
    EXPECT_EQ(call("setFloatingChrome", true).kind, Answer::Value);
    EXPECT_FALSE(chrome->restingCollectionBehavior().has_value());
    EXPECT_EQ(fake->behavior, 0u);
}

TEST_F(ChromeFixture, AfterTheHandlerObjectIsGoneEveryCallAnswersNull) {
    // This destroys the fake as well, so it must not be read from here on. Even the string "yes",
    // otherwise a bad_args error, now answers null.
    chrome.reset();
    for (const QVariant &arg : {QVariant(true), QVariant(QStringLiteral("yes"))}) {
        const Answer a = call("setDarkMode", arg);
        EXPECT_EQ(a.kind, Answer::Value);
        EXPECT_FALSE(a.value.isValid());
    }
}

TEST(X11WindowBackend, OnlyPressesOutsideInteractiveItemsAreBackground) {
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        Window {
            width: 400; height: 300; visible: true
            Rectangle { x: 0; y: 0; width: 100; height: 100; color: "red" }
            MouseArea { x: 200; y: 0; width: 100; height: 100 }
            Item { x: 0; y: 200; width: 100; height: 100; TapHandler {} }
            Item { x: 200; y: 200; width: 100; height: 100
                MouseArea { anchors.fill: parent; enabled: false } }
        })");
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    // Being visible does not make an item interactive: the red rectangle still counts as
    // background, as does a mouse area that is disabled.
    EXPECT_TRUE(X11WindowBackend::isBackgroundAt(window, {50, 50}));    // plain rectangle
    EXPECT_FALSE(X11WindowBackend::isBackgroundAt(window, {250, 50}));  // mouse area
    EXPECT_FALSE(X11WindowBackend::isBackgroundAt(window, {50, 250}));  // pointer handler
    EXPECT_TRUE(X11WindowBackend::isBackgroundAt(window, {250, 250}));  // disabled mouse area
    EXPECT_TRUE(X11WindowBackend::isBackgroundAt(window, {350, 150}));  // empty

    X11WindowBackend backend;
    backend.setWindow(window);
    backend.setCollectionBehavior(273);
    backend.setMovableByBackground(true);
    EXPECT_EQ(backend.collectionBehavior(), 273u);
    EXPECT_TRUE(backend.isMovableByBackground());
    // The backend still refers to the window here and must notice its destruction without a call
    // to setWindow.
    delete window;
    EXPECT_FALSE(backend.hasWindow());
}
