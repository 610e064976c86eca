#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "app/app_entry.h"
#include "common/app_fonts.h"
#include "run_task.h"

namespace {

const char *Scene = R"(
    import QtQuick
    import QtQuick.Controls
    ApplicationWindow {
        width: 600; height: 200; visible: true
        // As the main view: controls take the window's face, which is the application's.
        font.family: Qt.application.font.family
        Label { objectName: "label"; y: 120; font.pixelSize: 40; text: "Wavy mmm WWW" }
        Text { objectName: "early"; font.family: "Urbanist"; font.pixelSize: 40; text: "Wavy mmm WWW" }
        Text { objectName: "earlyIcon"; y: 60; font.family: "Material Icons"; font.pixelSize: 40; text: "\ue87d" }
    })";

qreal widthOf(QObject *text) { return text->property("contentWidth").toReal(); }

} // namespace

// The faces are registered once the window is up: text made before (hidden at the time) must be
// laid out in them afterwards, exactly as text made once they are there.
TEST(LateFonts, TextMadeBeforeTheFacesCameIsLaidOutInThemOnceTheyAre) {
    ASSERT_FALSE(QFontDatabase::families().contains(qh::AppFonts::interfaceFamily())) << "registered too early";
    // Named before the main view loads, as at start-up.
    qh::AppFonts::useInterfaceFamily();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(Scene, QUrl());
    std::unique_ptr<QObject> made(component.create());
    auto *window = qobject_cast<QQuickWindow *>(made.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    QObject *early = window->findChild<QObject *>("early");
    QObject *earlyIcon = window->findChild<QObject *>("earlyIcon");
    QObject *label = window->findChild<QObject *>("label");
    ASSERT_TRUE(early && earlyIcon && label);
    ASSERT_TRUE(qh::test::waitUntil([&] { return window->isExposed(); }));
    const qreal fallbackWidth = widthOf(early);

    qh::setUpFonts();

    QQmlComponent later(&engine);
    later.setData(R"(
        import QtQuick
        Item {
            Text { objectName: "late"; font.family: "Urbanist"; font.pixelSize: 40; text: "Wavy mmm WWW" }
            Text { objectName: "lateIcon"; font.family: "Material Icons"; font.pixelSize: 40; text: "\ue87d" }
        })", QUrl());
    std::unique_ptr<QObject> lateItems(later.create());
    ASSERT_TRUE(lateItems) << later.errorString().toStdString();
    QObject *late = lateItems->findChild<QObject *>("late");
    QObject *lateIcon = lateItems->findChild<QObject *>("lateIcon");
    ASSERT_TRUE(late && lateIcon);
    // The fixture shows the fault only while the fallback face measures otherwise.
    ASSERT_NE(widthOf(late), fallbackWidth);

    EXPECT_TRUE(qh::test::waitUntil([&] { return widthOf(early) == widthOf(late); }))
        << "early " << widthOf(early) << ", late " << widthOf(late);
    // A control names no family: it takes the window's, bound at load.
    EXPECT_TRUE(qh::test::waitUntil([&] { return widthOf(label) == widthOf(late); }))
        << "label " << widthOf(label) << ", late " << widthOf(late);
    EXPECT_TRUE(qh::test::waitUntil([&] { return widthOf(earlyIcon) == widthOf(lateIcon); }))
        << "early " << widthOf(earlyIcon) << ", late " << widthOf(lateIcon);
    // A second call changes nothing.
    qh::setUpFonts();
    EXPECT_EQ(widthOf(early), widthOf(late));
}
