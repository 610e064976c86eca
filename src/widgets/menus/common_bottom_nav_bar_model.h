#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qh {

// What the phone pages' bottom bar shows and opens: one button per host page, the host's own
// highlighted, each opening the tab of the same name (the chat home its own page).
class CommonBottomNavBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(QVariantList buttons READ buttonsVariant CONSTANT)
public:
    struct Button {
        QString key;
        QString label;
        QString icon;  // Material identifier
    };

    explicit CommonBottomNavBarModel(QObject *parent = nullptr);

    // "home", then the tab shell's tabs in its order.
    static const QList<Button> &buttons();
    QVariantList buttonsVariant() const;

    QString current() const { return _current; }
    void setCurrent(const QString &current);

    // The route opened for a key when there is no tab shell to switch.
    static QString routeFor(const QString &key);

    // Opens the page of `key`: nothing for the current page; the tab of the same name when a
    // tab shell is mounted; otherwise its route on top. False when nothing was done.
    Q_INVOKABLE bool open(const QString &key);

signals:
    void currentChanged();

private:
    QString _current;
};

} // namespace qh
