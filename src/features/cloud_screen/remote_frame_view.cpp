#include "features/cloud_screen/remote_frame_view.h"

#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

namespace qh {

RemoteFrameView::RemoteFrameView(QQuickItem *parent) : QQuickPaintedItem(parent), _sink(new QVideoSink(this)) {
    connect(_sink, &QVideoSink::videoFrameChanged, this, &RemoteFrameView::take);
}

RemoteFrameView::~RemoteFrameView() = default;

QObject *RemoteFrameView::videoSink() const { return _sink; }

void RemoteFrameView::take(const QVideoFrame &frame) {
    if (!frame.isValid()) return;
    _image = frame.toImage();
    ++_shown;
    emit framesShownChanged();
    update();
}

void RemoteFrameView::paint(QPainter *painter) {
    if (_image.isNull()) return;
    QSizeF size = _image.size();
    size.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF at((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    painter->drawImage(at, _image);
}

} // namespace qh
