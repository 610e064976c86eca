#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

// Still to come: retain and release, the waiting count, chats, and stopping a minute after the last release.
class QQmlEngine;
class QJSEngine;

namespace qh {

// The number of activity items waiting for the person, as the count badges show it. The
// activity subsystem keeps it current.
class ActivityLight : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // No default constructor: QML would make its own singleton instead of calling create().
    explicit ActivityLight(QObject *parent);
    ~ActivityLight() override;

    // The registered instance, registering a permanent one when none is there.
    static ActivityLight &instance();
    static ActivityLight *create(QQmlEngine *, QJSEngine *) { return &instance(); }

    int count() const { return _count; }
    void setCount(int count);
    // The pill's text: nothing below 1.
    Q_INVOKABLE static QString badgeText(int count);

signals:
    void countChanged();

private:
    int _count = 0;
};

} // namespace qh
