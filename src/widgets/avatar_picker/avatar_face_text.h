#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The letter an avatar face shows when it has no picture.
class AvatarFaceText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static AvatarFaceText *create(QQmlEngine *, QJSEngine *) { return new AvatarFaceText; }

    // The first character of the name in upper case; "?" for an empty name.
    Q_INVOKABLE static QString initial(const QString &name);
};

} // namespace qh
