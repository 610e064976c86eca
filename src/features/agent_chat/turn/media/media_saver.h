#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// Lets a card save its media into Downloads and tell how it went in the thread notice.
class MediaSaver : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static MediaSaver *create(QQmlEngine *, QJSEngine *) { return new MediaSaver; }

    // `view` is the card: when it is gone by the end, no notice is shown.
    Q_INVOKABLE static void save(QObject *view, const QString &kind, const QString &title, const QString &url);
    // The title a viewer's download saves under: the download title when not blank, else the title.
    Q_INVOKABLE static QString downloadTitle(const QString &title, const QString &downloadTitle);
};

} // namespace qh
