#pragma once
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qh {

// A picture from a local file drawn inside a circle, cropped to fill it. Painted on the CPU, so
// the circle holds on every scene graph backend (a layer mask needs shaders the software one
// lacks).
class RoundPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    explicit RoundPicture(QQuickItem *parent = nullptr);

    QString path() const { return _path; }
    void setPath(const QString &path);
    // True once the file at path was read as a picture.
    bool ready() const { return !_image.isNull(); }

    void paint(QPainter *painter) override;

signals:
    void pathChanged();
    void readyChanged();

private:
    QString _path;
    QImage _image;
};

} // namespace qh
