#pragma once
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <qcoroqmltask.h>

#include "platform/models/keyed_list_model.h"
#include "platform/registry/page.h"

class QQmlEngine;
class QJSEngine;

namespace qh::platform {
class Navigator;
class ModalHost;
class MessageHost;
class Announcer;
}

namespace qh {

// One page of the stack as a list row, keyed by the page's id. Roles: pageId, name, pattern,
// source, params, arguments, properties.
struct PageRow {
    platform::Page page;

    QString key() const { return QString::number(page.id); }
    static QList<QByteArray> roleNames();
    QVariant value(int role) const;
};

// The navigator as QML sees it (`Navigation`): the page stack the root StackView follows,
// the overlay hosts, and the navigation calls. Bound to the navigator installed when the
// engine first asks for it.
class NavigationBridge : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("platform/registry/modal_host.h")
    Q_MOC_INCLUDE("platform/registry/message_host.h")
    Q_MOC_INCLUDE("platform/registry/announcer.h")
    QML_NAMED_ELEMENT(Navigation)
    QML_SINGLETON
    // The stack, bottom first, row by row (see PageRow); up to date when stackChanged comes.
    Q_PROPERTY(qh::platform::KeyedListModelBase *pages READ pagesModel CONSTANT)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(QVariantMap current READ current NOTIFY stackChanged)
    Q_PROPERTY(qh::platform::ModalHost *modals READ modals CONSTANT)
    Q_PROPERTY(qh::platform::MessageHost *snackbar READ snackbar CONSTANT)
    Q_PROPERTY(qh::platform::MessageHost *messenger READ messenger CONSTANT)
    // What the screen reader says on its own; the window's live region speaks it.
    Q_PROPERTY(qh::platform::Announcer *announcer READ announcer CONSTANT)
public:
    explicit NavigationBridge(platform::Navigator &navigator, QObject *parent = nullptr);
    static NavigationBridge *create(QQmlEngine *qml, QJSEngine *js);

    const platform::KeyedListModel<PageRow> &pages() const { return _pages; }
    platform::KeyedListModelBase *pagesModel() { return &_pages; }
    int depth() const;
    QVariantMap current() const;
    platform::ModalHost *modals() const;
    platform::MessageHost *snackbar() const;
    platform::MessageHost *messenger() const;
    platform::Announcer *announcer() const;

    // Each completes (`.then(result => ...)`) with the page's result, null when it was not
    // opened or left otherwise.
    Q_INVOKABLE QCoro::QmlTask push(const QString &name, const QVariant &arguments = {});
    Q_INVOKABLE QCoro::QmlTask replace(const QString &name, const QVariant &arguments = {});
    Q_INVOKABLE QCoro::QmlTask replaceAll(const QString &name, const QVariant &arguments = {});
    Q_INVOKABLE bool back(const QVariant &result = {});

signals:
    void stackChanged();

private:
    void syncPages();

    QPointer<platform::Navigator> _navigator;
    platform::KeyedListModel<PageRow> _pages;
};

} // namespace qh
