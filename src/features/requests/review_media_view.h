#pragma once
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The builders every review picture and clip is drawn through, replaceable for the whole
// app (tests swap in still frames). A builder is a component with a string property
// "address"; null keeps the built-in network picture or inline player.
class ReviewMediaView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQmlComponent *player READ player WRITE setPlayer NOTIFY changed)
    Q_PROPERTY(QQmlComponent *image READ image WRITE setImage NOTIFY changed)
public:
    // The one instance, also the one every engine gets.
    static ReviewMediaView *create(QQmlEngine *, QJSEngine *);

    QQmlComponent *player() const { return _player; }
    void setPlayer(QQmlComponent *player);
    QQmlComponent *image() const { return _image; }
    void setImage(QQmlComponent *image);

signals:
    void changed();

private:
    // Not default-constructible, so that QML takes the one instance from create().
    explicit ReviewMediaView(QObject *parent);
    QPointer<QQmlComponent> _player;
    QPointer<QQmlComponent> _image;
};

} // namespace qh
