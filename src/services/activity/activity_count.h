#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qh {

// The number of activity items waiting for the person, as the count badges show it. The
// activity subsystem keeps it current.
class ActivityCount : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // No default constructor: QML would make its own singleton instead of calling create().
    explicit ActivityCount(QObject *parent);
    ~ActivityCount() override;

    // The registered instance, registering a permanent one when none is there.
    static ActivityCount &instance();
    static ActivityCount *create(QQmlEngine *, QJSEngine *) { return &instance(); }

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
