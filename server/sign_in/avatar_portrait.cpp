#include "server/sign_in/avatar_portrait.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace qh::server {

namespace {

// The first letter as a person reads it: a whole code point, upper case.
QString initialOf(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return {};
    const QList<uint> points = trimmed.left(2).toUcs4();
    return points.isEmpty() ? QString() : QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), 1).toUpper();
}

} // namespace

QByteArray drawnPortrait(const QString &name, int size) {
    // A digest rather than qHash: qHash is seeded per process, and the picture must not change.
    const QByteArray digest = QCryptographicHash::hash(name.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256);
    const int hue = (static_cast<unsigned char>(digest[0]) << 8 | static_cast<unsigned char>(digest[1])) % 360;
    const int turn = 40 + static_cast<unsigned char>(digest[2]) % 80;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size, size);
    gradient.setColorAt(0, QColor::fromHsl(hue, 170, 120));
    gradient.setColorAt(1, QColor::fromHsl((hue + turn) % 360, 190, 70));
    painter.fillRect(image.rect(), gradient);

    // Text needs the font database, which only a GUI application has; a server of its own
    // draws the gradient alone.
    const QString initial = initialOf(name);
    if (!initial.isEmpty() && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QFont font;
        font.setPixelSize(size * 9 / 20);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, 235));
        painter.drawText(image.rect(), Qt::AlignCenter, initial);
    }
    painter.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace qh::server
