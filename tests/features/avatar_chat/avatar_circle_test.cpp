#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;

namespace {

// The picture fills a disc: the corners show what is behind, the middle and the edge
// midpoints show the picture, on the software renderer as well.
TEST(AvatarCircle, APictureIsCutToADiscAndAMissingOneShowsThePlaceholder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Wider than tall, with green side bands that a centred square crop leaves out.
    QImage wide(300, 200, QImage::Format_RGB32);
    wide.fill(QColor(20, 200, 20));
    for (int y = 0; y < 200; ++y)
        for (int x = 50; x < 250; ++x) wide.setPixelColor(x, y, QColor(220, 20, 20));
    const QString file = dir.filePath(QStringLiteral("face.png"));
    ASSERT_TRUE(wide.save(file));

    test::QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("AvatarCircle.qml", {{"size", 100}, {"color", QColor(Qt::transparent)},
                                                                         {"source", QUrl::fromLocalFile(file).toString()}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.window()->setColor(QColor(0, 0, 255));
    auto *picture = h.find<QQuickItem>(QStringLiteral("avatarCirclePicture"));
    ASSERT_TRUE(picture);
    ASSERT_TRUE(test::waitUntil([&] { return picture->isVisible(); }));
    ASSERT_TRUE(h.waitForFrames(2));

    const QImage shot = h.grab();
    const qreal dpr = shot.devicePixelRatio();
    auto at = [&](int x, int y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
    const QColor red(220, 20, 20), blue(0, 0, 255);
    for (const QPoint p : {QPoint(50, 50), QPoint(50, 3), QPoint(3, 50), QPoint(96, 50), QPoint(50, 96)})
        EXPECT_EQ(at(p.x(), p.y()), red) << "inside at " << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(2, 2), QPoint(97, 2), QPoint(2, 97), QPoint(97, 97), QPoint(12, 12)})
        EXPECT_EQ(at(p.x(), p.y()), blue) << "corner at " << p.x() << "," << p.y();

    root->setProperty("source", QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png"))).toString());
    ASSERT_TRUE(test::waitUntil([&] { return !picture->isVisible(); })) << "a picture that fails to load leaves the icon";
}

} // namespace
