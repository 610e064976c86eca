#pragma once
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <qcoroqmltask.h>

class QQmlEngine;
class QJSEngine;

namespace qh::platform {
class Navigator;
class ModalHost;
class MessageHost;
}

namespace qh {

// The navigator as QML sees it (`Navigation`): the page stack the root StackView follows,
// the overlay hosts, and the navigation calls. Bound to the navigator installed when the
// engine first asks for it.
class NavigationBridge : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("platform/registry/modal_host.h")
    Q_MOC_INCLUDE("platform/registry/message_host.h")
    QML_NAMED_ELEMENT(Navigation)
    QML_SINGLETON
    // Each page as a map: id, name, pattern, source, params, arguments, properties.
    Q_PROPERTY(QVariantList pages READ pages NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(QVariantMap current READ current NOTIFY stackChanged)
    Q_PROPERTY(qh::platform::ModalHost *modals READ modals CONSTANT)
    Q_PROPERTY(qh::platform::MessageHost *snackbar READ snackbar CONSTANT)
    Q_PROPERTY(qh::platform::MessageHost *messenger READ messenger CONSTANT)
public:
    explicit NavigationBridge(platform::Navigator &navigator, QObject *parent = nullptr);
    static NavigationBridge *create(QQmlEngine *qml, QJSEngine *js);

    QVariantList pages() const;
    int depth() const;
    QVariantMap current() const;
    platform::ModalHost *modals() const;
    platform::MessageHost *snackbar() const;
    platform::MessageHost *messenger() const;

    // Each completes (`.then(result => ...)`) with the page's result, null when it was not
    // opened or left otherwise.
    Q_INVOKABLE QCoro::QmlTask push(const QString &name, const QVariant &arguments = {});
    Q_INVOKABLE QCoro::QmlTask replace(const QString &name, const QVariant &arguments = {});
    Q_INVOKABLE QCoro::QmlTask replaceAll(const QString &name, const QVariant &arguments = {});
    Q_INVOKABLE bool back(const QVariant &result = {});

signals:
    void stackChanged();

private:
    QPointer<platform::Navigator> _navigator;
};

} // namespace qh
