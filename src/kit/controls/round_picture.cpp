#include "kit/controls/round_picture.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace qh {

namespace {
constexpr int kLongestSide = 640;
}

RoundPicture::RoundPicture(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void RoundPicture::setPath(const QString &path) {
    if (path == _path) return;
    _path = path;
    const bool wasReady = ready();
    QImage image;
    if (!path.isEmpty()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);  // a phone photo keeps its upright orientation
        // The circles are small: a camera-sized photo is decoded at a fraction of its size.
        const QSize full = reader.size();
        if (full.isValid() && qMax(full.width(), full.height()) > kLongestSide)
            reader.setScaledSize(full.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio));
        image = reader.read();
    }
    _image = std::move(image);
    emit pathChanged();
    if (wasReady != ready()) emit readyChanged();
    update();
}

void RoundPicture::paint(QPainter *painter) {
    if (_image.isNull() || width() <= 0 || height() <= 0) return;
    const QRectF box(0, 0, width(), height());
    // Crop the picture's middle to the box's proportions, as a cover fill does.
    const QSizeF cover = QSizeF(_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const double scale = cover.width() / _image.width();
    const QSizeF part(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((_image.width() - part.width()) / 2, (_image.height() - part.height()) / 2), part);
    QPainterPath circle;
    circle.addEllipse(box);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    painter->drawImage(box, _image, source);
}

} // namespace qh
