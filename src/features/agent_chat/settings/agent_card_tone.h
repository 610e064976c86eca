#pragma once
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qh {

// The colours of the settings cards' good, bad and idle states.
class AgentCardTone : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // tone: "good", "bad" or "idle".
    Q_INVOKABLE static QColor statusColor(const QString &tone, bool light) {
        if (tone == QLatin1String("good")) return QColor(light ? "#1B873F" : "#4ADE80");
        if (tone == QLatin1String("bad")) return QColor(light ? "#C0362C" : "#FF6B6B");
        return light ? QColor("#6B6B6B") : QColor(255, 255, 255, 179);
    }
};

} // namespace qh
