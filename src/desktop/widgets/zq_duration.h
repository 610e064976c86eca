#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The duration text beside the seek bars, for QML.
class ZqDuration : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ZqDuration(QObject *parent = nullptr) : QObject(parent) {}
    // zqFormatDuration of a duration in milliseconds ("1:05", "1:02:05").
    Q_INVOKABLE QString format(double milliseconds) const;
};

} // namespace qh
