/*
 * Keeps the newest frame from the media sink and paints it on request; frames that arrive between
 * two repaints replace one another, though each is still counted.
 */
#include "features/cloud_screen/remote_frame_view.h"

#include <QPainter>
#include "platform/media/media_engine.h"

namespace qh {

RemoteFrameView::RemoteFrameView(QQuickItem *parent)
    : QQuickPaintedItem(parent), _sink(media::makeFrameSink(this, [this](const QImage &frame) { take(frame); })) {}

RemoteFrameView::~RemoteFrameView() = default;

QObject *RemoteFrameView::videoSink() const { return _sink; }

void RemoteFrameView::take(const QImage &frame) {
    _image = frame;
    ++_shown;
    emit framesShownChanged();
    update();
}

void RemoteFrameView::paint(QPainter *painter) {
    if (_image.isNull()) return;
    // Scales to fit and centres the rest: a 1600x900 frame in an 800x600 item is drawn 800x450, 75
    // below the top.
    QSizeF size = _image.size();
    size.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF at((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    painter->drawImage(at, _image);
}

} // namespace qh
