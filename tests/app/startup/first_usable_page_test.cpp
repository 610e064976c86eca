#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickAsyncImageProvider>
#include <QQuickImageResponse>
#include <QQuickItem>
#include <QQuickTextureFactory>
#include <QQuickWindow>
#include <QImage>
#include <QPointer>
#include <memory>

#include "app/startup/first_usable_page.h"
#include "run_task.h"

using qh::FirstUsablePage;
using qh::test::waitUntil;

namespace {

// A picture that arrives only when the test says so.
class HeldResponse : public QQuickImageResponse {
public:
    void release() {
        _ready = true;
        emit finished();
    }
    QQuickTextureFactory *textureFactory() const override {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        return _ready ? QQuickTextureFactory::textureFactoryForImage(image) : nullptr;
    }

private:
    bool _ready = false;
};

class HeldPictures : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse *requestImageResponse(const QString &, const QSize &) override {
        auto *response = new HeldResponse;
        held.append(response);
        return response;
    }
    QList<QPointer<HeldResponse>> held;
};

// The root stack as the main view has it: pages fade in, each a host naming its route and
// holding its page.
const char *StackScene = R"(
    import QtQuick
    import QtQuick.Controls
    Window {
        width: 400; height: 300; visible: true
        property int fade: 0
        StackView {
            id: stack
            objectName: "rootStack"
            anchors.fill: parent
            replaceEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: fade } }
            replaceExit: null
        }
        Component {
            id: host
            Item {
                property string routeName
                property Component content
                readonly property QtObject page: loader.item
                Loader { id: loader; anchors.fill: parent; sourceComponent: content }
            }
        }
        Component { id: plain; Rectangle { color: "navy" } }
        Component { id: pictured; Image { objectName: "cover"; asynchronous: true; source: "image://held/art.png?token=secret" } }
        function open(route, content) { stack.replace(host, { routeName: route, content: content }) }
        function openPlain(route) { open(route, plain) }
        function openPictured(route) { open(route, pictured) }
    })";

class FirstUsablePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        pictures = new HeldPictures;
        engine.addImageProvider(QStringLiteral("held"), pictures);
        QQmlComponent component(&engine);
        component.setData(StackScene, QUrl());
        made.reset(component.create());
        window = qobject_cast<QQuickWindow *>(made.get());
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
        stack = window->findChild<QQuickItem *>(QStringLiteral("rootStack"));
        ASSERT_TRUE(stack);
    }
    void open(const char *how, const QString &route) {
        QMetaObject::invokeMethod(window, how, Q_ARG(QVariant, route));
    }
    void follow(std::function<bool(const QString &)> contentMade = {}) {
        page = std::make_unique<FirstUsablePage>(window, std::move(contentMade));
        QObject::connect(page.get(), &FirstUsablePage::drawn, page.get(), [this](const QString &route) {
            told.append(route);
        });
        QObject::connect(page.get(), &FirstUsablePage::waitsFor, page.get(), [this](const QString &what) {
            waited.append(what);
        });
    }
    // A few frames go by, each asked for.
    void frames(int count) {
        int seen = 0;
        auto counting = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++seen; });
        waitUntil([&] {
            window->update();
            return seen >= count;
        });
        QObject::disconnect(counting);
        qh::test::drainEvents();
    }

    QQmlEngine engine;
    HeldPictures *pictures = nullptr;
    std::unique_ptr<QObject> made;
    QQuickWindow *window = nullptr;
    QQuickItem *stack = nullptr;
    std::unique_ptr<FirstUsablePage> page;
    QStringList told;
    QStringList waited;
};

} // namespace

// The splash is never the usable page, and a page whose picture is still read is not whole:
// the page is told once, after the picture came and a frame with it was drawn.
TEST_F(FirstUsablePageTest, IsToldOnceForThePageAfterTheSplashWithItsPictureRead) {
    follow();
    open("openPlain", "/splash");
    frames(3);
    EXPECT_TRUE(told.isEmpty()) << "the splash was told";

    open("openPictured", "/onboarding");
    ASSERT_TRUE(waitUntil([&] { return pictures->held.size() == 1; }));
    frames(3);
    EXPECT_FALSE(page->pageReady());
    EXPECT_TRUE(told.isEmpty()) << "told before the picture came";
    // The trace names what the page waits for, once, without the address's query.
    ASSERT_EQ(waited.size(), 1) << waited.join(u'|').toStdString();
    EXPECT_TRUE(waited.first().contains(QLatin1String("cover"))) << waited.first().toStdString();
    EXPECT_TRUE(waited.first().contains(QLatin1String("art.png"))) << waited.first().toStdString();
    EXPECT_FALSE(waited.first().contains(QLatin1String("secret"))) << waited.first().toStdString();

    pictures->held.first()->release();
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told, QStringList{"/onboarding"});

    open("openPlain", "/welcome");
    frames(3);
    EXPECT_EQ(told.size(), 1) << "a later page was told too";
}

// While the page fades in the stack takes no press, so the page is not usable yet.
TEST_F(FirstUsablePageTest, WaitsForThePagesTransitionToEnd) {
    follow();
    open("openPlain", "/splash");
    frames(2);
    window->setProperty("fade", 600);
    open("openPlain", "/onboarding");
    frames(2);
    ASSERT_TRUE(stack->property("busy").toBool()) << "the fixture shows nothing without a running transition";
    EXPECT_TRUE(told.isEmpty()) << "told while the page was moving";
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_FALSE(stack->property("busy").toBool());
    EXPECT_EQ(told, QStringList{"/onboarding"});
}

// A page whose content comes after it (the workspace's) waits for the answer.
TEST_F(FirstUsablePageTest, WaitsForContentThatComesAfterThePage) {
    bool contentMade = false;
    follow([&](const QString &route) { return route != QLatin1String("/workspace") || contentMade; });
    open("openPlain", "/workspace");
    frames(3);
    EXPECT_TRUE(told.isEmpty()) << "told before the workspace made its page";
    contentMade = true;
    window->update();
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told, QStringList{"/workspace"});
}
