/*
 * Exposes to QML a HighState singleton whose constant level property reads 1.
 */
#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class HighDetail;

class HighStateObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(HighState)
    QML_SINGLETON
    Q_PROPERTY(int level READ level CONSTANT)
public:
    int level() const { return 1; }
};
