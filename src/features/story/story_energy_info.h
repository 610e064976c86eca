#pragma once
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include "services/story/story_energy.h"

namespace qh {

// The energies' labels and tints for the story views.
class StoryEnergyInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QString label(const QString &key) { return StoryEnergy::label(key); }
    Q_INVOKABLE static QColor tint(const QString &key) { return QColor::fromRgba(StoryEnergy::tint(key)); }
};

} // namespace qh
