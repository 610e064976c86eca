/*
 * Hands QML two colours through a singleton; the getters are static, so C++ can read them without
 * an instance, and the CONSTANT properties have no change signal, so bindings never update from
 * them.
 */
#pragma once
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The two fixed brand colours.
class AppColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor buttonColor READ buttonColor CONSTANT)
    Q_PROPERTY(QColor selectionColor READ selectionColor CONSTANT)
public:
    using QObject::QObject;
    static AppColors *create(QQmlEngine *, QJSEngine *) { return new AppColors; }
    static QColor buttonColor() { return QColor(QStringLiteral("#8F37FF")); }
    static QColor selectionColor() { return QColor(QStringLiteral("#8F37FF")); }
};

} // namespace qh
