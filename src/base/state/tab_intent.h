#pragma once
#include <QObject>
#include <QVariantMap>

namespace qh {

// Hands a payload (link arguments) to the screen inside a tab. The value is a counter that
// every send raises, so an equal payload is heard again.
class TabIntent : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
    Q_PROPERTY(QVariantMap payload READ payload NOTIFY valueChanged)
public:
    using QObject::QObject;

    int value() const { return _value; }
    // Empty until the first send.
    QVariantMap payload() const { return _payload; }

    Q_INVOKABLE void send(const QVariantMap &payload);

signals:
    void valueChanged();

private:
    int _value = 0;
    QVariantMap _payload;
};

// The process-wide intent the dashboard listens to.
TabIntent &dashboardIntent();

} // namespace qh
