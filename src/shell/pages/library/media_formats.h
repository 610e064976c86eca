#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The size, duration and count texts of the media library views; locale-free.
class MediaFormats : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // "0 B", "1023 B", "1.5 KB", "10 KB", …; TB is the largest unit.
    Q_INVOKABLE static QString fmtBytes(qint64 bytes);
    // "250 ms", "5.5s", "42s", "1:05", "62:05".
    Q_INVOKABLE static QString fmtDuration(double seconds);
    // "1,234,567".
    Q_INVOKABLE static QString fmtCount(qint64 n);
};

} // namespace qh
