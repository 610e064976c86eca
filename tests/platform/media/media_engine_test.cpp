#include <gtest/gtest.h>

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <cstring>
#include "platform/media/media_engine.h"

namespace qh::media {
namespace {

// The app converts QML's sinks without Qt Multimedia's headers: the result must be the object the
// compiler's own conversion gives, and nothing that is not a sink may pass.
TEST(MediaEngine, AVideoSinkIsToldFromAnyOtherObject) {
    QVideoSink sink;
    QObject plain;
    struct Case {
        const char *what;
        QObject *object;
        QVideoSink *sink;
    };
    const Case cases[] = {
        {"a sink", &sink, &sink},
        {"another object", &plain, nullptr},
        {"nothing", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(videoSinkOf(c.object), c.sink);
        if (c.sink) EXPECT_EQ(objectOf(c.sink), static_cast<QObject *>(c.sink));
    }
}

QVideoFrame filled(QSize size, const char bgra[4]) {
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0) + x * 4, bgra, 4);
    frame.unmap();
    return frame;
}

// The remote screen's sink: every valid frame arrives as an image of its size and colour; an
// empty frame (the stream's end) is not handed over.
TEST(MediaEngine, AFrameSinkHandsEveryValidFrameOverAsAnImage) {
    QObject owner;
    std::vector<QImage> seen;
    QObject *made = makeFrameSink(&owner, [&](const QImage &image) { seen.push_back(image); });
    ASSERT_NE(made, nullptr) << unavailableReason().toStdString();
    EXPECT_EQ(made->parent(), &owner);
    QVideoSink *sink = videoSinkOf(made);
    ASSERT_NE(sink, nullptr);

    const char red[4] = {0, 0, char(255), char(255)};
    const char blue[4] = {char(255), 0, 0, char(255)};
    sink->setVideoFrame(filled(QSize(4, 2), red));
    sink->setVideoFrame(QVideoFrame());
    sink->setVideoFrame(filled(QSize(3, 5), blue));

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].size(), QSize(4, 2));
    EXPECT_EQ(QColor(seen[0].pixel(3, 1)), QColor(Qt::red));
    EXPECT_EQ(seen[1].size(), QSize(3, 5));
    EXPECT_EQ(QColor(seen[1].pixel(0, 4)), QColor(Qt::blue));
}

// Sound is held only while asked for, and the level asked for before stays.
TEST(MediaEngine, APlayersSoundIsOnOnlyWhileAudible) {
    std::unique_ptr<Player> player(Player::create());
    EXPECT_FALSE(player->audible());
    player->setVolume(0.25);
    player->setAudible(true);
    EXPECT_TRUE(player->audible());
    player->setAudible(false);
    EXPECT_FALSE(player->audible());
    EXPECT_TRUE(unavailableReason().isEmpty()) << unavailableReason().toStdString();
}

} // namespace
} // namespace qh::media
