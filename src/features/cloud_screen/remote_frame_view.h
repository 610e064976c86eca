#pragma once
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The remote picture where the scene graph draws without a GPU: the video item needs one, so
// here the sink's newest frame is painted as an image, fitted with its shape.
class RemoteFrameView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *videoSink READ videoSink CONSTANT)
    Q_PROPERTY(int framesShown READ framesShown NOTIFY framesShownChanged)
public:
    explicit RemoteFrameView(QQuickItem *parent = nullptr);
    ~RemoteFrameView() override;
    QObject *videoSink() const;
    int framesShown() const { return _shown; }
    void paint(QPainter *painter) override;

signals:
    void framesShownChanged();

private:
    void take(const QImage &frame);
    QObject *_sink;
    QImage _image;
    int _shown = 0;
};

} // namespace qh
